// The MQTT bridge of the running program as a prober on the plant network meets it: a burst of
// refused commands, a huge publication, commands faster than the passes, a broker that never
// answers or stops, TLS asked of a plain port, an old broker of MQTT 3.1.1 only, and the end.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program/mqtt/mqtt_run.h"
#include "support/control_client.h"
#include "support/mosquitto_broker.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::MosquittoBroker;
using testing::RunningProgram;
using testing::Subscriber;
using testing::waitForSaid;

// Each line of `lines` as one message on `topic`, at QoS 1, as fast as mosquitto_pub sends them.
bool publishEach(const MosquittoBroker& broker, const std::string& topic,
                 const std::vector<std::string>& lines) {
  const std::string path = broker.file("lines");
  {
    std::ofstream file(path);
    for (const std::string& line : lines) file << line << "\n";
  }
  std::string command;
  for (const std::string& word : broker.client("mosquitto_pub")) command += word + " ";
  command += "-q 1 -t '" + topic + "' -l < " + path;
  return testing::runCommand({"sh", "-c", command}).status == 0;
}

long peakKibibytes(pid_t pid) {
  std::istringstream status(testing::readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

TEST(MqttProber, EachOfAThousandRefusedCommandsGetsItsLineInOrder) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.problem();
  const std::string prefix = "line1/burst";
  RunningProgram program({"--display=headless", "--words=2", "--mqtt=" + broker.url(prefix)},
                         broker.file("errors"));
  Subscriber errors(broker, {prefix + "/error"});
  ASSERT_TRUE(errors.ready());
  ASSERT_TRUE(broker.waitForRetained(prefix + "/status", "online"));
  // Refused by the hub (a word beyond those in use) and by the bridge itself (stop), in turn.
  constexpr int commands = 1000;
  std::vector<std::string> requests;
  for (int id = 0; id < commands; ++id) {
    requests.push_back(id % 2 == 0 ? R"({"id":)" + std::to_string(id) +
                                         R"(,"op":"write","word":9,"value":1})"
                                   : R"({"id":)" + std::to_string(id) + R"(,"op":"stop"})");
  }
  ASSERT_TRUE(publishEach(broker, prefix + "/set", requests));
  std::set<int> seen;
  int lastOfKind[2] = {-1, -1};
  while (seen.size() < commands) {
    const std::optional<std::string> line = errors.next(prefix + "/error", 10s);
    ASSERT_TRUE(line) << seen.size() << " of " << commands << " lines came";
    const json error = json::parse(*line);
    ASSERT_FALSE(error.contains("dropped")) << *line;
    const int id = error["id"];
    EXPECT_GT(id, lastOfKind[id % 2]) << "out of order: " << *line;
    lastOfKind[id % 2] = id;
    EXPECT_TRUE(seen.insert(id).second) << "twice: " << *line;
  }
  EXPECT_EQ(errors.line(300ms), std::nullopt);
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(), 0);
}

// The broker is asked never to forward more than the bridge takes: a 200 MiB publication on a
// command topic never reaches the program, which goes on as before.
TEST(MqttProber, AHugePublicationIsNeverReadWhole) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.problem();
  const std::string prefix = "line1/huge";
  RunningProgram program({"--display=headless", "--words=2", "--mqtt=" + broker.url(prefix)},
                         broker.file("errors"));
  ASSERT_TRUE(broker.waitForRetained(prefix + "/status", "online"));
  const long before = peakKibibytes(program.pid());
  const std::string path = broker.file("huge");
  {
    std::ofstream file(path, std::ios::binary);
    const std::string mebibyte(1 << 20, '7');
    for (int written = 0; written < 200; ++written) file << mebibyte;
  }
  std::vector<std::string> words = broker.client("mosquitto_pub");
  words.insert(words.end(), {"-q", "1", "-t", prefix + "/qw/0/set", "-f", path});
  ASSERT_EQ(testing::runCommand(words).status, 0);
  std::filesystem::remove(path);
  ASSERT_TRUE(broker.publish(prefix + "/qw/1/set", "5"));
  ASSERT_TRUE(broker.waitForRetained(prefix + "/iw/1", "5"));
  const long peak = peakKibibytes(program.pid());
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer keeps memory of its own: only what the run grew by counts.
  EXPECT_LT(peak - before, 20'000) << before << " KiB before";
#else
  EXPECT_LT(peak, 20'000) << before << " KiB before";
#endif
  EXPECT_EQ(broker.retained(prefix + "/qw/0"), "0");
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(), 0);
}

