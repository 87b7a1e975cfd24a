// The MQTT bridge of the running program against a real broker (mosquitto, started by the
// tests) and real clients (mosquitto_pub, mosquitto_sub): a command on the wire in the next scan
// and back on its input topic, bad payloads, the broker lost and back, the will, credentials,
// TLS and Home Assistant discovery.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program/mqtt/mqtt_run.h"
#include "program/program_runner.h"
#include "support/control_client.h"
#include "support/line_trace_reading.h"
#include "support/mosquitto_broker.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::Client;
using testing::MosquittoBroker;
using testing::RunningProgram;
using testing::Subscriber;
using testing::waitForSaid;

// The state published for the next pass that Subscriber brings, or null.
json nextState(Subscriber& states, const std::string& prefix) {
  // When nothing comes, the caller gets a null json instead of a failed assertion. contains() on
  // null is false, so a caller's loop ends on it and the caller can say what was missing.
  const std::optional<std::string> got = states.next(prefix + "/state");
  return got ? json::parse(*got) : json();
}

// Reads one pass number from a state, sends a command at a known place after it, and checks the
// two passes that follow twice: first in the published states, then in the trace of the lines once
// the run has ended.
TEST(MqttProgram, ACommandIsOnTheWireInTheNextScanAndComesBackOnItsInputTopic) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.problem();
  const std::string prefix = "line1/station07";
  const std::string trace = broker.file("lines.vcd");
  // Passes of 0.75 s (a wait of 0.5 s after a scan of 0.25 s): each pass's state goes out, and
  // a command sent in the middle of a pass's wait is clear of the passes on either side.
  RunningProgram program({"--display=headless", "--words=4", "--delay=5000", "--trace=" + trace,
                          "--mqtt=" + broker.url(prefix)},
                         broker.file("errors"));
  Subscriber states(broker, {prefix + "/state"});
  ASSERT_TRUE(states.ready());
  ASSERT_TRUE(broker.waitForRetained(prefix + "/status", "online"));
  json state = nextState(states, prefix);
  ASSERT_TRUE(state.contains("pass"));
  // Numbers are relative to the first state seen, whichever pass that is. With a state of pass 6,
  // sentDuring is 7: the command comes in during pass 7, 85 goes out in pass 8 and is read back in
  // pass 9.
  const int sentDuring = state["pass"].get<int>() + 1;
  // 400 ms is past the scan of 0.25 s and leaves some 0.35 s of the pass's 0.75 s, so a late
  // publish still falls in the same pass.
  std::this_thread::sleep_for(400ms);  // into the wait of the next pass
  ASSERT_TRUE(broker.publish(prefix + "/qw/3/set", "85"));
  // Applied at the start of the pass after it came: that pass's scan sends it, and the scan
  // after reads it back through the loop-back plug.
  for (state = nextState(states, prefix); state.contains("qw") && state["qw"][3] != 85;)
    state = nextState(states, prefix);
  // The loop above ends on a null state as well as on 85; this tells the two apart before the
  // fields are read.
  ASSERT_TRUE(state.contains("qw")) << "the write never showed";
  EXPECT_EQ(state["pass"], sentDuring + 1);
  // The pass that first sends 85 still reads the old 0. A value of 85 here would mean that the
  // write and the read-back had fallen into one scan.
  EXPECT_EQ(state["iw"][3], 0);
  state = nextState(states, prefix);
  EXPECT_EQ(state["pass"], sentDuring + 2);
  EXPECT_EQ(state["iw"][3], 85);
  EXPECT_EQ(broker.retained(prefix + "/iw/3"), "85");
  EXPECT_EQ(broker.retained(prefix + "/qw/3"), "85");

  program.signal(SIGTERM);
  // The trace is read after the program has ended, when nothing more can be added to it.
  EXPECT_EQ(program.wait(), 0);
  // The trace has one scan of four words per pass: the first that sends 85 on word 3 is the
  // scan of the pass after the one the command came in.
  const testing::ScanReplay scans =
      testing::replayScans(testing::readVcd(testing::readFile(trace)));
  // Counts passes from 1, with 0 for not found. Word 3 of the scans lies at indexes 3, 7, 11 and
  // so on; index 31 gives 31 / 4 + 1 = 8, the number the state topic gives that pass.
  int firstSent = 0;
  for (std::size_t word = 3; word < scans.sent.size() && firstSent == 0; word += 4)
    if (scans.sent[word] == 85) firstSent = static_cast<int>(word / 4) + 1;
  EXPECT_EQ(firstSent, sentDuring + 1);
  // Guards the later of the two indexes read below. With firstSent 8 these are 31, word 3 of the
  // pass that sends, and 35, word 3 of the pass after it.
  ASSERT_GT(scans.read.size(), static_cast<std::size_t>(4 * firstSent + 3));
  EXPECT_EQ(scans.read[4 * (firstSent - 1) + 3], 0);
  EXPECT_EQ(scans.read[4 * firstSent + 3], 85);
  EXPECT_EQ(broker.retained(prefix + "/status"), "offline");
}

