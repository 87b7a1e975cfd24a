#include "platform/window/window_back_end.h"

// How the window keeps up without holding the passes back: the screen device marks the 8 x 14
// cells it changes; a presentation converts only those cells to 32-bit colour, sends each row's
// run of changed cells to the texture and lets the GPU scale the texture into the window. At a
// small cpuDelay the passes come every hundred microseconds or so, far more often than the
// display refreshes, so a pass presents only when a display refresh has gone by since the last
// presentation, and leaves its changed cells marked otherwise. Vertical sync is off, so that a
// presentation hands the picture over and returns instead of waiting for the display. Where the
// picture is drawn in software and copied to the display server (a virtual machine without a
// GPU, Xvfb, X over a network), one presentation can take several milliseconds; presentations
// then come further apart, so that they never take more than a small share of the time. Events
// are taken every few milliseconds, from the key reads of the passes or, during a long busy
// delay, from the pacer's calls.

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "platform/window/sdl_keys.h"
#include "platform/window/x11_watch.h"

namespace pellamorvint {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* windowTitle = "Pellamorvint";
// The picture's 4:3 unit, and the most of it that the window starts with: at twice the EGA's
// width every frame pixel is two window pixels wide, and no larger start is needed.
constexpr int unitWidth = frameWidth;
constexpr int unitHeight = unitWidth * 3 / 4;
constexpr int largestFirstScale = 2;
// Room for the title bar and borders that the window manager adds around the window.
constexpr int frameAllowanceWidth = 16;
constexpr int frameAllowanceHeight = 48;
constexpr int smallestWindowWidth = frameWidth / 2;
constexpr int smallestWindowHeight = smallestWindowWidth * 3 / 4;
// A human does not notice keys taken a few milliseconds late, and the event queue costs system
// calls that would slow the fastest passes.
constexpr auto eventPollInterval = std::chrono::milliseconds(5);
// The most of the time that presentations may take, so that the passes keep their pace. The
// cost is followed as a running average, so that one slow presentation (the first, or one after
// a resize) does not stop the picture; and the picture is shown at least once a second, a
// display that slow being better served by --display=terminal anyway.
constexpr double presentationTimeShare = 0.025;
constexpr auto longestPresentInterval = std::chrono::seconds(1);
// For displays that do not tell their refresh rate; the bounds keep a wrong answer harmless.
constexpr int usualRefreshHertz = 60;
constexpr int lowestRefreshHertz = 24;
constexpr int highestRefreshHertz = 500;

// SDL logs what goes wrong on standard error, over the terminal the user started the program
// from; the program says itself what went wrong, from SDL_GetError, where it matters.
void discardSdlLog(void*, int, SDL_LogPriority, const char*) {}

// libwayland complains on standard error when it has no XDG_RUNTIME_DIR to find its socket in
// (under su, sudo or a bare SSH session), and SDL tries Wayland after X11. Where Wayland cannot
// connect, SDL is given its drivers without it, unless the user named the drivers.
bool waylandCanConnect() {
  const char* runtimeDirectory = std::getenv("XDG_RUNTIME_DIR");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return (runtimeDirectory != nullptr && *runtimeDirectory != '\0') ||
         (display != nullptr && display[0] == '/');
}

void leaveOutWaylandWhereItCannotConnect() {
  if (std::getenv("SDL_VIDEODRIVER") != nullptr || waylandCanConnect()) return;
  std::string drivers;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* driver = SDL_GetVideoDriver(i);
    if (driver == nullptr || std::strcmp(driver, "wayland") == 0) continue;
    drivers += (drivers.empty() ? "" : ",") + std::string(driver);
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

void prepareSdl() {
  SDL_LogSetOutputFunction(discardSdlLog, nullptr);
  leaveOutWaylandWhereItCannotConnect();
  // The program ends on SIGINT, SIGTERM and SIGHUP by its own handlers, as Esc does.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_APP_NAME, windowTitle);
}

// SDL falls back to these when no display server answers; they show nothing to anyone.
bool showsNothing(const char* videoDriver) {
  return videoDriver == nullptr || std::strcmp(videoDriver, "offscreen") == 0 ||
         std::strcmp(videoDriver, "dummy") == 0;
}

// Drivers that take the whole screen of the machine instead of asking a display server.
bool takesTheConsole(const char* videoDriver) {
  return std::strcmp(videoDriver, "KMSDRM") == 0 || std::strcmp(videoDriver, "kmsdrm") == 0 ||
         std::strcmp(videoDriver, "evdev") == 0 || std::strcmp(videoDriver, "RPI") == 0 ||
         std::strcmp(videoDriver, "vivante") == 0;
}

std::uint32_t argbOf(Rgb colour) {
  return 0xFF000000u | (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) |
         std::uint32_t{colour.blue};
}

// The EGA monitor showed its 350 lines on a 4:3 tube: the largest 4:3 rectangle that fits the
// window's drawable area, centred, with the rest left in colour 0.
SDL_Rect pictureRect(int outputWidth, int outputHeight) {
  SDL_Rect rect{0, 0, outputWidth, outputHeight};
  if (outputWidth * 3 > outputHeight * 4) {
    rect.w = (outputHeight * 4 + 1) / 3;
    rect.x = (outputWidth - rect.w) / 2;
  } else {
    rect.h = (outputWidth * 3 + 2) / 4;
    rect.y = (outputHeight - rect.h) / 2;
  }
  return rect;
}

// "Pellamorvint - simulated module", then the message line where there is one.
std::string titleFor(const std::string& lineBackEnd, const std::string& message) {
  std::string title = windowTitle;
  for (const std::string* part : {&lineBackEnd, &message}) {
    if (!part->empty()) title += " - " + *part;
  }
  return title;
}

std::string sdlFailure(const char* what) {
  return std::string("cannot ") + what + ": " + SDL_GetError() +
         "; run it on a desktop, or choose --display=terminal or --display=headless";
}

// A display server that answered the probe keeps its connection until the window opens: an X
// server can refuse a client that reconnects the moment after it hung up (Xvfb does, now and
// then), and the window would then fail to open on a display that had just answered.
bool probeHoldsVideo = false;

// On Unix desktops the display server is named by DISPLAY (X11) or WAYLAND_DISPLAY: the ones
// set, as "DISPLAY=:0", or empty. Without either, none can answer, and asking SDL would only
// cost time before the terminal display starts.
std::string displayServersNamed() {
#if defined(__unix__) && !defined(__APPLE__) && !defined(__ANDROID__)
  std::string named;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    named += (named.empty() ? "" : " and ") + std::string(variable) + "=" + value;
  }
  return named;
#else
  return "the desktop";
#endif
}

}  // namespace

