#pragma once
// Between the program and its web module. The page server (Boost.Beast over Boost.Asio, with
// the page, its script and its style) lives in a module of its own, pellamorvint-web.so, which
// the program loads with dlopen only when --web is given, as it loads the window module: a run
// without the page carries none of its code, and the program's own part (the address, the
// listening socket, the token, the link to the control hub) needs no web library at all.
//
// The module exports the two entries of every module (platform/module_entry.h); the second
// hands over a WebModule, the server as C++ objects of this build's classes. The module takes
// nothing from the program: what it needs of the run comes through these objects (the state's
// text through a function the program gives).
//
// Threads: the server runs its own network thread from open() to finish(). Every method of
// PageServer is called on the program's main thread and returns without waiting for a page.

#include <bitset>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "control/state_snapshot.h"
#include "platform/module_entry.h"
#include "screen/frame.h"

namespace pellamorvint {

using CellSet = std::bitset<textColumns * textRows>;

struct PageServerSettings {
  int listener = -1;        // a listening stream socket, non-blocking; the server closes it
  bool unixSocket = false;  // a Unix socket for a reverse proxy, else TCP
  std::string token;        // what a request must carry; empty: none needed (loopback)
  bool readOnly = false;    // --web-read-only: pages show everything and switch nothing
  bool escStops = false;    // Esc typed on a page ends the run, as on the screen
  std::string version;      // the program's, for the page's footer
  // The state object's text, as the control interface gives it; called on the network thread.
  std::string (*stateText)(const StateSnapshot& state) = nullptr;
};

// What the pages asked, for the main thread, in the order it came.
struct PageEvent {
  enum class Kind { opened, closed, request, key };
  Kind kind = Kind::request;
  std::uint64_t page = 0;  // counted from 1 in the run
  std::string text;        // request: a control request line; key: its key text
};

class PageServer {
 public:
  virtual ~PageServer() = default;
  // The frame as the display was just given it, and the cells that changed since the last
  // call: the pages get them at their next update.
  virtual void frameShown(const Frame& frame, const CellSet& changed) = 0;
  // The state at the end of a pass that changed it.
  virtual void stateChanged(const StateSnapshot& state) = 0;
  // What the pages asked since the last call, appended to `events`.
  virtual void takeEvents(std::vector<PageEvent>& events) = 0;
  // A reply or error line for one page's request.
  virtual void reply(std::uint64_t page, std::string line) = 0;
  // Messages for the user (a page dropped for not reading), since the last call.
  virtual std::vector<std::string> takeNotices() = 0;
  // After the last pass: what is due still sent to every page, waiting at most `longest`, each
  // page told that the run has ended, and the network thread stopped. A second call does
  // nothing.
  virtual void finish(std::chrono::milliseconds longest) = 0;
};

// What a module of the program's own build offers: the server, its network thread started.
struct WebModule {
  PageServer* (*open)(const PageServerSettings& settings);
};

}  // namespace pellamorvint
