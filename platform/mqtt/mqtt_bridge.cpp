#include "platform/mqtt/mqtt_bridge.h"

#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "control/control_hub.h"
#include "control/control_line.h"
#include "platform/mqtt/libmosquitto.h"
#include "platform/mqtt/mqtt_publication_plan.h"
#include "platform/mqtt/mqtt_topics.h"
#include "platform/mqtt/mqtt_url.h"

namespace pellamorvint {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The broker takes a client for dead, and publishes its will, after 1.5 times this without a
// word from it.
constexpr int keepAliveSeconds = 10;
constexpr std::chrono::milliseconds firstRetry = 250ms;
constexpr std::chrono::milliseconds longestRetry = 2s;
// How long libmosquitto's loop waits for the socket before the network thread looks whether
// the run is ending: well within the time the end allows it, where no message of the publisher
// wakes it (before the broker has answered, or while the broker takes nothing).
constexpr int loopMillis = 50;
constexpr int commandQos = 1;
// Replies and error lines waiting for the publisher, beyond which they are dropped.
constexpr std::size_t repliesKept = 256;

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

bool isErrorLine(const std::string& line) {
  const nlohmann::json reply = nlohmann::json::parse(line, nullptr, false);
  return reply.is_object() && reply.contains("ok") && reply["ok"] == false;
}

// OpenSSL's reason at the end of libmosquitto's line for it: "OpenSSL Error[0]:
// error:0A000086:SSL routines::certificate verify failed" gives "certificate verify failed".
std::string tlsReasonOf(const std::string& logLine) {
  const std::size_t colon = logLine.rfind(':');
  if (logLine.rfind("OpenSSL Error", 0) == 0 && colon != std::string::npos)
    return logLine.substr(colon + 1);
  return logLine;
}

// A library's sentence as a clause of ours: "Connection refused" and "The connection was lost."
// as "connection refused" and "the connection was lost"; "TLS ..." stays as it is.
std::string asClause(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      std::islower(static_cast<unsigned char>(text[1])))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

struct MqttBridge::Session {
  Session(const Libmosquitto& library, MqttUrl url, std::string prefix,
          const MqttSettings& settings)
      : library(library),
        url(std::move(url)),
        topics(std::move(prefix)),
        caFile(settings.caFile),
        discoveryPrefix(settings.discoveryPrefix),
        version(settings.version) {}
  ~Session() {
    if (client != nullptr) library.destroy(client);
  }

  // Fixed before the threads start.
  const Libmosquitto& library;
  const MqttUrl url;
  const MqttTopics topics;
  const std::optional<std::string> caFile;
  const std::optional<std::string> discoveryPrefix;
  const std::string version;
  mosquitto* client = nullptr;

  std::mutex lock;
  std::condition_variable publisherWake;
  std::condition_variable networkWake;  // the back-off's sleep, and the network thread's end
  // Guarded by lock:
  ControlHub* hub = nullptr;  // none once the run has ended: no more commands
  ControlHub::SourceId source = 0;
  std::optional<StateSnapshot> newest;
  std::deque<std::string> replies;  // the hub's replies and the bridge's own error lines
  bool work = false;                // something for the publisher
  bool connected = false;           // the broker took the connection (CONNACK)
  std::uint64_t connections = 0;
  int unsent = 0;
  bool waitingForRoom = false;
  bool ending = false;         // the publisher stops
  bool networkEnding = false;  // the network thread says "offline", disconnects and stops
  bool networkDone = false;
  std::vector<std::string> notices;
  std::atomic<bool> noticesWaiting{false};

  // The network thread's own.
  std::chrono::milliseconds retry = firstRetry;
  bool everConnected = false;
  bool outageSaid = false;
  std::string refusal;  // the broker's answer to a refused connection
  // libmosquitto's last error line (OpenSSL's reason for a TLS failure); guarded by lock, as
  // libmosquitto logs on whichever thread calls it.
  std::string lastLibraryError;