bool windowDisplayAvailable(std::string* whyNot) {
  const auto refuse = [whyNot](std::string why) {
    if (whyNot != nullptr) *whyNot = std::move(why);
    return false;
  };
  if (probeHoldsVideo) return true;
  const std::string named = displayServersNamed();
  if (named.empty()) return refuse("neither DISPLAY nor WAYLAND_DISPLAY names a display server");
  prepareSdl();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return refuse("the display server of " + named + " does not answer (" + SDL_GetError() + ")");
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (showsNothing(driver) || takesTheConsole(driver)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return refuse("the display server of " + named + " does not answer (SDL found only its " +
                  (driver ? driver : "no") + " video driver)");
  }
  probeHoldsVideo = true;
  return true;
}

WindowSize firstWindowSize(int usableWidth, int usableHeight) {
  const int scale = std::clamp(std::min((usableWidth - frameAllowanceWidth) / unitWidth,
                                        (usableHeight - frameAllowanceHeight) / unitHeight),
                               1, largestFirstScale);
  return WindowSize{scale * unitWidth, scale * unitHeight};
}

struct WindowBackEnd::Sdl {
  bool videoStarted = false;
  bool everStarted = false;  // SDL is shut down with the back-end, not before
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  Frame* frame = nullptr;  // the screen device's, from enterGraphicsMode to restoreStartMode

  // The picture as sent to the texture, and the colours it was made with.
  std::vector<std::uint32_t> argbPixels = std::vector<std::uint32_t>(frameWidth * frameHeight);
  std::array<std::uint32_t, 16> argbOfColour{};
  std::array<std::uint8_t, 16> paletteShown{};
  bool wholeTextureStale = true;
  bool repaintNeeded = true;

