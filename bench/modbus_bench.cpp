// The Modbus TCP server under load, on the program itself with 16 words: the pass period with 8
// clients polling every register every 10 ms against none (goal: within 1 % at the start delay,
// 3 % at the shortest), and how long a write takes to come back on the loop-back plug at the
// shortest delay, in passes and microseconds (median and 99th percentile).
//
// The pass period comes from the program's own pass numbers and times, asked through its control
// socket, so that the measuring itself is no Modbus client. A write's round trip starts when the
// client sends it, together with a read of the pass number that is answered at the same key read,
// and ends with the first read that shows the value on its input register. In process: what one
// request costs the key read, and the tables filled from a snapshot.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench/pass_period.h"
#include "control/control_hub.h"
#include "platform/headless/headless_display.h"
#include "platform/modbus/modbus_server.h"
#include "tests/support/control_client.h"
#include "tests/support/modbus_client.h"

namespace pellamorvint {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Bytes;
using testing::Client;
using testing::RawModbusClient;

// The program headless with 16 words at the given start delay, with a Modbus server on a free
// port and a control socket; stopped by a stop request, and killed if that fails.
class ModbusRun {
 public:
  explicit ModbusRun(const char* delay)
      : program_({"--display=headless", "--modbus=0", "--control=unix:" + socket(),
                  std::string("--delay=") + delay, "--words=16"},
                 folder_.file("errors")),
        port_(testing::portSaidInFile(folder_.file("errors"))) {}
  ~ModbusRun() {
    {
      Client stopper(socket());
      if (stopper.connected()) stopper.send(R"({"op":"stop"})");
    }
    program_.wait(2s);
  }
  int port() const { return port_; }
  std::string socket() const { return folder_.file("module.sock"); }