  std::thread publisher;
  std::thread network;

  void notice(std::string text) {
    const std::lock_guard<std::mutex> hold(lock);
    notices.push_back(std::move(text));
    noticesWaiting = true;
  }
  void wakePublisher() {
    work = true;
    publisherWake.notify_one();
  }

  void runPublisher();
  void runNetwork();
  void endConnection();
  std::string reasonOf(int result, int savedErrno, const std::string& libraryError) const;
  void sayOutage(const std::string& reason);

  void connectionMade(int result);
  void commandArrived(const mosquitto_message& message);
  void published();
};

// ---- The publisher thread ---------------------------------------------------------------------

void MqttBridge::Session::runPublisher() {
  PublicationPlan plan(topics, discoveryPrefix, version);
  std::uint64_t connectionSeen = 0;
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    const auto ready = [this] { return work || ending; };
    // The state's interval runs on this clock only while there is room to publish; without
    // room, the acknowledgements wake the thread.
    const std::optional<Clock::time_point> deadline =
        connected && unsent < unsentBound ? plan.nextDue() : std::nullopt;
    if (deadline) {
      publisherWake.wait_until(hold, *deadline, ready);
    } else {
      publisherWake.wait(hold, ready);
    }
    if (ending) break;
    work = false;
    std::optional<StateSnapshot> state = std::move(newest);
    newest.reset();
    std::deque<std::string> lines;
    lines.swap(replies);
    const bool online = connected;
    const std::uint64_t connection = connections;
    const std::size_t room = unsent < unsentBound ? unsentBound - unsent : 0;
    hold.unlock();

    if (state) plan.update(*state);
    for (std::string& line : lines) {
      if (isErrorLine(line)) plan.addError(std::move(line));
    }
    std::vector<Publication> out;
    if (online) {
      if (connection != connectionSeen) plan.connectionMade();
      connectionSeen = connection;
      out = plan.due(Clock::now(), room);
    }
    // Counted before they go, so that an acknowledgement never comes before its count.
    hold.lock();
    unsent += static_cast<int>(out.size());
    hold.unlock();
    int failed = 0;
    for (const Publication& publication : out) {
      const int result = library.publish(
          client, nullptr, publication.topic.c_str(), static_cast<int>(publication.payload.size()),
          publication.payload.data(), publication.qos, publication.retain);
      if (result != MOSQ_ERR_SUCCESS) ++failed;
    }
    hold.lock();
    unsent -= failed;
    if (online && out.size() >= room) waitingForRoom = true;
  }
  // The run ends. Publishing wakes the network thread from libmosquitto's loop at once, where it
  // finds that it is to end; its own "offline" goes before its DISCONNECT whatever the order.
  if (connected) {
    hold.unlock();
    const std::string status = topics.status();
    library.publish(client, nullptr, status.c_str(), 7, "offline", 1, true);
  }
}

// ---- The network thread -----------------------------------------------------------------------

void MqttBridge::Session::runNetwork() {
  bool connectCalled = false;
  for (;;) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      if (networkEnding) break;
    }
    errno = 0;
    refusal.clear();
    {
      const std::lock_guard<std::mutex> hold(lock);
      lastLibraryError.clear();
    }
    // Blocking: a name lookup and a TCP connect, on this thread only. TLS and the broker's
    // answer come in the loop.
    int result = connectCalled
                     ? library.reconnect(client)
                     : library.connect(client, url.host.c_str(), url.port, keepAliveSeconds);
    connectCalled = true;
    while (result == MOSQ_ERR_SUCCESS) {
      {
        const std::lock_guard<std::mutex> hold(lock);
        if (networkEnding) break;
      }
      result = library.loop(client, loopMillis, 1);
    }
    const int savedErrno = errno;
    {
      const std::lock_guard<std::mutex> hold(lock);
      if (networkEnding) break;
      connected = false;
    }
    std::string libraryError;
    {
      const std::lock_guard<std::mutex> hold(lock);
      libraryError = lastLibraryError;
    }
    sayOutage(reasonOf(result, savedErrno, libraryError));
    std::unique_lock<std::mutex> hold(lock);
    networkWake.wait_for(hold, retry, [this] { return networkEnding; });
    retry = std::min(retry * 2, longestRetry);
  }
  endConnection();
  const std::lock_guard<std::mutex> hold(lock);
  networkDone = true;
  networkWake.notify_all();
}

