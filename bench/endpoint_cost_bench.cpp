// What each endpoint costs the running program, in one table: the pass period and the share of a
// core that the program takes (all its threads), and how often its threads are put on a
// processor, with no endpoint and with each endpoint under the load of its clients, at the start
// delay and at the shortest delay with 16 words, headless on the simulated module. Each row's
// figures are given as a ratio to the run without an endpoint in the same round; three rounds,
// every row once in each, and the table gives min / median / max over them.
//
// Each row is the program itself, started afresh with its endpoint's options and a value log,
// then its clients started, then a short settling time, then the measured span. Over the span:
//  - The processor time and the times on a processor come from /proc/PID/task/*/schedstat (the
//    nanoseconds each thread ran, and how many times it was put on a processor: a wake-up, or a
//    return after the scheduler took it off), summed over the threads, read at the span's start
//    and end. /proc/PID/stat counts in ticks of 10 ms, too coarse for 2 % of a core over 2 s.
//  - The pass period comes from the value log: a row for every pass (the simulated module's
//    analogue input moves on every pass), on the program's own steady clock from when its
//    display was up, a few milliseconds after the start. The rows within the span give the mean
//    period. No endpoint is needed to read it, so the baseline has none, not even a control
//    socket; the log's write-outs (at the start delay once a pass, at the shortest every 100 ms)
//    are in every row alike.
// Clients run in this process, the broker in its own: neither is in the program's figures.
//
// CI runs every benchmark once with a tiny --benchmark_min_time to see that none rots; then this
// one measures one round of short spans. Any longer minimum time (make bench, or a filter
// without it) gives the three rounds of 2 s.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/program_runs.h"
#include "tests/support/control_client.h"
#include "tests/support/modbus_client.h"
#include "tests/support/mosquitto_broker.h"
#if PELLAMORVINT_WITH_WEB
#include "tests/support/web_page_client.h"
#endif

namespace pellamorvint {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// The endpoints, one row each: the program's options that open it, and its clients.

// What the rows share: a folder for the socket, the logs and the program's standard error, and
// one broker, on one port for the whole benchmark (a row that kills it starts it again for the
// next).
struct Place {
  testing::SocketFolder folder;
  testing::MosquittoBroker broker;
  bool brokerUp = false;
  std::string controlSocket() const { return folder.file("module.sock"); }
  std::string programErrors() const { return folder.file("errors"); }
  std::string mqttUrl() const { return broker.url("bench/endpoint-cost"); }
  std::string mqttStatusTopic() const { return "bench/endpoint-cost/status"; }
  bool startBroker(std::string& problem) {
    if (!brokerUp) brokerUp = broker.start();
    if (!brokerUp) problem = broker.problem();
    return brokerUp;
  }
};

// An endpoint's clients while they load it; the destructor ends them.
class Load {
 public:
  virtual ~Load() = default;
  // After the span: empty when the clients did their work, else what went wrong.
  virtual std::string problem() const { return {}; }
};

struct Endpoint {
  const char* name;
  std::vector<std::string> (*options)(const Place& place);
  // Starts the clients on the running program; nullptr, and `problem` saying why, when it could
  // not.
  std::unique_ptr<Load> (*start)(Place& place, std::string& problem);
};

std::vector<std::string> noOptions(const Place&) {
  return {};
}
std::unique_ptr<Load> noClients(Place&, std::string&) {
  return std::make_unique<Load>();
}

std::vector<std::string> controlSocket(const Place& place) {
  return {"--control=unix:" + place.controlSocket()};
}

// Clients of the control socket that ask for every change ({"op":"watch"}) and read each line as
// it comes, each on a thread of its own.
class ControlWatchers final : public Load {
 public:
  ControlWatchers(const std::string& socket, int count) {
    for (int w = 0; w < count; ++w) {
      clients_.push_back(std::make_unique<testing::Client>(socket));
      if (!clients_.back()->connected()) return;
      clients_.back()->send(R"({"op":"watch"})");
      readers_.emplace_back([&client = *clients_.back(), this] {
        while (client.line()) ++lines_;
      });
    }
  }
  ~ControlWatchers() override {
    for (const auto& client : clients_) client->shutdown();
    for (std::thread& reader : readers_) reader.join();
  }
  bool connected() const { return readers_.size() == clients_.size(); }
  std::string problem() const override {
    // Each watch request has its reply; the events come after it.
    return lines_ > static_cast<long>(clients_.size()) ? std::string()
                                                       : "the watchers were told of no change";
  }