// Sends one bad command at a time and takes one error line before the next, so an error that was
// missing or doubled would put the following cases out of step. Commands that must stay without an
// error come after the table.
TEST(MqttProgram, EachBadCommandGetsOneErrorLineAndChangesNothing) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.problem();
  const std::string prefix = "line1/station08";
  // A retained command waiting on the broker is an old one: it is never applied.
  broker.publish(prefix + "/qw/0/set", "99", true);
  RunningProgram program({"--display=headless", "--words=2", "--mqtt=" + broker.url(prefix)},
                         broker.file("errors"));
  Subscriber errors(broker, {prefix + "/error"});
  ASSERT_TRUE(errors.ready());
  ASSERT_TRUE(broker.waitForRetained(prefix + "/status", "online"));
  struct Case {
    const char* topic;  // below the prefix
    std::string payload;
    // What the error's id must be: the topic below the prefix for a value topic, the request's own
    // id on set, or null where the request gave none.
    json id;
    // The start of the expected message; more words may follow it.
    const char* error;
  };
  // Several cases lie one step past a limit: 256 after 255, bit 8 after 7, delay 0 before 1, and
  // 65537 bytes after 65536. With --words=2 the words in use are 0 and 1, which makes word 5 a bad
  // one.
  const Case cases[] = {
      {"qw/0/set", "abc", "qw/0/set", "qw/0/set takes a whole number from 0 to 255, not \"abc\""},
      {"qw/0/set", "", "qw/0/set",
       "qw/0/set takes a whole number from 0 to 255, not an empty "
       "payload"},
      {"qw/0/set", "256", "qw/0/set", "\"value\" must be a whole number from 0 to 255"},
      {"qw/5/set", "1", "qw/5/set", "word 5 is beyond the words in use (0 to 1)"},
      {"qw/0/bit/8/set", "1", "qw/0/bit/8/set", "\"bit\" must be a whole number from 0 to 7"},
      {"qw/0/bit/1/set", "ON", "qw/0/bit/1/set", "qw/0/bit/1/set takes 0 or 1, not \"ON\""},
      {"qw/zero/set", "1", "qw/zero/set", "no command topic: "},
      {"set", "{\"op\":\"write\",\"word\":0}", nullptr, "write needs \"value\""},
      {"set", "{\"op\":\"configure\",\"delay\":0,\"id\":7}", 7,
       "\"delay\" must be a number from 1 to 9999"},
      {"set", "{\"op\":\"stop\"}", nullptr, "\"stop\" is not taken on MQTT"},
      {"set", "[1,2]", nullptr, "a request is a JSON object, not an array"},
      {"qw/0/set", std::string(65537, '7'), "qw/0/set", "a payload is at most 65536 bytes"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(broker.publish(prefix + "/" + c.topic, c.payload));
    const std::optional<std::string> line = errors.next(prefix + "/error");
    // Cut to 40 characters so that the payload of 65537 bytes does not flood the failure message.
    ASSERT_TRUE(line) << c.topic << " " << c.payload.substr(0, 40);
    const json error = json::parse(*line);
    EXPECT_EQ(error["ok"], false) << *line;
    // An error without an id reads as null here, so a missing id and a null one both match a case
    // whose id is nullptr.
    EXPECT_EQ(error.value("id", json()), c.id) << *line;
    // rfind from position 0 looks at the very start alone, so this asks whether the message begins
    // with the expected text.
    EXPECT_EQ(error["error"].get<std::string>().rfind(c.error, 0), 0u) << *line;
  }
  // Nor do commands for another module, or for topics that are no command.
  broker.publish("line1/station08x/qw/0/set", "1");
  broker.publish("line1/station09/qw/0/set", "1");
  broker.publish(prefix + "/qw/0", "1");
  // A good write sent last serves as the marker: once its 5 is back on iw/1, the bridge has gone
  // on past the messages before it, and the checks below can look for what they left behind.
  broker.publish(prefix + "/set", "{\"op\":\"write\",\"word\":1,\"value\":5}");
  ASSERT_TRUE(broker.waitForRetained(prefix + "/iw/1", "5"));
  // Had the retained 99 or one of the stray 1s been applied, word 0 would no longer read 0.
  EXPECT_EQ(broker.retained(prefix + "/qw/0"), "0");
  EXPECT_EQ(errors.line(300ms), std::nullopt);  // no error for any of them
  const json state = json::parse(broker.retained(prefix + "/state").value_or("{}"));
  EXPECT_EQ(state["qw"], json::array({0, 5}));
  // The refused configure asked for a delay of 0; the delay still stands at 100.
  EXPECT_EQ(state["delay"], 100.0);
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(), 0);
  // An empty retained payload makes the broker drop the message it kept for this topic.
  broker.publish(prefix + "/qw/0/set", "", true);
}