// A clean end where there is a connection: "offline", then the DISCONNECT after it, and the loop
// runs until both are written. Where the loop cannot finish in time, the socket closes without
// DISCONNECT and the broker publishes the will, "offline" as well.
void MqttBridge::Session::endConnection() {
  {
    const std::lock_guard<std::mutex> hold(lock);
    if (!connected) return;
  }
  const std::string status = topics.status();
  library.publish(client, nullptr, status.c_str(), 7, "offline", 1, true);
  if (library.disconnect(client) != MOSQ_ERR_SUCCESS) return;
  const auto deadline = Clock::now() + 1s;
  while (Clock::now() < deadline && library.loop(client, 50, 1) == MOSQ_ERR_SUCCESS) {
  }
}

std::string MqttBridge::Session::reasonOf(int result, int savedErrno,
                                          const std::string& libraryError) const {
  switch (result) {
    case MOSQ_ERR_ERRNO:
      return savedErrno != 0 ? asClause(std::strerror(savedErrno)) : "the connection was lost";
    case MOSQ_ERR_EAI:
      return std::string("no address for ") + url.host + ": " + asClause(gai_strerror(savedErrno));
    case MOSQ_ERR_CONN_REFUSED:
      return "it refused the connection: " + refusal;
    case MOSQ_ERR_TLS: {
      const std::string reason =
          libraryError.empty() ? "the TLS handshake failed" : tlsReasonOf(libraryError);
      return "TLS: " + asClause(reason) + " (is the broker's certificate signed by " +
             (caFile ? "the CA of " + *caFile : std::string("a CA of the system's store")) +
             ", for the name " + url.host + "?)";
    }
    default:
      return asClause(library.strerror(result));
  }
}

// Once for each time the broker goes away, however often the reconnects fail.
void MqttBridge::Session::sayOutage(const std::string& reason) {
  if (outageSaid) return;
  outageSaid = true;
  if (everConnected) {
    notice("lost the MQTT broker at " + url.address() + ": " + reason +
           "; reconnecting, the run goes on");
  } else {
    notice("cannot reach the MQTT broker at " + url.address() + ": " + reason +
           "; trying again, the run goes on");
  }
}

void MqttBridge::Session::connectionMade(int result) {
  if (result != 0) {
    // "Connection Refused: not authorised." says "not authorised".
    const std::string answer = library.connack_string(result);
    const std::size_t colon = answer.rfind(": ");
    refusal = asClause(colon == std::string::npos ? answer : answer.substr(colon + 2));
    return;
  }
  // Commands only on the prefix's own command topics; with a clean session the broker keeps
  // none for the bridge while it is away, so none is applied late.
  std::vector<std::string> filters = topics.commandFilters();
  std::vector<char*> pointers;
  for (std::string& filter : filters) pointers.push_back(filter.data());
  library.subscribe_multiple(client, nullptr, static_cast<int>(pointers.size()), pointers.data(),
                             commandQos, 0, nullptr);
  retry = firstRetry;
  if (outageSaid && everConnected) {
    notice("the MQTT broker at " + url.address() + " is back: the topics under " + topics.prefix() +
           "/ are published afresh");
  } else if (!everConnected) {
    notice("connected to the MQTT broker at " + url.address() + ": the module's topics are under " +
           topics.prefix() + "/");
  }
  outageSaid = false;
  everConnected = true;
  const std::lock_guard<std::mutex> hold(lock);
  connected = true;
  ++connections;
  unsent = 0;
  waitingForRoom = false;
  wakePublisher();
}

