#include "run/value_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/key_script.h"
#include "run/main_cycle.h"
#include "support/recording_display.h"
#include "support/recording_port.h"
#include "support/started_record_file.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

// A port whose status reads as the test says: DCD on for every bit, say.
class FixedStatusPort final : public PortAccess {
 public:
  void portWrite(std::uint16_t, std::uint8_t) override {}
  std::uint8_t portRead(std::uint16_t) override { return status; }
  std::uint8_t status = 0;
};

TEST(ValueLog, ARowForTheFirstPassAndForEachPassThatChangedAValue) {
  const std::string path = ::testing::TempDir() + "value_log_rows.csv";
  std::unique_ptr<RecordFile> file = testing::startedRecordFile(path, "value log");
  std::vector<std::string> messages;
  file->reportFailuresTo([&](const std::string& m) { messages.push_back(m); });
  auto now = std::chrono::steady_clock::time_point{};
  ValueLog log(*file, [&] { return now; });

  testing::RecordingDisplay display;
  ScreenDevice screen{display};
  // Five passes: the W read at the end of the second acts in the third.
  ScriptedKeyboard keys(parseKeyScript("{idle 2}w{idle 2}").script, nullptr);
  FixedStatusPort port;
  port.status = 0xB0;  // DCD, DSR and CTS on: inputs FFh, analogue 255, TTL 1
  struct Ticking : Pacer {
    std::chrono::steady_clock::time_point& now;
    explicit Ticking(std::chrono::steady_clock::time_point& clock) : now(clock) {}
    void wait(std::uint64_t iterations) override { now += iterations * iterationMicros; }
  } pacer(now);
  DirectScanRunner scan(port, pacer);
  ControllerState state;
  PassHook* const hooks[] = {&log};
  EXPECT_EQ(MainCycle(state, Devices{screen, keys, scan, pacer, hooks}), 5u);
  EXPECT_TRUE(file->finish());

  const std::vector<std::string> lines = testing::readCrlfLines(path);
  ASSERT_EQ(lines.size(), 3u);
  std::string header = "time_s,port,words";
  for (int w = 0; w < 16; ++w) header += ",qw" + std::to_string(w);
  for (int w = 0; w < 16; ++w) header += ",iw" + std::to_string(w);
  EXPECT_EQ(lines[0], header + ",analogue,volts,ttl");
  // One pass at delay 100: two strobes of 100 iterations and the pass delay of 1000, 10 us each.
  EXPECT_EQ(lines[1], "0.012000,COM1,1,0" + std::string(15, ',') + ",255" + std::string(15, ',') +
                          ",255,5.00,1");
  // Three strobes now for two words, in the third pass.
  EXPECT_EQ(lines[2], "0.037000,COM1,2,0,0" + std::string(14, ',') + ",255,255" +
                          std::string(14, ',') + ",255,5.00,1");
  EXPECT_TRUE(messages.empty());
}

TEST(ValueLog, AFailedWriteIsToldOnceAndTheLogStops) {
  std::vector<std::string> messages;
  std::string error;
  std::optional<OutputFile> full = OutputFile::open("/dev/full", "value log", error);
  ASSERT_TRUE(full) << error;
  RecordFile file(std::move(*full));
  file.reportFailuresTo([&](const std::string& m) { messages.push_back(m); });
  ValueLog log(file);
  file.start();
  ControllerState state;
  log.runStarted(state);
  for (int pass = 0; pass < 3; ++pass) {
    state.analogueValue = pass;
    log.record(state);
  }
  EXPECT_FALSE(file.finish());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Cannot write the value log /dev/full: No space left on device"),
            std::string::npos)
      << messages[0];
}

}  // namespace
}  // namespace pellamorvint
