#include "screen/static_frame.h"

namespace pellamorvint {

// Placeholders until the frame is written.
void StaticFrame(ScreenDevice&) {}
void drawWordSelectMarker(ScreenDevice&, const ControllerState&) {}

}  // namespace pellamorvint