// A retained command is an old one, kept by the broker: it is delivered with its retain flag
// at each subscription, so a (re)connect would replay it; only commands published while the
// bridge listens come without it.
void MqttBridge::Session::commandArrived(const mosquitto_message& message) {
  if (message.retain || message.topic == nullptr) return;
  const std::string_view payload(static_cast<const char*>(message.payload),
                                 static_cast<std::size_t>(std::max(message.payloadlen, 0)));
  MqttCommand command = mqttCommandOf(topics, message.topic, payload);
  ParsedRequest parsed = parseControlRequest(command.request);  // outside the lock the pass takes
  const std::lock_guard<std::mutex> hold(lock);
  if (hub == nullptr) return;
  if (!command.request.empty()) {
    submitParsed(*hub, source, std::move(parsed));
  } else if (replies.size() < repliesKept) {
    replies.push_back(std::move(command.error));
    wakePublisher();
  }
}

void MqttBridge::Session::published() {
  const std::lock_guard<std::mutex> hold(lock);
  if (unsent > 0) --unsent;
  if (waitingForRoom && unsent <= unsentBound / 2) {
    waitingForRoom = false;
    wakePublisher();
  }
}

// ---- The endpoint -----------------------------------------------------------------------------

namespace {

MqttBridge::Session& sessionOf(void* userData) {
  return *static_cast<MqttBridge::Session*>(userData);
}

}  // namespace

std::unique_ptr<MqttBridge> MqttBridge::open(const MqttSettings& settings, std::string& problem,
                                             const Environment& environment) {
  std::optional<MqttUrl> url = parseMqttUrl(settings.url, problem);
  if (!url) return nullptr;
  const std::string prefix =
      url->prefix.empty() ? defaultMqttPrefix(hostName(), settings.startComPort) : url->prefix;
  if (settings.discoveryPrefix) {
    if (std::string why = topicPrefixProblem(*settings.discoveryPrefix); !why.empty()) {
      problem = "--mqtt-discovery: the prefix \"" + *settings.discoveryPrefix + "\" " + why;
      return nullptr;
    }
  }
  if (settings.caFile) {
    if (!url->tls) {
      problem = "--mqtt-ca goes with an mqtts:// URL, which verifies the broker by it";
      return nullptr;
    }
    const int fd = ::open(settings.caFile->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      problem = "--mqtt-ca: cannot read " + *settings.caFile + ": " + std::strerror(errno);
      return nullptr;
    }
    ::close(fd);
  }
  const std::optional<MqttCredentials> credentials =
      readMqttCredentials(settings.credentialsFile, environment, problem);
  if (!problem.empty()) return nullptr;

  const Libmosquitto* loaded = libmosquitto(problem);
  if (loaded == nullptr) {
    problem = "--mqtt: " + problem;
    return nullptr;
  }
  const Libmosquitto& library = *loaded;
  auto session = std::make_shared<Session>(library, *url, prefix, settings);
  mosquitto* client = library.create(mqttClientId(prefix).c_str(), true, session.get());
  if (client == nullptr) {
    problem = std::string("cannot make the MQTT client: ") + std::strerror(errno);
    return nullptr;
  }
  session->client = client;
  // Two threads of the bridge call libmosquitto: it guards itself.
  library.threaded_set(client, true);
  library.int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  // A command is a few bytes that should not wait for more to fill a segment.
  library.int_option(client, MOSQ_OPT_TCP_NODELAY, 1);
  const std::string status = session->topics.status();
  int result = library.will_set(client, status.c_str(), 7, "offline", 1, true);
  if (result == MOSQ_ERR_SUCCESS && credentials) {
    result =
        library.username_pw_set(client, credentials->user.c_str(),
                                credentials->password ? credentials->password->c_str() : nullptr);
  }
  if (result == MOSQ_ERR_SUCCESS && url->tls) {
    if (settings.caFile) {
      result =
          library.tls_set(client, settings.caFile->c_str(), nullptr, nullptr, nullptr, nullptr);
    } else {
      result = library.int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    }
    if (result == MOSQ_ERR_SUCCESS) result = library.tls_opts_set(client, 1, nullptr, nullptr);
    if (result == MOSQ_ERR_SUCCESS) result = library.tls_insecure_set(client, false);
  }
  if (result != MOSQ_ERR_SUCCESS) {
    problem = std::string("cannot set up the MQTT client: ") + library.strerror(result);
    return nullptr;
  }
  library.connect_callback_set(
      client, [](mosquitto*, void* user, int rc) { sessionOf(user).connectionMade(rc); });
  library.disconnect_callback_set(client, [](mosquitto*, void* user, int) {
    Session& session = sessionOf(user);
    const std::lock_guard<std::mutex> hold(session.lock);
    session.connected = false;
  });
  library.message_callback_set(client,
                               [](mosquitto*, void* user, const mosquitto_message* message) {
                                 if (message != nullptr) sessionOf(user).commandArrived(*message);
                               });
  library.publish_callback_set(client,
                               [](mosquitto*, void* user, int) { sessionOf(user).published(); });
  library.log_callback_set(client, [](mosquitto*, void* user, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || text == nullptr) return;
    Session& session = sessionOf(user);
    const std::lock_guard<std::mutex> hold(session.lock);
    session.lastLibraryError = text;
  });
  return std::unique_ptr<MqttBridge>(new MqttBridge(std::move(session)));
}