 private:
  std::vector<std::unique_ptr<testing::Client>> clients_;
  std::vector<std::thread> readers_;
  std::atomic<long> lines_{0};
};

std::unique_ptr<Load> eightWatchers(Place& place, std::string& problem) {
  auto watchers = std::make_unique<ControlWatchers>(place.controlSocket(), 8);
  if (watchers->connected()) return watchers;
  problem = "a watcher could not connect to the control socket";
  return nullptr;
}

#if PELLAMORVINT_WITH_MQTT
std::vector<std::string> bridgeToBroker(const Place& place) {
  return {"--mqtt=" + place.mqttUrl()};
}

// The bridge connected and publishing what changes; its only client is the broker.
std::unique_ptr<Load> brokerUp(Place& place, std::string& problem) {
  if (!place.startBroker(problem)) return nullptr;
  if (place.broker.waitForRetained(place.mqttStatusTopic(), "online"))
    return std::make_unique<Load>();
  problem = "the bridge did not come online";
  return nullptr;
}

// The broker killed under a connected bridge, as a crash or a pulled plug leaves it: the bridge
// reconnects with its back-off all through the span. The broker is started again for the next
// row that needs it.
std::unique_ptr<Load> brokerKilled(Place& place, std::string& problem) {
  std::unique_ptr<Load> connected = brokerUp(place, problem);
  if (!connected) return nullptr;
  place.broker.stop();
  place.brokerUp = false;
  return connected;
}
#endif

#if PELLAMORVINT_WITH_MODBUS
// On a free port, which the program says on its standard error.
std::vector<std::string> modbusServer(const Place&) {
  return {"--modbus=0"};
}

// Modbus TCP clients that each read every register of the run, one request per table, then
// wait 10 ms, as a SCADA's poll loop does.
class ModbusPollers final : public Load {
 public:
  ModbusPollers(int port, int count) : pollers_(port, count) {}
  std::string problem() const override {
    if (pollers_.failed() > 0) return "a Modbus read was not answered";
    return pollers_.answered() > 0 ? std::string() : "no Modbus read was answered";
  }

 private:
  testing::ModbusPollers pollers_;
};

std::unique_ptr<Load> eightModbusPollers(Place& place, std::string& problem) {
  const int port = testing::portSaidInFile(place.programErrors());
  if (port != 0) return std::make_unique<ModbusPollers>(port, 8);
  problem = "the program did not say its Modbus port";
  return nullptr;
}
#endif

#if PELLAMORVINT_WITH_WEB
// On a free port of the loopback, which the program's start line names.
std::vector<std::string> webPage(const Place&) {
  return {"--web=0"};
}

// The pages' WebSockets, reading every message as a page does; the destructor closes them.
class PageReaders final : public Load {
 public:
  PageReaders(int port, int count) : readers_(port, count) {}
  bool opened() const { return readers_.opened(); }
  std::string problem() const override { return readers_.problem(); }

 private:
  testing::WebPageReaders readers_;
};

std::unique_ptr<Load> sixteenPages(Place& place, std::string& problem) {
  const int port = testing::webPortSaidInFile(place.programErrors());
  if (port == 0) {
    problem = "the program did not say where its page is";
    return nullptr;
  }
  auto readers = std::make_unique<PageReaders>(port, 16);
  if (readers->opened()) return readers;
  problem = readers->problem();
  return nullptr;
}
#endif

// The table's rows; the first is the baseline.
const Endpoint endpoints[] = {
    {"none (the baseline)", noOptions, noClients},
    {"8 control watchers", controlSocket, eightWatchers},
#if PELLAMORVINT_WITH_MQTT
    {"MQTT bridge, broker up", bridgeToBroker, brokerUp},
    {"MQTT bridge, broker gone (killed)", bridgeToBroker, brokerKilled},
#endif
#if PELLAMORVINT_WITH_MODBUS
    {"8 Modbus TCP clients, every register every 10 ms", modbusServer, eightModbusPollers},
#endif
#if PELLAMORVINT_WITH_WEB
    {"16 web pages", webPage, sixteenPages},
#endif
};

// ---------------------------------------------------------------------------------------------
// The measurement of one row.

// Nanoseconds on a processor and times put on one, per thread, from /proc/PID/task/*/schedstat.
struct ThreadAccount {
  double nanoseconds = 0;
  double timesOnProcessor = 0;
};
using ProcessAccount = std::map<std::string, ThreadAccount>;  // by thread id

ProcessAccount accountOf(pid_t pid) {
  ProcessAccount account;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    ThreadAccount thread;
    double waitingNanoseconds = 0;
    if (schedstat >> thread.nanoseconds >> waitingNanoseconds >> thread.timesOnProcessor)
      account[task.path().filename()] = thread;
  }
  return account;
}

