// The page server: HTTP and WebSocket through Boost.Beast on Boost.Asio, on one network thread
// of its own.
//
// Why Beast: it is a maintained part of Boost that Debian packages (libboost-dev), header-only,
// so the module needs no library beyond the C++ runtime; it parses HTTP and frames WebSocket
// messages with limits on every size, and works on any Asio stream, so that TCP and a Unix
// socket for a reverse proxy share one code path. libwebsockets, the other packaged choice,
// brings its own event loop and a C callback interface with global state per context, which
// fits a self-contained module less well.
//
// Supports: GET and HEAD of the page, its script and style, /session (the run's guard) and the
// WebSocket at /ws; keep-alive; at most maxPages pages and maxConnections other connections at
// once; every response with a Content-Security-Policy without inline script, no caching, no
// framing and no sniffing. Does not support: TLS (put a reverse proxy in front of --web=unix:),
// compression, HTTP/2, request bodies (no request of the page has one).
//
// How the passes reach the pages without waiting for them: the main thread copies what changed
// (the cells of the screen, the state) into the mailbox under a short lock and wakes the network
// thread at most once until it has looked. Each page has at most a few messages in flight; when
// its socket takes them, it gets what is newest: the cells changed since its last update (so a
// slow page gets fewer, larger updates, never a growing queue) and the newest state. Updates go
// out at most every updateInterval, which at the start delay is shorter than a pass. A page whose
// socket has not taken a message for writeStall is dropped.

// Boost 1.74's Asio uses std::exchange without including its header.
#include <utility>
// clang-format off
#include <boost/asio.hpp>
// clang-format on
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <type_traits>

#include "platform/web/page_access.h"
#include "platform/web/page_assets.h"
#include "platform/web/page_protocol.h"
#include "platform/web/page_server.h"

namespace pellamorvint {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t maxPages = 32;
constexpr std::size_t maxConnections = 64;
constexpr auto requestTimeout = 10s;
// At most one update a page in this time: the rate at which a display refreshes, and at which
// the window shows the screen. At the start delay a pass takes longer, and each pass's change
// goes out in its pass; at the shortest a page gets the changes of some fifty passes at once.
constexpr auto updateInterval = 16ms;
constexpr auto writeStall = 5s;
// Replies waiting for one page beyond which it is not reading them, and is dropped.
constexpr std::size_t repliesKept = 64;
// Events waiting for the main thread beyond which a page's request is refused.
constexpr std::size_t eventsKept = 1024;
constexpr std::size_t headerLimit = 8 * 1024;
// What the kernel keeps for one connection's unsent data: two whole screens and then some.
// Without a bound it grows to megabytes for a page that reads nothing, which would then be
// found out only after a minute of updates piling up there.
constexpr int sendBufferBytes = 256 * 1024;
constexpr int networkNiceness = 10;

const char* const contentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::string randomGuard() {
  unsigned char random[16] = {};
  std::size_t got = 0;
  while (got < sizeof random) {
    const ssize_t more = getrandom(random + got, sizeof random - got, 0);
    if (more > 0) got += static_cast<std::size_t>(more);
  }
  constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : random) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

std::string_view viewOf(beast::string_view text) {
  return {text.data(), text.size()};
}

// ---- What the main thread hands over -----------------------------------------------------------

class Mailbox {
 public:
  // Main thread.
  bool frameShown(const Frame& frame, const CellSet& changed) {
    if (changed.none()) return false;
    const std::lock_guard<std::mutex> hold(lock_);
    palette_ = frame.palette;
    ++frameVersion_;
    for (std::size_t cell = 0; cell < changed.size(); ++cell) {
      if (!changed[cell]) continue;
      const int x = static_cast<int>(cell % textColumns) * cellWidth;
      const int y = static_cast<int>(cell / textColumns) * cellHeight;
      for (int row = 0; row < cellHeight; ++row) {
        const std::size_t at = static_cast<std::size_t>((y + row) * frameWidth + x);
        std::copy_n(frame.pixels.begin() + static_cast<std::ptrdiff_t>(at), cellWidth,
                    pixels_.begin() + static_cast<std::ptrdiff_t>(at));
      }
      cellVersion_[cell] = frameVersion_;
    }
    return true;
  }
  void stateChanged(const StateSnapshot& state) {
    const std::lock_guard<std::mutex> hold(lock_);
    state_ = state;
    ++stateVersion_;
  }