MqttBridge::MqttBridge(std::shared_ptr<Session> session) : session_(std::move(session)) {}

MqttBridge::~MqttBridge() {
  finish(0ms);
}

const std::string& MqttBridge::prefix() const {
  return session_->topics.prefix();
}

void MqttBridge::attach(ControlHub& hub, MessageSink showMessage) {
  Session& session = *session_;
  showMessage_ = std::move(showMessage);
  {
    const std::lock_guard<std::mutex> hold(session.lock);
    session.hub = &hub;
    session.source = hub.addSource([&session](const ControlReply& reply) {
      const std::lock_guard<std::mutex> hold(session.lock);
      if (session.replies.size() < repliesKept) session.replies.push_back(replyLine(reply));
      session.wakePublisher();
    });
  }
  hub.addStateWatcher([&session](const StateSnapshot& state) {
    const std::lock_guard<std::mutex> hold(session.lock);
    session.newest = state;
    session.wakePublisher();
  });
  session.publisher = std::thread([&session] { session.runPublisher(); });
  // The network thread keeps the session for as long as it runs, which may be past the run
  // where a connect hangs.
  session.network = std::thread([keep = session_] { keep->runNetwork(); });
  attached_ = true;
}

void MqttBridge::takeArrived() {
  Session& session = *session_;
  if (!session.noticesWaiting.load()) return;
  std::vector<std::string> taken;
  {
    const std::lock_guard<std::mutex> hold(session.lock);
    taken.swap(session.notices);
    session.noticesWaiting = false;
  }
  if (!showMessage_) return;
  for (const std::string& text : taken) showMessage_(text);
}

void MqttBridge::finish(std::chrono::milliseconds longest) {
  if (!attached_ || finished_) return;
  finished_ = true;
  Session& session = *session_;
  {
    const std::lock_guard<std::mutex> hold(session.lock);
    session.hub = nullptr;
    session.ending = true;
    session.networkEnding = true;
  }
  session.publisherWake.notify_all();
  session.networkWake.notify_all();
  session.publisher.join();
  std::unique_lock<std::mutex> hold(session.lock);
  const bool done =
      session.networkWake.wait_for(hold, longest, [&session] { return session.networkDone; });
  hold.unlock();
  if (done) {
    session.network.join();
  } else {
    session.network.detach();
  }
  takeArrived();
}

}  // namespace pellamorvint
