#include "platform/window/window_back_end.h"

// How the window keeps up without holding the passes back: the screen device marks the 8 x 14
// cells it changes; a presentation scales only those cells, nearest pixel, into the window's own
// pixels and hands each text row's run of changed cells to the display server. There is no GPU
// path: the picture is 640 x 350 in 16 colours, which the processor scales in microseconds a
// cell, and an OpenGL driver would bring tens of megabytes (Mesa's llvmpipe over 90 MB) to a
// program that otherwise needs under 20. SDL is told to keep the window's pixels off OpenGL as
// well, so on X11 they are a shared-memory image that the server copies from. At a small
// cpuDelay the passes come every few hundred microseconds, far more often than the display
// refreshes, so a pass presents only when a display refresh has gone by since the last
// presentation, and leaves its changed cells marked otherwise. While the passes have long busy
// delays, presentations are made inside them, where they cost a pass nothing. Where the display
// server is slow to take the picture (X over a network), one presentation can take several
// milliseconds; presentations then come further apart, so that they never take more than a
// small share of the time. Events are taken every few milliseconds, from the key reads of the
// passes or, during a long busy delay, from the pacer's calls.

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/window/display_server.h"
#include "platform/window/sdl_keys.h"
#include "platform/window/x11_watch.h"

namespace pellamorvint {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* windowTitle = "Pellamorvint";
// The picture's 4:3 unit: the EGA's 640 columns, and the 480 lines its 350 filled on a 4:3 tube.
constexpr int unitWidth = frameWidth;
constexpr int unitHeight = unitWidth * 3 / 4;
// The window starts at 1, 1.5 or 2 times the unit, counted in half units. Each of these gives
// every text cell the same whole number of window columns (8, 12 or 16), so every character
// looks alike wherever it stands: at 1.5 the frame's columns alternate between one and two
// window pixels, which turns the font's two-pixel strokes into three-pixel ones wherever they
// lie, and the picture stays sharp. Scales between (1.25, 1.75) would make some strokes of a
// glyph thicker than others. Twice the unit is the most: every frame pixel is two window pixels
// wide there, and the window's pixels (4.9 MB at twice) grow with the square of the scale
// against the window's budget of 25 MB; a larger window is the user's to make.
constexpr int firstScaleHalves[] = {4, 3, 2};
// Room for the title bar and borders that the window manager adds around the window.
constexpr int frameAllowanceWidth = 16;
constexpr int frameAllowanceHeight = 48;
constexpr int smallestWindowWidth = frameWidth / 2;
constexpr int smallestWindowHeight = smallestWindowWidth * 3 / 4;
// A human does not notice keys taken a few milliseconds late, and the event queue costs system
// calls that would slow the fastest passes.
constexpr auto eventPollInterval = std::chrono::milliseconds(5);
constexpr auto fullPumpInterval = std::chrono::seconds(1);
// The most of the time that presentations may take, so that the passes keep their pace. The
// cost is followed as a running average, so that one slow presentation (the first, or one after
// a resize) does not stop the picture; and the picture is shown at least once a second, a
// display that slow being better served by --display=terminal anyway.
constexpr double presentationTimeShare = 0.025;
constexpr auto longestPresentInterval = std::chrono::seconds(1);
// Once the passes have had no long busy delay for this long (the delay was brought down), they
// present themselves again.
constexpr auto longWaitsLapse = std::chrono::milliseconds(100);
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
    // Appended, not "," + std::string: GCC 12 at -O3 takes that for an overlapping copy.
    (drivers += drivers.empty() ? "" : ",") += driver;
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

void prepareSdl() {
  SDL_LogSetOutputFunction(discardSdlLog, nullptr);
  leaveOutWaylandWhereItCannotConnect();
  // The program ends on SIGINT, SIGTERM and SIGHUP by its own handlers, as Esc does.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Without this hint SDL puts the window's pixels into an OpenGL texture wherever it finds an
  // OpenGL driver, and loads the driver (over 90 MB with Mesa's llvmpipe) to find out.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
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

// Where the frame lands in the window. Nearest scaling gives each window pixel of the picture
// the frame pixel that its centre falls in; a cell's window pixels are those whose centres fall
// in the cell.
struct PictureLayout {
  int width = 0;  // of the window's pixels
  int height = 0;
  SDL_Rect picture{};
  std::vector<int> frameColumnOf;               // for each window column of the picture
  std::vector<int> frameRowOf;                  // for each window row of the picture
  std::array<int, textColumns + 1> cellLeft{};  // the window column where each cell column starts
  std::array<int, textRows + 1> cellTop{};
};

// Of `frameSize` frame pixels shown on `pictureSize` window pixels, the one that window pixel i
// shows: its centre i + 1/2 lies in frame pixel floor((i + 1/2) * frameSize / pictureSize).
int frameIndexAt(int i, int frameSize, int pictureSize) {
  return (2 * i + 1) * frameSize / (2 * pictureSize);
}

// The first window pixel that shows frame pixel f: the least i with (2i + 1) * frameSize at
// least 2f * pictureSize.
int firstWindowIndexOf(int f, int frameSize, int pictureSize) {
  return (2 * f * pictureSize + frameSize - 1) / (2 * frameSize);
}

PictureLayout layoutFor(int width, int height) {
  PictureLayout layout;
  layout.width = width;
  layout.height = height;
  layout.picture = pictureRect(width, height);
  const SDL_Rect& picture = layout.picture;
  for (int x = 0; x < picture.w; ++x)
    layout.frameColumnOf.push_back(frameIndexAt(x, frameWidth, picture.w));
  for (int y = 0; y < picture.h; ++y)
    layout.frameRowOf.push_back(frameIndexAt(y, frameHeight, picture.h));
  for (int column = 0; column <= textColumns; ++column)
    layout.cellLeft[column] =
        picture.x + firstWindowIndexOf(column * cellWidth, frameWidth, picture.w);
  for (int row = 0; row <= textRows; ++row)
    layout.cellTop[row] = picture.y + firstWindowIndexOf(row * cellHeight, frameHeight, picture.h);
  return layout;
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

// Why no display server took the window, as X programs say it: "cannot open display :99", with
// the display's name as DISPLAY (or WAYLAND_DISPLAY) gives it.
std::string displaysNotOpened() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string said;
  if (x11 != nullptr && *x11 != '\0') said = std::string("cannot open display ") + x11;
  if (wayland != nullptr && *wayland != '\0') {
    said += (said.empty() ? "cannot connect to" : ", nor connect to") +
            std::string(" the Wayland display ") + wayland;
  }
  return said.empty() ? "neither DISPLAY nor WAYLAND_DISPLAY names a display server" : said;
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
  for (int halves : firstScaleHalves) {
    const WindowSize size{halves * unitWidth / 2, halves * unitHeight / 2};
    if (size.width + frameAllowanceWidth <= usableWidth &&
        size.height + frameAllowanceHeight <= usableHeight) {
      return size;
    }
  }
  // Smaller would drop frame pixels: the smallest first size, which the user can still shrink.
  return WindowSize{unitWidth, unitHeight};
}

struct WindowBackEnd::Sdl {
  bool videoStarted = false;
  bool everStarted = false;  // SDL is shut down with the back-end, not before
  SDL_Window* window = nullptr;
  Frame* frame = nullptr;  // the screen device's, from enterGraphicsMode to restoreStartMode

  // The picture is drawn into the window's pixels (SDL's, made anew when the size changes) or,
  // where those are not 32 bits, into a 32-bit copy that is converted into them.
  SDL_Surface* drawn = nullptr;
  SDL_Surface* converted = nullptr;  // ours, only for a window that is not 32 bits
  PictureLayout layout;
  std::array<std::uint32_t, 16> pixelOfColour{};
  std::array<std::uint8_t, 16> paletteShown{};
  bool wholePictureStale = true;  // the colours changed, or the window's pixels are new
  bool repaintNeeded = true;      // the window was uncovered or resized
  // Full screen made by the back-end itself, where no window manager makes it: the window moved
  // and sized to its display, and where it was before.
  bool ownFullScreen = false;
  SDL_Rect windowedBounds{};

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
  Clock::time_point nextFullPump{};
  Clock::time_point lastLongWait{};  // the last call of duringLongWait

  bool open() const { return window != nullptr; }
  bool somethingToShow() const {
    return repaintNeeded || wholePictureStale || frame->changedCells.any();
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
  void enterOwnFullScreen();
  void leaveOwnFullScreen();
  bool preparePixels();
  void mapColours(const Frame& shown);
  SDL_Rect drawCells(const Frame& shown, int row0, int firstColumn, int lastColumn);
  void drawWholePicture(const Frame& shown);
  void drawChangedCells(const Frame& shown);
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
    // SDL fell back to a driver that shows nothing because no display server answered.
    startProblem = displaysNotOpened() +
                   "; run it on a desktop, or choose --display=terminal or --display=headless";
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
  if (SDL_GetWindowSurface(window) == nullptr) {
    startProblem = sdlFailure("draw into the window");
    closeWindow();
    return false;
  }
  SDL_SetWindowMinimumSize(window, smallestWindowWidth, smallestWindowHeight);
  learnRefreshRate();
  SDL_StartTextInput();
  wholePictureStale = true;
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
  // The display server may have gone with the window: then nothing is left to give back, and
  // SDL's calls on its dead connections would only end in Xlib's exit(). The converted pixels
  // are SDL's memory alone.
  const bool lost = x11ConnectionLost();
  if (converted != nullptr) SDL_FreeSurface(converted);
  if (window != nullptr && !lost) {
    SDL_StopTextInput();
    SDL_DestroyWindow(window);  // and its pixels with it
    settleX11();
  }
  converted = nullptr;
  drawn = nullptr;
  layout = PictureLayout{};
  ownFullScreen = false;
  window = nullptr;
  frame = nullptr;
  if (lost) {
    everStarted = false;
  } else {
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    stopWatchingX11();
  }
  videoStarted = false;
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
  // One pump, then the queue drained without pumping again for each event. A pump reads the X
  // connection some five times over, at every pass at the start delay, mostly to find nothing:
  // where one look at X11 finds nothing come in, only what SDL queued itself is taken. The full
  // pump still comes at least once a second, for what SDL does in it besides (it keeps the
  // screen saver off while the window is shown).
  if (now >= nextFullPump || x11MayHaveEvents()) {
    SDL_PumpEvents();
    nextFullPump = now + fullPumpInterval;
  }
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

// Full screen is the window manager's to make: it takes away the frame and puts the window above
// the desktop's panels. Without one (a bare X server, a kiosk) SDL's request changes nothing on
// the screen, yet SDL takes the window for display-sized and would draw past its edges; there
// the window is moved and sized to its display by the back-end itself, and put back on the
// second Alt+Enter. (A manager that knows no full screen, twm, keeps its frame around it.) The
// window's pixels follow its size either way (preparePixels).
void WindowBackEnd::Sdl::toggleFullScreen() {
  repaintNeeded = true;
  if (ownFullScreen) {
    leaveOwnFullScreen();
    return;
  }
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    SDL_SetWindowFullscreen(window, 0);
  } else if (x11WindowManagerDoesFullScreen()) {
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    enterOwnFullScreen();
  }
}

void WindowBackEnd::Sdl::enterOwnFullScreen() {
  SDL_Rect display{};
  const int index = SDL_GetWindowDisplayIndex(window);
  if (index < 0 || SDL_GetDisplayBounds(index, &display) != 0) return;
  SDL_GetWindowPosition(window, &windowedBounds.x, &windowedBounds.y);
  SDL_GetWindowSize(window, &windowedBounds.w, &windowedBounds.h);
  SDL_SetWindowPosition(window, display.x, display.y);
  SDL_SetWindowSize(window, display.w, display.h);
  SDL_RaiseWindow(window);
  ownFullScreen = true;
}

void WindowBackEnd::Sdl::leaveOwnFullScreen() {
  SDL_SetWindowSize(window, windowedBounds.w, windowedBounds.h);
  SDL_SetWindowPosition(window, windowedBounds.x, windowedBounds.y);
  ownFullScreen = false;
}

// The window's pixels as SDL has them now: made anew after a resize (which also asks for a
// repaint), so looked up before each presentation, a cheap call while they stay.
bool WindowBackEnd::Sdl::preparePixels() {
  SDL_Surface* windowPixels = SDL_GetWindowSurface(window);
  if (windowPixels == nullptr || windowPixels->w <= 0 || windowPixels->h <= 0) return false;
  if (windowPixels->w != layout.width || windowPixels->h != layout.height) {
    layout = layoutFor(windowPixels->w, windowPixels->h);
    if (converted != nullptr) SDL_FreeSurface(converted);
    converted = nullptr;
    wholePictureStale = true;
  }
  drawn = windowPixels;
  if (windowPixels->format->BytesPerPixel == sizeof(std::uint32_t)) return true;
  if (converted == nullptr) {
    converted = SDL_CreateRGBSurfaceWithFormat(0, windowPixels->w, windowPixels->h, 32,
                                               SDL_PIXELFORMAT_RGB888);
    if (converted == nullptr) return false;
    wholePictureStale = true;
  }
  drawn = converted;
  return true;
}

void WindowBackEnd::Sdl::mapColours(const Frame& shown) {
  if (!wholePictureStale && shown.palette == paletteShown) return;
  paletteShown = shown.palette;
  for (std::size_t colour = 0; colour < pixelOfColour.size(); ++colour) {
    const Rgb rgb = egaColourValueToRgb(paletteShown[colour]);
    pixelOfColour[colour] = SDL_MapRGB(drawn->format, rgb.red, rgb.green, rgb.blue);
  }
  wholePictureStale = true;  // every pixel may look different now
}

// Scales the cells from firstColumn to lastColumn of one text row into the drawn pixels;
// returns the window rectangle they cover.
SDL_Rect WindowBackEnd::Sdl::drawCells(const Frame& shown, int row0, int firstColumn,
                                       int lastColumn) {
  const SDL_Rect& picture = layout.picture;
  const SDL_Rect cells{layout.cellLeft[firstColumn], layout.cellTop[row0],
                       layout.cellLeft[lastColumn + 1] - layout.cellLeft[firstColumn],
                       layout.cellTop[row0 + 1] - layout.cellTop[row0]};
  for (int y = cells.y; y < cells.y + cells.h; ++y) {
    const std::uint8_t* frameRow =
        &shown.pixels[static_cast<std::size_t>(layout.frameRowOf[y - picture.y] * frameWidth)];
    auto* windowRow = reinterpret_cast<std::uint32_t*>(
        static_cast<std::uint8_t*>(drawn->pixels) + static_cast<std::ptrdiff_t>(y) * drawn->pitch);
    for (int x = cells.x; x < cells.x + cells.w; ++x)
      windowRow[x] = pixelOfColour[frameRow[layout.frameColumnOf[x - picture.x]] & 0x0F];
  }
  return cells;
}

void WindowBackEnd::Sdl::drawWholePicture(const Frame& shown) {
  SDL_FillRect(drawn, nullptr, pixelOfColour[0]);  // the letterbox is colour 0
  for (int row0 = 0; row0 < textRows; ++row0) drawCells(shown, row0, 0, textColumns - 1);
  if (converted != nullptr)
    SDL_BlitSurface(converted, nullptr, SDL_GetWindowSurface(window), nullptr);
  SDL_UpdateWindowSurface(window);
}

// Per text row, one rectangle for the run from its first to its last changed cell.
void WindowBackEnd::Sdl::drawChangedCells(const Frame& shown) {
  std::array<SDL_Rect, textRows> runs{};
  int runCount = 0;
  for (int row0 = 0; row0 < textRows; ++row0) {
    int firstColumn = -1;
    int lastColumn = -1;
    for (int column0 = 0; column0 < textColumns; ++column0) {
      if (!shown.changedCells.test(static_cast<std::size_t>(Frame::cellIndex(row0, column0))))
        continue;
      if (firstColumn < 0) firstColumn = column0;
      lastColumn = column0;
    }
    if (firstColumn < 0) continue;
    runs[static_cast<std::size_t>(runCount)] = drawCells(shown, row0, firstColumn, lastColumn);
    if (converted != nullptr)
      SDL_BlitSurface(converted, &runs[static_cast<std::size_t>(runCount)],
                      SDL_GetWindowSurface(window), &runs[static_cast<std::size_t>(runCount)]);
    ++runCount;
  }
  if (runCount > 0) SDL_UpdateWindowSurfaceRects(window, runs.data(), runCount);
}

void WindowBackEnd::Sdl::show(Frame& shown, Clock::time_point now) {
  if (!preparePixels()) return;
  mapColours(shown);
  if (wholePictureStale || repaintNeeded) {
    drawWholePicture(shown);
  } else {
    drawChangedCells(shown);
  }
  shown.changedCells.reset();
  wholePictureStale = false;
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
  // While the passes have long delays, the next one shows what this pass changed, a few
  // milliseconds later, at no cost to the pass.
  if (now - sdl_->lastLongWait < longWaitsLapse) return;
  if (now < sdl_->nextPresentAllowed || !sdl_->somethingToShow()) return;
  sdl_->show(frame, now);
}

void WindowBackEnd::presentNow(Frame& frame) {
  if (sdl_->open()) sdl_->show(frame, Clock::now());
}

void WindowBackEnd::duringLongWait() {
  if (!sdl_->open()) return;
  const Clock::time_point now = Clock::now();
  sdl_->lastLongWait = now;
  // The pass that just ended took them, as a rule: each pump of the event queue is some system
  // calls, as many again at every pass.
  sdl_->takeEventsIfDue(now);
  // What the last pass left unshown, or a window just uncovered, is shown while the pass waits.
  if (sdl_->open() && sdl_->frame != nullptr && now >= sdl_->nextPresentAllowed &&
      sdl_->somethingToShow()) {
    sdl_->show(*sdl_->frame, now);
  }
}

std::optional<std::chrono::milliseconds> WindowBackEnd::eventInterval() const {
  return std::max(std::chrono::milliseconds(1),
                  std::chrono::duration_cast<std::chrono::milliseconds>(sdl_->presentInterval));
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