  // Network thread.
  std::uint64_t frameVersion() {
    const std::lock_guard<std::mutex> hold(lock_);
    return frameVersion_;
  }
  std::uint64_t stateVersion() {
    const std::lock_guard<std::mutex> hold(lock_);
    return stateVersion_;
  }
  // The whole screen, and the version it is of.
  std::string wholeScreen(std::uint64_t& version) {
    const std::lock_guard<std::mutex> hold(lock_);
    version = frameVersion_;
    return wholeScreenMessage(pixels_, palette_);
  }
  // The cells changed since `since`, and the version they bring the page to; empty when none.
  std::string cellsSince(std::uint64_t since, std::uint64_t& version) {
    std::vector<int> cells;
    const std::lock_guard<std::mutex> hold(lock_);
    version = frameVersion_;
    for (std::size_t cell = 0; cell < cellVersion_.size(); ++cell) {
      if (cellVersion_[cell] > since) cells.push_back(static_cast<int>(cell));
    }
    if (cells.empty()) return {};
    return changedCellsMessage(pixels_, cells);
  }
  std::optional<StateSnapshot> state(std::uint64_t& version) {
    const std::lock_guard<std::mutex> hold(lock_);
    version = stateVersion_;
    return state_;
  }

  // Either side.
  bool addEvent(PageEvent event) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (event.kind == PageEvent::Kind::request || event.kind == PageEvent::Kind::key) {
      if (events_.size() >= eventsKept) return false;
    }
    events_.push_back(std::move(event));
    return true;
  }
  void takeEvents(std::vector<PageEvent>& into) {
    const std::lock_guard<std::mutex> hold(lock_);
    for (PageEvent& event : events_) into.push_back(std::move(event));
    events_.clear();
  }
  void addNotice(std::string notice) {
    const std::lock_guard<std::mutex> hold(lock_);
    notices_.push_back(std::move(notice));
  }
  std::vector<std::string> takeNotices() {
    const std::lock_guard<std::mutex> hold(lock_);
    return std::exchange(notices_, {});
  }

 private:
  std::mutex lock_;
  FramePixels pixels_{};
  FramePalette palette_ = egaDefaultPalette;
  std::array<std::uint64_t, textColumns * textRows> cellVersion_{};
  std::uint64_t frameVersion_ = 0;
  std::optional<StateSnapshot> state_;
  std::uint64_t stateVersion_ = 0;
  std::deque<PageEvent> events_;
  std::vector<std::string> notices_;
};

// ---- The server ---------------------------------------------------------------------------------

class Page;

class Server final : public PageServer {
 public:
  explicit Server(const PageServerSettings& settings);
  ~Server() override;

  void frameShown(const Frame& frame, const CellSet& changed) override {
    if (mailbox_.frameShown(frame, changed)) wake();
  }
  void stateChanged(const StateSnapshot& state) override {
    mailbox_.stateChanged(state);
    wake();
  }
  void takeEvents(std::vector<PageEvent>& events) override { mailbox_.takeEvents(events); }
  void reply(std::uint64_t page, std::string line) override;
  std::vector<std::string> takeNotices() override { return mailbox_.takeNotices(); }
  void finish(std::chrono::milliseconds longest) override;

  // Network thread.
  Mailbox& mailbox() { return mailbox_; }
  const PageAccess& access() const { return access_; }
  const PageServerSettings& settings() const { return settings_; }
  asio::io_context& context() { return context_; }
  bool ending() const { return ending_; }
  // The state's text of the newest version, made once for every page.
  std::shared_ptr<const std::string> stateMessage(std::uint64_t& version);
  // The changed cells from `since`, made once for every page that is at `since`.
  std::shared_ptr<const std::string> cellsMessage(std::uint64_t since, std::uint64_t& version);
  std::string helloMessage() const;

