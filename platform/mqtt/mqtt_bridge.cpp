#include "platform/mqtt/mqtt_bridge.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/mqtt/libmosquitto.h"
#include "platform/mqtt/mqtt_hub_link.h"
#include "platform/mqtt/mqtt_publication_plan.h"
#include "platform/mqtt/mqtt_topics.h"
#include "platform/mqtt/mqtt_url.h"

namespace pellamorvint {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The broker takes a client for dead, and publishes its will, after 1.5 times this without a
// word from it; the bridge takes a broker that has not answered within it for gone.
constexpr int keepAliveSeconds = 10;
constexpr std::chrono::milliseconds firstRetry = 250ms;
constexpr std::chrono::milliseconds longestRetry = 2s;
// libmosquitto keeps the keep-alive's time in whole seconds: its check runs at least this often.
constexpr std::chrono::milliseconds keepAliveCheck = 1s;
// At the end, how long the broker has to take "offline" before the socket just closes (and the
// broker publishes the will, "offline" as well).
constexpr std::chrono::milliseconds longestGoodbye = 1s;
constexpr int commandQos = 1;
constexpr int statusQos = 1;
constexpr const char* offline = "offline";
// The state of the pass that applied a command, and of the next, whose scan reads a write back
// through the loop-back plug: what the command's sender waits to see.
constexpr int statesShownAtOnceAfterACommand = 2;

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// OpenSSL's reason at the end of libmosquitto's line for it: "OpenSSL Error[0]:
// error:0A000086:SSL routines::certificate verify failed" gives "certificate verify failed".
std::string tlsReasonOf(const std::string& logLine) {
  const std::size_t colon = logLine.rfind(':');
  if (logLine.rfind("OpenSSL Error", 0) == 0 && colon != std::string::npos)
    return logLine.substr(colon + 1);
  return logLine;
}

// OpenSSL's reasons when what came back was no TLS at all: a plain MQTT listener closes on the
// client's hello, and other servers answer it in their own protocol.
bool spokeNoTls(const std::string& reason) {
  static const char* const reasons[] = {"unexpected eof while reading", "wrong version number",
                                        "packet length too long", "record layer failure",
                                        "unknown protocol"};
  return std::any_of(std::begin(reasons), std::end(reasons),
                     [&reason](const char* each) { return reason == each; });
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

int millisecondsUntil(Clock::time_point then, Clock::time_point now) {
  if (then <= now) return 0;
  // Rounded up: a wait that ends a little before its time would only be waited again.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(then - now).count());
}

}  // namespace

// What the main thread hands the I/O thread.
struct Mail {
  std::optional<StateSnapshot> newest;
  ErrorLines errors;  // the hub's refusals of commands
  bool ending = false;
};

struct MqttBridge::Session {
  Session(const Libmosquitto& library, MqttUrl url, std::string prefix,
          const MqttSettings& settings)
      : library(library),
        url(std::move(url)),
        topics(std::move(prefix)),
        caFile(settings.caFile),
        plan(topics, settings.discoveryPrefix, settings.version) {}
  ~Session() {
    if (client != nullptr) library.destroy(client);
    if (connectProperties != nullptr) library.property_free_all(&connectProperties);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  // Fixed before the I/O thread starts.
  const Libmosquitto& library;
  const MqttUrl url;
  const MqttTopics topics;
  const std::optional<std::string> caFile;
  mosquitto* client = nullptr;
  mosquitto_property* connectProperties = nullptr;
  int wakeFd = -1;  // an eventfd: the main thread's word to the I/O thread
  MqttHubLink hub;

  // Between the main thread and the I/O thread, guarded by lock.
  std::mutex lock;
  Mail mail;
  bool woken = false;         // wakeFd written since the I/O thread last took the mail
  bool wakeForState = false;  // no batch is open: a change wakes the I/O thread at once
  int urgentStates = 0;       // changes that wake it at once whatever the batch
  std::vector<std::string> notices;
  std::atomic<bool> noticesWaiting{false};

  // The I/O thread's own, callbacks of libmosquitto included.
  PublicationPlan plan;
  std::optional<Clock::time_point> batchEnd;  // the open batch's: the mail is taken then
  std::optional<Clock::time_point> lastStateTaken;
  bool connected = false;  // the broker took the connection (CONNACK)
  int unsent = 0;
  std::chrono::milliseconds retry = firstRetry;
  int protocol = MQTT_PROTOCOL_V5;
  bool retryAtOnce = false;  // the broker takes MQTT 3.1.1 only: try that without a wait
  bool everConnected = false;
  bool outageSaid = false;
  std::string refusal;           // the broker's answer to a refused connection
  std::string lastLibraryError;  // libmosquitto's last error line (OpenSSL's reason for TLS)
  std::optional<int> offlineMid;
  bool offlineTaken = false;

  // ---- The main thread
  void stateChanged(const StateSnapshot& state);
  void commandRefused(std::string line);
  void commandApplied();
  void end();
  void wake();

  // ---- The I/O thread
  void run();
  Mail takeMail(Clock::time_point now);
  bool ready() const { return connected && unsent < unsentBound; }
  struct Ended {
    int result;
    int savedErrno;
  };
  std::optional<Ended> connect();
  void publishDue(Clock::time_point now);
  std::optional<Ended> serve(Clock::time_point until);
  void connectionEnded(const Ended& ended);
  void sayGoodbye();
  std::string reasonOf(const Ended& ended) const;
  std::string refusalOf(int reasonCode) const;
  void sayOutage(const std::string& reason);
  void notice(std::string text);

  // libmosquitto's callbacks, on the I/O thread.
  void connectionAnswered(int reasonCode);
  void commandArrived(const mosquitto_message& message);
  void published(int mid);
};

// ---- The main thread ---------------------------------------------------------------------------

// At most one word per batch: the change waits in the mail for the batch's end.
void MqttBridge::Session::stateChanged(const StateSnapshot& state) {
  bool wakeNow = false;
  {
    const std::lock_guard<std::mutex> hold(lock);
    mail.newest = state;
    const bool urgent = urgentStates > 0;
    if (urgent) --urgentStates;
    wakeNow = (wakeForState || urgent) && !woken;
    woken = woken || wakeNow;
  }
  if (wakeNow) wake();
}

void MqttBridge::Session::commandRefused(std::string line) {
  bool wakeNow = false;
  {
    const std::lock_guard<std::mutex> hold(lock);
    mail.errors.add(std::move(line));
    wakeNow = !woken;
    woken = true;
  }
  if (wakeNow) wake();
}

void MqttBridge::Session::commandApplied() {
  const std::lock_guard<std::mutex> hold(lock);
  urgentStates = statesShownAtOnceAfterACommand;
}

void MqttBridge::Session::end() {
  {
    const std::lock_guard<std::mutex> hold(lock);
    mail.ending = true;
    woken = true;
  }
  wake();
}

void MqttBridge::Session::wake() {
  const std::uint64_t one = 1;
  // Only fails when the counter is near its end, which the I/O thread's reads never let it be.
  [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
}

// ---- The I/O thread ----------------------------------------------------------------------------

void MqttBridge::Session::run() {
  Clock::time_point retryAt = Clock::now();
  for (;;) {
    const Clock::time_point now = Clock::now();
    Mail taken = takeMail(now);
    if (taken.newest) plan.update(*taken.newest);
    plan.addErrors(std::move(taken.errors));
    if (taken.ending) break;
    std::optional<Ended> ended;
    if (library.socket(client) < 0 && now >= retryAt) ended = connect();
    if (!ended) {
      publishDue(now);
      Clock::time_point until = now + keepAliveCheck;
      if (library.socket(client) < 0) until = std::min(until, retryAt);
      if (ready() && batchEnd) until = std::min(until, *batchEnd);
      if (ready() && plan.nextDue()) until = std::min(until, *plan.nextDue());
      ended = serve(until);
    }
    if (ended) {
      connectionEnded(*ended);
      retryAt = Clock::now();
      if (!std::exchange(retryAtOnce, false)) {
        retryAt += retry;
        retry = std::min(retry * 2, longestRetry);
      }
    }
  }
  sayGoodbye();
}

// The batch: while the changes come faster than batchInterval, the I/O thread takes the newest
// at each interval's end and the passes do not wake it; a change that comes after a quiet
// interval, or as long after the last as the interval or more (the passes are slower than it),
// wakes it at once and opens no batch. Where nothing can be published (no connection, no room)
// the changes wake nobody: they are taken when there is room again.
Mail MqttBridge::Session::takeMail(Clock::time_point now) {
  const bool canPublish = ready();
  const std::lock_guard<std::mutex> hold(lock);
  Mail taken = std::move(mail);
  mail = Mail();
  woken = false;
  if (!canPublish) {
    batchEnd.reset();
    wakeForState = false;
  } else if (taken.newest) {
    const bool closeTogether =
        batchEnd || (lastStateTaken && now - *lastStateTaken < batchInterval);
    lastStateTaken = now;
    batchEnd = closeTogether ? std::optional(now + batchInterval) : std::nullopt;
    wakeForState = !closeTogether;
  } else if (!batchEnd || now >= *batchEnd) {
    batchEnd.reset();
    wakeForState = true;
  }
  return taken;
}

// Blocking: a name lookup and a TCP connect, on this thread only. TLS and the broker's answer
// come in the loop. Each time afresh, rather than libmosquitto's reconnect: that would keep
// what the last broker said (a keep-alive of its own), and MQTT 5's properties after a broker
// of 3.1.1 refused them.
std::optional<MqttBridge::Session::Ended> MqttBridge::Session::connect() {
  errno = 0;
  refusal.clear();
  lastLibraryError.clear();
  const int result =
      library.connect_bind_v5(client, url.host.c_str(), url.port, keepAliveSeconds, nullptr,
                              protocol == MQTT_PROTOCOL_V5 ? connectProperties : nullptr);
  if (result == MOSQ_ERR_SUCCESS) return {};
  return Ended{result, errno};
}

void MqttBridge::Session::publishDue(Clock::time_point now) {
  if (!ready()) return;
  const std::vector<Publication> out =
      plan.due(now, static_cast<std::size_t>(unsentBound - unsent));
  for (const Publication& publication : out) {
    // Counted before it goes: libmosquitto may tell it sent before publish returns.
    ++unsent;
    const int result = library.publish(
        client, nullptr, publication.topic.c_str(), static_cast<int>(publication.payload.size()),
        publication.payload.data(), publication.qos, publication.retain);
    if (result != MOSQ_ERR_SUCCESS) --unsent;
  }
}

// Waits for the socket, or the main thread's word, until `until`, then lets libmosquitto read,
// write and keep the connection alive, as its own loop would. How the connection ended, when it
// did.
std::optional<MqttBridge::Session::Ended> MqttBridge::Session::serve(Clock::time_point until) {
  const int socket = library.socket(client);
  std::array<pollfd, 2> watched{{{wakeFd, POLLIN, 0}, {socket, POLLIN, 0}}};
  if (socket >= 0 && library.want_write(client)) watched[1].events |= POLLOUT;
  const nfds_t count = socket >= 0 ? 2 : 1;
  if (::poll(watched.data(), count, millisecondsUntil(until, Clock::now())) < 0) return {};
  if (watched[0].revents & POLLIN) {
    std::uint64_t words = 0;
    [[maybe_unused]] const ssize_t got = ::read(wakeFd, &words, sizeof words);
  }
  if (socket < 0) return {};
  errno = 0;
  int result = MOSQ_ERR_SUCCESS;
  if (watched[1].revents & (POLLIN | POLLERR | POLLHUP)) result = library.loop_read(client, 1);
  if (result == MOSQ_ERR_SUCCESS && (watched[1].revents & POLLOUT) && library.socket(client) >= 0)
    result = library.loop_write(client, 1);
  if (result == MOSQ_ERR_SUCCESS && library.socket(client) >= 0) result = library.loop_misc(client);
  const int savedErrno = errno;
  if (result == MOSQ_ERR_SUCCESS && library.socket(client) >= 0) return {};
  connected = false;
  return Ended{result, savedErrno};
}

void MqttBridge::Session::connectionEnded(const Ended& ended) {
  connected = false;
  if (!retryAtOnce) sayOutage(reasonOf(ended));
}

// A clean end where there is a connection: what is pending, "offline" once, and the DISCONNECT
// after the broker has taken it (sent at once, the DISCONNECT could pass an "offline" that waits
// for the broker's room for QoS 1 messages; and after a DISCONNECT the broker keeps the will).
// Where the broker does not take it in time, the socket closes without a DISCONNECT and the
// broker publishes the will, "offline" as well.
void MqttBridge::Session::sayGoodbye() {
  if (!connected) return;
  plan.runEnding();
  publishDue(Clock::now());
  int mid = 0;
  const std::string status = topics.status();
  if (library.publish(client, &mid, status.c_str(), static_cast<int>(std::strlen(offline)), offline,
                      statusQos, true) != MOSQ_ERR_SUCCESS)
    return;
  offlineMid = mid;
  const Clock::time_point deadline = Clock::now() + longestGoodbye;
  while (!offlineTaken && Clock::now() < deadline) {
    if (serve(deadline)) return;
  }
  if (offlineTaken) library.disconnect(client);
  while (library.socket(client) >= 0 && Clock::now() < deadline) {
    if (serve(deadline)) return;
  }
}

std::string MqttBridge::Session::reasonOf(const Ended& ended) const {
  if (!refusal.empty()) return "it refused the connection: " + refusal;
  switch (ended.result) {
    case MOSQ_ERR_SUCCESS:
      return "the connection was lost";
    case MOSQ_ERR_ERRNO:
      return ended.savedErrno != 0 ? asClause(std::strerror(ended.savedErrno))
                                   : "the connection was lost";
    case MOSQ_ERR_EAI:
      return std::string("no address for ") + url.host + ": " +
             asClause(gai_strerror(ended.savedErrno));
    case MOSQ_ERR_KEEPALIVE:
      return "it did not answer within the keep-alive of " + std::to_string(keepAliveSeconds) +
             " s";
    case MOSQ_ERR_TLS: {
      const std::string reason =
          lastLibraryError.empty() ? "the TLS handshake failed" : tlsReasonOf(lastLibraryError);
      if (spokeNoTls(reason))
        return "the broker did not speak TLS (is port " + std::to_string(url.port) +
               " a plain mqtt:// one?)";
      return "TLS: " + asClause(reason) + " (is the broker's certificate signed by " +
             (caFile ? "the CA of " + *caFile : std::string("a CA of the system's store")) +
             ", for the name " + url.host + "?)";
    }
    default:
      return asClause(library.strerror(ended.result));
  }
}

// "Connection Refused: not authorised." says "not authorised". MQTT 5's reason codes for what
// MQTT 3.1.1 said with its own are said in the same words.
std::string MqttBridge::Session::refusalOf(int reasonCode) const {
  struct Same {
    int mqtt5;
    int mqtt311;
  };
  static constexpr Same same[] = {{MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION, 1},
                                  {MQTT_RC_CLIENTID_NOT_VALID, 2},
                                  {MQTT_RC_SERVER_UNAVAILABLE, 3},
                                  {MQTT_RC_BAD_USERNAME_OR_PASSWORD, 4},
                                  {MQTT_RC_NOT_AUTHORIZED, 5}};
  int code = reasonCode;
  for (const Same& each : same)
    if (each.mqtt5 == reasonCode) code = each.mqtt311;
  if (code >= MQTT_RC_UNSPECIFIED) return asClause(library.reason_string(code));
  const std::string answer = library.connack_string(code);
  const std::size_t colon = answer.rfind(": ");
  return asClause(colon == std::string::npos ? answer : answer.substr(colon + 2));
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

void MqttBridge::Session::notice(std::string text) {
  const std::lock_guard<std::mutex> hold(lock);
  notices.push_back(std::move(text));
  noticesWaiting = true;
}

void MqttBridge::Session::connectionAnswered(int reasonCode) {
  if (reasonCode == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION && protocol == MQTT_PROTOCOL_V5) {
    // A broker of MQTT 3.1.1 only answers MQTT 5 so. It cannot be asked for a packet size.
    protocol = MQTT_PROTOCOL_V311;
    library.int_option(client, MOSQ_OPT_PROTOCOL_VERSION, protocol);
    retryAtOnce = true;
    notice("the MQTT broker at " + url.address() +
           " takes MQTT 3.1.1 only: connecting so, and a command of any size it forwards is read "
           "whole before it is refused");
    return;
  }
  if (reasonCode != 0) {
    refusal = refusalOf(reasonCode);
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
  connected = true;
  unsent = 0;
  plan.connectionMade();
}

// A retained command is an old one, kept by the broker: it is delivered with its retain flag
// at each subscription, so a (re)connect would replay it; only commands published while the
// bridge listens come without it.
void MqttBridge::Session::commandArrived(const mosquitto_message& message) {
  if (message.retain || message.topic == nullptr) return;
  const std::string_view payload(static_cast<const char*>(message.payload),
                                 static_cast<std::size_t>(std::max(message.payloadlen, 0)));
  MqttCommand command = mqttCommandOf(topics, message.topic, payload);
  if (!command.request.empty()) {
    hub.submit(std::move(command.request));
  } else {
    plan.addError(std::move(command.error));
  }
}

void MqttBridge::Session::published(int mid) {
  if (unsent > 0) --unsent;
  if (offlineMid == mid) offlineTaken = true;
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
  session->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  mosquitto* client = library.create(mqttClientId(prefix).c_str(), true, session.get());
  if (client == nullptr || session->wakeFd < 0) {
    problem = std::string("cannot make the MQTT client: ") + std::strerror(errno);
    return nullptr;
  }
  session->client = client;
  library.int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  // A command is a few bytes that should not wait for more to fill a segment.
  library.int_option(client, MOSQ_OPT_TCP_NODELAY, 1);
  int result =
      library.property_add_int32(&session->connectProperties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                 static_cast<std::uint32_t>(maximumPacketBytes));
  const std::string status = session->topics.status();
  if (result == MOSQ_ERR_SUCCESS) {
    result = library.will_set(client, status.c_str(), static_cast<int>(std::strlen(offline)),
                              offline, statusQos, true);
  }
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
      client, [](mosquitto*, void* user, int rc) { sessionOf(user).connectionAnswered(rc); });
  library.disconnect_callback_set(
      client, [](mosquitto*, void* user, int) { sessionOf(user).connected = false; });
  library.message_callback_set(client,
                               [](mosquitto*, void* user, const mosquitto_message* message) {
                                 if (message != nullptr) sessionOf(user).commandArrived(*message);
                               });
  library.publish_callback_set(
      client, [](mosquitto*, void* user, int mid) { sessionOf(user).published(mid); });
  library.log_callback_set(client, [](mosquitto*, void* user, int level, const char* text) {
    if (level == MOSQ_LOG_ERR && text != nullptr) sessionOf(user).lastLibraryError = text;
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
  session.hub.attach(hub,
                     {[&session](std::string line) { session.commandRefused(std::move(line)); },
                      [&session] { session.commandApplied(); },
                      [&session](const StateSnapshot& state) { session.stateChanged(state); }});
  std::promise<void> ended;
  ioEnded_ = ended.get_future();
  // The I/O thread keeps the session for as long as it runs, which may be past the run where a
  // connect hangs.
  io_ = std::thread([keep = session_, ended = std::move(ended)]() mutable {
    keep->run();
    ended.set_value();
  });
  pthread_setname_np(io_.native_handle(), "pellamorvint-mq");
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
  if (!io_.joinable()) return;
  session_->hub.detach();
  session_->end();
  if (ioEnded_.wait_for(longest) == std::future_status::ready) {
    io_.join();
  } else {
    io_.detach();
  }
  takeArrived();
}

}  // namespace pellamorvint
