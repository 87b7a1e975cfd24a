// The window's entry (platform/back_end_entry.h): a display with its keyboard, in a module that
// is loaded when a window is first shown.

#include "platform/back_end_entry.h"
#include "platform/window/window_module_loader.h"

namespace pellamorvint {

extern const BackEndEntry windowBackEnd;
const BackEndEntry windowBackEnd{
    .name = "window",
    .screen = ScreenOffer{
        DisplayChoice::window,
        [] {
          std::string problem;
          WindowScreen screen = openWindow(problem);
          return OpenedScreen{std::move(screen.display), screen.keyboard, std::move(problem)};
        },
        [] {
          std::string whyNot;
          return windowCanBeShown(&whyNot) ? std::string() : whyNot;
        },
        windowModuleState}};

}  // namespace pellamorvint