  bool roomForConnection() const { return connections_ < maxConnections; }
  void connectionOpened() { ++connections_; }
  void connectionClosed() { --connections_; }
  // A new page, or none when there are maxPages already.
  std::optional<std::uint64_t> openPage(const std::shared_ptr<Page>& page);
  void closePage(std::uint64_t number);
  void trackConnection(const std::shared_ptr<void>& connection, std::function<void()> close);

 private:
  template <typename Protocol>
  void accept(std::shared_ptr<typename Protocol::acceptor> acceptor);
  void wake();
  void pumpAll();
  void endRun();

  PageServerSettings settings_;
  PageAccess access_;
  Mailbox mailbox_;
  std::function<void()> closeListener_;
  std::atomic<bool> wakePosted_{false};
  std::thread network_;
  std::mutex doneLock_;
  std::condition_variable doneWake_;
  bool done_ = false;  // guarded by doneLock_
  bool finished_ = false;

  // Network thread only.
  bool ending_ = false;
  std::size_t connections_ = 0;
  std::uint64_t pagesOpened_ = 0;
  std::map<std::uint64_t, std::weak_ptr<Page>> pages_;
  std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> httpConnections_;
  std::uint64_t stateTextVersion_ = 0;
  std::shared_ptr<const std::string> stateText_;
  std::uint64_t cellsSince_ = 0;
  std::uint64_t cellsVersion_ = 0;
  std::shared_ptr<const std::string> cells_;

  // Last, so that it goes first: the handlers it still holds (of pages that were left behind)
  // are destroyed while the rest of the server is there.
  asio::io_context context_{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
};

// One page's WebSocket.
class Page : public std::enable_shared_from_this<Page> {
 public:
  virtual ~Page() = default;
  virtual void pump() = 0;
  virtual void queueReply(std::string line) = 0;
  virtual void endRun() = 0;
};

template <typename Protocol>
class PageSocket final : public Page {
 public:
  using Stream = beast::basic_stream<Protocol>;

  PageSocket(Server& server, Stream&& stream)
      : server_(server),
        socket_(std::move(stream)),
        updateTimer_(server.context()),
        stallTimer_(server.context()) {}

