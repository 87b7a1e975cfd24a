#pragma once
// --web: a live page of the module, served by the running program; one more endpoint of the
// control hub. The page server itself is in the web module (web_module.h), loaded only here.
//
// Supports:
//  - the screen as the display is given it, cell by cell as it changes; the state object of the
//    control interface on every pass that changed it; at most one update every few
//    milliseconds per page, so that a pass at the shortest delay is not answered with a
//    message each;
//  - the page's requests (write, write_all, configure, state) as control requests of the hub,
//    checked and applied as every other endpoint's at step 1 of the next pass;
//  - the program's keys typed on the page, read as keys after the run's own keyboard: one a
//    pass, from a buffer of 15 as the PC's (Esc only with --web-esc-stops);
//  - --web-read-only: the page shows everything, and every request that would change something
//    is refused before it reaches the hub;
//  - the access token (page_token.h) where the address is not the loopback, or with
//    --web-token=FILE everywhere; the page's socket file removed at every ending.
// Does not support: TLS (a reverse proxy in front of --web=unix:PATH; docs/web.md).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/screen_endpoint.h"
#include "controller/keyboard.h"
#include "platform/web/web_address.h"
#include "platform/web/web_module.h"
#include "screen/display.h"

namespace pellamorvint {

struct WebSettings {
  std::string address;                   // the value of --web
  bool readOnly = false;                 // --web-read-only
  bool escStops = false;                 // --web-esc-stops
  std::optional<std::string> tokenFile;  // --web-token=FILE
  std::string runtimeFolder;             // XDG_RUNTIME_DIR, for a token made at the start
  std::string version;                   // the program's
};

class WebHubLink;

class WebEndpoint final : public ScreenEndpoint {
 public:
  // Checks the address and listens there, reads or makes the token, loads the module and starts
  // the server: pages can connect from now on. nullptr, and problem saying why, when one of
  // them cannot be done.
  static std::unique_ptr<WebEndpoint> open(const WebSettings& settings, std::string& problem);
  ~WebEndpoint() override;
  WebEndpoint(const WebEndpoint&) = delete;
  WebEndpoint& operator=(const WebEndpoint&) = delete;

  // What the program says at the start: where the page is, and a token made for this run.
  const std::vector<std::string>& startLines() const { return startLines_; }

  void attach(ControlHub& hub, MessageSink showMessage) override;
  // Pages opened and closed, their requests into the hub, their keys into the key buffer, and
  // the server's notices onto the message line.
  void takeArrived() override;
  void finish(std::chrono::milliseconds longest) override;

  // The display of the run, wrapped so that every frame it is given reaches the pages too.
  Display& watch(Display& shown) override;
  // The run's keyboard, with the keys typed on the pages read after its own.
  Keyboard& keysAfter(Keyboard& keys) override;
  // From the handler of a fatal signal: the page's socket file removed (async-signal-safe).
  void removeFromSignalHandler() noexcept;

 private:
  class FrameTap;
  class PageKeys;

  WebEndpoint(std::unique_ptr<PageServer> server, PageListener listener, std::string socketPath);

  std::unique_ptr<PageServer> server_;
  PageListener listener_;
  std::string socketPath_;
  char pathForSignal_[longestSocketPath + 1] = {};
  std::vector<std::string> startLines_;
  std::unique_ptr<WebHubLink> hub_;
  MessageSink showMessage_;
  std::unique_ptr<FrameTap> tap_;
  std::unique_ptr<PageKeys> keys_;
  KeyBuffer typed_;
  std::vector<PageEvent> events_;  // kept from pass to pass, so that taking them allocates little
  bool finished_ = false;
};

}  // namespace pellamorvint
