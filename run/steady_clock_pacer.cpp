#include "run/steady_clock_pacer.h"

#include <algorithm>
#include <ctime>
#include <thread>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace pellamorvint {

namespace {

// A sleep wakes late; how late, in the three sleeps in four that wake earliest, is the spin
// tail. A larger share makes more waits end on the dot, and spins longer in every one of them.
// Measured on a virtual machine whose 1 ms sleeps wake some 50 us late, with 16 words at the
// start delay: 20 waits a pass, each costing some 30 us of processor time for its wake-up alone,
// leave little of the 5 % of a core that a monitor may take; the 75th percentile spins about
// 15 us a wait and keeps the pass within 1 % of its nominal length, the 90th spins twice as long
// for a few tenths of a per cent, the 99th four times as long.
constexpr std::uint32_t tailPercent = 75;
// A sleep must be this many tails long to be worth it; shorter waits spin whole. A short sleep
// saves little spinning, costs a wake-up, and wakes past its deadline as often as a long one
// does: at the shortest delay the pass delay of 100 us spins, and the pass keeps its pace.
constexpr int sleepWorthTails = 3;
// The histogram forgets by halving, so that it follows the machine's load: about the last
// second of sleeps at the start delay with 16 words.
constexpr std::uint32_t recordedBeforeHalving = 2048;
// The tail is worked out anew every so many sleeps, once this many have been measured.
constexpr std::uint32_t recordedPerLearning = 32;
constexpr std::uint32_t recordedBeforeFirstLearning = 64;

// The display takes its events between sleeps of at most this length, while at least
// longWait is left before the tail; shorter waits (the strobes at the start delay) sleep in one.
constexpr auto longestSleep = std::chrono::milliseconds(5);
constexpr auto longWait = std::chrono::milliseconds(2);
// A long sleep wakes later than a short one: on a virtual machine, the host stops waiting for an
// idle processor after a while and takes longer to wake it (measured: 1 ms sleeps some 50 us
// late, 5 ms sleeps some 100 us, and a 1 ms sleep after a 4 ms one like a 1 ms one). So a long
// wait ends with a sleep of 1 to 2 ms, and every wait's last sleep is late by about as much as a
// strobe's at the start delay: one tail fits them all.
constexpr auto lastSleep = std::chrono::milliseconds(1);

// The timer slack is how much later than asked the kernel may end a sleep, so as to wake
// several sleepers together; 50 us by default, which would be added to nearly every wait.
constexpr unsigned long timerSlackNanos = 1000;

class SystemWaitClock final : public WaitClock {
 public:
  SystemWaitClock() {
#if defined(__linux__)
    prctl(PR_SET_TIMERSLACK, timerSlackNanos, 0, 0, 0);
#endif
  }

  PacerClock::time_point now() override {
    return PacerClock::now();
  }

  void sleepUntil(PacerClock::time_point wake) override {
#if defined(__linux__)
    // libstdc++'s steady clock is CLOCK_MONOTONIC. An absolute deadline does not drift by the
    // time the call takes to set up; a signal ends the sleep early, and the pacer sleeps again.
    const auto sinceEpoch = wake.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    timespec deadline{};
    deadline.tv_sec = static_cast<std::time_t>(seconds.count());
    deadline.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count());
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
#else
    std::this_thread::sleep_until(wake);
#endif
  }
};

}  // namespace

std::unique_ptr<WaitClock> makeSystemWaitClock() {
  return std::make_unique<SystemWaitClock>();
}

void SpinTail::recordLateness(PacerClock::duration lateness) {
  // Early (a signal ended the sleep) counts as on time.
  const auto lateMicros = std::chrono::duration_cast<std::chrono::microseconds>(lateness).count();
  const auto bin = static_cast<std::size_t>(
      std::clamp<std::int64_t>(lateMicros, 0, static_cast<std::int64_t>(counts_.size() - 1)));
  ++counts_[bin];
  ++recorded_;
  ++recordedSinceLearning_;
  if (recorded_ >= recordedBeforeHalving) {
    recorded_ = 0;
    for (std::uint32_t& count : counts_) {
      count /= 2;
      recorded_ += count;
    }
  }
  if (recorded_ >= recordedBeforeFirstLearning && recordedSinceLearning_ >= recordedPerLearning)
    learn();
}

void SpinTail::learn() {
  recordedSinceLearning_ = 0;
  // The tail covers the sleeps whose bins hold the tailPercent earliest, up to their bins' end.
  const std::uint64_t covered = (std::uint64_t{recorded_} * tailPercent + 99) / 100;
  std::uint64_t sum = 0;
  std::size_t bin = 0;
  while (bin + 1 < counts_.size() && (sum += counts_[bin]) < covered) ++bin;
  tailMicros_ = std::clamp(std::chrono::microseconds(bin + 1), shortestMicros, longestMicros);
}

SteadyClockPacer::SteadyClockPacer(Display& display)
    : display_(display), systemClock_(makeSystemWaitClock()), clock_(*systemClock_) {}

SteadyClockPacer::SteadyClockPacer(Display& display, WaitClock& clock)
    : display_(display), clock_(clock) {}

void SteadyClockPacer::wait(std::uint64_t iterations) {
  const PacerClock::time_point deadline = clock_.now() + iterations * iterationMicros;
  const std::chrono::microseconds tail = spinTail_.tailMicros();
  while (sleepTowards(deadline - tail, sleepWorthTails * tail)) {
  }
  spinUntil(deadline);
}

// One sleep towards the start of the tail; false once no sleep of at least shortestSleep is
// left. Only the last sleep, the one that aims at the tail, is measured: its lateness is what
// the tail must cover.
bool SteadyClockPacer::sleepTowards(PacerClock::time_point tailStart,
                                    std::chrono::microseconds shortestSleep) {
  PacerClock::time_point now = clock_.now();
  if (tailStart - now > longWait) {
    display_.duringLongWait();
    if (duringLongWait_) duringLongWait_();
    now = clock_.now();
  }
  const PacerClock::duration left = tailStart - now;
  if (left < shortestSleep) return false;
  const bool last = left <= 2 * lastSleep;
  const PacerClock::time_point wake =
      last ? tailStart : now + std::min<PacerClock::duration>(longestSleep, left - lastSleep);
  clock_.sleepUntil(wake);
  if (last) spinTail_.recordLateness(clock_.now() - wake);
  return true;
}

void SteadyClockPacer::spinUntil(PacerClock::time_point deadline) {
  while (clock_.now() < deadline) {
  }
}

}  // namespace pellamorvint