  void start(http::request<http::empty_body> request) {
    beast::get_lowest_layer(socket_).expires_never();
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = requestTimeout;
    // A page that answers no ping for this long has gone (a laptop closed, a network lost).
    timeout.idle_timeout = 20s;
    timeout.keep_alive_pings = true;
    socket_.set_option(timeout);
    socket_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::sec_websocket_protocol, pageProtocol);
      response.set(http::field::cache_control, "no-store");
    }));
    socket_.read_message_max(longestPageMessage);
    socket_.async_accept(request, [self = shared(), this](error_code error) {
      if (error) return;
      const std::optional<std::uint64_t> number = server_.openPage(self);
      if (!number) return closeWith(websocket::close_code::try_again_later);
      number_ = *number;
      outgoing_.push_back({false, std::make_shared<const std::string>(server_.helloMessage())});
      outgoing_.push_back(
          {true, std::make_shared<const std::string>(server_.mailbox().wholeScreen(sentFrame_))});
      read();
      pump();
    });
  }

  void pump() override {
    if (closed_) return;
    if (!writing_ && outgoing_.empty() && !closing_) queueUpdate();
    if (!writing_ && !outgoing_.empty()) return writeNext();
    if (!writing_ && outgoing_.empty() && server_.ending() && !closing_) {
      closing_ = true;
      return closeWith(websocket::close_code::going_away);
    }
  }

  void queueReply(std::string line) override {
    if (closed_) return;
    if (outgoing_.size() >= repliesKept) return drop("does not read its replies");
    outgoing_.push_back({false, std::make_shared<const std::string>(pageReplyOf(line))});
    pump();
  }

  void endRun() override {
    updateTimer_.cancel();
    nextUpdate_ = Clock::time_point{};
    pump();
  }

 private:
  struct Outgoing {
    bool binary;
    std::shared_ptr<const std::string> data;
  };

  std::shared_ptr<PageSocket> shared() {
    return std::static_pointer_cast<PageSocket>(shared_from_this());
  }

  // The cells and the state that changed since this page's last update, once its interval has
  // passed (at once at the end of the run, so that the page keeps the last screen).
  void queueUpdate() {
    const bool frameDue = server_.mailbox().frameVersion() > sentFrame_;
    const bool stateDue = server_.mailbox().stateVersion() > sentState_;
    if (!frameDue && !stateDue) return;
    const Clock::time_point now = Clock::now();
    if (!server_.ending() && now < nextUpdate_) {
      if (!timerArmed_) {
        timerArmed_ = true;
        updateTimer_.expires_at(nextUpdate_);
        updateTimer_.async_wait([self = shared(), this](error_code) {
          timerArmed_ = false;
          pump();
        });
      }
      return;
    }
    nextUpdate_ = now + updateInterval;
    if (frameDue) {
      std::shared_ptr<const std::string> cells = server_.cellsMessage(sentFrame_, sentFrame_);
      if (cells) outgoing_.push_back({true, std::move(cells)});
    }
    if (stateDue) {
      std::shared_ptr<const std::string> state = server_.stateMessage(sentState_);
      if (state) outgoing_.push_back({false, std::move(state)});
    }
  }

  void writeNext() {
    writing_ = true;
    Outgoing next = std::move(outgoing_.front());
    outgoing_.pop_front();
    socket_.binary(next.binary);
    stallTimer_.expires_after(writeStall);
    stallTimer_.async_wait([self = shared(), this](error_code error) {
      if (!error && writing_) drop("took no message for 5 s");
    });
    const std::shared_ptr<const std::string> data = next.data;
    socket_.async_write(asio::buffer(*data),
                        [self = shared(), this, data](error_code error, std::size_t) {
                          writing_ = false;
                          stallTimer_.cancel();
                          if (error) return shutDown();
                          pump();
                        });
  }

  void read() {
    socket_.async_read(input_, [self = shared(), this](error_code error, std::size_t) {
      if (error) return shutDown();
      if (!socket_.got_text()) return shutDown();  // the page speaks text only
      const std::string text = beast::buffers_to_string(input_.data());
      input_.consume(input_.size());
      take(text);
      read();
    });
  }

  void take(const std::string& text) {
    const PageServerSettings& settings = server_.settings();
    PageMessage message = readPageMessage(text, settings.readOnly, settings.escStops);
    if (message.kind == PageMessage::Kind::refused) {
      outgoing_.push_back({false, std::make_shared<const std::string>(std::move(message.text))});
      return pump();
    }
    const PageEvent::Kind kind =
        message.kind == PageMessage::Kind::key ? PageEvent::Kind::key : PageEvent::Kind::request;
    if (!server_.mailbox().addEvent(PageEvent{kind, number_, std::move(message.text)})) {
      outgoing_.push_back({false, std::make_shared<const std::string>(
                                      R"({"type":"reply","ok":false,"error":"too many requests )"
                                      R"(wait for the run: this one is dropped"})")});
      pump();
    }
  }

  void closeWith(websocket::close_code code) {
    closing_ = true;
    socket_.async_close(code, [self = shared(), this](error_code) { shutDown(); });
  }

  void drop(const std::string& why) {
    server_.mailbox().addNotice("page " + std::to_string(number_) + " " + why + ": closed");
    shutDown();
  }

  void shutDown() {
    if (closed_) return;
    closed_ = true;
    updateTimer_.cancel();
    stallTimer_.cancel();
    error_code ignored;
    beast::get_lowest_layer(socket_).socket().shutdown(Protocol::socket::shutdown_both, ignored);
    beast::get_lowest_layer(socket_).socket().close(ignored);
    if (number_ != 0) server_.closePage(number_);
  }

  Server& server_;
  websocket::stream<Stream> socket_;
  beast::flat_buffer input_;
  asio::steady_timer updateTimer_;
  asio::steady_timer stallTimer_;
  std::deque<Outgoing> outgoing_;
  std::uint64_t number_ = 0;
  std::uint64_t sentFrame_ = 0;
  std::uint64_t sentState_ = 0;
  Clock::time_point nextUpdate_{};
  bool writing_ = false;
  bool timerArmed_ = false;
  bool closing_ = false;
  bool closed_ = false;
};

