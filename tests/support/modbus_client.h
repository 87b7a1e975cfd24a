#pragma once
// A Modbus TCP client of raw frames, for the tests and the benchmarks: it builds each request
// frame itself, so that a test can send half of one, a malformed one or several at once, and it
// takes replies by the length in their header.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pellamorvint::testing {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A request frame: transaction 1, protocol 0, the length of what follows, the unit, the PDU.
inline Bytes frame(const Bytes& pdu, std::uint8_t unit = 1, std::uint16_t transaction = 1) {
  const std::size_t following = pdu.size() + 1;
  Bytes bytes{
      static_cast<std::uint8_t>(transaction >> 8), static_cast<std::uint8_t>(transaction), 0,   0,
      static_cast<std::uint8_t>(following >> 8),   static_cast<std::uint8_t>(following),   unit};
  // One by one: GCC 12 warns falsely (-Warray-bounds) of inserting a range here.
  for (const std::uint8_t byte : pdu) bytes.push_back(byte);
  return bytes;
}

// The PDU of a reply frame; empty for none.
inline Bytes pduOf(const std::optional<Bytes>& reply) {
  return reply && reply->size() > 7 ? Bytes(reply->begin() + 7, reply->end()) : Bytes{};
}

class RawModbusClient {
 public:
  explicit RawModbusClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int noDelay = 1;  // each request goes out at once, as a poll loop's does
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  }
  ~RawModbusClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  // False when the bytes could not all be sent at once.
  bool send(const Bytes& bytes) const {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // The next whole reply frame, or none when none came in time or the server closed.
  std::optional<Bytes> reply(std::chrono::milliseconds longest = 200ms) {
    while (true) {
      if (input_.size() >= 6) {
        const std::size_t length = 6 + ((input_[4] << 8) | input_[5]);
        if (input_.size() >= length) {
          Bytes whole(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(length));
          input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(length));
          return whole;
        }
      }
      if (!readSome(longest)) return std::nullopt;
    }
  }
  // The server has closed the connection: a read finds its end.
  bool closedByServer(std::chrono::milliseconds longest = 200ms) {
    while (readSome(longest)) {
    }
    return ended_;
  }

 private:
  bool readSome(std::chrono::milliseconds longest) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(longest.count())) <= 0) return false;
    std::uint8_t buffer[512];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    input_.insert(input_.end(), buffer, buffer + got);
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool ended_ = false;
  Bytes input_;
};

// The port in a line that the program or the server says: "... on 127.0.0.1:40123, ...".
inline int portSaid(const std::string& text) {
  const std::string where = "on 127.0.0.1:";
  const std::size_t at = text.find(where);
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + where.size());
}

// The port that a program started with --modbus=0 says it listens on, read from the file its
// standard error goes to as soon as it is there; 0 when it is not said within `longest`.
inline int portSaidInFile(const std::string& path, std::chrono::milliseconds longest = 10s) {
  const auto until = std::chrono::steady_clock::now() + longest;
  for (;;) {
    std::ifstream file(path);
    const int port = portSaid(std::string(std::istreambuf_iterator<char>(file), {}));
    if (port != 0 || std::chrono::steady_clock::now() > until) return port;
    std::this_thread::sleep_for(10ms);
  }
}

// One read of each table, of every register that a 16-word run has: coils and discrete inputs
// 0-127, holding registers 0-19, input registers 0-21 (function, first address, count).
inline const Bytes everyRegisterOf16Words[] = {
    {1, 0, 0, 0, 128},
    {2, 0, 0, 0, 128},
    {3, 0, 0, 0, 20},
    {4, 0, 0, 0, 22},
};

// Modbus TCP clients that each read every register of a 16-word run, one request per table,
// then wait 10 ms, as a SCADA's poll loop does, each on a thread of its own, until destroyed.
class ModbusPollers {
 public:
  ModbusPollers(int port, int count) {
    for (int p = 0; p < count; ++p) {
      pollers_.emplace_back([this, port] {
        RawModbusClient client(port);
        while (polling_) {
          for (const Bytes& read : everyRegisterOf16Words)
            ++(client.send(frame(read)) && client.reply(2s) ? answered_ : failed_);
          std::this_thread::sleep_for(10ms);
        }
      });
    }
  }
  ~ModbusPollers() { stop(); }
  // Each poller ends after its round: the counts are then final.
  void stop() {
    polling_ = false;
    for (std::thread& poller : pollers_)
      if (poller.joinable()) poller.join();
  }
  ModbusPollers(const ModbusPollers&) = delete;
  ModbusPollers& operator=(const ModbusPollers&) = delete;
  long answered() const { return answered_; }
  long failed() const { return failed_; }

 private:
  std::atomic<bool> polling_{true};
  std::atomic<long> answered_{0};
  std::atomic<long> failed_{0};
  std::vector<std::thread> pollers_;
};

}  // namespace pellamorvint::testing