// Commands faster than anything but the passes: the values topics never go back to an older
// value, and the last one is there.
TEST(MqttProber, ChangesFasterThanTheBatchesReachTheBrokerInOrderTheLastOneKept) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.problem();
  const std::string prefix = "line1/fast";
  RunningProgram program(
      {"--display=headless", "--words=2", "--delay=1", "--mqtt=" + broker.url(prefix)},
      broker.file("errors"));
  ASSERT_TRUE(broker.waitForRetained(prefix + "/status", "online"));
  Subscriber values(broker, {prefix + "/qw/0", prefix + "/iw/0"});
  ASSERT_TRUE(values.ready());
  std::vector<std::string> settings;
  for (int value = 1; value <= 200; ++value) settings.push_back(std::to_string(value));
  ASSERT_TRUE(publishEach(broker, prefix + "/qw/0/set", settings));
  std::map<std::string, int> last{{prefix + "/qw/0", 0}, {prefix + "/iw/0", 0}};
  // Each topic in its own order: within one batch iw/0 may go out before qw/0.
  while (last[prefix + "/iw/0"] != 200 || last[prefix + "/qw/0"] != 200) {
    const std::optional<std::string> line = values.line(5s);
    ASSERT_TRUE(line) << "stopped at qw/0 " << last[prefix + "/qw/0"] << ", iw/0 "
                      << last[prefix + "/iw/0"];
    const std::size_t blank = line->find(' ');
    const std::string topic = line->substr(0, blank);
    const int value = std::stoi(line->substr(blank + 1));
    EXPECT_GT(value, last[topic]) << *line;
    last[topic] = value;
  }
  EXPECT_EQ(broker.retained(prefix + "/qw/0"), "200");
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(), 0);
}

// A port on 127.0.0.1 whose connections the kernel takes and nobody answers.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(fd_, 16) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(MqttProber, ABrokerThatNeverAnswersOrSpeaksNoTlsIsSaidSo) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.problem();
  const std::string address = "127.0.0.1:" + std::to_string(broker.port());
  // TLS asked of the broker's plain port.
  RunningProgram plain({"--display=headless", "--mqtt=" + broker.url("line1/tls", "mqtts")},
                       broker.file("errors-tls"));
  std::string said = waitForSaid(broker.file("errors-tls"), "did not speak TLS");
  EXPECT_NE(said.find("cannot reach the MQTT broker at " + address +
                      ": the broker did not speak TLS (is port " + std::to_string(broker.port()) +
                      " a plain mqtt:// one?); trying again"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("certificate"), std::string::npos) << said;

  // A listener that takes the connection and never answers at all.
  const SilentListener silent;
  const std::string silentAddress = "127.0.0.1:" + std::to_string(silent.port());
  RunningProgram unanswered({"--display=headless", "--mqtt=mqtt://" + silentAddress + "/line1/x"},
                            broker.file("errors-silent"));
  const std::string keepAlive = "it did not answer within the keep-alive of 10 s";
  said = waitForSaid(broker.file("errors-silent"), keepAlive, 15s);
  EXPECT_NE(said.find("cannot reach the MQTT broker at " + silentAddress + ": " + keepAlive +
                      "; trying again, the run goes on"),
            std::string::npos)
      << said;
  for (RunningProgram* program : {&plain, &unanswered}) {
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), 0);
  }
}

// A broker stopped where it is (SIGSTOP), as an overloaded or swapped-out one would be, keeps the
// connection open and takes what fits into its socket's buffer: only the keep-alive shows it.
// One keep-alive without a word from it, a ping, and one more keep-alive without the ping's
// answer: some 20 s from the pause on; 40 s leave room for a loaded machine.
TEST(MqttProber, ABrokerStoppedWhereItIsIsSaidNotToAnswerWithinTheKeepAlive) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.problem();
  const std::string address = "127.0.0.1:" + std::to_string(broker.port());
  RunningProgram stopped({"--display=headless", "--mqtt=" + broker.url("line1/stopped")},
                         broker.file("errors-stopped"));
  ASSERT_TRUE(broker.waitForRetained("line1/stopped/status", "online"));
  broker.pause();
  const std::string keepAlive = "it did not answer within the keep-alive of 10 s";
  const std::string said = waitForSaid(broker.file("errors-stopped"), keepAlive, 40s);
  EXPECT_NE(said.find("lost the MQTT broker at " + address + ": " + keepAlive +
                      "; reconnecting, the run goes on"),
            std::string::npos)
      << said;
  broker.resume();
  stopped.signal(SIGTERM);
  EXPECT_EQ(stopped.wait(), 0);
}

