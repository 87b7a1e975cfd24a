#pragma once
// The busy delay's wait on a steady clock: each iteration lasts iterationMicros on every
// machine. A monitor stays on for hours, so a wait sleeps and spins only its last stretch:
// it sleeps to an absolute deadline a little before its end, then spins the rest on the clock.
// That stretch, the spin tail, is as long as sleeps turn out to be late on this machine, learnt
// while the program runs, apart for short and long sleeps (a long sleep wakes later); a wait
// shorter than a few tails only spins. Every sleep is a wake-up of the processor, which costs
// more than the pass's own work at the start delay, so a wait sleeps once, straight to its tail,
// unless the display asks to take its events more often (Display::eventInterval); a long wait
// lets the display take its events and the outputs write out what they hold before it sleeps.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "model/busy_delay.h"
#include "screen/display.h"

namespace pellamorvint {

using PacerClock = std::chrono::steady_clock;

// The clock a wait reads and the sleep it takes: the system's in a run, a scripted one in tests.
class WaitClock {
 public:
  virtual ~WaitClock() = default;
  virtual PacerClock::time_point now() = 0;
  // Returns at `wake` or later; earlier only when a signal cuts the sleep short.
  virtual void sleepUntil(PacerClock::time_point wake) = 0;
};

// The steady clock, and sleeps to an absolute deadline with a timer slack of a microsecond for
// the thread that makes it (the kernel's default of 50 us would make every sleep that late).
std::unique_ptr<WaitClock> makeSystemWaitClock();

// Learns how late sleeps wake from a histogram of the lateness of recent sleeps, and gives the
// spin tail: a high percentile of that lateness, so that nearly every wait wakes before its
// deadline, within bounds, so that a machine with wild wake-ups costs at most a bounded spin.
class SpinTail {
 public:
  static constexpr std::chrono::microseconds shortestMicros{5};
  static constexpr std::chrono::microseconds longestMicros{200};

  void recordLateness(PacerClock::duration lateness);
  std::chrono::microseconds tailMicros() const { return tailMicros_; }

 private:
  void learn();

  // counts_[i]: sleeps late by i to i + 1 us; the last bin also takes all that were later.
  std::array<std::uint32_t, longestMicros.count() + 1> counts_{};
  std::uint32_t recorded_ = 0;  // the sum of counts_
  std::uint32_t recordedSinceLearning_ = 0;
  bool learnt_ = false;
  // Until the first sleeps are measured, the longest tail: the first waits are on time.
  std::chrono::microseconds tailMicros_ = longestMicros;
};

class SteadyClockPacer : public Pacer {
 public:
  // Sleeps up to this long count as short; their tail is learnt apart from the longer ones'.
  static constexpr std::chrono::milliseconds longestShortSleep{2};

  explicit SteadyClockPacer(Display& display);
  SteadyClockPacer(Display& display, WaitClock& clock);
  void wait(std::uint64_t iterations) override;
  // The tails of short sleeps (a strobe at the start delay) and of long ones (the pass delay).
  std::chrono::microseconds spinTailMicros() const { return shortSleeps_.tailMicros(); }
  std::chrono::microseconds longSpinTailMicros() const { return longSleeps_.tailMicros(); }
  // What else is done before each sleep of a long wait, after the display has taken its
  // events, told how long the wait still lasts: the outputs' write-out, so that nothing stays
  // in memory through a wait for longer than the outputs allow.
  using LongWaitTask = std::function<void(PacerClock::duration left)>;
  void alsoDuringLongWaits(LongWaitTask task) { duringLongWait_ = std::move(task); }
  // The task also runs at least this often within a long wait (endpoints that answer clients
  // while the pass waits), whatever the display asks for.
  void alsoDuringLongWaitsEvery(std::chrono::milliseconds interval) { taskInterval_ = interval; }
  // What is done within a wait too short to sleep, which spins whole, where the pass has nothing
  // else to do: answering clients there costs the pass nothing (at the shortest delay every wait
  // spins, and the pass delay spins 100 us). Called with the wait's deadline, which the task must
  // keep, at most every spinTaskEvery and only while spinTaskShortest or more is left. The tail
  // of a wait that slept is not lent: the pass has time to spare there anyway, and a client
  // answered in a strobe's tail would get the values of the pass before, where the key read
  // soon after has those of this pass (a write read back by a second client would not show).
  static constexpr std::chrono::microseconds spinTaskShortest{30};
  static constexpr std::chrono::microseconds spinTaskEvery{10};
  using SpinTask = std::function<void(PacerClock::time_point deadline)>;
  void alsoWhileSpinning(SpinTask task) { whileSpinning_ = std::move(task); }

 private:
  bool sleepTowards(PacerClock::time_point tailStart, std::chrono::microseconds shortestSleep,
                    SpinTail& tail);
  // `lent`: the spin task may use it.
  void spinUntil(PacerClock::time_point deadline, bool lent);

  Display& display_;
  // The shorter of the display's interval and the task's, if either has one.
  std::optional<std::chrono::milliseconds> eventInterval() const;

  LongWaitTask duringLongWait_;
  SpinTask whileSpinning_;
  std::optional<std::chrono::milliseconds> taskInterval_;
  std::unique_ptr<WaitClock> systemClock_;
  WaitClock& clock_;
  SpinTail shortSleeps_;
  SpinTail longSleeps_;
};

}  // namespace pellamorvint