// One HTTP connection: requests answered one after another until it closes or asks for the
// WebSocket.
template <typename Protocol>
class Connection final : public std::enable_shared_from_this<Connection<Protocol>> {
 public:
  using Stream = beast::basic_stream<Protocol>;

  Connection(Server& server, typename Protocol::socket socket)
      : server_(server), stream_(std::move(socket)), buffer_(headerLimit + 1024) {
    server_.connectionOpened();
  }
  ~Connection() { server_.connectionClosed(); }

  void start() {
    auto self = this->shared_from_this();
    server_.trackConnection(self, [weak = std::weak_ptr<Connection>(self)] {
      if (auto connection = weak.lock()) connection->close();
    });
    read();
  }

  void close() {
    error_code ignored;
    stream_.socket().shutdown(Protocol::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

 private:
  void read() {
    if (server_.ending()) return close();
    parser_.emplace();
    parser_->header_limit(headerLimit);
    parser_->body_limit(0);
    stream_.expires_after(requestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this(), this](error_code error, std::size_t) {
                       if (error) return close();
                       answer(parser_->release());
                     });
  }

  void answer(http::request<http::empty_body> request) {
    const RequestHeaders headers{viewOf(request[http::field::host]),
                                 viewOf(request[http::field::origin]),
                                 viewOf(request[http::field::authorization]),
                                 viewOf(request[http::field::cookie]),
                                 viewOf(request["Sec-Fetch-Site"]),
                                 viewOf(request[http::field::sec_websocket_protocol])};
    const PageAccess& access = server_.access();
    Refusal refusal = access.check(headers);
    const std::string target(viewOf(request.target()));
    const std::string path = target.substr(0, target.find('?'));
    if (refusal.allowed() && websocket::is_upgrade(request)) {
      refusal = path == "/ws" ? access.checkUpgrade(headers) : Refusal{404, "no such page"};
      if (refusal.allowed()) {
        stream_.expires_never();
        auto page = std::make_shared<PageSocket<Protocol>>(server_, std::move(stream_));
        page->start(std::move(request));
        return;
      }
    }
    if (refusal.allowed() && path == "/session") refusal = access.checkSession(headers);
    if (!refusal.allowed())
      return respond(request, refusal.status, "text/plain; charset=utf-8", refusal.why + "\n", {});
    if (request.method() != http::verb::get && request.method() != http::verb::head)
      return respond(request, 405, "text/plain; charset=utf-8", "only GET and HEAD\n", {});
    const std::string cookie = access.cookieFor(headers);
    if (path == "/session") {
      nlohmann::json session = nlohmann::json::object();
      session["guard"] = access.guard();
      return respond(request, 200, "application/json", session.dump(), cookie);
    }
    if (const PageAsset* asset = pageAssetAt(path))
      return respond(request, 200, asset->contentType, std::string(asset->text), cookie);
    // Browsers ask for an icon by themselves; the page has none.
    if (path == "/favicon.ico") return respond(request, 204, "image/x-icon", {}, cookie);
    respond(request, 404, "text/plain; charset=utf-8", "no such page\n", {});
  }

  void respond(const http::request<http::empty_body>& request, int status, const char* contentType,
               std::string body, const std::string& cookie) {
    auto response = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(status), request.version());
    response->set(http::field::server, "pellamorvint");
    response->set(http::field::content_type, contentType);
    response->set(http::field::cache_control, "no-store");
    response->set("Content-Security-Policy", contentSecurityPolicy);
    response->set("X-Content-Type-Options", "nosniff");
    response->set("X-Frame-Options", "DENY");
    response->set("Referrer-Policy", "no-referrer");
    response->set("Cross-Origin-Opener-Policy", "same-origin");
    response->set("Cross-Origin-Resource-Policy", "same-origin");
    if (status == 401)
      response->set(http::field::www_authenticate,
                    R"(Basic realm="pellamorvint", charset="UTF-8")");
    if (status == 405) response->set(http::field::allow, "GET, HEAD");
    if (!cookie.empty()) response->set(http::field::set_cookie, cookie);
    const bool head = request.method() == http::verb::head;
    response->body() = std::move(body);
    response->prepare_payload();
    if (head) response->body().clear();
    // A refused request ends its connection: a client without the token gets nothing more.
    response->keep_alive(request.keep_alive() && status < 400);
    stream_.expires_after(requestTimeout);
    if (head) {
      auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*response);
      http::async_write_header(stream_, *serializer,
                               [self = this->shared_from_this(), this, response, serializer](
                                   error_code error, std::size_t) { written(error, *response); });
      return;
    }
    http::async_write(stream_, *response,
                      [self = this->shared_from_this(), this, response](
                          error_code error, std::size_t) { written(error, *response); });
  }

  void written(error_code error, const http::response<http::string_body>& response) {
    if (error || !response.keep_alive()) return close();
    read();
  }

  Server& server_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
};

