#include "platform/modbus/modbus_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "platform/modbus/libmodbus_functions.h"
#include "platform/modbus/modbus_address.h"

namespace pellamorvint {

namespace {

// A Modbus TCP frame: transaction (2 bytes), protocol 0 (2), the length of what follows (2),
// the unit (1), then the PDU, at most 260 bytes in all.
constexpr std::size_t lengthFieldEnd = 6;
constexpr int shortestFollowing = 2;  // the unit and a function code
constexpr int longestFollowing = MODBUS_TCP_MAX_ADU_LENGTH - static_cast<int>(lengthFieldEnd);

// The top bit of a reply's function code marks an exception.
constexpr std::uint8_t exceptionBit = 0x80;

enum class Arrival { part, whole, malformed };

// How much of the next frame has arrived, as its header counts it.
Arrival arrivalOf(const std::uint8_t* bytes, std::size_t got, int& frameLength) {
  if (got < lengthFieldEnd) return Arrival::part;
  const int protocol = (bytes[2] << 8) | bytes[3];
  const int following = (bytes[4] << 8) | bytes[5];
  if (protocol != 0 || following < shortestFollowing || following > longestFollowing)
    return Arrival::malformed;
  frameLength = static_cast<int>(lengthFieldEnd) + following;
  return got >= static_cast<std::size_t>(frameLength) ? Arrival::whole : Arrival::part;
}

// "127.0.0.1:1502", "[::1]:1502"; the port left out where it is 0.
std::string nameOf(const sockaddr_storage& address, bool withPort) {
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  bool inBrackets = false;
  if (address.ss_family == AF_INET) {
    const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &ipv4.sin_addr, host, sizeof host);
    port = ntohs(ipv4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &ipv6.sin6_addr, host, sizeof host);
    port = ntohs(ipv6.sin6_port);
    inBrackets = withPort;
  }
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) of "[" + std::string(...).
  std::string name;
  if (inBrackets) name += '[';
  name += host;
  if (inBrackets) name += ']';
  if (withPort) name.append(":").append(std::to_string(port));
  return name;
}

std::string localName(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "?";
  return nameOf(address, true);
}

std::string peerHost(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "?";
  return nameOf(address, false);
}

std::string listenProblem(const Libmodbus& modbus, const ModbusAddress& address, int error) {
  const std::string where = address.host.find(':') == std::string::npos
                                ? address.host + ":" + address.port
                                : "[" + address.host + "]:" + address.port;
  std::string problem = "cannot listen for Modbus TCP on " + where + ": " + modbus.strerror(error);
  if (error == EACCES) {
    problem +=
        "; ports below 1024 need privileges: listen on a high port (--modbus=1502) and forward "
        "502 to it, as pellamorvint(1) shows under MODBUS TCP";
  } else if (error == EADDRINUSE) {
    problem += "; another program listens there: give another port";
  }
  return problem;
}

void setNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

template <typename Value>
void copyInto(Value* into, std::span<const Value> from) {
  std::memcpy(into, from.data(), from.size_bytes());
}

}  // namespace

std::unique_ptr<ModbusServer> ModbusServer::open(const ModbusSettings& settings,
                                                 std::string& problem) {
  const std::optional<ModbusAddress> address = parseModbusAddress(settings.address, problem);
  if (!address) return nullptr;
  const Libmodbus* modbus = loadedLibrary<Libmodbus>(problem);
  if (modbus == nullptr) return nullptr;
  modbus_t* context = modbus->new_tcp_pi(address->host.c_str(), address->port.c_str());
  if (context == nullptr) {
    problem = std::string("cannot set up the Modbus server: ") + modbus->strerror(errno);
    return nullptr;
  }
  const int listener = modbus->tcp_pi_listen(context, 2 * static_cast<int>(maxClients));
  if (listener < 0) {
    problem = listenProblem(*modbus, *address, errno);
    modbus->free(context);
    return nullptr;
  }
  setNonBlocking(listener);
  // A frame is read only once all of it is there: libmodbus never needs to wait for a byte, and
  // one that its parts promise but never comes fails the read at once instead of after a pass.
  modbus->set_indication_timeout(context, 0, 1);
  modbus->set_byte_timeout(context, 0, 1);
  return std::unique_ptr<ModbusServer>(
      new ModbusServer(*modbus, context, listener, settings, localName(listener)));
}

