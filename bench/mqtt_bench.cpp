// The MQTT bridge against a real broker (mosquitto, started here on a free loopback port).
//
// Command latency: a client publishes on PREFIX/qw/3/set (QoS 1, as mosquitto_pub -q 1 does)
// and times the change to the wire and the PREFIX/iw/3 publication that reads it back, over
// 1000 commands, at the shortest delay with 16 words. The run is the program's own main cycle,
// hub and bridge on the simulated module, in this process, so that the wire's clock and the
// client's are one. The wire is read at the port as the line trace reads it (a rising DTR
// clocks TXD's bit, a rising RTS closes a word), but on the steady clock itself: at the shortest
// delay the trace's instants, one microsecond apart at least, run ahead of the clock. The wire
// time of a command is the strobe that closes word 3's byte carrying it; its passes are the
// scans that began after the publication, up to and including the one that carried it (1: the
// next scan).
//
// Pass period and processor time: the program itself, with 16 words at the shortest and the
// start delay and with one word at the start delay (a run as it starts), without the bridge,
// with it connected and publishing (the simulated analogue input changes on every pass), with its
// broker stopped (SIGSTOP: a broker that takes nothing more, so the bridge's queue fills to its
// bound) and with it killed; the period from the program's own pass numbers and times, through
// its control socket, two seconds apart, and the processor time of the process and of its
// threads besides the main one (the bridge's) from the scheduler's account over the same two
// seconds, each against the run without the bridge in the same benchmark run. Goals at the
// shortest delay: the period within 1 % and the bridge's threads under 5 % of a core; at the
// start delay, under 0.5 % of a core more than without the bridge. The messages that a
// subscriber to PREFIX/# receives per second are counted as well: what the broker carries for
// one station.

#include <benchmark/benchmark.h>
#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "control/control_hub.h"
#include "iolink/scan_runner.h"
#include "iolink/uart_lines.h"
#include "platform/headless/headless_display.h"
#include "platform/mqtt/mqtt_bridge.h"
#include "platform/simulator/simulated_module.h"
#include "run/main_cycle.h"
#include "run/steady_clock_pacer.h"
#include "tests/support/control_client.h"
#include "tests/support/mosquitto_broker.h"

namespace pellamorvint {
namespace {

using namespace std::chrono_literals;

double steadyMicros() {
  return std::chrono::duration<double, std::micro>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads no key until told to stop, then Esc.
class StopWhenTold final : public Keyboard {
 public:
  std::string readKey() override { return stop ? escKeyText : std::string(); }
  std::atomic<bool> stop{false};
};

// The bench's own client: publishes commands and takes PREFIX/iw/3 as it comes.
class CommandClient {
 public:
  CommandClient(int port, std::string inputTopic) : inputTopic_(std::move(inputTopic)) {
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_message_callback_set(client_,
                                   [](mosquitto*, void* self, const mosquitto_message* message) {
                                     static_cast<CommandClient*>(self)->arrived(*message);
                                   });
    connected_ =
        mosquitto_connect(client_, "127.0.0.1", port, 10) == MOSQ_ERR_SUCCESS &&
        mosquitto_subscribe(client_, nullptr, inputTopic_.c_str(), 0) == MOSQ_ERR_SUCCESS &&
        mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS;
  }
  ~CommandClient() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
  }
  bool connected() const { return connected_; }
  void publish(const std::string& topic, int value) {
    const std::string text = std::to_string(value);
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(text.size()), text.data(),
                      1, false);
  }
  // When the input topic next showed `value`, in steady microseconds; nothing after 2 s.
  std::optional<double> waitFor(int value) {
    std::unique_lock<std::mutex> hold(lock_);
    const bool came = arrived_.wait_for(hold, 2s, [&] { return lastValue_ == value; });
    if (!came) return std::nullopt;
    return lastAt_;
  }

 private:
  void arrived(const mosquitto_message& message) {
    const double at = steadyMicros();
    if (inputTopic_ != message.topic) return;
    const std::string text(static_cast<const char*>(message.payload),
                           static_cast<std::size_t>(message.payloadlen));
    const std::lock_guard<std::mutex> hold(lock_);
    lastValue_ = std::atoi(text.c_str());
    lastAt_ = at;
    arrived_.notify_all();
  }

