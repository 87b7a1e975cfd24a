#pragma once
// Clients of the web page's WebSocket without the page, for the benchmarks: each fetches the
// run's guard from /session and opens /ws as the page's own script does (the page's Origin, the
// subprotocols "pellamorvint" and "guard-GUARD"), then reads every message and draws nothing.
// Boost.Beast's client, as the page server is Beast's server; it answers the server's pings
// inside its reads. All readers share one io_context on one thread of their own, so that 16 of
// them cost the benchmark one thread.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pellamorvint::testing {

// The port in the program's start line "the page of the module is at http://127.0.0.1:PORT/",
// read from the file its standard error goes to as soon as it is there; 0 when it is not said
// within `longest`.
inline int webPortSaidInFile(const std::string& path,
                             std::chrono::milliseconds longest = std::chrono::seconds(10)) {
  const std::string where = "the page of the module is at http://127.0.0.1:";
  const auto until = std::chrono::steady_clock::now() + longest;
  for (;;) {
    std::ifstream file(path);
    const std::string text(std::istreambuf_iterator<char>(file), {});
    const std::size_t at = text.find(where);
    if (at != std::string::npos) return std::atoi(text.c_str() + at + where.size());
    if (std::chrono::steady_clock::now() > until) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class WebPageReaders {
 public:
  // Opens `count` WebSockets to the page on 127.0.0.1:`port` and starts reading them; opened()
  // says whether all of them were accepted, problem() why not.
  WebPageReaders(int port, int count) : host_("127.0.0.1:" + std::to_string(port)) {
    namespace asio = boost::asio;
    try {
      const auto endpoints =
          asio::ip::tcp::resolver(context_).resolve("127.0.0.1", std::to_string(port));
      const std::string guard = sessionGuard(endpoints);
      if (guard.empty()) {
        problem_ = "GET /session gave no guard";
        return;
      }
      for (int r = 0; r < count; ++r) {
        auto socket = std::make_unique<Socket>(context_);
        boost::beast::get_lowest_layer(*socket).connect(endpoints);
        socket->set_option(boost::beast::websocket::stream_base::decorator(
            [this, guard](boost::beast::websocket::request_type& request) {
              request.set(boost::beast::http::field::origin, "http://" + host_);
              request.set(boost::beast::http::field::sec_websocket_protocol,
                          "pellamorvint, guard-" + guard);
            }));
        socket->handshake(host_, "/ws");
        sockets_.push_back(std::move(socket));
      }
    } catch (const std::exception& error) {
      problem_ = std::string("a page's WebSocket was not opened: ") + error.what();
      return;
    }
    buffers_.resize(sockets_.size());
    for (std::size_t r = 0; r < sockets_.size(); ++r) readNext(r);
    runner_ = std::thread([this] { context_.run(); });
  }

  // Closes every socket as a page that goes away does (a close frame, then the server's), and
  // waits for the reads to end.
  ~WebPageReaders() {
    if (!runner_.joinable()) return;
    boost::asio::post(context_, [this] {
      stopping_ = true;
      for (const auto& socket : sockets_) {
        // A close that the server does not answer soon ends with the connection dropped.
        boost::beast::websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = std::chrono::seconds(2);
        timeout.idle_timeout = boost::beast::websocket::stream_base::none();
        socket->set_option(timeout);
        socket->async_close(boost::beast::websocket::close_code::going_away,
                            [](boost::beast::error_code) {});
      }
    });
    runner_.join();
  }

  bool opened() const { return problem_.empty(); }
  long messages() const { return messages_; }
  // Empty while every socket has been read without fault; after the span, also when no update
  // came beyond the hello and the whole screen that each socket gets first.
  std::string problem() const {
    if (!problem_.empty()) return problem_;
    if (failed_) return "a page's WebSocket failed while it was read";
    return messages_ > 2 * static_cast<long>(sockets_.size())
               ? std::string()
               : "the pages' WebSockets were sent no update";
  }

 private:
  using Socket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

  // The guard that the page reads from /session ({"guard":"..."}).
  std::string sessionGuard(const boost::asio::ip::tcp::resolver::results_type& endpoints) {
    namespace http = boost::beast::http;
    boost::beast::tcp_stream stream(context_);
    stream.connect(endpoints);
    http::request<http::empty_body> request(http::verb::get, "/session", 11);
    request.set(http::field::host, host_);
    http::write(stream, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    boost::beast::error_code ignored;
    stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    const std::string& body = response.body();
    const std::string key = "\"guard\":\"";
    const std::size_t start = body.find(key);
    if (response.result() != http::status::ok || start == std::string::npos) return {};
    const std::size_t end = body.find('"', start + key.size());
    return end == std::string::npos ? std::string()
                                    : body.substr(start + key.size(), end - start - key.size());
  }

  void readNext(std::size_t r) {
    sockets_[r]->async_read(buffers_[r], [this, r](boost::beast::error_code error, std::size_t) {
      if (error) {
        // The close that the destructor began ends the read; anything else is a fault.
        if (!stopping_) failed_ = true;
        return;
      }
      ++messages_;
      buffers_[r].clear();
      readNext(r);
    });
  }

  std::string host_;
  boost::asio::io_context context_;
  std::vector<std::unique_ptr<Socket>> sockets_;
  std::vector<boost::beast::flat_buffer> buffers_;
  std::thread runner_;
  std::string problem_;
  bool stopping_ = false;  // on the runner's thread only
  std::atomic<bool> failed_{false};
  std::atomic<long> messages_{0};
};

}  // namespace pellamorvint::testing
