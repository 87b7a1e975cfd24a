#include "run/steady_clock_pacer.h"

#include <algorithm>
#include <ctime>
#include <thread>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace pellamorvint {

namespace {

// A sleep wakes late; how late, in the one sleep in four that wakes earliest, is the spin tail.
// A larger share makes more waits end on the dot, and spins longer in every one of them: the
// sleeps that wake before the tail's start spin the rest, the others end as late as they woke,
// by some microseconds past the deadline. On a virtual machine whose 1 ms sleeps wake 11 to 18
// us late (25th to 75th percentile) and its 10 ms sleeps 21 to 27 us, one word at the start delay
// used 1.7 times the processor time of a plain sleeper with the same deadlines with the 75th
// percentile, and 1.3 times with the 25th, its passes then some 0.1 % longer (0.3 % with 16
// words): spinning towards the end of a wait costs more than a wait a few microseconds long.
constexpr std::uint32_t tailPercent = 25;
// A sleep must be this many tails long to be worth it; shorter waits spin whole. A short sleep
// saves little spinning, costs a wake-up, and wakes past its deadline as often as a long one
// does: at the shortest delay the pass delay of 100 us spins, and the pass keeps its pace.
constexpr int sleepWorthTails = 3;
// The histogram forgets by halving, so that it follows the machine's load: about the last
// second of the strobes' sleeps at the start delay with 16 words, the last minute of the pass
// delay's.
constexpr std::uint32_t recordedBeforeHalving = 2048;
// The tail is worked out anew every so many sleeps, once this many have been measured: the pass
// delay sleeps once a pass, so its tail is first learnt after 16 passes (0.2 s at the start
// delay), and until then each of its waits spins the longest tail.
constexpr std::uint32_t recordedPerLearning = 32;
constexpr std::uint32_t recordedBeforeFirstLearning = 16;

// A wait with more than this left before its tail is long: the display takes its events and the
// outputs write out before it sleeps. Shorter waits (the strobes at the start delay) only sleep.
constexpr auto longWait = std::chrono::milliseconds(2);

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
  if (recorded_ >= recordedBeforeFirstLearning &&
      (!learnt_ || recordedSinceLearning_ >= recordedPerLearning)) {
    learn();
  }
}

void SpinTail::learn() {
  learnt_ = true;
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
  const PacerClock::duration nominal = iterations * iterationMicros;
  const PacerClock::time_point deadline = clock_.now() + nominal;
  SpinTail& sleeps = nominal > longestShortSleep ? longSleeps_ : shortSleeps_;
  const std::chrono::microseconds tail = sleeps.tailMicros();
  bool slept = false;
  while (sleepTowards(deadline - tail, sleepWorthTails * tail, sleeps)) slept = true;
  spinUntil(deadline, !slept);
}

// One sleep towards the start of the tail; false once no sleep of at least shortestSleep is
// left. A display with events has the stretch cut into equal sleeps no longer than its interval,
// so that the last one is about as long as the others and late by as much. Only the last sleep,
// the one that aims at the tail, is measured: its lateness is what the tail must cover.
bool SteadyClockPacer::sleepTowards(PacerClock::time_point tailStart,
                                    std::chrono::microseconds shortestSleep, SpinTail& tail) {
  PacerClock::time_point now = clock_.now();
  if (tailStart - now > longWait) {
    display_.duringLongWait();
    if (duringLongWait_) duringLongWait_(tailStart - now);
    now = clock_.now();
  }
  const PacerClock::duration left = tailStart - now;
  if (left < shortestSleep) return false;
  PacerClock::time_point wake = tailStart;
  if (const std::optional<std::chrono::milliseconds> interval = eventInterval();
      interval && left > *interval) {
    const auto sleepsLeft = (left + *interval - PacerClock::duration(1)) / *interval;
    wake = now + left / sleepsLeft;
  }
  clock_.sleepUntil(wake);
  if (wake == tailStart) tail.recordLateness(clock_.now() - wake);
  return true;
}

std::optional<std::chrono::milliseconds> SteadyClockPacer::eventInterval() const {
  const std::optional<std::chrono::milliseconds> display = display_.eventInterval();
  if (!display) return taskInterval_;
  if (!taskInterval_) return display;
  return std::min(*display, *taskInterval_);
}

void SteadyClockPacer::spinUntil(PacerClock::time_point deadline, bool lent) {
  if (!whileSpinning_ || !lent) {
    while (clock_.now() < deadline) {
    }
    return;
  }
  PacerClock::time_point nextTask{};
  for (PacerClock::time_point now = clock_.now(); now < deadline; now = clock_.now()) {
    if (now < nextTask || deadline - now < spinTaskShortest) continue;
    whileSpinning_(deadline);
    nextTask = now + spinTaskEvery;
  }
}

}  // namespace pellamorvint