// The pass number and time of the program, asked through its control socket.
struct PassClock {
  // Stays 0 if the answer has no such field, as do the seconds.
  long pass;
  double seconds;
};
// Goes by the control socket and not by MQTT, so the clock can be read while the broker is away.
PassClock passClock(Client& client) {
  const json state = client.ask({{"op", "state"}}, 1);
  return {state.value("pass", 0L), state.value("time_s", 0.0)};
}

// Measures the time per pass with the broker there and again with it gone, then starts the broker
// anew and checks how soon the topics are fresh, that the outputs kept their values and that
// commands work. The control socket watches throughout, as it does not depend on the broker.
TEST(MqttProgram, ABrokerThatGoesAndComesBackCostsThePassesNothingAndGetsEverythingAgain) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.problem();
  const std::string prefix = "line1/station10";
  const testing::SocketFolder folder;
  const std::string socketPath = folder.file("module.sock");
  RunningProgram program({"--display=headless", "--words=2", "--control=unix:" + socketPath,
                          "--mqtt=" + broker.url(prefix)},
                         folder.file("errors"));
  Client client(socketPath);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(broker.waitForRetained(prefix + "/status", "online"));
  // Set before the broker goes, so that 77 can be looked for after the return, on the topic and in
  // the program's own state.
  broker.publish(prefix + "/qw/1/set", "77");
  ASSERT_TRUE(broker.waitForRetained(prefix + "/iw/1", "77"));

  const PassClock before = passClock(client);
  std::this_thread::sleep_for(1s);
  const PassClock connected = passClock(client);
  // Time gone by divided by passes gone by: 10 passes in 1.0 s would give 0.1 s. This run's own
  // figure is the measure for the time without a broker, so the speed of the machine drops out.
  const double periodConnected =
      (connected.seconds - before.seconds) / static_cast<double>(connected.pass - before.pass);

  broker.stop();
  // Every tenth of a second the passes have gone on: no pass waits for the broker.
  PassClock during = passClock(client);
  // The first reading without the broker is kept for the period, while `during` moves on with each
  // look.
  const PassClock lost = during;
  // 15 looks 100 ms apart watch the passes for at least 1.5 s.
  for (int look = 0; look < 15; ++look) {
    std::this_thread::sleep_for(100ms);
    const PassClock now = passClock(client);
    EXPECT_GT(now.pass, during.pass) << "no pass in 100 ms while the broker was away";
    during = now;
  }
  // Taken over the whole stretch from the first look to the last, so one slow pass weighs little.
  const double periodAway =
      (during.seconds - lost.seconds) / static_cast<double>(during.pass - lost.pass);
  // A pass that waited for the broker's connect would take the period to seconds; a loaded
  // machine moves it by a third at most.
  EXPECT_LT(periodAway, 2 * periodConnected) << "connected: " << periodConnected << " s";

  ASSERT_TRUE(broker.start()) << broker.problem();
  // Read once the broker is up again. A state with a higher pass number must have been published
  // after the return and cannot be one kept from before.
  const long passAtReturn = passClock(client).pass;
  const auto returned = std::chrono::steady_clock::now();
  // The retained state is back, fresh, within 2 s.
  bool fresh = false;
  // Looks for up to 5 s although 2 s is the limit checked below, so a slow return is reported as
  // late and not as one that never came.
  while (!fresh && std::chrono::steady_clock::now() - returned < 5s) {
    const std::optional<std::string> got = broker.retained(prefix + "/state");
    // `got` is tested first: until the state is published again there may be nothing to parse.
    fresh = got && json::parse(*got)["pass"].get<long>() > passAtReturn;
  }
  EXPECT_TRUE(fresh);
  EXPECT_LE(std::chrono::steady_clock::now() - returned, 2s);
  EXPECT_EQ(broker.retained(prefix + "/status"), "online");
  EXPECT_EQ(broker.retained(prefix + "/iw/1"), "77");
  // The reconnect changed no output, and commands flow again.
  EXPECT_EQ(client.ask({{"op", "state"}}, 2)["qw"], json::array({0, 77}));
  broker.publish(prefix + "/qw/0/set", "3");
  EXPECT_TRUE(broker.waitForRetained(prefix + "/iw/0", "3"));

  // The bridge refuses stop on MQTT, so the run is ended through the control socket.
  client.send(R"({"op":"stop"})");
  // The errors file is counted after the end, when no further line can come.
  EXPECT_EQ(program.wait(), 0);
  // Said once each, however many reconnects failed in between.
  const std::string errors = testing::readFile(folder.file("errors"));
  // Counts the places where the text starts; each search resumes one character after the last
  // find, and npos ends the loop.
  const auto count = [&errors](const std::string& text) {
    std::size_t found = 0;
    for (std::size_t at = errors.find(text); at != std::string::npos;
         at = errors.find(text, at + 1))
      ++found;
    return found;
  };
  EXPECT_EQ(count("lost the MQTT broker at 127.0.0.1:" + std::to_string(broker.port())), 1u)
      << errors;
  EXPECT_EQ(count("is back: the topics under " + prefix + "/ are published afresh"), 1u) << errors;
}