  KeyBuffer keys;
  bool closeRequested = false;
  // The text input that follows a key-down with Alt belongs to that key, and is dropped with it.
  bool textOfAltKey = false;
  std::string lineBackEnd;
  std::string message;
  std::string startProblem;  // why the window could not open

  Clock::duration presentInterval = std::chrono::microseconds(1'000'000 / usualRefreshHertz);
  Clock::duration presentationCost{};  // running average of one presentation
  Clock::time_point nextPresentAllowed{};
  Clock::time_point nextEventPoll{};

  bool open() const { return window != nullptr; }
  bool somethingToShow() const {
    return repaintNeeded || wholeTextureStale || frame->changedCells.any();
  }

  bool openWindow();
  WindowSize sizeForDesktop() const;
  void closeWindow();
  void showTitle();
  void learnRefreshRate();
  void takeEventsIfDue(Clock::time_point now);
  void takeEvents(Clock::time_point now);
  void handle(const SDL_Event& event);
  void toggleFullScreen();
  void sendColours(const Frame& shown);
  void convertCell(const Frame& shown, int row0, int column0);
  void sendChangedCells(Frame& shown);
  void show(Frame& shown, Clock::time_point now);
};

bool WindowBackEnd::Sdl::openWindow() {
  prepareSdl();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    startProblem = sdlFailure("start SDL's video");
    return false;
  }
  videoStarted = true;
  everStarted = true;
  if (probeHoldsVideo) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);  // only the probe's share: the window's keeps it open
    probeHoldsVideo = false;
  }
  if (showsNothing(SDL_GetCurrentVideoDriver())) {
    const char* driver = SDL_GetCurrentVideoDriver();
    startProblem = std::string("no display server answers (SDL's video driver is ") +
                   (driver ? driver : "none") +
                   ", which shows nothing); run it on a desktop, or choose --display=terminal or "
                   "--display=headless";
    closeWindow();
    return false;
  }
  const WindowSize size = sizeForDesktop();
  window = SDL_CreateWindow(titleFor(lineBackEnd, message).c_str(), SDL_WINDOWPOS_CENTERED,
                            SDL_WINDOWPOS_CENTERED, size.width, size.height,
                            SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window == nullptr) {
    startProblem = sdlFailure("open a window");
    closeWindow();
    return false;
  }
  renderer = SDL_CreateRenderer(window, -1, 0);  // the GPU if there is one, else software
  if (renderer != nullptr) {
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                frameWidth, frameHeight);
  }
  if (texture == nullptr) {
    startProblem = sdlFailure("draw into the window");
    closeWindow();
    return false;
  }
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
  SDL_SetWindowMinimumSize(window, smallestWindowWidth, smallestWindowHeight);
  learnRefreshRate();
  SDL_StartTextInput();
  wholeTextureStale = true;
  repaintNeeded = true;
  watchX11Window(window);
  return true;
}

// The window opens centred on the first display; its usable area leaves out the desktop's
// panels. A display that tells neither gets the smallest first size.
WindowSize WindowBackEnd::Sdl::sizeForDesktop() const {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) return firstWindowSize(usable.w, usable.h);
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) return firstWindowSize(mode.w, mode.h);
  return firstWindowSize(0, 0);
}

void WindowBackEnd::Sdl::showTitle() {
  if (open()) SDL_SetWindowTitle(window, titleFor(lineBackEnd, message).c_str());
}

void WindowBackEnd::Sdl::closeWindow() {
  if (x11ConnectionLost()) {
    // The display server has gone with the window: nothing is left to give back, and SDL's
    // calls on its dead connections would only end in Xlib's exit().
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    frame = nullptr;
    videoStarted = false;
    everStarted = false;
    return;
  }
  if (texture != nullptr) SDL_DestroyTexture(texture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) {
    SDL_StopTextInput();
    SDL_DestroyWindow(window);
    settleX11();
  }
  texture = nullptr;
  renderer = nullptr;
  window = nullptr;
  frame = nullptr;
  if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  videoStarted = false;
  stopWatchingX11();
}

