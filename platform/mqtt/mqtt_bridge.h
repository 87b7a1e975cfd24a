#pragma once
// --mqtt=URL: the module on an MQTT broker (libmosquitto), one more endpoint of the control
// hub. The topics and commands are in mqtt_topics.h, what goes out when in
// mqtt_publication_plan.h.
//
// Supports:
//  - MQTT 3.1.1 over TCP or TLS (verified: the broker's certificate against --mqtt-ca or the
//    system's CA store, and its name against the URL's host), a user and password from
//    mqtt_credentials.h, the will "offline" on PREFIX/status.
//  - Commands on the prefix's own command topics, QoS 1, applied as control requests at step 1
//    of a pass; a retained command is never applied, so a (re)connect changes no output.
//  - A broker that goes away: said once on the message line, reconnected with back-off from
//    250 ms to 2 s, and everything published afresh when it is back.
//  - Home Assistant discovery (mqtt_discovery.h).
// Does not support:
//  - MQTT 5, WebSockets, client certificates, a proxy.
//
// Threads: the passes never wait for the network, and never call libmosquitto.
//  - The main thread, at the end of each pass that changed the state, copies it into a mailbox
//    (a few values) and wakes the publisher; the hub's refusals of commands go there too.
//  - The publisher thread makes the topics' text of the newest state and publishes what is due,
//    at most `unsentBound` messages ahead of what libmosquitto has sent or the broker has taken.
//    It also keeps the state topic's 100 ms interval on its own clock, so that the last change
//    goes out at the interval's end however long a pass takes.
//  - The network thread connects (name lookup, TCP and TLS), runs libmosquitto's loop, and
//    hands each command to the hub, which queues it for the next pass like any request.
// At the end the network thread publishes "offline" and disconnects (the publisher's last message
// wakes it from libmosquitto's loop); the run waits for that at most as long as the hub allows
// its endpoints, and a network thread still stuck in a name lookup or a connect is left to finish
// on its own.

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "control/control_endpoint.h"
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
  // which the publisher waits; the newest values wait in their slots meanwhile.
  static constexpr int unsentBound = 256;

  // Checks the URL, the CA file and the credentials and sets up the client; connects nothing
  // yet. nullptr, and problem saying why (never with the password), when something is wrong.
  static std::unique_ptr<MqttBridge> open(const MqttSettings& settings, std::string& problem,
                                          const Environment& environment = ::getenv);
  ~MqttBridge() override;
  MqttBridge(const MqttBridge&) = delete;
  MqttBridge& operator=(const MqttBridge&) = delete;

  struct Session;  // the threads' shared part, in the .cpp

  // Starts the threads: the connection is made while the passes run.
  void attach(ControlHub& hub, MessageSink showMessage) override;
  // The messages of the network thread (the broker gone or back) onto the message line.
  void takeArrived() override;
  void finish(std::chrono::milliseconds longest) override;

  const std::string& prefix() const;

 private:
  explicit MqttBridge(std::shared_ptr<Session> session);
  std::shared_ptr<Session> session_;
  MessageSink showMessage_;
  bool attached_ = false;
  bool finished_ = false;
};

}  // namespace pellamorvint