// Covers a first connection that fails, as against one that is lost: the messages run from "cannot
// reach" to "connected to", and "is back" must not appear, since this run had no connection
// before.
TEST(MqttProgram, ARunStartedBeforeItsBrokerConnectsWhenTheBrokerComes) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.problem();
  broker.stop();  // its port known, nothing listening there yet
  const std::string prefix = "line1/station15";
  RunningProgram program({"--display=headless", "--mqtt=" + broker.url(prefix)},
                         broker.file("errors"));
  const std::string where = "the MQTT broker at 127.0.0.1:" + std::to_string(broker.port());
  // The refusal must be seen before the broker starts, or the first attempt could succeed and the
  // retry would go untested.
  std::string said = waitForSaid(broker.file("errors"), "cannot reach " + where);
  EXPECT_NE(said.find("cannot reach " + where + ": connection refused; trying again"),
            std::string::npos)
      << said;
  ASSERT_TRUE(broker.start()) << broker.problem();
  EXPECT_TRUE(broker.waitForRetained(prefix + "/status", "online", 3s));
  said = waitForSaid(broker.file("errors"), "connected to " + where);
  EXPECT_NE(said.find("connected to " + where + ": the module's topics are under " + prefix + "/"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("is back"), std::string::npos) << said;
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(), 0);
}

