#pragma once
// --mqtt=URL: the module on an MQTT broker (libmosquitto), one more endpoint of the control
// hub. The topics and commands are in mqtt_topics.h, what goes out when in
// mqtt_publication_plan.h.
//
// Supports:
//  - MQTT 5 over TCP or TLS (verified: the broker's certificate against --mqtt-ca or the
//    system's CA store, and its name against the URL's host), a user and password from
//    mqtt_credentials.h, the will "offline" on PREFIX/status. The connection asks the broker for
//    packets of at most maximumPacketBytes, so that a huge publication on a command topic is
//    never forwarded, and so never read whole. A broker that takes MQTT 3.1.1 only is said so
//    once and spoken to in 3.1.1, without that bound.
//  - Commands on the prefix's own command topics, QoS 1, applied as control requests at step 1
//    of a pass; a retained command is never applied, so a (re)connect changes no output.
//  - A broker that goes away: said once on the message line, reconnected with back-off from
//    250 ms to 2 s, and everything published afresh when it is back.
//  - Home Assistant discovery (mqtt_discovery.h).
// Does not support:
//  - WebSockets, client certificates, a proxy.
//
// Threads: the passes never wait for the network, and never call libmosquitto. One I/O thread
// runs everything of the network on libmosquitto's loop functions (read, write, keep-alive),
// polling the socket and an eventfd by which the main thread hands it work:
//  - At the end of each pass that changed the state, the main thread copies it into a mailbox
//    (a few values). It wakes the I/O thread for a change only when none came within the last
//    batchInterval: while the values change on every pass, the I/O thread takes the newest
//    once per interval and publishes what changed since; the rest of the time a change goes
//    out at once. A command's refusal, the state of the pass that applied a command and of the
//    pass after it (which reads a write back through the loop-back plug) wake it at once.
//  - The I/O thread makes the topics' text of the newest state and publishes what is due, at
//    most `unsentBound` messages ahead of what libmosquitto has sent or the broker has taken;
//    it keeps the state topic's 100 ms interval on its own clock, so that the last change goes
//    out at the interval's end however long a pass takes. It hands each command to the hub,
//    which queues it for the next pass like any request.
// At the end the I/O thread publishes what is pending and "offline", and disconnects once the
// broker has taken it; the run waits for that at most as long as the hub allows its endpoints,
// and an I/O thread still stuck in a name lookup or a connect is left to finish on its own.

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "control/control_endpoint.h"
#include "control/control_line.h"
#include "control/control_request.h"
#include "control/line_channel.h"
#include "platform/mqtt/mqtt_credentials.h"

namespace pellamorvint {

struct MqttSettings {
  std::string url;
  std::optional<std::string> caFile;
  std::optional<std::string> credentialsFile;
  std::optional<std::string> discoveryPrefix;  // Home Assistant's, when announced
  int startComPort = 1;                        // for the default prefix
  std::string version;                         // the program's, for discovery
};

class MqttBridge final : public ControlEndpoint {
 public:
  // Messages published but not yet sent or, for QoS 1, not yet taken by the broker, beyond
  // which the bridge waits; the newest values wait in their slots meanwhile.
  static constexpr int unsentBound = 256;
  // The largest packet the broker may send the bridge: room for a command of the longest
  // request a control client may send, and for its topic, so that a payload just over that
  // still comes and is refused with its line on PREFIX/error.
  static constexpr std::size_t maximumPacketBytes = 2 * longestRequestLine;
  // How often at most the passes' changes wake the I/O thread, as they do a control watcher.
  static constexpr std::chrono::milliseconds batchInterval = LineChannel::eventBatchInterval;

  // Checks the URL, the CA file and the credentials and sets up the client; connects nothing
  // yet. nullptr, and problem saying why (never with the password), when something is wrong.
  static std::unique_ptr<MqttBridge> open(const MqttSettings& settings, std::string& problem,
                                          const Environment& environment = ::getenv);
  ~MqttBridge() override;
  MqttBridge(const MqttBridge&) = delete;
  MqttBridge& operator=(const MqttBridge&) = delete;

  struct Session;  // what the I/O thread keeps, in the .cpp

  // Starts the I/O thread: the connection is made while the passes run.
  void attach(ControlHub& hub, MessageSink showMessage) override;
  // The messages of the I/O thread (the broker gone or back) onto the message line.
  void takeArrived() override;
  void finish(std::chrono::milliseconds longest) override;

  const std::string& prefix() const;

 private:
  explicit MqttBridge(std::shared_ptr<Session> session);
  std::shared_ptr<Session> session_;
  MessageSink showMessage_;
  std::thread io_;  // joinable from attach() to finish()
  std::future<void> ioEnded_;
};

}  // namespace pellamorvint