void WindowBackEnd::Sdl::learnRefreshRate() {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window);
  int hertz = usualRefreshHertz;
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    hertz = std::clamp(mode.refresh_rate, lowestRefreshHertz, highestRefreshHertz);
  }
  presentInterval =
      std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(1'000'000 / hertz));
}

void WindowBackEnd::Sdl::takeEventsIfDue(Clock::time_point now) {
  if (now >= nextEventPoll) takeEvents(now);
}

void WindowBackEnd::Sdl::takeEvents(Clock::time_point now) {
  nextEventPoll = now + eventPollInterval;
  // One pump, then the queue drained without pumping again for each event.
  SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(event);
}

void WindowBackEnd::Sdl::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      closeRequested = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          closeRequested = true;
          break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          learnRefreshRate();
          repaintNeeded = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          repaintNeeded = true;
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      wholeTextureStale = true;
      repaintNeeded = true;
      break;
    case SDL_RENDER_DEVICE_RESET:
      // The texture went with the device: make a new one and send it everything.
      if (texture != nullptr) SDL_DestroyTexture(texture);
      texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  frameWidth, frameHeight);
      if (texture != nullptr) SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
      wholeTextureStale = true;
      repaintNeeded = true;
      break;
    case SDL_KEYDOWN: {
      textOfAltKey = withAlt(event.key.keysym);
      WindowKey key = windowKeyForKeyDown(event.key.keysym, event.key.repeat != 0);
      if (key.action == WindowKeyAction::pcKey) keys.push(std::move(key.key));
      if (key.action == WindowKeyAction::toggleFullScreen) toggleFullScreen();
      break;
    }
    case SDL_TEXTINPUT:
      if (textOfAltKey) {
        textOfAltKey = false;
        break;
      }
      for (PcKey& key : pcKeysForTextInput(event.text.text)) keys.push(std::move(key));
      break;
    default:
      break;
  }
}

void WindowBackEnd::Sdl::toggleFullScreen() {
  const bool fullScreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window, fullScreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  repaintNeeded = true;
}

void WindowBackEnd::Sdl::sendColours(const Frame& shown) {
  if (!wholeTextureStale && shown.palette == paletteShown) return;
  paletteShown = shown.palette;
  for (std::size_t colour = 0; colour < argbOfColour.size(); ++colour) {
    argbOfColour[colour] = argbOf(egaColourValueToRgb(paletteShown[colour]));
  }
  wholeTextureStale = true;  // every pixel may look different now
}

void WindowBackEnd::Sdl::convertCell(const Frame& shown, int row0, int column0) {
  const std::size_t first =
      static_cast<std::size_t>(row0 * cellHeight * frameWidth + column0 * cellWidth);
  for (int y = 0; y < cellHeight; ++y) {
    const std::size_t start = first + static_cast<std::size_t>(y * frameWidth);
    for (std::size_t x = start; x < start + cellWidth; ++x) {
      argbPixels[x] = argbOfColour[shown.pixels[x] & 0x0F];
    }
  }
}

void WindowBackEnd::Sdl::sendChangedCells(Frame& shown) {
  sendColours(shown);
  constexpr int pitchBytes = frameWidth * static_cast<int>(sizeof(std::uint32_t));
  if (wholeTextureStale) {
    for (std::size_t i = 0; i < argbPixels.size(); ++i)
      argbPixels[i] = argbOfColour[shown.pixels[i] & 0x0F];
    SDL_UpdateTexture(texture, nullptr, argbPixels.data(), pitchBytes);
    wholeTextureStale = false;
    shown.changedCells.reset();
    return;
  }
  // Per text row, one update for the run from its first to its last changed cell.
  for (int row0 = 0; row0 < textRows; ++row0) {
    int firstColumn = -1;
    int lastColumn = -1;
    for (int column0 = 0; column0 < textColumns; ++column0) {
      if (!shown.changedCells.test(static_cast<std::size_t>(Frame::cellIndex(row0, column0))))
        continue;
      convertCell(shown, row0, column0);
      if (firstColumn < 0) firstColumn = column0;
      lastColumn = column0;
    }
    if (firstColumn < 0) continue;
    const SDL_Rect run{firstColumn * cellWidth, row0 * cellHeight,
                       (lastColumn - firstColumn + 1) * cellWidth, cellHeight};
    SDL_UpdateTexture(texture, &run,
                      &argbPixels[static_cast<std::size_t>(run.y * frameWidth + run.x)],
                      pitchBytes);
  }
  shown.changedCells.reset();
}

