#pragma once
// A bench for the bit-bang back-end without hardware: chip models on the four COM ports in front
// of one simulated module, a log of every line change the module sees, and clocks, messages and
// keep-alive calls under the test's control. The chip models belong to the rig, so a test can
// still look at them after the runner has gone.

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "iolink/uart_lines.h"
#include "model/controller_state.h"
#include "platform/bitbang/bitbang_lines.h"
#include "platform/bitbang/bitbang_scan_runner.h"
#include "platform/bitbang/chip_model.h"
#include "platform/simulator/simulated_module.h"

namespace pellamorvint::testing {

// Passes every access on to the module and logs the writes, as (offset, value) of COM1.
class WireLog final : public PortAccess {
 public:
  struct Change {
    int offset;
    int value;
    friend bool operator==(const Change&, const Change&) = default;
  };
  explicit WireLog(PortAccess& inner) : inner_(inner) {}
  void portWrite(std::uint16_t address, std::uint8_t value) override {
    if (const auto reached = uartRegisterAt(address); reached && reached->comIndex == 0) {
      changes.push_back({reached->offset, value});
    }
    inner_.portWrite(address, value);
  }
  std::uint8_t portRead(std::uint16_t address) override { return inner_.portRead(address); }

  std::vector<Change> changes;

 private:
  PortAccess& inner_;
};

// Lets the runner own a chip while the rig keeps the model.
class ForwardingChip final : public FtdiChip {
 public:
  explicit ForwardingChip(ChipModel& model) : model_(model) {}
  ChipOpenResult open(const std::string& openString, ChipInterface chipInterface) override {
    return model_.open(openString, chipInterface);
  }
  ChipType chipType() const override { return model_.chipType(); }
  bool setBitMode(std::uint8_t mask, BitMode mode) override {
    return model_.setBitMode(mask, mode);
  }
  bool setBaudRate(int rate) override { return model_.setBaudRate(rate); }
  bool setLatencyTimer(int ms) override { return model_.setLatencyTimer(ms); }
  int write(std::span<const std::uint8_t> bytes) override { return model_.write(bytes); }
  int read(std::span<std::uint8_t> samples) override { return model_.read(samples); }
  bool purgeBuffers() override { return model_.purgeBuffers(); }
  void close() override { model_.close(); }
  std::string lastError() const override { return model_.lastError(); }

 private:
  ChipModel& model_;
};

struct Rig {
  SimulatedModule module;
  WireLog wire{module};
  std::array<std::unique_ptr<ChipModel>, 4> chips;
  std::vector<std::string> messages;
  std::vector<std::uint64_t> keepAliveAtByte;  // COM1's bytes written at each keep-alive call
  std::function<void()> onKeepAlive;           // what the display would do meanwhile
  std::chrono::steady_clock::time_point now{};
  std::chrono::milliseconds clockStep{0};  // how far each reading of the clock moves it
  std::uint64_t hostMicros = 5000;
  std::unique_ptr<BitBangScanRunner> runner;

  // adjust: changes to the setup (another plan, a fallback) before the runner is made.
  Rig(ChipType type, SampleOrder order,
      const std::function<void(BitBangScanRunner::Setup&)>& adjust = nullptr) {
    for (std::size_t comIndex = 0; comIndex < chips.size(); ++comIndex) {
      chips[comIndex] = std::make_unique<ChipModel>(wire, PortBaseTable[comIndex], type, order);
    }
    BitBangScanRunner::Setup setup;
    setup.plan = [type](int comIndex) { return chipModelPlan(comIndex, type); };
    setup.makeChip = [this](int comIndex) {
      return std::make_unique<ForwardingChip>(*chips[static_cast<std::size_t>(comIndex)]);
    };
    setup.showMessage = [this](const std::string& message) { messages.push_back(message); };
    setup.keepAlive = [this] {
      keepAliveAtByte.push_back(chips[0]->bytesWritten());
      if (onKeepAlive) onKeepAlive();
    };
    setup.clock = [this] {
      now += clockStep;
      return now;
    };
    setup.micros = [this] { return hostMicros; };
    if (adjust) adjust(setup);
    runner = std::make_unique<BitBangScanRunner>(std::move(setup));
  }

  ChipModel& com1() { return *chips[0]; }
};

// A scan of COM1 with the given word count and delay, its outputs a pattern that differs from
// scan to scan and from word to word.
inline ControllerState scanState(int words, float delay) {
  ControllerState state;
  state.portBase = PortBaseTable[0];
  state.highestWord = words - 1;
  state.selectedWord = 0;
  state.cpuDelay = delay;
  return state;
}

inline void setOutputs(ControllerState& state, int scan) {
  for (int word = 0; word < wordCount; ++word) {
    for (int bit = 0; bit < bitsPerWord; ++bit) {
      state.outputImage[word][bit] = (word * 7 + bit * 3 + scan * 5) % 11 < 5 ? 1 : 0;
    }
  }
}

inline bool readsAsAbsentUart(const ControllerState& state) {
  for (int word = 0; word <= state.highestWord; ++word) {
    for (int bit = 0; bit < bitsPerWord; ++bit) {
      if (state.inputImage[word][bit] != 1) return false;
    }
  }
  return state.analogueValue == 255 && state.ttlInput == 1;
}

}  // namespace pellamorvint::testing