ModbusServer::ModbusServer(const Libmodbus& library, modbus_t* context, int listener,
                           const ModbusSettings& settings, std::string listeningOn)
    : modbus_(library),
      context_(context),
      listener_(listener),
      settings_(settings),
      listeningOn_(std::move(listeningOn)),
      headerLength_(library.get_header_length(context)) {
  const auto tables = [this] {
    return modbus_.mapping_new(
        addressesIn(ModbusTable::coils), addressesIn(ModbusTable::discreteInputs),
        addressesIn(ModbusTable::holdingRegisters), addressesIn(ModbusTable::inputRegisters));
  };
  readTables_ = tables();
  writeTables_ = tables();
}

ModbusServer::~ModbusServer() {
  closeEverything();
  if (readTables_ != nullptr) modbus_.mapping_free(readTables_);
  if (writeTables_ != nullptr) modbus_.mapping_free(writeTables_);
  modbus_.free(context_);
}

void ModbusServer::attach(ControlHub& hub, MessageSink showMessage) {
  showMessage_ = std::move(showMessage);
  hub_.attach(hub, showMessage_);
  say("Modbus TCP server on " + listeningOn_ +
      (settings_.unit ? ", unit " + std::to_string(*settings_.unit) : ", any unit") +
      (settings_.readOnly ? ", read only" : ""));
}

// At the key read the pass just ended is the last whole scan. Until the first pass has ended
// there is no scan to answer from: requests wait for it.
void ModbusServer::takeArrived() {
  hub_.keyRead();
  if (lookedInTheSpin_ && Clock::now() - *lookedInTheSpin_ < spinLookStillFresh) return;
  serve();
}

void ModbusServer::duringLongWait() {
  serve();
}

void ModbusServer::whileSpinning(Clock::time_point deadline) {
  lookedInTheSpin_.reset();
  if (serve(deadline)) lookedInTheSpin_ = Clock::now();
}

// One poll(2) for the listener and every client, so that a pass with nothing new costs one call.
// New clients are taken first, and their first request, often sent with the connection, is
// answered at once.
bool ModbusServer::serve(std::optional<Clock::time_point> deadline) {
  if (listener_ < 0) return true;
  ready_.assign(1, pollfd{listener_, POLLIN, 0});
  for (const Client& client : clients_) ready_.push_back(pollfd{client.fd, POLLIN, 0});
  if (poll(ready_.data(), ready_.size(), 0) < 0) return false;  // interrupted: look again
  const std::size_t polled = clients_.size();
  if (ready_[0].revents != 0) acceptWaiting();
  const Clock::time_point now = Clock::now();
  bool answeredAll = true;
  std::size_t index = 0;
  for (auto client = clients_.begin(); client != clients_.end(); ++index) {
    const bool readable = index >= polled || ready_[index + 1].revents != 0;
    Served served = readable ? Served::open : Served::waiting;
    if (readable && hub_.snapshot()) {
      for (int frame = 0; frame < framesAtOnce && served == Served::open; ++frame) {
        if (deadline && Clock::now() + frameWithinASpin > *deadline) break;  // at the key read
        served = serveOneFrame(*client, now);
      }
    }
    // Open: there may be more than this look took (or no scan yet to answer from).
    if (served == Served::open) answeredAll = false;
    if (served != Served::close && timedOut(*client, now)) served = Served::close;
    if (served == Served::close) {
      ::close(client->fd);
      client = clients_.erase(client);
    } else {
      ++client;
    }
  }
  return answeredAll;
}

void ModbusServer::acceptWaiting() {
  for (;;) {
    int listener = listener_;
    const int fd = modbus_.tcp_pi_accept(context_, &listener);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // none waiting (EAGAIN), or a client gone before it was taken
    }
    const std::string peer = peerHost(fd);
    // libmodbus waits for a socket with select(2), which cannot take a number past FD_SETSIZE.
    if (clients_.size() >= maxClients || fd >= FD_SETSIZE) {
      ::close(fd);
      say("a Modbus client from " + peer + " was refused: " + std::to_string(maxClients) +
          " clients are connected, the most at once");
      continue;
    }
    setNonBlocking(fd);
    const int noDelay = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    clients_.push_back(Client{fd, peer, Clock::now(), std::nullopt});
  }
}