// A run ended by SIGTERM can still publish its status itself; one ended by SIGKILL cannot, and the
// broker has to speak for it.
TEST(MqttProgram, StatusReadsOfflineWhenTheRunEndsAndWhenItIsKilled) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.problem();
  const std::string prefix = "line1/station11";
  {
    RunningProgram program({"--display=headless", "--mqtt=" + broker.url(prefix)},
                           broker.file("errors"));
    ASSERT_TRUE(broker.waitForRetained(prefix + "/status", "online"));
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0);
    // Read at once, without waiting: the status must be with the broker by the time the program
    // has exited.
    EXPECT_EQ(broker.retained(prefix + "/status"), "offline");
  }
  RunningProgram program({"--display=headless", "--mqtt=" + broker.url(prefix)},
                         broker.file("errors"));
  // The first run left offline retained on this topic. Without waiting for online here, the last
  // check would pass on that old value.
  ASSERT_TRUE(broker.waitForRetained(prefix + "/status", "online"));
  program.signal(SIGKILL);
  // A run ended by a signal is reported as 128 plus its number, here 128 + 9 = 137.
  EXPECT_EQ(program.wait(), 128 + SIGKILL);
  // The broker publishes the will as it sees the connection drop.
  EXPECT_TRUE(broker.waitForRetained(prefix + "/status", "offline", 2s));
}

// The places a password could leak to: everything the program wrote, and what ps shows of it.
void expectNowhere(const std::string& secret, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    // A failure prints no more than the first 200 characters of the text, as a trace or log can be
    // long.
    EXPECT_EQ(text.find(secret), std::string::npos) << text.substr(0, 200);
  }
}

