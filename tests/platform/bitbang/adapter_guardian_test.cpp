// The guardian of an adapter: its work on a chip model left as a program that ended without
// giving it back leaves it, what it learns from the program's bytes, and when the adapter
// starts, tells and ends its guardian.

#include "platform/bitbang/adapter_guardian.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iolink/uart_lines.h"
#include "platform/bitbang/bitbang_pins.h"
#include "platform/bitbang/bitbang_rig.h"
#include "platform/bitbang/chip_model.h"
#include "platform/simulator/simulated_module.h"

namespace pellamorvint {
namespace {

using namespace std::chrono_literals;
using testing::Rig;
using testing::scanState;

const GuardedAdapter adapter{"s:0x0403:0x6001:A50285BI", ChipInterface::a, "COM1 (FT232R)"};

TEST(AdapterGuardian, PutsTheAdapterBackInItsUartModeWithItsLinesAtRest) {
  using Outcome = PutBackResult::Outcome;
  struct Case {
    const char* what;
    bool inBitBang;  // as the program's last word had it
    int busyOpens;   // opens refused while the ended program's claim goes
    bool unplugged;
    bool samplesStalled;  // the resting byte's sample never comes back
    Outcome outcome;
    std::vector<std::string> log;
    int pauses;
    std::string error;
  };
  const std::vector<std::string> putBack = {"open s:0x0403:0x6001:A50285BI@A", "purge",
                                            "mode 00 sync latch 15", "mode 00 reset latch 15",
                                            "close"};
  const Case cases[] = {
      {"left in bit-bang mode", true, 0, false, false, Outcome::putBack, putBack, 0, ""},
      {"its claim still held for a moment", true, 3, false, false, Outcome::putBack, putBack, 3,
       ""},
      // Closed after a fault, in whatever mode: no byte goes out, in case it is a UART again.
      {"out of the program's hands",
       false,
       0,
       false,
       false,
       Outcome::putBack,
       {"open s:0x0403:0x6001:A50285BI@A", "purge", "mode 00 sync latch 00",
        "mode 00 reset latch 00", "close"},
       0,
       ""},
      {"unplugged", true, 0, true, false, Outcome::adapterGone, {}, 0, ""},
      {"claimed by another program for good",
       true,
       1000,
       false,
       false,
       Outcome::failed,
       {},
       40,
       "it could not be opened (libftdi1: unable to claim usb device. Make sure the default "
       "FTDI driver is not in use)"},
      // The byte went out but no sample tells that the chip clocked it: the pins are made
      // inputs and the mode is reset all the same, and what failed is told.
      {"the resting byte's sample never comes back", true, 0, false, true, Outcome::failed, putBack,
       4,
       "the resting byte's sample did not come back, so its lines may not have come to rest "
       "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedModule module;
    ChipModel chip(module, PortBaseTable[0], ChipType::ft232r, SampleOrder::afterApplying);
    chip.leftInBitBang(0x00);  // break, strobe and clock held
    chip.busyOpens(c.busyOpens);
    chip.stallReads(c.samplesStalled);
    if (c.unplugged) chip.unplug();
    int pauses = 0;
    const PutBackResult result = putAdapterBack(chip, adapter, c.inBitBang, [&] { ++pauses; });
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(chip.setupLog(), c.log);
    EXPECT_EQ(pauses, c.pauses);
    EXPECT_EQ(result.error, c.error);
    const bool reset = c.log == putBack || c.outcome == Outcome::putBack;
    EXPECT_EQ(result.uartModeAgain, reset);
    if (!reset) continue;
    EXPECT_TRUE(chip.driverAttached());
    EXPECT_EQ(chip.mode(), BitMode::reset);
    EXPECT_EQ(chip.outputMask(), 0x00);
    EXPECT_EQ(chip.linesSeen(), OutputRegisters{});
  }
}

TEST(AdapterGuardian, LearnsTheAdaptersStateFromTheProgramsBytes) {
  struct Case {
    const char* bytes;
    bool inBitBang;
    bool givenBack;
  };
  const Case cases[] = {
      {"", false, false},   {"B", true, false}, {"BU", false, false},
      {"BUB", true, false}, {"BR", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    GuardianWatch watch;
    for (const char* news = c.bytes; *news; ++news) watch.take(*news);
    EXPECT_EQ(watch.inBitBang, c.inBitBang);
    EXPECT_EQ(watch.givenBack, c.givenBack);
  }
}

// A guardian of the test's own, which notes what it is told in the log it shares with its chip.
// It ends as a killed guardian does once `ending` is set.
class NotingGuardian final : public AdapterGuardian {
 public:
  NotingGuardian(std::vector<std::string>& log, const std::string& ending)
      : log_(log), ending_(ending) {}
  ~NotingGuardian() override { log_.push_back("guardian ends"); }
  void adapterInBitBang(bool inBitBang) override {
    log_.push_back(inBitBang ? "guardian: in bit-bang" : "guardian: not in hand");
  }
  std::string endedHow() override { return ending_; }

 private:
  std::vector<std::string>& log_;
  const std::string& ending_;
};

// The guardian starts with the adapter, before it leaves its UART mode, hears of every change,
// outlives the faults and reopens, and ends with the release; a refused chip gets none.
TEST(AdapterGuardian, LivesFromTheFirstOpenToTheRelease) {
  std::vector<std::string> log;  // the chip's setup and the guardian's news, in order
  std::vector<std::string> started;
  bool refuseToStart = false;
  const std::string noEnding;
  Rig rig(ChipType::ft232r, SampleOrder::afterApplying, [&](BitBangScanRunner::Setup& setup) {
    setup.guard = [&](const GuardedAdapter& guarded,
                      std::string& problem) -> std::unique_ptr<AdapterGuardian> {
      started.push_back(guarded.openString + " " + interfaceLetter(guarded.chipInterface) + " " +
                        guarded.name);
      log.insert(log.end(), rig.com1().setupLog().begin(), rig.com1().setupLog().end());
      log.push_back("guardian starts");
      if (refuseToStart) {
        problem = "it could not be started: Resource temporarily unavailable";
        return nullptr;
      }
      return std::make_unique<NotingGuardian>(log, noEnding);
    };
  });
  ControllerState state = scanState(2, 1.0f);
  rig.runner->runScan(state);
  EXPECT_EQ(started, std::vector<std::string>{
                         "s:0x0403:0x6001:MODEL1 A COM1 (FT232R chip model, s:0403:6001:MODEL1 "
                         "interface A)"});
  EXPECT_EQ(log, (std::vector<std::string>{"open s:0x0403:0x6001:MODEL1@A", "guardian starts",
                                           "guardian: in bit-bang"}));

  rig.com1().unplugAfter(10);
  rig.runner->runScan(state);
  rig.com1().replug();
  rig.now += 1000ms;
  rig.runner->runScan(state);
  rig.runner->release();
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 3, log.end()),
            (std::vector<std::string>{"guardian: not in hand", "guardian: in bit-bang",
                                      "guardian ends"}));

  // Opened again after the release: a guardian of its own. One that cannot start is said once.
  log.clear();
  refuseToStart = true;
  rig.runner->runScan(state);
  rig.runner->runScan(state);
  EXPECT_EQ(started.size(), 2u);
  EXPECT_EQ(rig.messages.back(),
            "COM1 (FT232R chip model, s:0403:6001:MODEL1 interface A): no guardian process (it "
            "could not be started: Resource temporarily unavailable): should the program crash, "
            "the adapter stays in bit-bang mode until it is unplugged");
  rig.runner->release();
}

// A guardian killed from outside is found at the next scan, said, and replaced by one that is
// told what the first knew; one that cannot be replaced is said as well.
TEST(AdapterGuardian, AGuardianThatEndsIsReplaced) {
  std::vector<std::string> log;
  bool refuseToStart = false;
  std::vector<std::string> endings;  // each guardian's, once it has ended
  endings.reserve(8);
  Rig rig(ChipType::ft232r, SampleOrder::afterApplying, [&](BitBangScanRunner::Setup& setup) {
    setup.guard = [&](const GuardedAdapter&,
                      std::string& problem) -> std::unique_ptr<AdapterGuardian> {
      log.push_back("guardian starts");
      if (refuseToStart) {
        problem = "it could not be started: Resource temporarily unavailable";
        return nullptr;
      }
      return std::make_unique<NotingGuardian>(log, endings.emplace_back());
    };
  });
  const auto messagesOf = [&](const auto& scan) {
    log.clear();
    const std::size_t before = rig.messages.size();
    scan();
    return std::vector<std::string>(rig.messages.begin() + static_cast<std::ptrdiff_t>(before),
                                    rig.messages.end());
  };
  ControllerState state = scanState(2, 1.0f);
  rig.runner->runScan(state);
  rig.runner->runScan(state);
  EXPECT_EQ(log, (std::vector<std::string>{"guardian starts", "guardian: in bit-bang"}));

  const std::string com1 = "COM1 (FT232R chip model, s:0403:6001:MODEL1 interface A): ";
  endings[0] = "killed by SIGKILL";
  EXPECT_EQ(messagesOf([&] { rig.runner->runScan(state); }),
            std::vector<std::string>{
                com1 + "its guardian process ended (killed by SIGKILL); a new one takes over"});
  EXPECT_EQ(
      log, (std::vector<std::string>{"guardian ends", "guardian starts", "guardian: in bit-bang"}));
  EXPECT_TRUE(messagesOf([&] { rig.runner->runScan(state); }).empty()) << "the new one watches";

  endings[1] = "exit status 1";
  refuseToStart = true;
  EXPECT_EQ(messagesOf([&] { rig.runner->runScan(state); }),
            (std::vector<std::string>{
                com1 + "its guardian process ended (exit status 1); a new one takes over",
                com1 + "no guardian process (it could not be started: Resource temporarily "
                       "unavailable): should the program crash, the adapter stays in bit-bang "
                       "mode until it is unplugged"}));
  rig.runner->release();
}

TEST(AdapterGuardian, ARefusedChipHasNone) {
  int started = 0;
  Rig rig(ChipType::unsupported, SampleOrder::afterApplying, [&](BitBangScanRunner::Setup& setup) {
    setup.guard = [&](const GuardedAdapter&, std::string&) -> std::unique_ptr<AdapterGuardian> {
      ++started;
      return nullptr;
    };
  });
  ControllerState state = scanState(2, 1.0f);
  rig.runner->runScan(state);
  EXPECT_EQ(started, 0);
}

}  // namespace
}  // namespace pellamorvint