 private:
  testing::SocketFolder folder_;
  testing::RunningProgram program_;
  int port_ = 0;
};

using bench::passPeriodMicros;

void BM_ModbusPassPeriodWithPollers(benchmark::State& bench, const char* delay) {
  constexpr int pollers = 8;
  ModbusRun run(delay);
  Client control(run.socket());
  if (run.port() == 0 || !control.connected()) return bench.SkipWithError("no program");
  for (auto _ : bench) {
    const double alone = passPeriodMicros(control);
    testing::ModbusPollers polling(run.port(), pollers);
    std::this_thread::sleep_for(200ms);  // all of them polling
    const double polled = passPeriodMicros(control);
    polling.stop();
    if (alone <= 0 || polled <= 0) return bench.SkipWithError("no pass period");
    if (polling.failed() > 0) return bench.SkipWithError("a poll was not answered");
    bench.SetIterationTime(polled * 1e-6);
    bench.counters["period_alone_us"] = alone;
    bench.counters["period_8_pollers_us"] = polled;
    bench.counters["difference_%"] = 100.0 * (polled / alone - 1.0);
    bench.counters["requests_answered"] = static_cast<double>(polling.answered());
  }
}

long passIn(const Bytes& pdu, std::size_t at) {
  return (long{pdu[at]} << 24) | (long{pdu[at + 1]} << 16) | (long{pdu[at + 2]} << 8) | pdu[at + 3];
}

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

void BM_ModbusWriteToReadback(benchmark::State& bench) {
  constexpr int writes = 200;
  ModbusRun run("1");
  if (run.port() == 0) return bench.SkipWithError("no program");
  RawModbusClient client(run.port());
  for (auto _ : bench) {
    std::vector<double> micros;
    std::vector<double> passes;
    for (int round = 0; round < writes; ++round) {
      const int word = round % 16;
      const int value = (round * 37 + 1) % 256;
      // The pass number and the write, answered at one key read.
      Bytes both = testing::frame({4, 0, 19, 0, 2}, 1, 1);
      const Bytes write = testing::frame(
          {6, 0, static_cast<std::uint8_t>(word), 0, static_cast<std::uint8_t>(value)}, 1, 2);
      both.insert(both.end(), write.begin(), write.end());
      const Clock::time_point sent = Clock::now();
      if (!client.send(both)) return bench.SkipWithError("the write could not be sent");
      const Bytes accepted = testing::pduOf(client.reply(2s));
      if (accepted.size() != 6 || testing::pduOf(client.reply(2s)).size() != 5)
        return bench.SkipWithError("the write was not acknowledged");
      // Input registers from the word to the pass number.
      const auto first = static_cast<std::uint8_t>(word);
      const auto count = static_cast<std::uint8_t>(21 - word);
      for (;;) {
        if (!client.send(testing::frame({4, 0, first, 0, count})))
          return bench.SkipWithError("a read could not be sent");
        const Bytes read = testing::pduOf(client.reply(2s));
        if (read.size() != 2 + 2u * count) return bench.SkipWithError("a read was not answered");
        if (read[3] != value) continue;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        passes.push_back(
            static_cast<double>(passIn(read, 2 + 2 * (19 - word)) - passIn(accepted, 2)));
        break;
      }
    }
    bench.SetIterationTime(percentile(micros, 0.5) * 1e-6);
    bench.counters["median_us"] = percentile(micros, 0.5);
    bench.counters["p99_us"] = percentile(micros, 0.99);
    bench.counters["median_passes"] = percentile(passes, 0.5);
    bench.counters["p99_passes"] = percentile(passes, 0.99);
  }
}

// What one request costs the main cycle, in process: a read of every input register, sent before
// the key read and answered in it (the poll, libmodbus's read of the frame, the reply sent).
void BM_ModbusReadAtKeyRead(benchmark::State& bench) {
  ModbusSettings settings;
  settings.address = "0";
  std::string problem;
  const std::unique_ptr<ModbusServer> server = ModbusServer::open(settings, problem);
  if (!server) return bench.SkipWithError(problem.c_str());
  ControlHub hub([](int) { return LineBackEnd::PortDescription{"simulated module", ""}; });
  hub.addEndpoint(*server, [](const std::string&) {});
  ControllerState state;
  state.highestWord = 15;
  HeadlessDisplay display;
  ScreenDevice screen(display);
  screen.setGraphicsMode();
  hub.afterKeyCommands(state, screen);
  hub.passEnded(state, screen);
  RawModbusClient client(testing::portSaid("on " + server->listeningOn()));
  hub.atKeyRead();  // taken in
  const Bytes request = testing::frame({4, 0, 0, 0, 22});
  double served = 0;
  for (auto _ : bench) {
    client.send(request);
    std::this_thread::sleep_for(50us);  // on its way through the loopback
    const Clock::time_point before = Clock::now();
    hub.atKeyRead();
    served += std::chrono::duration<double, std::micro>(Clock::now() - before).count();
    if (!client.reply(1s)) return bench.SkipWithError("no reply");
  }
  bench.counters["key_read_us"] = served / static_cast<double>(bench.iterations());
}

// Every table filled from a snapshot, as the first read of each pass has it done.
void BM_ModbusTablesOfASnapshot(benchmark::State& bench) {
  ModbusSnapshot snapshot;
  snapshot.words = 16;
  for (auto _ : bench) {
    ++snapshot.pass;
    snapshot.analogue = static_cast<int>(snapshot.pass % 256);
    benchmark::DoNotOptimize(tablesOf(snapshot));
  }
}

void measuredOnce(benchmark::internal::Benchmark* bench) {
  bench->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_ModbusPassPeriodWithPollers, start_delay, "100")->Apply(measuredOnce);
BENCHMARK_CAPTURE(BM_ModbusPassPeriodWithPollers, shortest_delay, "1")->Apply(measuredOnce);
BENCHMARK(BM_ModbusWriteToReadback)->Apply(measuredOnce);
BENCHMARK(BM_ModbusReadAtKeyRead)->Iterations(2000);
BENCHMARK(BM_ModbusTablesOfASnapshot);

}  // namespace
}  // namespace pellamorvint
