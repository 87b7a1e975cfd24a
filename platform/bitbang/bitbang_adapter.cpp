#include "platform/bitbang/bitbang_adapter.h"

#include <algorithm>
#include <utility>

#include "platform/bitbang/bitbang_pins.h"

namespace pellamorvint {

BitBangAdapter::BitBangAdapter(FtdiChip& chip, AdapterTarget target, MessageSink showMessage,
                               KeepAlive keepAlive, Clock clock, GuardianStarter guard)
    : chip_(chip),
      target_(std::move(target)),
      showMessage_(std::move(showMessage)),
      keepAlive_(std::move(keepAlive)),
      clock_(std::move(clock)),
      startGuardian_(std::move(guard)) {}

BitBangAdapter::~BitBangAdapter() {
  release();
}

std::string BitBangAdapter::adapterName() const {
  std::string name = target_.comName + " (";
  if (chipType_ != ChipType::unsupported) {
    name += std::string(chipFacts(chipType_).name) + " ";
  }
  name += target_.deviceName;
  if (target_.deviceName.find(target_.shownDescriptor) == std::string::npos) {
    name += ", " + target_.shownDescriptor;
  }
  name += std::string(" interface ") + interfaceLetter(target_.chipInterface) + ")";
  return name;
}

void BitBangAdapter::say(Trouble trouble, const std::string& message) {
  // One message per cause: the retries of an adapter that stays away say nothing new, and an
  // unplugged adapter that is then not found is the same trouble.
  const bool sameTrouble =
      trouble == trouble_ || (trouble_ == Trouble::usbFault && trouble == Trouble::notFound);
  if (trouble != Trouble::none && sameTrouble) return;
  trouble_ = trouble;
  if (showMessage_) showMessage_(message);
}

bool BitBangAdapter::fail(Trouble trouble, const std::string& what) {
  const std::string error = chip_.lastError();
  chip_.close();
  open_ = false;
  if (guardian_) guardian_->adapterInBitBang(false);
  lastAttempt_ = clock_();  // the next try about a second from now
  // The fault: what failed and what to do; the message line adds how the scans go on.
  fault_ = adapterName() + ": " + what;
  if (!error.empty()) fault_ += " (libftdi1: " + error + ")";
  std::string goingOn;
  switch (trouble) {
    case Trouble::usbFault:
      fault_ += ": the adapter was unplugged or stopped answering";
      goingOn =
          ". Inputs read FFh until it answers; plug it in again, it is looked for every second";
      break;
    case Trouble::notFound:
      fault_ += ": plug the adapter in";
      goingOn = "; it is looked for every second";
      break;
    case Trouble::noPermission:
      fault_ += std::string(": install the udev rule ") + ftdiUdevRuleName +
                " (the package puts it in /usr/lib/udev/rules.d, make install in "
                "/etc/udev/rules.d), then unplug the adapter and plug it in again";
      break;
    case Trouble::openFailed:
      fault_ += ": close any other program that uses the adapter";
      goingOn = "; it is tried every second";
      break;
    case Trouble::unsupported:
      refused_ = true;
      fault_ += ": bit-bang is not possible on it";
      goingOn = "; inputs read FFh";
      break;
    case Trouble::none:
      break;
  }
  // An adapter that fails while it is given back has nothing left to be told about.
  if (!releasing_) say(trouble, fault_ + goingOn);
  return false;
}

bool BitBangAdapter::reach() {
  if (open_) return true;
  if (refused_) return false;
  const auto now = clock_();
  if (lastAttempt_ && now - *lastAttempt_ < portRetryInterval) return false;
  lastAttempt_ = now;
  return enterMode();
}

bool BitBangAdapter::enterMode() {
  switch (chip_.open(target_.openString, target_.chipInterface)) {
    case ChipOpenResult::opened:
      break;
    case ChipOpenResult::notFound:
      return fail(Trouble::notFound, "adapter not found");
    case ChipOpenResult::noPermission:
      return fail(Trouble::noPermission, "no permission to open the USB device");
    case ChipOpenResult::failed:
      return fail(Trouble::openFailed, "cannot open the adapter");
  }
  chipType_ = chip_.chipType();
  if (chipType_ == ChipType::unsupported) {
    return fail(Trouble::unsupported,
                "not one of the chips this program bit-bangs (" + bitBangPartList() + ")");
  }
  // Named by an interface letter that its chip, now known, does not have.
  if (const std::string missing = missingInterface(chipType_, target_.chipInterface);
      !missing.empty()) {
    return fail(Trouble::unsupported, missing);
  }
  guard();
  // Every pin an input while the latch is set to rest; libftdi1 scales the rate only once a
  // bit mode is on, so the rate comes after the mode.
  if (!chip_.setLatencyTimer(latencyTimerMs) ||
      !chip_.setBitMode(0x00, BitMode::synchronousBitBang) || !chip_.setBaudRate(bitBangBaudRate)) {
    return fail(Trouble::usbFault, "cannot enter synchronous bit-bang mode");
  }
  // Samples of an exchange that a fault cut short may still wait in the chip or on the host
  // (a replugged adapter, a reopen after a timeout): read first, they would shift every later
  // read of the run by their number. Every open starts from empty FIFOs.
  if (!chip_.purgeBuffers()) return fail(Trouble::usbFault, "cannot empty the chip's buffers");
  const std::uint8_t resting[] = {restingPins};
  std::uint8_t sample = 0;
  if (!stream(resting, &sample)) return false;
  if (!chip_.setBitMode(outputPinMask, BitMode::synchronousBitBang)) {
    return fail(Trouble::usbFault, "cannot make TXD, RTS and DTR outputs");
  }
  open_ = true;
  if (guardian_) guardian_->adapterInBitBang(true);
  fault_.clear();
  const bool wasInTrouble = trouble_ != Trouble::none;
  trouble_ = Trouble::none;
  if (!runningSaid_ || wasInTrouble) {
    say(Trouble::none, adapterName() + ": synchronous bit-bang" +
                           (runningSaid_ ? " running again" : ", one line change per 10 us"));
    runningSaid_ = true;
  }
  return true;
}

// Before the adapter leaves its UART mode, and once for all its reopens until the release.
void BitBangAdapter::guard() {
  if (guardian_ || !startGuardian_) return;
  std::string problem;
  guardian_ = startGuardian_(
      GuardedAdapter{target_.openString, target_.chipInterface, adapterName(), open_}, problem);
  if (guardian_ || guardianMissingSaid_) return;
  guardianMissingSaid_ = true;
  if (showMessage_) {
    showMessage_(adapterName() + ": no guardian process (" + problem +
                 "): should the program crash, the adapter stays in bit-bang mode until it is "
                 "unplugged");
  }
}

// A guardian killed from outside would leave a crash after it with the adapter in bit-bang
// mode: it is replaced, and told what the one before it knew.
void BitBangAdapter::replaceAnEndedGuardian() {
  if (!guardian_) return;
  const std::string ending = guardian_->endedHow();
  if (ending.empty()) return;
  guardian_.reset();
  if (showMessage_) {
    showMessage_(adapterName() + ": its guardian process ended (" + ending +
                 "); a new one takes over");
  }
  guard();  // says so when none can be started
  if (guardian_) guardian_->adapterInBitBang(open_);
}

bool BitBangAdapter::exchange(std::span<const std::uint8_t> pins,
                              std::vector<std::uint8_t>& samples) {
  samples.resize(pins.size());
  replaceAnEndedGuardian();
  if (!reach()) return false;
  return stream(pins, samples.data());
}

bool BitBangAdapter::stream(std::span<const std::uint8_t> pins, std::uint8_t* samples) {
  const std::size_t total = pins.size();
  const std::size_t limit = static_cast<std::size_t>(bytesInFlightLimit(chipType_));
  // Half the limit per write: one chunk is on the wire while the next waits in the FIFO.
  const std::size_t chunk = std::max<std::size_t>(1, limit / 2);
  std::size_t written = 0;
  std::size_t received = 0;
  std::size_t lastKeepAlive = 0;
  std::optional<std::chrono::steady_clock::time_point> waitingSince;
  while (received < total) {
    bool moved = false;
    while (written < total) {
      const std::size_t size = std::min(chunk, total - written);
      if (written - received + size > limit) break;
      const int taken = chip_.write(pins.subspan(written, size));
      if (taken < 0) return fail(Trouble::usbFault, "USB write failed");
      written += static_cast<std::size_t>(taken);
      moved = moved || taken > 0;
      if (static_cast<std::size_t>(taken) < size) break;
    }
    // Ask only for the samples that make room for the next chunk, so that the newest chunk
    // stays queued in the chip while more is to come.
    const std::size_t inFlight = written - received;
    std::size_t wanted = inFlight;
    if (written < total) {
      const std::size_t next = std::min(chunk, total - written);
      wanted = inFlight + next > limit ? inFlight + next - limit : 0;
    }
    if (wanted > 0) {
      const int got = chip_.read({samples + received, wanted});
      if (got < 0) return fail(Trouble::usbFault, "USB read failed");
      received += static_cast<std::size_t>(got);
      moved = moved || got > 0;
    }

    if (moved) {
      waitingSince.reset();
    } else {
      const auto now = clock_();
      if (!waitingSince) waitingSince = now;
      if (now - *waitingSince >= sampleTimeout) {
        return fail(Trouble::usbFault, "no samples came back for 200 ms");
      }
    }
    if (keepAlive_ && received < total && received - lastKeepAlive >= keepAliveBytes) {
      lastKeepAlive = received;
      keepAlive_();
    }
  }
  return true;
}

void BitBangAdapter::release() {
  lastAttempt_.reset();
  if (open_) {
    // Lines at rest first, then every pin an input, then the UART back; each step only if the
    // one before it reached the chip.
    const std::uint8_t resting[] = {restingPins};
    std::uint8_t sample = 0;
    releasing_ = true;
    if (stream(resting, &sample) && chip_.setBitMode(0x00, BitMode::synchronousBitBang)) {
      chip_.setBitMode(0x00, BitMode::reset);
    }
    releasing_ = false;
    chip_.close();
    open_ = false;
  }
  // Given back, or out of the program's hands since a fault: the guardian's watch ends.
  guardian_.reset();
}

}  // namespace pellamorvint