// What the threads did between two readings; a thread that began meanwhile counts from 0, one
// that ended meanwhile is lost (the program's threads live as long as the run).
ThreadAccount difference(const ProcessAccount& before, const ProcessAccount& after) {
  ThreadAccount total;
  for (const auto& [thread, later] : after) {
    const auto earlier = before.find(thread);
    const ThreadAccount start = earlier == before.end() ? ThreadAccount{} : earlier->second;
    total.nanoseconds += later.nanoseconds - start.nanoseconds;
    total.timesOnProcessor += later.timesOnProcessor - start.timesOnProcessor;
  }
  return total;
}

// The mean period of the passes that ended from `first` to `last` seconds; 0 with fewer than two.
double meanPassSeconds(const std::vector<double>& ends, double first, double last) {
  const auto begin = std::lower_bound(ends.begin(), ends.end(), first);
  const auto end = std::upper_bound(begin, ends.end(), last);
  if (end - begin < 2) return 0;
  return (*(end - 1) - *begin) / static_cast<double>(end - begin - 1);
}

struct Spans {
  std::chrono::milliseconds settling;
  std::chrono::milliseconds measured;
};

struct RowFigures {
  double periodMicros = 0;
  double corePercent = 0;
  double timesOnProcessorPerSecond = 0;
};