// Tries the login by file, first with a mode that others can read and then with a private one, and
// then by environment, first with a wrong password and then with the right one. After the steps
// that could show a password, it searches what was written.
TEST(MqttProgram, CredentialsComeFromAPrivateFileOrTheEnvironmentAndShowNowhere) {
  const std::string secret = "Tr0ub4dor&3-plant";
  const std::string prefix = "line1/station12";
  MosquittoBroker broker;
  const std::string passwords = broker.file("passwords");
  ASSERT_EQ(
      testing::runCommand({"mosquitto_passwd", "-c", "-b", passwords, "plant", secret}).status, 0);
  // With anonymous clients refused, coming online proves that the bridge sent a valid login. The
  // settings are given before start(), as the broker reads its configuration when it starts.
  broker.setListenerSettings("allow_anonymous false\npassword_file " + passwords + "\n");
  ASSERT_TRUE(broker.start()) << broker.problem();
  // The test's own clients need the login too, or they could not read the status topic.
  broker.clientOptions = {"-u", "plant", "-P", secret};
  const std::string login = broker.file("login");
  // User name on the first line, password on the second. The temporary stream closes at the end of
  // the statement, so the file is complete before its mode is changed.
  std::ofstream(login) << "plant\n" << secret << "\n";

  // Readable by others: refused before anything runs, and the password not repeated.
  chmod(login.c_str(), 0644);
  const testing::ProgramRun refused =
      testing::runProgram("--display=headless --keys={Esc} --mqtt=" + broker.url(prefix) +
                          " --mqtt-credentials=" + login);
  // Exit status 2 stands for options refused at the start, here and in the TLS test below.
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_NE(refused.standardError.find("can be read or written by others than its owner"),
            std::string::npos)
      << refused.standardError;
  expectNowhere(secret, {refused.standardOutput, refused.standardError});

  // The same file with the same content: its mode alone decides between refusal and use.
  chmod(login.c_str(), 0600);
  const std::string trace = broker.file("lines.vcd");
  const std::string log = broker.file("values.csv");
  RunningProgram program({"--display=headless", "--trace=" + trace, "--log=" + log,
                          "--mqtt=" + broker.url(prefix), "--mqtt-credentials=" + login},
                         broker.file("errors"));
  ASSERT_TRUE(broker.waitForRetained(prefix + "/status", "online"));
  // Must be read while the program runs, as its /proc entry goes when it has ended. cmdline is
  // where ps takes the arguments from.
  const std::string proc = "/proc/" + std::to_string(program.pid());
  expectNowhere(secret,
                {testing::readFile(proc + "/cmdline"), testing::readFile(proc + "/environ")});
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(), 0);
  expectNowhere(secret, {testing::readFile(broker.file("errors")), testing::readFile(trace),
                         testing::readFile(log)});

  // From the environment; a wrong password is said as the broker says it, and not shown.
  const std::string wrong = "N0t-the-password";
  {
    RunningProgram program({"--display=headless", "--mqtt=" + broker.url(prefix)},
                           broker.file("errors-wrong"),
                           {"PELLAMORVINT_MQTT_USER=plant", "PELLAMORVINT_MQTT_PASSWORD=" + wrong});
    // Time for the attempt to be made and refused. The status then still reads the offline that
    // the run with the file left; a login that got through would have changed it to online.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(broker.retained(prefix + "/status"), "offline");  // never came online
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0);
  }
  const std::string said = testing::readFile(broker.file("errors-wrong"));
  EXPECT_NE(said.find("refused the connection: not authorised"), std::string::npos) << said;
  expectNowhere(wrong, {said});
  // The right password by the same route shows that the refusal above was due to the password and
  // not to the variables.
  RunningProgram fromEnvironment(
      {"--display=headless", "--mqtt=" + broker.url(prefix)}, broker.file("errors-right"),
      {"PELLAMORVINT_MQTT_USER=plant", "PELLAMORVINT_MQTT_PASSWORD=" + secret});
  EXPECT_TRUE(broker.waitForRetained(prefix + "/status", "online"));
}

// Certificates made for the test with openssl: a CA, and a broker certificate it signs.
struct Certificates {
  explicit Certificates(const MosquittoBroker& broker) : broker(broker) {}
  // A reference: the broker must outlive this, and the keys and certificates are put among its
  // files.
  const MosquittoBroker& broker;
  std::string path(const std::string& name) const { return broker.file(name); }
  // With -x509 the certificate is signed by its own key. -nodes leaves the key without a
  // passphrase and -subj gives the name, so openssl has nothing to ask and the test cannot hang at
  // a prompt.
  bool makeCa(const std::string& name) const {
    return testing::runCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                                path(name + ".key"), "-out", path(name + ".crt"), "-days", "1",
                                "-subj", "/CN=" + name})
               .status == 0;
  }
  // Signed by the CA `ca`, for the names of subjectAltName (IP:127.0.0.1, say).
  bool makeServer(const std::string& name, const std::string& ca,
                  const std::string& subjectAltName) const {
    // The names go into a file of their own because openssl x509 -req does not by default carry
    // extensions over from the request; -extfile adds them as the CA signs.
    std::ofstream(path(name + ".ext")) << "subjectAltName=" << subjectAltName << "\n";
    // Two steps: a new key with a request for it, then the CA's signature on that request. If the
    // first fails, the second is not run. -CAcreateserial makes the CA's serial number file where
    // there is none yet.
    return testing::runCommand({"openssl", "req", "-newkey", "ec", "-pkeyopt",
                                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                                path(name + ".key"), "-out", path(name + ".csr"), "-subj",
                                "/CN=" + name})
                   .status == 0 &&
           testing::runCommand({"openssl", "x509", "-req", "-in", path(name + ".csr"), "-CA",
                                path(ca + ".crt"), "-CAkey", path(ca + ".key"), "-CAcreateserial",
                                "-out", path(name + ".crt"), "-days", "1", "-extfile",
                                path(name + ".ext")})
                   .status == 0;
  }
  // Anonymous clients are let in, so whether a connection comes about here depends on TLS and not
  // on a login.
  std::string listener(const std::string& name) const {
    return "allow_anonymous true\ncertfile " + path(name + ".crt") + "\nkeyfile " +
           path(name + ".key") + "\n";
  }
};