// Two stations whose prefixes differ only in "." and "_": two devices to Home Assistant. Each
// says offline once as it ends, and nothing after.
TEST(MqttProber, AtACleanEndOfflineIsPublishedOnceAndTwoLookalikePrefixesStayTwoDevices) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.problem();
  Subscriber statuses(broker, {"line1/+/status"});
  ASSERT_TRUE(statuses.ready());
  std::vector<std::unique_ptr<RunningProgram>> programs;
  for (const char* prefix : {"line1/st.7", "line1/st_7"}) {
    programs.push_back(std::make_unique<RunningProgram>(
        std::vector<std::string>{"--display=headless", "--words=2", "--mqtt=" + broker.url(prefix),
                                 "--mqtt-discovery"},
        broker.file(std::string("errors-") + prefix[8])));
    ASSERT_TRUE(broker.waitForRetained(std::string(prefix) + "/status", "online"));
  }
  std::vector<std::string> words = broker.client("mosquitto_sub");
  words.insert(words.end(), {"-t", "homeassistant/#", "-v", "-W", "1", "--retained-only"});
  std::istringstream lines(testing::runCommand(words).output);
  std::set<std::string> topics, uniqueIds, entityIds;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t blank = line.find(' ');
    const json config = json::parse(line.substr(blank + 1));
    topics.insert(line.substr(0, blank));
    uniqueIds.insert(config.value("unique_id", std::string()));
    entityIds.insert(config.value("default_entity_id", std::string()));
    EXPECT_FALSE(config.contains("object_id")) << line;
    EXPECT_EQ(config["origin"]["name"], "Pellamorvint") << line;
  }
  EXPECT_EQ(topics.size(), 2u * (2 * 2 + 3));
  EXPECT_EQ(uniqueIds.size(), topics.size());
  EXPECT_EQ(entityIds.size(), topics.size());

  while (statuses.line(300ms)) {
  }  // each "online"
  programs[0]->signal(SIGTERM);
  EXPECT_EQ(programs[0]->wait(), 0);
  std::vector<std::string> said;
  for (std::optional<std::string> line; (line = statuses.line(1500ms));) said.push_back(*line);
  EXPECT_EQ(said, std::vector<std::string>{"line1/st.7/status offline"});
  EXPECT_EQ(broker.retained("line1/st_7/status"), "online");
}

// A broker of MQTT 3.1.1 only, as older ones are: it answers MQTT 5's CONNECT with 3.1.1's
// "unacceptable protocol version" and takes a 3.1.1 one. Played by a few lines of Python that
// write each CONNECT's protocol level and each packet's type, one a line.
constexpr const char* oldBroker = R"(
import socket, sys, threading
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print(listener.getsockname()[1], flush=True)
def serve(client):
    connect = client.recv(4096)
    level = connect[8]
    print("CONNECT", level, flush=True)
    client.sendall(bytes([0x20, 2, 0, 1 if level == 5 else 0]))
    while level != 5:
        got = client.recv(65536)
        if not got:
            break
        print("PACKET", got[0] >> 4, flush=True)
    client.close()
while True:
    threading.Thread(target=serve, args=(listener.accept()[0],), daemon=True).start()
)";

TEST(MqttProber, ABrokerOfMqtt311OnlyIsSpokenToIn311AndSaidSo) {
  const testing::SocketFolder folder;
  const std::string script = folder.file("old_broker.py");
  std::ofstream(script) << oldBroker;
  const std::string output = folder.file("old_broker.out");
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::freopen(output.c_str(), "w", stdout);
    execlp("python3", "python3", script.c_str(), nullptr);
    _exit(127);
  }
  std::string port;
  for (int look = 0; look < 200 && port.empty(); ++look) {
    std::istringstream(testing::readFile(output)) >> port;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(port.empty());
  const std::string address = "127.0.0.1:" + port;
  RunningProgram program({"--display=headless", "--mqtt=mqtt://" + address + "/line1/old"},
                         folder.file("errors"));
  const std::string said = waitForSaid(folder.file("errors"), "connected to");
  EXPECT_NE(said.find("the MQTT broker at " + address + " takes MQTT 3.1.1 only"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("connected to the MQTT broker at " + address), std::string::npos) << said;
  EXPECT_EQ(said.find("cannot reach"), std::string::npos) << said;
  std::this_thread::sleep_for(300ms);
  const std::string heard = testing::readFile(output);
  EXPECT_EQ(heard.rfind(port + "\nCONNECT 5\nCONNECT 4\n", 0), 0u) << heard;
  EXPECT_NE(heard.find("PACKET 3"), std::string::npos) << heard;  // PUBLISH
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(), 0);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace pellamorvint
