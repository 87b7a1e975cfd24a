// The program in a real window on a private Xvfb server: keys typed with xdotool, the window's
// picture taken with ImageMagick's import, compared with the frame's cells and box lines where
// the 4:3 scaling must put them, then the window closed as a window manager closes it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program/window/x11_window_close.h"
#include "screen/glyphs.h"
#include "support/child_process.h"

namespace pellamorvint {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous, for the sanitizer builds on a busy machine.
constexpr auto startTimeout = 20s;
constexpr auto screenTimeout = 20s;

bool toolInstalled(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The environment of this process, without the display variables, plus `extra`.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    if (variable.starts_with("DISPLAY=") || variable.starts_with("WAYLAND_DISPLAY=") ||
        variable.starts_with("SDL_VIDEODRIVER=") || variable.starts_with("ASAN_OPTIONS=")) {
      continue;
    }
    result.push_back(variable);
  }
  result.insert(result.end(), extra.begin(), extra.end());
  return result;
}

// A process this test started; ended (and reaped) by its id when the test is done with it.
class Child {
 public:
  Child(std::vector<std::string> arguments, std::vector<std::string> environment,
        const std::string& outputPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const std::vector<char*> argv = testing::pointersTo(arguments);
    const std::vector<char*> envp = testing::pointersTo(environment);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (!running()) return;
    kill(pid_, SIGTERM);
    if (!waitForExit(5s)) {
      kill(pid_, SIGKILL);
      waitForExit(5s);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running() {
    if (pid_ <= 0 || exitStatus_) return false;
    reap(WNOHANG);
    return !exitStatus_;
  }
  // The exit status (-1 for a signal), or nothing if it still runs after `timeout`.
  std::optional<int> waitForExit(Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (running() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    return exitStatus_;
  }

 private:
  void reap(int options) {
    int status = 0;
    if (waitpid(pid_, &status, options) == pid_)
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
};

// A private X server; Xvfb picks a free display number itself and tells it through a pipe.
class Xvfb {
 public:
  explicit Xvfb(const std::string& logPath, const std::string& screen = "1600x1200x24") {
    int numberPipe[2];
    if (pipe(numberPipe) != 0) return;
    server_.emplace(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(numberPipe[1]), "-screen",
                                 "0", screen, "-nolisten", "tcp", "-noreset"},
        environmentWith({}), logPath);
    close(numberPipe[1]);
    std::string number;
    pollfd readable{numberPipe[0], POLLIN, 0};
    char c = 0;
    while (poll(&readable, 1, 10'000) > 0 && read(numberPipe[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(numberPipe[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  const std::string& name() const { return name_; }  // empty if the server did not start

 private:
  std::optional<Child> server_;
  std::string name_;
};

std::string outputOf(const std::string& command) {
  std::string output;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
      output.append(buffer.data(), got);
    pclose(pipe);
  }
  return output;
}

struct Rgb8 {
  int red, green, blue;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

std::string hex(Rgb8 c) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", c.red, c.green, c.blue);
  return text;
}

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  Rgb8 at(int x, int y) const {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x));
    return Rgb8{rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// A binary PPM (P6, maximum 255) as ImageMagick writes it.
std::optional<Screenshot> readPpm(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  Screenshot shot;
  int maximum = 0;
  if (!(file >> magic >> shot.width >> shot.height >> maximum) || magic != "P6" || maximum != 255)
    return std::nullopt;
  file.get();  // the one blank after the header
  shot.rgb.resize(3 * static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height));
  if (!file.read(reinterpret_cast<char*>(shot.rgb.data()),
                 static_cast<std::streamsize>(shot.rgb.size())))
    return std::nullopt;
  return shot;
}

// The EGA colours that the screen uses, written out.
Rgb8 egaRgb(int colour) {
  switch (colour) {
    case 0:
      return {0x00, 0x00, 0x00};
    case 3:
      return {0x00, 0xAA, 0xAA};
    case 10:
      return {0x55, 0xFF, 0x55};
    case 11:
      return {0x55, 0xFF, 0xFF};
    case 12:
      return {0xFF, 0x55, 0x55};
    case 14:
      return {0xFF, 0xFF, 0x55};
    case 15:
      return {0xFF, 0xFF, 0xFF};
    default:
      return {-1, -1, -1};
  }
}

// Where in a screenshot the 640 x 350 frame is shown.
struct PictureArea {
  int x = 0;
  int y = 0;
  int width = 0;  // 0: the whole screenshot
  int height = 0;
};

// What some pixels of the 640 x 350 frame must show; the others are not looked at.
class ExpectedPixels {
 public:
  ExpectedPixels() : colour_(640 * 350, unknown) {}

  // Whole cells: each glyph pixel in the text colour, the rest of the cell in colour 0.
  void text(int row, int column, const std::string& characters, int colour) {
    for (std::size_t i = 0; i < characters.size(); ++i) {
      const auto code = static_cast<unsigned char>(characters[i]);
      const int left = 8 * (column - 1 + static_cast<int>(i));
      for (int r = 0; r < 14; ++r) {
        for (int c = 0; c < 8; ++c) {
          set(left + c, 14 * (row - 1) + r, (glyphRows[code][r] >> (7 - c)) & 1 ? colour : 0);
        }
      }
    }
  }
  void rectangle(int left, int top, int right, int bottom, int colour) {
    for (int x = left; x <= right; ++x) set(x, top, colour), set(x, bottom, colour);
    for (int y = top; y <= bottom; ++y) set(left, y, colour), set(right, y, colour);
  }

  // Each known frame pixel, looked at in the middle of the window pixels that the scaling to
  // the picture's area gives it. Returns the mismatches, the first few described.
  int mismatchesIn(const Screenshot& shot, std::string& described, PictureArea area = {}) const {
    if (area.width == 0) area = PictureArea{0, 0, shot.width, shot.height};
    int mismatches = 0;
    for (int y = 0; y < 350; ++y) {
      for (int x = 0; x < 640; ++x) {
        const int colour = colour_[static_cast<std::size_t>(y * 640 + x)];
        if (colour == unknown) continue;
        const int windowX = area.x + static_cast<int>((x + 0.5) * area.width / 640.0);
        const int windowY = area.y + static_cast<int>((y + 0.5) * area.height / 350.0);
        const Rgb8 seen = shot.at(windowX, windowY);
        if (seen == egaRgb(colour)) continue;
        if (++mismatches <= 5) {
          described += "frame (" + std::to_string(x) + ", " + std::to_string(y) + ") at window (" +
                       std::to_string(windowX) + ", " + std::to_string(windowY) + ") shows " +
                       hex(seen) + ", expected " + hex(egaRgb(colour)) + "\n";
        }
      }
    }
    return mismatches;
  }

 private:
  static constexpr int unknown = -1;
  void set(int x, int y, int colour) { colour_[static_cast<std::size_t>(y * 640 + x)] = colour; }
  std::vector<int> colour_;
};

// What the status screen shows whatever the keys: the title, the settings' names, the tables'
// headers and their boxes, the QW table's on the right edge.
ExpectedPixels statusScreenFrame() {
  ExpectedPixels frame;
  frame.text(2, 2, "Pellamorvint", 15);
  frame.text(4, 2, "COM-Port adjust (C):", 10);
  frame.text(9, 2, "Analogue input (Dec.):", 11);
  frame.text(15, 2, "Word-select:        (Q)", 14);
  frame.text(20, 2, "Press <Esc> for STOP.", 12);
  frame.text(4, 39, "IW  01234567  Dec", 14);
  frame.text(4, 60, "QW  01234567  Dec", 14);
  // The boxes, drawn after the headers, so their lines cross the header cells.
  frame.rectangle(4, 12, 628, 28, 3);
  frame.rectangle(300, 39, 444, 55, 3);
  frame.rectangle(300, 39, 444, 283, 3);
  frame.rectangle(468, 39, 612, 55, 3);
  frame.rectangle(468, 39, 612, 283, 3);
  return frame;
}

class WindowUnderXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
      ASSERT_TRUE(toolInstalled(tool))
          << tool << " is missing: make test-deps installs xvfb, xdotool and imagemagick";
    }
    char pattern[] = "/tmp/pellamorvint-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    xvfb_.emplace(folder_ + "/xvfb.log");
    ASSERT_FALSE(xvfb_->name().empty()) << "Xvfb did not start";
  }
  void TearDown() override {
    xvfb_.reset();
    std::filesystem::remove_all(folder_);
  }

  std::string x(const std::string& command) const {
    return outputOf("env DISPLAY=" + xvfb_->name() + " " + command + " 2>&1");
  }

  std::string programOutput() const {
    std::ifstream file(folder_ + "/program.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::optional<Screenshot> screenshot(const std::string& windowId) const {
    const std::string path = folder_ + "/window.ppm";
    std::remove(path.c_str());
    x("import -window " + windowId + " -depth 8 ppm:" + path);
    return readPpm(path);
  }

  // The program with a window on this server, and the window's id (empty if none appeared).
  std::unique_ptr<Child> startProgram(const std::vector<std::string>& options,
                                      std::string& windowId,
                                      const std::string& display = "--display=window") {
    // In the sanitizer build, leak checking is off for the program: SDL's X11, GL and D-Bus
    // libraries keep allocations for the life of the process and unload themselves before the
    // check, so their leaks cannot even be named. Every other test checks the program's own.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        std::string("ASAN_OPTIONS=") + (sanitizerOptions ? sanitizerOptions : "") +
        (sanitizerOptions && *sanitizerOptions ? ":" : "") + "detect_leaks=0";
    std::vector<std::string> arguments{PELLAMORVINT_PROGRAM, display};
    arguments.insert(arguments.end(), options.begin(), options.end());
    auto program = std::make_unique<Child>(
        arguments,
        environmentWith({"DISPLAY=" + xvfb_->name(), "SDL_VIDEODRIVER=x11", asanOptions}),
        folder_ + "/program.log");
    windowId.clear();
    for (const auto deadline = Clock::now() + startTimeout;
         windowId.empty() && program->running() && Clock::now() < deadline;) {
      std::this_thread::sleep_for(100ms);
      windowId = x("xdotool search --name '^Pellamorvint( - .+)?$'");
      if (windowId.find_first_not_of("0123456789\n") != std::string::npos) windowId.clear();
      windowId = windowId.substr(0, windowId.find('\n'));
    }
    return program;
  }

  // Closes the window as a window manager does; the program's exit status, or nothing if it
  // still runs a while later.
  std::optional<int> closeWindow(const std::string& windowId, Child& program) {
    if (!testing::askX11WindowToClose(xvfb_->name(), std::stoul(windowId))) return std::nullopt;
    return program.waitForExit(startTimeout);
  }

  // Waits until the window at the given size shows every expected pixel in the picture's area.
  std::string waitForPicture(const std::string& windowId, int width, int height,
                             const ExpectedPixels& expected, PictureArea area = {}) const {
    std::string last = "no screenshot could be taken";
    for (const auto deadline = Clock::now() + screenTimeout; Clock::now() < deadline;
         std::this_thread::sleep_for(100ms)) {
      const std::optional<Screenshot> shot = screenshot(windowId);
      if (!shot) continue;
      if (shot->width != width || shot->height != height) {
        last =
            "the window is " + std::to_string(shot->width) + " x " + std::to_string(shot->height);
        continue;
      }
      std::string described;
      const int mismatches = expected.mismatchesIn(*shot, described, area);
      if (mismatches == 0) return {};
      last = std::to_string(mismatches) + " pixels differ, among them\n" + described;
    }
    return last;
  }

  std::string folder_;
  std::optional<Xvfb> xvfb_;
};

TEST_F(WindowUnderXvfb, ShowsTheScaledFrameTakesKeysAndEndsWithStatusZeroWhenClosed) {
  std::string windowId;
  const std::unique_ptr<Child> program = startProgram({}, windowId);
  ASSERT_FALSE(windowId.empty()) << "no window titled Pellamorvint appeared:\n" << programOutput();
  // The title names the line back-end, so that nobody takes the values for a real module's. The
  // window is mapped with the plain title and renamed once the lines are chosen, which a loaded
  // machine (or a sanitizer's build) may not have reached yet when the window appears.
  std::string title;
  for (int tries = 0; tries < 100; ++tries) {
    title = x("xdotool getwindowname " + windowId);
    if (title == "Pellamorvint - simulated module\n") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(title, "Pellamorvint - simulated module\n");

  // Alt+W is no key; W: a second word (rows for word 1 appear); 1: bit 1 of the selected word 0
  // goes high.
  x("xdotool windowfocus --sync " + windowId);
  x("xdotool key --delay 50 alt+w w 1");

  ExpectedPixels frame = statusScreenFrame();
  frame.text(6, 31, " 1", 15);                 // highest I/O-word
  frame.text(5, 60, " 0  01000000    2", 15);  // word 0 with bit 1 high
  frame.text(6, 60, " 1  00000000    0", 15);  // the new word 1
  frame.text(5, 78, "\x11", 10);               // the word-select marker at word 0
  // The 1600 x 1200 screen holds twice 640 x 480, the largest first size.
  const std::string firstSize = waitForPicture(windowId, 1280, 960, frame);
  EXPECT_EQ(firstSize, "") << "at the first size, 1280 x 960";

  // Made wide and low, the picture keeps its 4:3 shape in the middle: 667 x 500 from x = 166,
  // with colour 0 on both sides.
  x("xdotool windowsize " + windowId + " 1000 500");
  const auto wide = [&]() -> std::optional<Screenshot> {
    for (const auto deadline = Clock::now() + screenTimeout; Clock::now() < deadline;
         std::this_thread::sleep_for(100ms)) {
      std::optional<Screenshot> shot = screenshot(windowId);
      // The title box's top line, frame y = 12, lies at window y = 17 at this size.
      if (shot && shot->width == 1000 && shot->height == 500 && shot->at(500, 17) == egaRgb(3))
        return shot;
    }
    return std::nullopt;
  }();
  ASSERT_TRUE(wide) << "the window did not show the frame at 1000 x 500";
  int topLineStart = -1;
  int topLineEnd = -1;
  for (int windowX = 0; windowX < wide->width; ++windowX) {
    if (wide->at(windowX, 17) != egaRgb(3)) continue;
    if (topLineStart < 0) topLineStart = windowX;
    topLineEnd = windowX;
  }
  // Frame x = 4 to 628 at 667 / 640 window pixels per frame pixel, from x = 166.
  EXPECT_NEAR(topLineStart, 166 + 4 * 667 / 640, 1);
  EXPECT_NEAR(topLineEnd, 166 + 629 * 667 / 640 - 1, 1);
  for (int windowY = 0; windowY < wide->height; windowY += 7) {
    for (int windowX : {0, 100, 164, 834, 900, 999}) {
      EXPECT_EQ(hex(wide->at(windowX, windowY)), "000000")
          << "letterbox at (" << windowX << ", " << windowY << ")";
    }
  }

  const std::optional<int> exitStatus = closeWindow(windowId, *program);
  ASSERT_TRUE(exitStatus) << "the program still runs after its window was closed";
  EXPECT_EQ(*exitStatus, 0) << programOutput();
}

// The first size on smaller screens: 1.5 times 640 x 480 where twice does not fit with the
// window's frame (the 1280 x 1024 screen), once where 1.5 times does not either.
TEST_F(WindowUnderXvfb, OpensAtTheLargestFirstSizeThatFitsTheScreen) {
  struct Case {
    const char* screen;
    int width, height;
  };
  for (const Case& c : {Case{"1280x1024x24", 960, 720}, Case{"1024x768x24", 960, 720},
                        Case{"800x600x24", 640, 480}}) {
    SCOPED_TRACE(c.screen);
    xvfb_.emplace(folder_ + "/xvfb-small.log", c.screen);
    ASSERT_FALSE(xvfb_->name().empty()) << "Xvfb did not start";
    std::string windowId;
    const std::unique_ptr<Child> program = startProgram({}, windowId);
    ASSERT_FALSE(windowId.empty()) << "no window titled Pellamorvint appeared:\n"
                                   << programOutput();
    EXPECT_EQ(waitForPicture(windowId, c.width, c.height, statusScreenFrame()), "");
    const std::optional<int> exitStatus = closeWindow(windowId, *program);
    ASSERT_TRUE(exitStatus) << "the program still runs after its window was closed";
    EXPECT_EQ(*exitStatus, 0) << programOutput();
  }
}

// Alt+Enter takes the window to full screen and back, under a window manager that does full
// screen (openbox) and on a bare X server, where the program sizes the window itself. Either
// way the whole picture, the QW table at its right edge too, is seen at each step: in full
// screen 1280 x 960 in the middle of the 1280 x 1024 screen, then the window as it was.
TEST_F(WindowUnderXvfb, AltEnterTogglesFullScreenWithAndWithoutAWindowManager) {
  ASSERT_TRUE(toolInstalled("openbox")) << "openbox is missing: make test-deps installs it";
  for (const bool withManager : {false, true}) {
    SCOPED_TRACE(withManager ? "under openbox" : "without a window manager");
    xvfb_.emplace(folder_ + "/xvfb-full.log", "1280x1024x24");
    ASSERT_FALSE(xvfb_->name().empty()) << "Xvfb did not start";
    std::optional<Child> manager;
    if (withManager) {
      manager.emplace(std::vector<std::string>{"openbox", "--sm-disable"},
                      environmentWith({"DISPLAY=" + xvfb_->name()}), folder_ + "/openbox.log");
      // The program's window comes only once openbox has started, so that openbox takes it.
      bool answers = false;
      for (const auto deadline = Clock::now() + startTimeout;
           !(answers = testing::x11WindowManagerAnswers(xvfb_->name(), 200ms)) &&
           Clock::now() < deadline;) {
      }
      ASSERT_TRUE(answers) << "openbox did not start";
    }
    std::string windowId;
    const std::unique_ptr<Child> program = startProgram({}, windowId);
    ASSERT_FALSE(windowId.empty()) << "no window titled Pellamorvint appeared:\n"
                                   << programOutput();
    const ExpectedPixels frame = statusScreenFrame();
    ASSERT_EQ(waitForPicture(windowId, 960, 720, frame), "") << "at the first size";

    x("xdotool windowfocus --sync " + windowId);
    x("xdotool key alt+Return");
    EXPECT_EQ(waitForPicture(windowId, 1280, 1024, frame, PictureArea{0, 32, 1280, 960}), "")
        << "in full screen";
    x("xdotool key alt+Return");
    EXPECT_EQ(waitForPicture(windowId, 960, 720, frame), "") << "back from full screen";

    const std::optional<int> exitStatus = closeWindow(windowId, *program);
    ASSERT_TRUE(exitStatus) << "the program still runs after its window was closed";
    EXPECT_EQ(*exitStatus, 0) << programOutput();
  }
}

// The keys of a --keys script come before the window's, but closing the window does not wait
// for the script to end. The platform message line is the window title: here COM1 is named as
// /dev/null, which is no serial port, so the message says that it cannot be opened.
TEST_F(WindowUnderXvfb, ShowsTheMessageInTheTitleAndEndsWhenClosedWhileAKeyScriptIsTyped) {
  std::string windowId;
  const std::unique_ptr<Child> program =
      startProgram({"--keys={idle 100000000}", "--com1=/dev/null"}, windowId);
  ASSERT_FALSE(windowId.empty()) << "no window titled Pellamorvint appeared:\n" << programOutput();
  std::string title;
  for (const auto deadline = Clock::now() + startTimeout;
       !title.starts_with("Pellamorvint - COM1") && Clock::now() < deadline;
       std::this_thread::sleep_for(100ms)) {
    title = x("xdotool getwindowname " + windowId);
  }
  EXPECT_TRUE(title.starts_with("Pellamorvint - COM1")) << title;
  const std::optional<int> exitStatus = closeWindow(windowId, *program);
  ASSERT_TRUE(exitStatus) << "the program still runs after its window was closed";
  EXPECT_EQ(*exitStatus, 0) << programOutput();
}

// Without --display the program finds the display server, and only then loads the window module
// and SDL with it: the window's libraries are in its address space once the window is up.
TEST_F(WindowUnderXvfb, AutoTakesTheWindowWithItsModuleWhereADisplayServerAnswers) {
  std::string windowId;
  const std::unique_ptr<Child> program =
      startProgram({"--keys={idle 100000000}"}, windowId, "--display=auto");
  ASSERT_FALSE(windowId.empty()) << "no window titled Pellamorvint appeared:\n" << programOutput();
  std::ifstream mapsFile("/proc/" + std::to_string(program->pid()) + "/maps");
  std::stringstream mapped;
  mapped << mapsFile.rdbuf();
  const std::string maps = mapped.str();
  EXPECT_NE(maps.find("/pellamorvint-window.so"), std::string::npos) << maps;
  EXPECT_NE(maps.find("/libSDL2"), std::string::npos) << maps;
  const std::optional<int> exitStatus = closeWindow(windowId, *program);
  ASSERT_TRUE(exitStatus) << "the program still runs after its window was closed";
  EXPECT_EQ(*exitStatus, 0) << programOutput();
}

}  // namespace
}  // namespace pellamorvint