void WindowBackEnd::Sdl::show(Frame& shown, Clock::time_point now) {
  if (texture == nullptr) return;
  sendChangedCells(shown);
  const Rgb background = egaColourValueToRgb(shown.palette[0]);
  SDL_SetRenderDrawColor(renderer, background.red, background.green, background.blue,
                         SDL_ALPHA_OPAQUE);
  SDL_RenderClear(renderer);
  int outputWidth = 0;
  int outputHeight = 0;
  SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight);
  const SDL_Rect picture = pictureRect(outputWidth, outputHeight);
  SDL_RenderCopy(renderer, texture, nullptr, &picture);
  SDL_RenderPresent(renderer);
  repaintNeeded = false;
  presentationCost += (Clock::now() - now - presentationCost) / 4;
  const auto budgetedInterval =
      std::chrono::duration_cast<Clock::duration>(presentationCost / presentationTimeShare);
  nextPresentAllowed =
      now + std::clamp<Clock::duration>(budgetedInterval, presentInterval, longestPresentInterval);
}

WindowBackEnd::WindowBackEnd() : sdl_(std::make_unique<Sdl>()) {}

WindowBackEnd::~WindowBackEnd() {
  sdl_->closeWindow();
  if (sdl_->everStarted) {
    SDL_Quit();
    probeHoldsVideo = false;
  }
}

bool WindowBackEnd::enterGraphicsMode(Frame& frame) {
  if (!sdl_->open() && !sdl_->openWindow()) return false;
  sdl_->frame = &frame;
  return true;
}

void WindowBackEnd::present(Frame& frame) {
  if (!sdl_->open()) return;
  const Clock::time_point now = Clock::now();
  // Also here, as the key reads do not reach the window while a --keys script is typed.
  sdl_->takeEventsIfDue(now);
  if (now < sdl_->nextPresentAllowed || !sdl_->somethingToShow()) return;
  sdl_->show(frame, now);
}

void WindowBackEnd::presentNow(Frame& frame) {
  if (sdl_->open()) sdl_->show(frame, Clock::now());
}

void WindowBackEnd::duringLongWait() {
  if (!sdl_->open()) return;
  const Clock::time_point now = Clock::now();
  sdl_->takeEvents(now);
  // What the last pass left unshown, or a window just uncovered, is shown while the pass waits.
  if (sdl_->open() && sdl_->frame != nullptr && now >= sdl_->nextPresentAllowed &&
      sdl_->somethingToShow()) {
    sdl_->show(*sdl_->frame, now);
  }
}

void WindowBackEnd::restoreStartMode() {
  sdl_->closeWindow();
}

void WindowBackEnd::showMessage(const std::string& message) {
  sdl_->message = message;
  sdl_->showTitle();
}

void WindowBackEnd::nameLineBackEnd(const std::string& name) {
  sdl_->lineBackEnd = name;
  sdl_->showTitle();
}

std::string WindowBackEnd::readKey() {
  if (sdl_->open()) sdl_->takeEventsIfDue(Clock::now());
  // A closed window ends the run at once, whatever keys still wait.
  if (closeRequested()) return escKeyText;
  return sdl_->keys.pop();
}

// Closed by the user, destroyed by another client, or gone with its display server.
bool WindowBackEnd::closeRequested() const {
  return sdl_->closeRequested || x11WindowDestroyed() || x11ConnectionLost();
}

std::string WindowBackEnd::lostProblem() const {
  if (!x11ConnectionLost()) return {};
  return "lost the display " + x11DisplayName() +
         ": its X server closed the connection, so the run ended there";
}

std::string WindowBackEnd::startProblem() const {
  return sdl_->startProblem;
}

std::unique_ptr<WindowBackEnd> makeWindowBackEnd() {
  return std::make_unique<WindowBackEnd>();
}

}  // namespace pellamorvint