Server::Server(const PageServerSettings& settings)
    : settings_(settings), access_(settings.token, randomGuard(), settings.unixSocket) {
  work_.emplace(context_.get_executor());
  if (settings_.unixSocket) {
    using Protocol = asio::local::stream_protocol;
    auto acceptor = std::make_shared<Protocol::acceptor>(context_);
    acceptor->assign(Protocol(), settings_.listener);
    closeListener_ = [acceptor] { acceptor->close(); };
    accept<Protocol>(acceptor);
  } else {
    using Protocol = asio::ip::tcp;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(settings_.listener, reinterpret_cast<sockaddr*>(&bound), &length);
    auto acceptor = std::make_shared<Protocol::acceptor>(context_);
    acceptor->assign(bound.ss_family == AF_INET6 ? Protocol::v6() : Protocol::v4(),
                     settings_.listener);
    closeListener_ = [acceptor] { acceptor->close(); };
    accept<Protocol>(acceptor);
  }
  network_ = std::thread([this] {
    // The pass comes first: where the machine is busy and this thread would share a processor
    // with the main thread, the scheduler lets the pass run first.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), networkNiceness);
    context_.run();
    const std::lock_guard<std::mutex> hold(doneLock_);
    done_ = true;
    doneWake_.notify_all();
  });
}

Server::~Server() {
  finish(std::chrono::milliseconds(0));
}