// One run with the right CA and the right name connects. Three more each have one thing wrong and
// must say so without coming online, and two with a bad --mqtt-ca must not start. The certificates
// are made before the brokers start, since the listener settings name their files.
TEST(MqttProgram, TlsConnectsOnlyToABrokerWhoseCertificateTheCaSignedForItsName) {
  MosquittoBroker broker;
  const Certificates made(broker);
  ASSERT_TRUE(made.makeCa("plant-ca") && made.makeCa("other-ca"));
  ASSERT_TRUE(made.makeServer("broker", "plant-ca", "IP:127.0.0.1,DNS:localhost"));
  // Signed by the right CA but for another name: the refusal this brings can come from the name
  // alone.
  ASSERT_TRUE(made.makeServer("elsewhere", "plant-ca", "DNS:elsewhere.example"));
  broker.setListenerSettings(made.listener("broker"));
  ASSERT_TRUE(broker.start()) << broker.problem();
  // The test's own clients must know the CA as well, or they could not read the topics over TLS.
  broker.clientOptions = {"--cafile", made.path("plant-ca.crt")};
  MosquittoBroker misnamed;
  misnamed.setListenerSettings(made.listener("elsewhere"));
  ASSERT_TRUE(misnamed.start()) << misnamed.problem();

  const std::string prefix = "line1/station13";
  {
    RunningProgram program({"--display=headless", "--mqtt=" + broker.url(prefix, "mqtts"),
                            "--mqtt-ca=" + made.path("plant-ca.crt")},
                           broker.file("errors"));
    EXPECT_TRUE(broker.waitForRetained(prefix + "/status", "online"));
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0) << testing::readFile(broker.file("errors"));
    // Leaves offline retained, the value that the refused runs below must not change.
    EXPECT_EQ(broker.retained(prefix + "/status"), "offline");
  }
  struct Case {
    std::string url;
    std::vector<std::string> options;
    std::string said;
  };
  // Breaks off in mid-sentence: each case adds the CA it expects to be named, a file or the
  // system's store.
  const std::string failed =
      "TLS: certificate verify failed (is the broker's certificate signed by ";
  // In turn: a CA that did not sign the certificate, no CA given so that the system's store is
  // asked, and the right CA with a certificate for another name.
  const Case refused[] = {
      {broker.url(prefix, "mqtts"),
       {"--mqtt-ca=" + made.path("other-ca.crt")},
       failed + "the CA of " + made.path("other-ca.crt") + ", for the name 127.0.0.1?)"},
      {broker.url(prefix, "mqtts"), {}, failed + "a CA of the system's store"},
      {misnamed.url(prefix, "mqtts"),
       {"--mqtt-ca=" + made.path("plant-ca.crt")},
       failed + "the CA of " + made.path("plant-ca.crt")},
  };
  int run = 0;
  for (const Case& c : refused) {
    std::vector<std::string> arguments{"--display=headless", "--mqtt=" + c.url};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // A file per run, errors-1 to errors-3, so that the wait below cannot be met by the message of
    // an earlier run.
    const std::string errors = broker.file("errors-" + std::to_string(++run));
    RunningProgram program(arguments, errors);
    const std::string said = waitForSaid(errors, c.said);
    EXPECT_NE(said.find("cannot reach the MQTT broker at 127.0.0.1:"), std::string::npos) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(broker.retained(prefix + "/status"), "offline");
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(), 0);
  }
  // The CA file goes with TLS, and must be there.
  EXPECT_EQ(testing::runProgram("--display=headless --keys={Esc} --mqtt=" + broker.url(prefix) +
                                " --mqtt-ca=" + made.path("plant-ca.crt"))
                .exitStatus,
            2);
  // none.crt was not made. An unreadable CA file ends the program at the start with a message,
  // rather than turning up later as a failed connection.
  const testing::ProgramRun missing =
      testing::runProgram("--display=headless --keys={Esc} --mqtt=" + broker.url(prefix, "mqtts") +
                          " --mqtt-ca=" + made.path("none.crt"));
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_NE(missing.standardError.find("--mqtt-ca: cannot read " + made.path("none.crt")),
            std::string::npos)
      << missing.standardError;
}