// The first line the program wrote to its standard error, to say why a run failed.
std::string firstLineOf(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// One run of the program with the endpoint under load; nothing, and `problem` saying why, when
// something failed.
std::optional<RowFigures> measureRow(const Endpoint& endpoint, const std::vector<std::string>& run,
                                     const Spans& spans, Place& place, std::string& problem) {
  const std::string log = place.folder.file("values.csv");
  const std::string errors = place.programErrors();
  std::filesystem::remove(log);
  std::vector<std::string> arguments = run;
  arguments.push_back("--log=" + log);
  for (const std::string& option : endpoint.options(place)) arguments.push_back(option);

  const Clock::time_point started = Clock::now();
  testing::RunningProgram program(arguments, errors);
  std::unique_ptr<Load> load = endpoint.start(place, problem);
  if (!load) return std::nullopt;
  std::this_thread::sleep_for(spans.settling);
  const Clock::time_point spanStart = Clock::now();
  const ProcessAccount before = accountOf(program.pid());
  std::this_thread::sleep_for(spans.measured);
  const ProcessAccount after = accountOf(program.pid());
  const Clock::time_point spanEnd = Clock::now();
  problem = load->problem();
  load.reset();
  program.signal(SIGTERM);
  if (const int status = program.wait(); status != 0) {
    problem = endpoint.name + std::string(": the program ended with status ") +
              std::to_string(status) + ": " + firstLineOf(errors);
    return std::nullopt;
  }
  if (!problem.empty()) return std::nullopt;

  const auto secondsFromStart = [started](Clock::time_point instant) {
    return std::chrono::duration<double>(instant - started).count();
  };
  const double passSeconds = meanPassSeconds(
      bench::passEndSeconds(log), secondsFromStart(spanStart), secondsFromStart(spanEnd));
  if (passSeconds <= 0) {
    problem = endpoint.name + std::string(": the value log has no passes in the span");
    return std::nullopt;
  }
  const ThreadAccount used = difference(before, after);
  const double spanSeconds = std::chrono::duration<double>(spanEnd - spanStart).count();
  return RowFigures{passSeconds * 1e6, 100.0 * used.nanoseconds * 1e-9 / spanSeconds,
                    used.timesOnProcessor / spanSeconds};
}

// ---------------------------------------------------------------------------------------------
// The table.

struct Range {
  double least, median, most;
};

Range rangeOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

std::string text(const char* format, double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string cell(const Range& range, const char* format) {
  return text(format, range.least) + " / " + text(format, range.median) + " / " +
         text(format, range.most);
}

// Processor shares: two decimals below 10 %, where the start delay's figures are.
const char* percentFormat(const Range& range) {
  return range.most < 10 ? "%.2f" : "%.1f";
}

std::string machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string model = "unknown processor";
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  return std::to_string(std::thread::hardware_concurrency()) + " processors (nproc), " + model +
         ", load average " + text("%.1f", load[0]) + " / " + text("%.1f", load[1]) + " / " +
         text("%.1f", load[2]) + " (1 / 5 / 15 min)";
}

// The rounds' figures of each row, printed as a Markdown table.
void printTable(const char* title, const std::vector<std::vector<RowFigures>>& rounds,
                const std::string& machineBefore) {
  std::printf("\n%s, %zu round%s, min / median / max\n", title, rounds.size(),
              rounds.size() == 1 ? "" : "s");
  std::printf("Before: %s\nAfter:  %s\n\n", machineBefore.c_str(), machine().c_str());
  std::printf(
      "| Endpoint | Pass period, µs | Period / baseline | Core, %% | Core / baseline | "
      "On a processor, times/s |\n|---|---|---|---|---|---|\n");
  for (std::size_t row = 0; row < std::size(endpoints); ++row) {
    std::vector<double> period, periodRatio, core, coreRatio, times;
    for (const std::vector<RowFigures>& round : rounds) {
      const RowFigures& figures = round[row];
      period.push_back(figures.periodMicros);
      periodRatio.push_back(figures.periodMicros / round[0].periodMicros);
      core.push_back(figures.corePercent);
      coreRatio.push_back(figures.corePercent / round[0].corePercent);
      times.push_back(figures.timesOnProcessorPerSecond);
    }
    const Range coreRange = rangeOf(core);
    std::printf("| %s | %s | %s | %s | %s | %s |\n", endpoints[row].name,
                cell(rangeOf(period), "%.1f").c_str(), cell(rangeOf(periodRatio), "%.3f").c_str(),
                cell(coreRange, percentFormat(coreRange)).c_str(),
                cell(rangeOf(coreRatio), "%.2f").c_str(), cell(rangeOf(times), "%.0f").c_str());
  }
  std::printf("\n");
  std::fflush(stdout);
}

// Whether this is CI's look that the benchmark still runs: --benchmark_min_time under 0.1 s.
bool briefRun() {
  std::ifstream commandLine("/proc/self/cmdline");
  const std::string flag = "--benchmark_min_time=";
  for (std::string argument; std::getline(commandLine, argument, '\0');) {
    if (argument.rfind(flag, 0) == 0)
      return std::strtod(argument.c_str() + flag.size(), nullptr) < 0.1;
  }
  return false;
}

void BM_EndpointCost(benchmark::State& bench, const char* title, const char* delay) {
  const bool brief = briefRun();
  const int rounds = brief ? 1 : 3;
  const Spans spans = brief ? Spans{100ms, 500ms} : Spans{300ms, 2000ms};
  const std::vector<std::string> run{"--display=headless", std::string("--delay=") + delay,
                                     "--words=16"};
  Place place;
#if PELLAMORVINT_WITH_MQTT
  if (std::string problem; !place.startBroker(problem)) return bench.SkipWithError(problem.c_str());
#endif
  for (auto _ : bench) {
    const std::string machineBefore = machine();
    std::vector<std::vector<RowFigures>> figures;
    for (int round = 0; round < rounds; ++round) {
      figures.emplace_back();
      for (const Endpoint& endpoint : endpoints) {
        std::string problem;
        const std::optional<RowFigures> row = measureRow(endpoint, run, spans, place, problem);
        if (!row) return bench.SkipWithError(problem.c_str());
        figures.back().push_back(*row);
      }
    }
    printTable(title, figures, machineBefore);
    std::vector<double> baselinePeriods, baselineCores;
    for (const std::vector<RowFigures>& round : figures) {
      baselinePeriods.push_back(round[0].periodMicros);
      baselineCores.push_back(round[0].corePercent);
    }
    bench.SetIterationTime(rangeOf(baselinePeriods).median * 1e-6);
    bench.counters["baseline_core_%"] = rangeOf(baselineCores).median;
  }
}

void measuredOnce(benchmark::internal::Benchmark* bench) {
  bench->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_EndpointCost, start_delay_16_words,
                  "Endpoint cost at the start delay (--delay=100), 16 words", "100")
    ->Apply(measuredOnce);
BENCHMARK_CAPTURE(BM_EndpointCost, shortest_delay_16_words,
                  "Endpoint cost at the shortest delay (--delay=1), 16 words", "1")
    ->Apply(measuredOnce);

}  // namespace
}  // namespace pellamorvint
