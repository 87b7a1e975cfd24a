#include "platform/web/web_endpoint.h"

#include <unistd.h>

#include <cstring>

#include "platform/web/page_token.h"
#include "platform/web/web_hub_link.h"
#include "platform/web/web_module_loader.h"

namespace pellamorvint {

// Every frame the display is given goes to the pages as well, with the cells that changed. A
// display back-end clears the changed cells it has shown (a window that skips a present leaves
// them), so they are taken here, before it sees them: by the end of the pass, where the pass
// hooks see the screen, they are gone, and comparing the whole frame with a copy instead would
// cost some 10 µs a pass, 3 % of a pass at the shortest delay.
class WebEndpoint::FrameTap final : public Display {
 public:
  FrameTap(Display& shown, PageServer& server) : shown_(shown), server_(server) {}
  bool enterGraphicsMode(Frame& frame) override {
    changed_.set();
    return shown_.enterGraphicsMode(frame);
  }
  std::string startProblem() const override { return shown_.startProblem(); }
  std::string lostProblem() const override { return shown_.lostProblem(); }
  void present(Frame& frame) override {
    changed_ |= frame.changedCells;
    shown_.present(frame);
    server_.frameShown(frame, changed_);
    changed_.reset();
  }
  void duringLongWait() override { shown_.duringLongWait(); }
  std::optional<std::chrono::milliseconds> eventInterval() const override {
    return shown_.eventInterval();
  }
  void beforeFinalClear(const Frame& frame) override { shown_.beforeFinalClear(frame); }
  void restoreStartMode() override { shown_.restoreStartMode(); }
  void restoreFromSignalHandler() noexcept override { shown_.restoreFromSignalHandler(); }
  void showMessage(const std::string& message) override { shown_.showMessage(message); }
  void nameLineBackEnd(const std::string& name) override { shown_.nameLineBackEnd(name); }

 private:
  Display& shown_;
  PageServer& server_;
  CellSet changed_;
};

// The run's keys first; where it has none waiting, the next key typed on a page.
class WebEndpoint::PageKeys final : public Keyboard {
 public:
  PageKeys(Keyboard& keys, KeyBuffer& typed) : keys_(keys), typed_(typed) {}
  std::string readKey() override {
    std::string key = keys_.readKey();
    return key.empty() ? typed_.pop() : key;
  }
  bool closeRequested() const override { return keys_.closeRequested(); }

 private:
  Keyboard& keys_;
  KeyBuffer& typed_;
};

namespace {

// The token that requests must carry: none on the loopback or a Unix socket unless a file
// gives one; else the file's, or one made now, which is said once. Chosen before the socket is
// bound, so that an address beyond the machine is never open without one.
bool chooseToken(const WebSettings& settings, const WebAddress& address, std::string& token,
                 std::vector<std::string>& lines, std::string& problem) {
  if (settings.tokenFile) {
    const std::optional<std::string> read = readPageToken(*settings.tokenFile, problem);
    if (!read) return false;
    token = *read;
    lines.push_back("the page asks for the access token in " + *settings.tokenFile +
                    " (any user name, the token as the password)");
    return true;
  }
  if (address.unixSocket || address.loopback) return true;
  const std::optional<GeneratedToken> made = generatePageToken(settings.runtimeFolder, problem);
  if (!made) return false;
  token = made->token;
  lines.push_back("the page's access token for this run is " + made->token + " (also in " +
                  made->file + "; any user name, the token as the password)");
  return true;
}

}  // namespace

std::unique_ptr<WebEndpoint> WebEndpoint::open(const WebSettings& settings, std::string& problem) {
  const std::optional<WebAddress> address = parseWebAddress(settings.address, problem);
  if (!address) return nullptr;
  std::string token;
  std::vector<std::string> lines;
  if (!chooseToken(settings, *address, token, lines, problem)) return nullptr;
  const WebModule* module = loadWebModule(problem);
  if (module == nullptr) return nullptr;
  PageListener listener = listenForPages(*address, problem);
  if (listener.fd < 0) return nullptr;
  PageServerSettings server;
  server.listener = listener.fd;
  server.unixSocket = address->unixSocket;
  server.token = token;
  server.readOnly = settings.readOnly;
  server.escStops = settings.escStops;
  server.version = settings.version;
  server.stateText = WebHubLink::stateText;
  std::unique_ptr<WebEndpoint> endpoint(
      new WebEndpoint(std::unique_ptr<PageServer>(module->open(server)), std::move(listener),
                      address->unixSocket ? address->path : std::string()));
  const std::string where = address->unixSocket
                                ? "on the Unix socket " + address->path + " (for a reverse proxy)"
                                : "at " + endpoint->listener_.where;
  lines.insert(lines.begin(),
               "the page of the module is " + where + (settings.readOnly ? ", read-only" : ""));
  endpoint->startLines_ = std::move(lines);
  return endpoint;
}

WebEndpoint::WebEndpoint(std::unique_ptr<PageServer> server, PageListener listener,
                         std::string socketPath)
    : server_(std::move(server)),
      listener_(std::move(listener)),
      socketPath_(std::move(socketPath)) {
  std::memcpy(pathForSignal_, socketPath_.c_str(), socketPath_.size() + 1);
}

WebEndpoint::~WebEndpoint() {
  finish(std::chrono::milliseconds(0));
}

void WebEndpoint::attach(ControlHub& hub, MessageSink showMessage) {
  hub_ = std::make_unique<WebHubLink>(hub, *server_);
  showMessage_ = std::move(showMessage);
}

void WebEndpoint::takeArrived() {
  if (finished_) return;
  events_.clear();
  server_->takeEvents(events_);
  for (PageEvent& event : events_) {
    switch (event.kind) {
      case PageEvent::Kind::opened:
        if (hub_) hub_->pageOpened(event.page);
        break;
      case PageEvent::Kind::closed:
        if (hub_) hub_->pageClosed(event.page);
        break;
      case PageEvent::Kind::request:
        if (hub_) hub_->request(event.page, std::move(event.text));
        break;
      case PageEvent::Kind::key:
        typed_.push(PcKey{std::move(event.text)});  // dropped when 15 wait, as on the PC
        break;
    }
  }
  if (showMessage_) {
    for (const std::string& notice : server_->takeNotices()) showMessage_(notice);
  }
}

void WebEndpoint::finish(std::chrono::milliseconds longest) {
  if (finished_) return;
  finished_ = true;
  server_->finish(longest);
  // The server has closed the listener; the socket file goes, if it is still the one made.
  if (!socketPath_.empty()) {
    listener_.file.listener = -1;
    closeSocketFile(listener_.file, socketPath_);
  }
}

Display& WebEndpoint::watch(Display& shown) {
  tap_ = std::make_unique<FrameTap>(shown, *server_);
  return *tap_;
}

Keyboard& WebEndpoint::keysAfter(Keyboard& keys) {
  keys_ = std::make_unique<PageKeys>(keys, typed_);
  return *keys_;
}

void WebEndpoint::removeFromSignalHandler() noexcept {
  if (pathForSignal_[0] != '\0') unlink(pathForSignal_);
}

}  // namespace pellamorvint
