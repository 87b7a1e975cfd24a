#include "screen/status_view.h"

namespace pellamorvint {

// Placeholder until the view is written.
void StatusView(ControllerState&, ScreenDevice&) {}

}  // namespace pellamorvint