  std::string inputTopic_;
  mosquitto* client_ = nullptr;
  bool connected_ = false;
  std::mutex lock_;
  std::condition_variable arrived_;
  int lastValue_ = -1;
  double lastAt_ = 0;
};

// The simulated module's lines as the scan drives them, read as a logic analyser would: each
// word's byte when the strobe closes it, and when each scan began, on the steady clock.
class WireWatch final : public PortAccess {
 public:
  struct Word {
    double micros;
    int scan;  // counted from 0
    int value;
  };

  std::uint8_t portRead(std::uint16_t address) override { return module_.portRead(address); }
  void portWrite(std::uint16_t address, std::uint8_t value) override {
    module_.portWrite(address, value);
    const std::optional<UartRegister> reached = uartRegisterAt(address);
    if (!reached || reached->comIndex != 0) return;
    if (reached->offset == lineControlOffset) txd_ = (value & lcrBreak) == 0;
    if (reached->offset != modemControlOffset) return;
    const bool dtr = (value & mcrDtr) != 0;
    const bool rts = (value & mcrRts) != 0;
    if (dtr && !dtr_) byte_ |= (txd_ ? 1 : 0) << bits_++;
    if (rts && !rts_) {
      const double now = steadyMicros();
      if (bits_ == 8) {
        if (wordInScan_ == 3)
          word3.push_back({now, static_cast<int>(scanStarts.size()) - 1, byte_});
        ++wordInScan_;
      } else {  // the strobe that opens a scan
        scanStarts.push_back(now);
        wordInScan_ = 0;
      }
      bits_ = byte_ = 0;
    }
    dtr_ = dtr;
    rts_ = rts;
  }

  std::vector<double> scanStarts;
  std::vector<Word> word3;

 private:
  SimulatedModule module_;
  bool dtr_ = false, rts_ = false, txd_ = true;
  int bits_ = 0, byte_ = 0, wordInScan_ = 0;
};

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
  return values[index];
}

// `brokerSettings`: mosquitto's own default, or set_tcp_nodelay, with which the broker sends a
// message at once even while its last small one to that client waits for its TCP ack.
void BM_MqttCommandLatency(benchmark::State& bench, const char* brokerSettings, int commands) {
  testing::MosquittoBroker broker(std::string("allow_anonymous true\n") + brokerSettings);
  if (!broker.start()) return bench.SkipWithError(broker.problem().c_str());
  const std::string prefix = "bench/latency";
  HeadlessDisplay display;
  SteadyClockPacer pacer(display);
  ScreenDevice screen(display);
  WireWatch wire;
  DirectScanRunner scan(wire, pacer);
  MqttSettings settings;
  settings.url = broker.url(prefix);
  std::string problem;
  // Made before the hub, which it outlives, as in the program.
  std::unique_ptr<MqttBridge> bridge = MqttBridge::open(settings, problem);
  if (!bridge) return bench.SkipWithError(problem.c_str());
  ControlHub hub([](int) { return LineBackEnd::PortDescription{"simulated module", ""}; });
  hub.addEndpoint(*bridge, [](const std::string&) {});
  StopWhenTold keys;
  ControllerState state;
  PassHook* const hooks[] = {&hub};
  std::thread cycle([&] {
    MainCycle(state, Devices{screen, keys, scan, pacer, hooks}, StartValues{1, 1.0f, 15});
  });

  std::vector<double> published, readBack;
  {
    CommandClient client(broker.port(), prefix + "/iw/3");
    if (client.connected() && client.waitFor(0)) {
      std::minstd_rand phases(23);
      for (int command = 0; command < commands; ++command) {
        const int value = 1 + (command * 37) % 255;
        // At a moment of the pass of its own: a command right after the last one came back
        // would always meet the pass at the same step.
        std::this_thread::sleep_for(std::chrono::microseconds(phases() % 400));
        published.push_back(steadyMicros());
        client.publish(prefix + "/qw/3/set", value);
        const std::optional<double> at = client.waitFor(value);
        if (!at) break;
        readBack.push_back(*at);
      }
    }
  }
  keys.stop = true;
  cycle.join();
  hub.finish();
  if (readBack.size() != static_cast<std::size_t>(commands))
    return bench.SkipWithError("a command did not come back");

  std::vector<double> toWire, toInput, passes;
  std::size_t next = 0;
  for (std::size_t command = 0; command < readBack.size(); ++command) {
    const int value = 1 + (static_cast<int>(command) * 37) % 255;
    const double sent = published[command];
    while (next < wire.word3.size() &&
           (wire.word3[next].micros < sent || wire.word3[next].value != value))
      ++next;
    if (next == wire.word3.size()) return bench.SkipWithError("a command never reached the wire");
    const WireWatch::Word& carried = wire.word3[next];
    toWire.push_back(carried.micros - sent);
    toInput.push_back(readBack[command] - sent);
    const auto firstAfter = std::upper_bound(wire.scanStarts.begin(), wire.scanStarts.end(), sent) -
                            wire.scanStarts.begin();
    passes.push_back(static_cast<double>(carried.scan - firstAfter + 1));
  }
  for (auto _ : bench) bench.SetIterationTime(percentile(toInput, 0.5) * 1e-6);
  bench.counters["pass_us"] = (wire.scanStarts.back() - wire.scanStarts.front()) /
                              static_cast<double>(wire.scanStarts.size() - 1);
  bench.counters["wire_median_us"] = percentile(toWire, 0.5);
  bench.counters["wire_p99_us"] = percentile(toWire, 0.99);
  bench.counters["iw_median_us"] = percentile(toInput, 0.5);
  bench.counters["iw_p99_us"] = percentile(toInput, 0.99);
  bench.counters["passes_median"] = percentile(passes, 0.5);
  bench.counters["passes_most"] = percentile(passes, 1.0);
}

