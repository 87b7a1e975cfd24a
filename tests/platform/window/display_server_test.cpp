// Finding a display server before loading anything: which socket DISPLAY and WAYLAND_DISPLAY
// name, and whether anyone listens there.

#include "platform/window/display_server.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/fake_display_server.h"

namespace pellamorvint {
namespace {

TEST(DisplayServer, TheSocketOfALocalXServer) {
  struct Case {
    const char* display;
    const char* socket;  // empty: not probed here
  };
  const Case cases[] = {
      {":0", "/tmp/.X11-unix/X0"},
      {":1.0", "/tmp/.X11-unix/X1"},
      {":12.3", "/tmp/.X11-unix/X12"},
      {"unix:2", "/tmp/.X11-unix/X2"},
      {"unix/:3", "/tmp/.X11-unix/X3"},
      // Over TCP (ssh -X gives localhost:10.0): connecting could take seconds, SDL finds out.
      {"localhost:10.0", ""},
      {"example.org:0", ""},
      {"tcp/localhost:1", ""},
      // Not a display at all: SDL says what is wrong with it.
      {":", ""},
      {":x", ""},
      {":1.", ""},
      {"0", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(localXServerSocket(c.display), c.socket) << c.display;
}

TEST(DisplayServer, TheSocketOfAWaylandCompositor) {
  EXPECT_EQ(waylandSocket("wayland-0", "/run/user/1000"), "/run/user/1000/wayland-0");
  EXPECT_EQ(waylandSocket("/run/other/wayland-1", "/run/user/1000"), "/run/other/wayland-1");
  EXPECT_EQ(waylandSocket("/run/other/wayland-1", ""), "/run/other/wayland-1");
  EXPECT_EQ(waylandSocket("wayland-0", ""), "");  // libwayland could not find it either
}

// Each test runs in a process of its own, so the environment is the test's to change.
TEST(DisplayServer, AnswersOnlyWhereSomeoneListensOnTheNamedSocket) {
  const testing::FakeXServerSocket server;
  ASSERT_TRUE(server.listening());
  unsetenv("WAYLAND_DISPLAY");

  unsetenv("DISPLAY");
  EXPECT_EQ(displayServersNamed(), "");
  EXPECT_EQ(whyNoDisplayServerAnswers(),
            "neither DISPLAY nor WAYLAND_DISPLAY names a display server");

  setenv("DISPLAY", server.display().c_str(), 1);
  EXPECT_EQ(displayServersNamed(), "DISPLAY=" + server.display());
  EXPECT_EQ(whyNoDisplayServerAnswers(), "");

  // A display whose socket was just given up: nobody listens there.
  std::string silent;
  {
    const testing::FakeXServerSocket gone;
    silent = gone.display();
  }
  setenv("DISPLAY", silent.c_str(), 1);
  EXPECT_EQ(whyNoDisplayServerAnswers(), "the display server of DISPLAY=" + silent +
                                             " does not answer (nothing listens on " +
                                             "/tmp/.X11-unix/X" + silent.substr(1) + ")");

  // A Wayland compositor that answers is enough, whatever X does; one that does not is named too.
  setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime", 1);
  setenv("WAYLAND_DISPLAY", "wayland-9", 1);
  EXPECT_EQ(whyNoDisplayServerAnswers(),
            "the display server of DISPLAY=" + silent +
                " and WAYLAND_DISPLAY=wayland-9 does not answer (nothing listens on "
                "/tmp/.X11-unix/X" +
                silent.substr(1) + "; nothing listens on /nonexistent-runtime/wayland-9)");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(whyNoDisplayServerAnswers(),
            "the display server of DISPLAY=" + silent +
                " and WAYLAND_DISPLAY=wayland-9 does not answer (nothing listens on "
                "/tmp/.X11-unix/X" +
                silent.substr(1) + "; no XDG_RUNTIME_DIR to find wayland-9 in)");

  // Over the network nothing is probed: the display counts as answering.
  unsetenv("WAYLAND_DISPLAY");
  setenv("DISPLAY", "localhost:10.0", 1);
  EXPECT_EQ(whyNoDisplayServerAnswers(), "");
}

}  // namespace
}  // namespace pellamorvint
