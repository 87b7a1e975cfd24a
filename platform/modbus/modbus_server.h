#pragma once
// --modbus=[HOST:]PORT: the module as a Modbus TCP server (libmodbus), one more endpoint of the
// control hub. The register map and what each request means are in register_map.h.
//
// Supports:
//  - Function codes 1, 2, 3, 4 (reads), 5, 6, 15, 16 (writes); any other is exception 01.
//  - Reads answered at once from the last whole scan; writes checked whole against it,
//    acknowledged at once (a pass at delay 9999 lasts seconds, longer than a client waits) and
//    applied at step 1 of the next pass with the keys and the other endpoints, in the order they
//    came. --modbus-read-only answers every write with exception 01.
//  - Any unit id, or only the one given (--modbus-unit): requests for another unit get no answer,
//    as from a gateway with nothing behind that unit.
//  - Up to maxClients clients at once; one more is closed as soon as it is taken.
// Does not support:
//  - Modbus RTU, TLS, function codes 7, 8, 17, 20-24 and 43.
//
// The server never holds a pass up. It runs on the main thread, at the key read, within the
// pass's long waits (a pass at delay 9999 lasts seconds) and within the waits too short to sleep,
// which spin whole (where a frame fits before the wait's end), with one poll(2) that does not
// wait.
// libmodbus reads a frame only once all of it has arrived, as the length in its header counts it,
// so that its reading never waits for bytes still on the way; the timeouts it is given are a
// microsecond, for a frame whose parts disagree. Then:
//  - a frame whose header or parts do not agree closes that client only;
//  - a client that leaves half a frame for halfFrameTimeout, or sends nothing for idleTimeout,
//    is closed, so that a stalled client does not keep one of the places;
//  - a reply that does not fit in the socket's buffer (a client that stopped reading) closes it.

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/control_endpoint.h"
#include "platform/modbus/modbus_hub_link.h"

struct _modbus;
struct _modbus_mapping_t;

namespace pellamorvint {

struct Libmodbus;

struct ModbusSettings {
  std::string address;      // [HOST:]PORT, as --modbus gives it
  std::optional<int> unit;  // --modbus-unit: the only unit id answered
  bool readOnly = false;    // --modbus-read-only
  std::chrono::milliseconds halfFrameTimeout{2000};
  std::chrono::milliseconds idleTimeout{60000};
};

class ModbusServer final : public ControlEndpoint {
 public:
  static constexpr std::size_t maxClients = 8;
  // Frames taken from one client at one look; more wait for the next.
  static constexpr int framesAtOnce = 8;
  // What a frame may take, at most, to be read and answered within a spin: one takes some
  // 14 us at the key read (the poll, libmodbus's reads, the reply).
  static constexpr std::chrono::microseconds frameWithinASpin{25};
  // A look within a spin that answered all that had arrived stands for the key read's look when
  // the key read comes this soon after it (the pass delay is the last wait of a pass): one poll
  // fewer per pass; what arrives in between is answered in the next pass's spin.
  static constexpr std::chrono::microseconds spinLookStillFresh{60};

  // Loads libmodbus and listens; nullptr, and problem saying why, when it cannot.
  static std::unique_ptr<ModbusServer> open(const ModbusSettings& settings, std::string& problem);
  ~ModbusServer() override;
  ModbusServer(const ModbusServer&) = delete;
  ModbusServer& operator=(const ModbusServer&) = delete;

  // Says where the server listens.
  void attach(ControlHub& hub, MessageSink showMessage) override;
  void takeArrived() override;
  // Reads and writes answered as at the key read, so that a pass of seconds (delay 9999) times
  // no client out.
  void duringLongWait() override;
  // And within a wait that spins whole (at the shortest delay, the pass delay's 100 us), a
  // frame at a time while one still fits before the deadline.
  bool answersWhileSpinning() const override { return true; }
  void whileSpinning(std::chrono::steady_clock::time_point deadline) override;
  void finish(std::chrono::milliseconds longest) override;

  // Where it listens, as a client reaches it: "127.0.0.1:1502", "[::1]:1502".
  const std::string& listeningOn() const { return listeningOn_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Client {
    int fd;
    std::string peer;  // the client's host, for messages
    Clock::time_point lastRequest;
    std::optional<Clock::time_point> frameStarted;  // part of a frame has arrived
  };
  enum class Served { waiting, open, close };

  ModbusServer(const Libmodbus& library, _modbus* context, int listener,
               const ModbusSettings& settings, std::string listeningOn);
  // Every frame that has arrived, or only those that can be answered before `deadline`; true
  // when it answered all that had arrived.
  bool serve(std::optional<Clock::time_point> deadline = std::nullopt);
  void acceptWaiting();
  Served serveOneFrame(Client& client, Clock::time_point now);
  Served answer(Client& client, const std::uint8_t* frame, int length);
  bool timedOut(const Client& client, Clock::time_point now);
  void say(const std::string& message) const;
  void closeEverything();

  const Libmodbus& modbus_;
  _modbus* context_;  // one context for every client: its socket is set to the one being served
  int listener_;
  ModbusSettings settings_;
  std::string listeningOn_;
  int headerLength_;
  _modbus_mapping_t* readTables_ = nullptr;   // the last whole scan, for the replies to reads
  _modbus_mapping_t* writeTables_ = nullptr;  // where libmodbus puts what it acknowledges
  std::optional<std::uint64_t> readTablesPass_;
  ModbusHubLink hub_;
  MessageSink showMessage_;
  std::list<Client> clients_;
  std::optional<Clock::time_point> lookedInTheSpin_;  // the last look in a spin, if it took all
  std::vector<pollfd> ready_;  // kept from pass to pass, so that polling allocates nothing
};

}  // namespace pellamorvint