template <typename Protocol>
void Server::accept(std::shared_ptr<typename Protocol::acceptor> acceptor) {
  acceptor->async_accept([this, acceptor](error_code error, typename Protocol::socket socket) {
    if (error == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (!error) {
      if (ending_ || !roomForConnection()) {
        error_code ignored;
        socket.close(ignored);
      } else {
        // A page's updates are small and each is waited for: Nagle's algorithm would hold
        // one back until the browser's delayed acknowledgement of the one before, some 40 ms.
        error_code ignored;
        if constexpr (std::is_same_v<Protocol, asio::ip::tcp>)
          socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        socket.set_option(asio::socket_base::send_buffer_size(sendBufferBytes), ignored);
        std::make_shared<Connection<Protocol>>(*this, std::move(socket))->start();
      }
    }
    accept<Protocol>(acceptor);
  });
}

void Server::trackConnection(const std::shared_ptr<void>& connection, std::function<void()> close) {
  std::erase_if(httpConnections_, [](const auto& entry) { return entry.first.expired(); });
  httpConnections_.emplace_back(connection, std::move(close));
}

std::optional<std::uint64_t> Server::openPage(const std::shared_ptr<Page>& page) {
  std::erase_if(pages_, [](const auto& entry) { return entry.second.expired(); });
  if (ending_ || pages_.size() >= maxPages) return std::nullopt;
  const std::uint64_t number = ++pagesOpened_;
  pages_[number] = page;
  mailbox_.addEvent(PageEvent{PageEvent::Kind::opened, number, {}});
  return number;
}

void Server::closePage(std::uint64_t number) {
  if (pages_.erase(number) != 0) mailbox_.addEvent(PageEvent{PageEvent::Kind::closed, number, {}});
}

std::string Server::helloMessage() const {
  nlohmann::json hello = nlohmann::json::object();
  hello["type"] = "hello";
  hello["readOnly"] = settings_.readOnly;
  hello["escStops"] = settings_.escStops;
  hello["version"] = settings_.version;
  return hello.dump();
}

std::shared_ptr<const std::string> Server::stateMessage(std::uint64_t& version) {
  std::uint64_t newest = 0;
  const std::optional<StateSnapshot> state = mailbox_.state(newest);
  version = newest;
  if (!state) return nullptr;
  if (!stateText_ || stateTextVersion_ != newest) {
    const std::string object = settings_.stateText(*state);
    stateText_ = std::make_shared<const std::string>("{\"type\":\"state\"," + object.substr(1));
    stateTextVersion_ = newest;
  }
  return stateText_;
}

std::shared_ptr<const std::string> Server::cellsMessage(std::uint64_t since,
                                                        std::uint64_t& version) {
  const std::uint64_t newest = mailbox_.frameVersion();
  if (cells_ && cellsSince_ == since && cellsVersion_ == newest) {
    version = newest;
    return cells_;
  }
  std::string message = mailbox_.cellsSince(since, version);
  cellsSince_ = since;
  cellsVersion_ = version;
  cells_ = message.empty() ? nullptr : std::make_shared<const std::string>(std::move(message));
  return cells_;
}

void Server::wake() {
  if (wakePosted_.exchange(true)) return;
  asio::post(context_, [this] {
    wakePosted_ = false;
    pumpAll();
  });
}

void Server::pumpAll() {
  for (auto& [number, weak] : pages_) {
    if (const std::shared_ptr<Page> page = weak.lock()) page->pump();
  }
}

void Server::reply(std::uint64_t page, std::string line) {
  asio::post(context_, [this, page, line = std::move(line)]() mutable {
    const auto found = pages_.find(page);
    if (found == pages_.end()) return;
    if (const std::shared_ptr<Page> open = found->second.lock()) open->queueReply(std::move(line));
  });
}

// The last screen and state to every page, then each is told the run has ended; no new
// connection is taken.
void Server::endRun() {
  ending_ = true;
  closeListener_();
  for (auto& [connection, close] : httpConnections_) {
    if (!connection.expired()) close();
  }
  httpConnections_.clear();
  std::vector<std::shared_ptr<Page>> open;
  for (auto& [number, weak] : pages_) {
    if (std::shared_ptr<Page> page = weak.lock()) open.push_back(std::move(page));
  }
  for (const std::shared_ptr<Page>& page : open) page->endRun();
}

void Server::finish(std::chrono::milliseconds longest) {
  if (finished_) return;
  finished_ = true;
  asio::post(context_, [this] { endRun(); });
  work_.reset();
  {
    std::unique_lock<std::mutex> hold(doneLock_);
    doneWake_.wait_for(hold, longest, [this] { return done_; });
  }
  // Pages that take nothing more are left behind: their sockets close with the context.
  context_.stop();
  if (network_.joinable()) network_.join();
  closeListener_ = nullptr;  // the acceptor, while its context is there
}

}  // namespace

PageServer* openPageServer(const PageServerSettings& settings) {
  return new Server(settings);
}

}  // namespace pellamorvint
