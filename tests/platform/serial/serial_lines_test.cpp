// The serial ports as the run's line back-end, traced: the trace keeps the real time of each
// access, and where the accesses come faster than the trace's microsecond (as the fake system
// calls do) they still get instants of their own without any wait looking shorter than it was.

#include "platform/serial/serial_lines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_serial.h"
#include "support/started_record_file.h"
#include "support/test_files.h"
#include "support/vcd_reader.h"

namespace pellamorvint {
namespace {

// Waits as the run's pacer does, on the steady clock, but by spinning: 10 us an iteration.
class SpinningPacer final : public Pacer {
 public:
  void wait(std::uint64_t iterations) override {
    const auto deadline = std::chrono::steady_clock::now() + iterations * iterationMicros;
    while (std::chrono::steady_clock::now() < deadline) {
    }
  }
};

TEST(SerialLines, TheTraceNeverShowsAStrobeShorterThanItsWait) {
  const std::string path = ::testing::TempDir() + "serial_lines.vcd";
  testing::FakeSerialSystem system;
  SpinningPacer pacer;
  const std::unique_ptr<RecordFile> file = testing::startedRecordFile(path);
  {
    auto ports =
        std::make_unique<SerialPorts>(system, ComDevices{"/dev/ttyS0", "", "", ""}, nullptr,
                                      [] { return std::chrono::steady_clock::time_point{}; });
    std::unique_ptr<LineBackEnd> lines =
        makeSerialLines(std::move(ports), {file.get(), nullptr, nullptr, pacer});
    ControllerState state;
    state.portBase = 0x3F8;
    state.highestWord = 1;
    state.cpuDelay = 3;  // strobes of 30 us, after bursts of accesses far shorter than 1 us each
    for (int scan = 0; scan < 5; ++scan) lines->runScan(state);
    lines->release();
  }
  ASSERT_TRUE(file->finish());
  const testing::VcdTrace vcd = testing::readVcd(testing::readFile(path));
  EXPECT_EQ(vcd.problems, std::vector<std::string>{});
  std::vector<std::uint64_t> strobes;
  std::uint64_t risen = 0;
  for (const testing::VcdInstant& instant : vcd.instants) {
    for (const testing::VcdChange& change : instant.changes) {
      if (change.reference != "RTS") continue;
      if (change.value == '1') risen = instant.time;
      if (change.value == '0' && risen != 0) strobes.push_back(instant.time - risen);
      if (change.value == '0') risen = 0;
    }
  }
  ASSERT_EQ(strobes.size(), 5u * 3);
  for (const std::uint64_t strobe : strobes) EXPECT_GE(strobe, 30u);
}

}  // namespace
}  // namespace pellamorvint