// Collects the retained discovery messages as Home Assistant would find them, compares the whole
// list of topics, and then follows the topics named inside: the state topics must hold a value and
// a command topic must set its word.
TEST(MqttProgram, DiscoveryAnnouncesTheWordsInUseToHomeAssistant) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.problem();
  const std::string prefix = "line1/station14";
  RunningProgram program(
      {"--display=headless", "--words=2", "--mqtt=" + broker.url(prefix), "--mqtt-discovery"},
      broker.file("errors"));
  ASSERT_TRUE(broker.waitForRetained(prefix + "/status", "online"));
  std::vector<std::string> words = broker.client("mosquitto_sub");
  // -v prints the topic before the payload, --retained-only leaves out live messages, and -W 1
  // ends the client after a second, as it would otherwise wait for more.
  words.insert(words.end(), {"-t", "homeassistant/#", "-v", "-W", "1", "--retained-only"});
  const std::string listed = testing::runCommand(words).output;
  // A map keeps its topics sorted, so the expected list below has to be in alphabetical order.
  std::map<std::string, json> configs;
  std::istringstream lines(listed);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first blank: these topics contain none, while the JSON after it may.
    const std::size_t blank = line.find(' ');
    configs[line.substr(0, blank)] = json::parse(line.substr(blank + 1));
  }
  // The prefix with its slash turned into an underscore, as a slash would add a level to the
  // discovery topic.
  const std::string node = "line1_station14";
  std::vector<std::string> topics;
  for (const auto& [topic, config] : configs) topics.push_back(topic);
  // Compared as a whole, so an extra topic fails as well as a missing one. Two words give two
  // numbers and two sensors; with ttl, analogue and volts that makes 2 * 2 + 3 = 7.
  EXPECT_EQ(topics, (std::vector<std::string>{
                        "homeassistant/binary_sensor/" + node + "/ttl/config",
                        "homeassistant/number/" + node + "/qw_0/config",
                        "homeassistant/number/" + node + "/qw_1/config",
                        "homeassistant/sensor/" + node + "/analogue/config",
                        "homeassistant/sensor/" + node + "/iw_0/config",
                        "homeassistant/sensor/" + node + "/iw_1/config",
                        "homeassistant/sensor/" + node + "/volts/config",
                    }));
  for (const auto& [topic, config] : configs) {
    for (const char* field : {"name", "unique_id", "state_topic", "device"})
      EXPECT_TRUE(config.contains(field)) << topic << " lacks " << field;
    // Availability hangs on the status topic, so the offline that is published when a run ends or
    // is killed also marks these entities as unavailable.
    EXPECT_EQ(config["availability_topic"], prefix + "/status") << topic;
    EXPECT_EQ(config["device"]["identifiers"], json::array({node})) << topic;
    // What each names is there to be read.
    EXPECT_TRUE(broker.retained(config["state_topic"])) << topic;
  }
  const json output = configs["homeassistant/number/" + node + "/qw_1/config"];
  EXPECT_EQ(output["command_topic"], prefix + "/qw/1/set");
  // As Home Assistant sends it when the number is set.
  broker.publish(output["command_topic"], "42");
  // The value comes back on the input topic, which shows that the announced command topic is one
  // the bridge takes and not merely a well-formed name.
  EXPECT_TRUE(broker.waitForRetained(prefix + "/iw/1", "42"));
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(), 0);
}

}  // namespace
}  // namespace pellamorvint
