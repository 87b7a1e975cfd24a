// The control interface under load, on the program itself: how many passes a write-then-read
// takes through the socket at the shortest delay with 16 words (goal: 1 to 2, never more), and
// the pass period with 8 clients watching every pass against none (goal: within 3 %).
//
// A round trip is a write of one word and a scan request after its reply: the simulated
// module's inputs show what a scan sent from the next scan on, so the scan's reply is the first
// that can read the word back. Its passes are counted from the pass of the reply before, which is
// when the client could first have sent the write. The pass period comes from the program's own
// pass numbers and times in two state replies a second apart.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench/pass_period.h"
#include "control/control_hub.h"
#include "control/control_line.h"
#include "platform/headless/headless_display.h"
#include "tests/support/control_client.h"

namespace pellamorvint {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::Client;

// The program headless with 16 words at the given start delay, controlled through a socket in a
// folder of its own; stopped by a stop request, and killed if that fails.
class ControlledRun {
 public:
  explicit ControlledRun(const char* delay = "1")
      : program_({"--display=headless", "--control=unix:" + path(), std::string("--delay=") + delay,
                  "--words=16"},
                 folder_.file("errors")) {}
  ~ControlledRun() {
    {
      Client stopper(path());
      if (stopper.connected()) stopper.send(R"({"op":"stop"})");
    }
    program_.wait(2s);
  }
  bool started() const { return program_.pid() > 0; }
  std::string path() const { return folder_.file("module.sock"); }

 private:
  testing::SocketFolder folder_;
  testing::RunningProgram program_;
};

void BM_ControlWriteThenRead(benchmark::State& bench) {
  ControlledRun run;
  if (!run.started()) return bench.SkipWithError("the program did not start");
  Client client(run.path());
  if (!client.connected()) return bench.SkipWithError("no control socket");
  constexpr int rounds = 8;
  int id = 0;
  for (auto _ : bench) {
    long previous = client.ask({{"op", "state"}}, ++id)["pass"];
    long most = 0;
    long passes = 0;
    int trips = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
      for (int word = 0; word < 16; ++word) {
        const int value = (round * 16 + word * 37 + 1) % 256;
        client.ask({{"op", "write"}, {"word", word}, {"value", value}}, ++id);
        const json read = client.ask({{"op", "scan"}}, ++id);
        if (!read.contains("iw") || read["iw"][word] != value)
          return bench.SkipWithError("the word did not read back");
        const long pass = read["pass"];
        most = std::max(most, pass - previous);
        passes += pass - previous;
        previous = pass;
        ++trips;
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    bench.SetIterationTime(seconds / trips);
    bench.counters["passes_per_round_trip"] = static_cast<double>(passes) / trips;
    bench.counters["most_passes"] = static_cast<double>(most);
  }
}

using bench::passPeriodMicros;

void BM_ControlPassPeriodWithWatchers(benchmark::State& bench, const char* delay) {
  constexpr int watchers = 8;
  ControlledRun run(delay);
  if (!run.started()) return bench.SkipWithError("the program did not start");
  Client client(run.path());
  if (!client.connected()) return bench.SkipWithError("no control socket");
  for (auto _ : bench) {
    const double alone = passPeriodMicros(client);
    // Eight clients that watch and read every event as it comes.
    std::vector<std::unique_ptr<Client>> watching;
    std::atomic<long> events{0};
    std::vector<std::thread> readers;
    for (int w = 0; w < watchers; ++w) {
      watching.push_back(std::make_unique<Client>(run.path()));
      watching.back()->send(R"({"op":"watch"})");
      readers.emplace_back([&connection = *watching.back(), &events] {
        while (connection.line()) ++events;
      });
    }
    const double watched = passPeriodMicros(client);
    for (auto& connection : watching) connection->shutdown();
    for (std::thread& reader : readers) reader.join();
    if (alone <= 0 || watched <= 0) return bench.SkipWithError("no pass period");
    bench.SetIterationTime(watched * 1e-6);
    bench.counters["period_alone_us"] = alone;
    bench.counters["period_8_watchers_us"] = watched;
    bench.counters["difference_%"] = 100.0 * (watched / alone - 1.0);
    bench.counters["events_read"] = static_cast<double>(events.load());
  }
}

void measuredOnce(benchmark::internal::Benchmark* bench) {
  bench->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

// What one pass's event costs the main cycle with 8 watchers, the sending left out: the state
// copied once, made into JSON text once, and that text handed to each watcher, as the socket's
// clients share it.
void BM_ControlEventOfAPass(benchmark::State& bench) {
  ControlHub hub([](int) { return LineBackEnd::PortDescription{"simulated module", ""}; });
  std::size_t bytes = 0;
  ControllerState state;
  state.highestWord = 15;
  HeadlessDisplay display;
  ScreenDevice screen(display);
  screen.setGraphicsMode();
  EventLines lines;
  for (int w = 0; w < 8; ++w) {
    const ControlHub::SourceId source = hub.addSource(
        [](const ControlReply&) {},
        [&bytes, &lines](const StateSnapshot& pass) { bytes += lines.of(pass).size(); });
    hub.submit(source, ControlRequest::of(ControlOp::watch));
  }
  hub.afterKeyCommands(state, screen);
  for (auto _ : bench) {
    state.analogueValue = (state.analogueValue + 1) % 256;  // a change in every pass
    hub.afterKeyCommands(state, screen);                    // the next pass, with nothing arrived
    hub.passEnded(state, screen);
  }
  benchmark::DoNotOptimize(bytes);
}

BENCHMARK(BM_ControlWriteThenRead)->Apply(measuredOnce);
BENCHMARK_CAPTURE(BM_ControlPassPeriodWithWatchers, start_delay, "100")->Apply(measuredOnce);
BENCHMARK_CAPTURE(BM_ControlPassPeriodWithWatchers, shortest_delay, "1")->Apply(measuredOnce);
BENCHMARK(BM_ControlEventOfAPass);

}  // namespace
}  // namespace pellamorvint