// The processor time of a process's threads so far, from the scheduler's own account
// (/proc/PID/task/TID/schedstat: nanoseconds on a processor and the times it was run), the
// main thread apart from the others (the bridge's): finer than the kernel's ticks of 10 ms,
// which over two seconds could not tell 0.5 % of a core.
struct ThreadTimes {
  double mainSeconds = 0;
  double otherSeconds = 0;
  double otherRuns = 0;  // the others' wake-ups, near enough
};

ThreadTimes threadTimesOf(pid_t pid) {
  ThreadTimes times;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code failed;
  for (const auto& task : std::filesystem::directory_iterator(tasks, failed)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double nanoseconds = 0, waited = 0, runs = 0;
    if (!(schedstat >> nanoseconds >> waited >> runs)) continue;
    if (task.path().filename() == std::to_string(pid)) {
      times.mainSeconds += nanoseconds * 1e-9;
    } else {
      times.otherSeconds += nanoseconds * 1e-9;
      times.otherRuns += runs;
    }
  }
  return times;
}

// Two seconds of a run, from the program's own account of its passes and the scheduler's of
// its threads.
struct Window {
  double periodMicros = 0;
  double processCpuPercent = 0;  // of one core, all threads
  double bridgeCpuPercent = 0;   // the threads besides the main one
  double bridgeWakeupsPerSecond = 0;
};

Window measuredWindow(testing::Client& client, pid_t pid) {
  const ThreadTimes before = threadTimesOf(pid);
  const auto start = std::chrono::steady_clock::now();
  const nlohmann::json first = client.ask({{"op", "state"}}, 1);
  std::this_thread::sleep_for(2s);
  const nlohmann::json last = client.ask({{"op", "state"}}, 2);
  const ThreadTimes after = threadTimesOf(pid);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Window window;
  if (!first.contains("pass") || !last.contains("pass")) return window;
  const double passes = last["pass"].get<double>() - first["pass"].get<double>();
  window.periodMicros =
      1e6 * (last["time_s"].get<double>() - first["time_s"].get<double>()) / passes;
  const double cpu =
      after.mainSeconds + after.otherSeconds - before.mainSeconds - before.otherSeconds;
  window.processCpuPercent = 100.0 * cpu / seconds;
  window.bridgeCpuPercent = 100.0 * (after.otherSeconds - before.otherSeconds) / seconds;
  window.bridgeWakeupsPerSecond = (after.otherRuns - before.otherRuns) / seconds;
  return window;
}