ModbusServer::Served ModbusServer::serveOneFrame(Client& client, Clock::time_point now) {
  std::uint8_t frame[MODBUS_TCP_MAX_ADU_LENGTH];
  const ssize_t got = recv(client.fd, frame, sizeof frame, MSG_PEEK | MSG_DONTWAIT);
  if (got == 0) return Served::close;  // the client has gone
  if (got < 0)
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Served::waiting
                                                                     : Served::close;
  int frameLength = 0;
  switch (arrivalOf(frame, static_cast<std::size_t>(got), frameLength)) {
    case Arrival::part:
      if (!client.frameStarted) client.frameStarted = now;
      return Served::waiting;
    case Arrival::malformed:
      say("a Modbus client from " + client.peer + " sent a frame that is not Modbus TCP: closed");
      return Served::close;
    case Arrival::whole:
      break;
  }
  modbus_.set_socket(context_, client.fd);
  const int length = modbus_.receive(context_, frame);
  // libmodbus reads as far as the function code says; the header must have counted the same,
  // except for a function that libmodbus does not know, of which it reads the code alone.
  const bool codeAlone = length == headerLength_ + 1;
  if (length < 0 || length > frameLength || (length < frameLength && !codeAlone)) {
    say("a Modbus client from " + client.peer +
        " sent a frame whose length does not fit its function: closed");
    return Served::close;
  }
  if (length < frameLength) {
    std::uint8_t rest[MODBUS_TCP_MAX_ADU_LENGTH];
    const auto left = static_cast<std::size_t>(frameLength - length);
    if (recv(client.fd, rest, left, MSG_DONTWAIT) != static_cast<ssize_t>(left))
      return Served::close;
  }
  client.frameStarted.reset();
  client.lastRequest = now;
  // A function code with its top bit set is the form of an exception reply, never a request:
  // libmodbus would answer it with a code that wraps round to a read's.
  if ((frame[headerLength_] & exceptionBit) != 0) {
    say("a Modbus client from " + client.peer + " sent a reply as a request: closed");
    return Served::close;
  }
  const Served served = answer(client, frame, length);
  // Another look only where the peek saw more than this frame: one call fewer per request.
  return served == Served::open && got <= frameLength ? Served::waiting : served;
}

ModbusServer::Served ModbusServer::answer(Client& client, const std::uint8_t* frame, int length) {
  // A gateway answers only for the units behind it.
  if (settings_.unit && frame[headerLength_ - 1] != *settings_.unit) return Served::open;
  const ModbusSnapshot& snapshot = *hub_.snapshot();
  const ModbusAnswer answer =
      answerTo(std::span(frame + headerLength_, static_cast<std::size_t>(length - headerLength_)),
               snapshot, settings_.readOnly);
  int sent = -1;
  switch (answer.kind) {
    case ModbusAnswer::Kind::exception:
      sent = modbus_.reply_exception(context_, frame, static_cast<unsigned>(answer.exception));
      break;
    case ModbusAnswer::Kind::read:
      if (readTablesPass_ != snapshot.pass) {
        const RegisterTables tables = tablesOf(snapshot);
        copyInto(readTables_->tab_bits, std::span<const std::uint8_t>(tables.coils));
        copyInto(readTables_->tab_input_bits, std::span<const std::uint8_t>(tables.discreteInputs));
        copyInto(readTables_->tab_registers,
                 std::span<const std::uint16_t>(tables.holdingRegisters));
        copyInto(readTables_->tab_input_registers,
                 std::span<const std::uint16_t>(tables.inputRegisters));
        readTablesPass_ = snapshot.pass;
      }
      sent = modbus_.reply(context_, frame, length, readTables_);
      break;
    case ModbusAnswer::Kind::write:
      hub_.submit(answer.changes);
      sent = modbus_.reply(context_, frame, length, writeTables_);
      break;
  }
  if (sent >= 0) return Served::open;
  // A reply that does not fit: the client has stopped reading.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EMBBADDATA)
    say("a Modbus client from " + client.peer + " does not read its replies: closed");
  return Served::close;
}

bool ModbusServer::timedOut(const Client& client, Clock::time_point now) {
  const auto seconds = [](std::chrono::milliseconds timeout) {
    const auto count = timeout.count();
    return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
  };
  if (client.frameStarted && now - *client.frameStarted > settings_.halfFrameTimeout) {
    say("a Modbus client from " + client.peer + " left a frame unfinished for " +
        seconds(settings_.halfFrameTimeout) + ": closed");
    return true;
  }
  if (!client.frameStarted && now - client.lastRequest > settings_.idleTimeout) {
    say("a Modbus client from " + client.peer + " sent no request for " +
        seconds(settings_.idleTimeout) + ": closed");
    return true;
  }
  return false;
}

void ModbusServer::say(const std::string& message) const {
  if (showMessage_) showMessage_(message);
}

void ModbusServer::finish(std::chrono::milliseconds) {
  hub_.detach();
  closeEverything();
}

void ModbusServer::closeEverything() {
  for (const Client& client : clients_) ::close(client.fd);
  clients_.clear();
  if (listener_ < 0) return;
  ::close(listener_);
  listener_ = -1;
}

}  // namespace pellamorvint