// The pass period and the processor time of a run without the bridge, with it connected and
// publishing, with its broker stopped and with it killed; each against the run without it, in
// the same benchmark run.
void BM_MqttPassPeriod(benchmark::State& bench, const char* delay, const char* words) {
  testing::MosquittoBroker broker;
  if (!broker.start()) return bench.SkipWithError(broker.problem().c_str());
  const testing::SocketFolder folder;
  const std::string socket = folder.file("module.sock");
  const std::vector<std::string> run{"--display=headless", "--control=unix:" + socket,
                                     std::string("--delay=") + delay,
                                     std::string("--words=") + words};
  const std::string prefix = "bench/period";
  for (auto _ : bench) {
    Window alone, connected, stalled, away;
    double messages = 0, payloadBytes = 0;
    {
      testing::RunningProgram program(run, folder.file("errors"));
      testing::Client client(socket);
      alone = measuredWindow(client, program.pid());
      client.send(R"({"op":"stop"})");
      program.wait();
    }
    {
      std::vector<std::string> bridged = run;
      bridged.push_back("--mqtt=" + broker.url(prefix));
      testing::RunningProgram program(bridged, folder.file("errors"));
      testing::Client client(socket);
      if (!broker.waitForRetained(prefix + "/status", "online"))
        return bench.SkipWithError("the bridge did not come online");
      testing::Subscriber everything(broker, {prefix + "/#"});
      everything.ready();
      std::atomic<long> received{0};
      std::atomic<long> bytes{0};  // topic and payload
      std::atomic<bool> counting{true};
      std::thread counter([&] {
        while (counting) {
          if (const std::optional<std::string> line = everything.line(100ms)) {
            ++received;
            bytes += static_cast<long>(line->size()) - 1;  // without the blank between them
          }
        }
      });
      const auto start = std::chrono::steady_clock::now();
      connected = measuredWindow(client, program.pid());
      counting = false;
      counter.join();
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      messages = static_cast<double>(received) / seconds;
      payloadBytes = static_cast<double>(bytes) / seconds;
      broker.pause();
      stalled = measuredWindow(client, program.pid());
      broker.resume();
      broker.stop();
      away = measuredWindow(client, program.pid());
      client.send(R"({"op":"stop"})");
      program.wait();
    }
    if (alone.periodMicros <= 0 || connected.periodMicros <= 0 || stalled.periodMicros <= 0 ||
        away.periodMicros <= 0)
      return bench.SkipWithError("no pass period");
    bench.SetIterationTime(connected.periodMicros * 1e-6);
    const auto report = [&bench, &alone](const std::string& name, const Window& window) {
      bench.counters["period_" + name + "_us"] = window.periodMicros;
      bench.counters[name + "_period_%"] = 100.0 * (window.periodMicros / alone.periodMicros - 1);
      bench.counters[name + "_cpu_%"] = window.processCpuPercent;
      // Percentage points of a core more than the run without the bridge.
      bench.counters[name + "_extra_cpu_%"] = window.processCpuPercent - alone.processCpuPercent;
      bench.counters[name + "_bridge_threads_cpu_%"] = window.bridgeCpuPercent;
      bench.counters[name + "_bridge_wakeups_per_s"] = window.bridgeWakeupsPerSecond;
    };
    bench.counters["period_alone_us"] = alone.periodMicros;
    bench.counters["alone_cpu_%"] = alone.processCpuPercent;
    report("bridged", connected);
    report("broker_stalled", stalled);
    report("broker_gone", away);
    bench.counters["messages_per_s"] = messages;
    bench.counters["topic_and_payload_bytes_per_s"] = payloadBytes;
  }
}

void measuredOnce(benchmark::internal::Benchmark* bench) {
  bench->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_MqttCommandLatency, broker_tcp_nodelay, "set_tcp_nodelay true\n", 1000)
    ->Apply(measuredOnce);
// Each command waits for the TCP ack that the client delays (40 ms on Linux): fewer of them.
BENCHMARK_CAPTURE(BM_MqttCommandLatency, broker_default, "", 50)->Apply(measuredOnce);
BENCHMARK_CAPTURE(BM_MqttPassPeriod, shortest_delay_16_words, "1", "16")->Apply(measuredOnce);
BENCHMARK_CAPTURE(BM_MqttPassPeriod, start_delay_16_words, "100", "16")->Apply(measuredOnce);
// A run as it starts by default: what one station sends the broker.
BENCHMARK_CAPTURE(BM_MqttPassPeriod, start_delay_1_word, "100", "1")->Apply(measuredOnce);

}  // namespace
}  // namespace pellamorvint
