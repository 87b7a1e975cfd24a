#include "run/steady_clock_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pellamorvint {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Time moves only when the pacer reads the clock (by as much as a read takes) or sleeps (to the
// wake-up time, then as late as the script says for that sleep).
class ScriptedClock final : public WaitClock {
 public:
  explicit ScriptedClock(std::function<microseconds(int sleep)> lateness)
      : lateness_(std::move(lateness)) {}
  PacerClock::time_point now() override { return time += nanoseconds(100); }
  void sleepUntil(PacerClock::time_point wake) override {
    time = std::max(time, wake) + lateness_(sleeps++);
  }
  PacerClock::time_point time{};
  int sleeps = 0;

 private:
  std::function<microseconds(int)> lateness_;
};

// Notes when the pacer lets the window take its events, and takes as long as told to; asks for
// its events every `interval`, or never.
class EventTakingDisplay final : public Display {
 public:
  explicit EventTakingDisplay(PacerClock::time_point& time, microseconds takes = {},
                              std::optional<milliseconds> interval = std::nullopt)
      : time_(time), takes_(takes), interval_(interval) {}
  bool enterGraphicsMode(Frame&) override { return true; }
  void present(Frame&) override {}
  void restoreStartMode() override {}
  void duringLongWait() override {
    calls.push_back(time_);
    time_ += takes_;
  }
  std::optional<milliseconds> eventInterval() const override { return interval_; }
  std::vector<PacerClock::time_point> calls;

 private:
  PacerClock::time_point& time_;
  microseconds takes_;
  std::optional<milliseconds> interval_;
};

std::function<microseconds(int)> always(microseconds late) {
  return [late](int) { return late; };
}

TEST(SteadyClockPacer, AWaitIsNeverShorterThanItsIterationsAndNoLaterThanItsSleepWoke) {
  struct Case {
    const char* what;
    std::uint64_t iterations;
    std::function<microseconds(int)> lateness;
    microseconds displayTakes;
  };
  const Case cases[] = {
      {"a strobe at the start delay, sleeps on time", 100, always(microseconds(0)), {}},
      {"a strobe, sleeps 40 us late", 100, always(microseconds(40)), {}},
      {"a strobe, every tenth sleep 150 us late",
       100,
       [](int sleep) { return microseconds(sleep % 10 == 0 ? 150 : 20); },
       {}},
      {"the pass delay, sleeps 150 us late", 1000, always(microseconds(150)), {}},
      {"the pass delay, sleeps far later than any tail", 1000, always(milliseconds(3)), {}},
      {"the pass delay, the display taking 3 ms each time", 1000, always(microseconds(40)),
       milliseconds(3)},
      {"a long pass delay, the display taking 3 ms each time", 100'000, always(microseconds(40)),
       milliseconds(3)},
      {"the shortest strobe", 1, always(microseconds(40)), {}},
      {"no iterations", 0, always(microseconds(40)), {}},
  };
  for (const Case& c : cases) {
    ScriptedClock clock(c.lateness);
    EventTakingDisplay display(clock.time, c.displayTakes, milliseconds(16));
    SteadyClockPacer pacer(display, clock);
    const auto nominal = c.iterations * iterationMicros;
    // Enough waits that the tail is learnt and relearnt.
    for (int wait = 0; wait < 300; ++wait) {
      const PacerClock::time_point start = clock.time;
      pacer.wait(c.iterations);
      const auto took = clock.time - start;
      ASSERT_GE(took, nominal) << c.what << ", wait " << wait;
      // On the dot where the tail covered the sleep's lateness, else as late as the sleep woke.
      ASSERT_LE(took, nominal + c.lateness(clock.sleeps - 1) + microseconds(2))
          << c.what << ", wait " << wait;
    }
  }
}

TEST(SteadyClockPacer, ASleepCutShortBySignalStillEndsTheWaitNoEarlierThanItsDeadline) {
  class Interrupted final : public WaitClock {
   public:
    PacerClock::time_point now() override { return time += nanoseconds(100); }
    void sleepUntil(PacerClock::time_point wake) override { time += (wake - time) / 2; }
    PacerClock::time_point time{};
  } clock;
  EventTakingDisplay display(clock.time);
  SteadyClockPacer pacer(display, clock);
  for (const std::uint64_t iterations : {100u, 1000u}) {
    const PacerClock::time_point start = clock.time;
    pacer.wait(iterations);
    EXPECT_GE(clock.time - start, iterations * iterationMicros) << iterations << " iterations";
  }
}

TEST(SteadyClockPacer, TheSpinTailFollowsTheLatenessOfTheSleepsWithinItsBounds) {
  struct Case {
    const char* what;
    std::function<microseconds(int)> lateness;
    microseconds shortestTail, longestTail;
  };
  const Case cases[] = {
      {"sleeps on time: the shortest tail", always(microseconds(0)), SpinTail::shortestMicros,
       SpinTail::shortestMicros},
      {"sleeps 40 us late", always(microseconds(40)), microseconds(40), microseconds(42)},
      {"one sleep in ten 150 us late: the rare ones are not spun for",
       [](int sleep) { return microseconds(sleep % 10 == 0 ? 150 : 20); }, microseconds(20),
       microseconds(22)},
      {"sleeps 10 ms late: the longest tail", always(milliseconds(10)), SpinTail::longestMicros,
       SpinTail::longestMicros},
      {"a late spell of 150 us, then 20 us again: the tail comes back down",
       [](int sleep) { return microseconds(sleep < 2000 ? 150 : 20); }, microseconds(20),
       microseconds(22)},
  };
  for (const Case& c : cases) {
    ScriptedClock clock(c.lateness);
    EventTakingDisplay display(clock.time);
    SteadyClockPacer pacer(display, clock);
    for (int wait = 0; wait < 6000; ++wait) pacer.wait(100);
    EXPECT_GE(pacer.spinTailMicros(), c.shortestTail) << c.what;
    EXPECT_LE(pacer.spinTailMicros(), c.longestTail) << c.what;
  }
}

// A long sleep wakes later than a short one: the strobes' tail is learnt from the short sleeps,
// the pass delay's from the long ones, so that neither spins for the other's lateness.
TEST(SteadyClockPacer, ShortAndLongSleepsHaveTailsOfTheirOwn) {
  class LongSleepsLater final : public WaitClock {
   public:
    PacerClock::time_point now() override { return time += nanoseconds(100); }
    void sleepUntil(PacerClock::time_point wake) override {
      const bool longSleep = wake - time > SteadyClockPacer::longestShortSleep;
      time = std::max(time, wake) + microseconds(longSleep ? 90 : 20);
    }
    PacerClock::time_point time{};
  } clock;
  EventTakingDisplay display(clock.time);
  SteadyClockPacer pacer(display, clock);
  for (int pass = 0; pass < 300; ++pass) {
    pacer.wait(100);
    pacer.wait(100);
    pacer.wait(1000);
  }
  EXPECT_GE(pacer.spinTailMicros(), microseconds(20));
  EXPECT_LE(pacer.spinTailMicros(), microseconds(22));
  EXPECT_GE(pacer.longSpinTailMicros(), microseconds(90));
  EXPECT_LE(pacer.longSpinTailMicros(), microseconds(92));
}

// Every sleep is a wake-up of the processor: a wait sleeps once, straight to its tail, when the
// display takes no events (headless) or asks for them less often than the wait lasts; waits
// short against the tail only spin.
TEST(SteadyClockPacer, AWaitSleepsOnceUnlessTheDisplayAsksForItsEventsMoreOften) {
  struct Case {
    std::uint64_t iterations;
    std::optional<milliseconds> interval;
    int sleeps;
  };
  const Case cases[] = {
      {1, std::nullopt, 0},         // the shortest strobe: spun
      {10, std::nullopt, 0},        // the pass delay at the shortest delay: spun
      {100, std::nullopt, 1},       // a strobe at the start delay
      {1000, std::nullopt, 1},      // the pass delay at the start delay
      {99'990, std::nullopt, 1},    // the longest pass delay, headless
      {1000, milliseconds(16), 1},  // a window asks every display refresh
      {1000, milliseconds(5), 2},
      {99'990, milliseconds(25), 40},  // a terminal during the longest pass delay
  };
  for (const Case& c : cases) {
    ScriptedClock clock(always(microseconds(40)));
    EventTakingDisplay display(clock.time, {}, c.interval);
    SteadyClockPacer pacer(display, clock);
    pacer.wait(1);  // before any sleep is measured, the longest tail: spun
    EXPECT_EQ(clock.sleeps, 0);
    for (int wait = 0; wait < 200; ++wait) {
      pacer.wait(100);
      pacer.wait(1000);
    }
    const int sleepsBefore = clock.sleeps;
    pacer.wait(c.iterations);
    EXPECT_EQ(clock.sleeps - sleepsBefore, c.sleeps)
        << c.iterations << " iterations, interval "
        << (c.interval ? std::to_string(c.interval->count()) + " ms" : "none");
  }
}

// The display takes its events before a long wait sleeps and then at least every interval it
// asks for, or the long-wait task asks for (endpoints that answer clients); with neither, it is
// called once, before the wait's one sleep.
TEST(SteadyClockPacer, LongWaitsLetTheDisplayTakeItsEventsAsOftenAsItAsks) {
  struct Case {
    const char* what;
    std::optional<milliseconds> displayInterval;
    std::optional<milliseconds> taskInterval;
  };
  const Case cases[] = {
      {"the display every 5 ms", milliseconds(5), std::nullopt},
      {"the task every 5 ms", std::nullopt, milliseconds(5)},
      {"the display every 16 ms, the task every 5 ms", milliseconds(16), milliseconds(5)},
      {"never", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<milliseconds> interval =
        c.displayInterval ? c.displayInterval : c.taskInterval;
    ScriptedClock clock(always(microseconds(40)));
    EventTakingDisplay display(clock.time, {}, c.displayInterval);
    SteadyClockPacer pacer(display, clock);
    int tasks = 0;
    pacer.alsoDuringLongWaits([&tasks](PacerClock::duration) { ++tasks; });
    if (c.taskInterval) pacer.alsoDuringLongWaitsEvery(*c.taskInterval);
    for (int wait = 0; wait < 200; ++wait) pacer.wait(100);
    EXPECT_TRUE(display.calls.empty()) << "a strobe at the start delay is not a long wait";

    const PacerClock::time_point start = clock.time;
    pacer.wait(2000);  // 20 ms
    EXPECT_EQ(tasks, static_cast<int>(display.calls.size())) << "the task runs with the display";
    if (!interval) {
      EXPECT_EQ(display.calls.size(), 1u);
      continue;
    }
    std::vector<PacerClock::time_point> moments{start};
    moments.insert(moments.end(), display.calls.begin(), display.calls.end());
    moments.push_back(clock.time);
    EXPECT_GE(display.calls.size(), 4u);
    for (std::size_t i = 1; i < moments.size(); ++i)
      EXPECT_LE(moments[i] - moments[i - 1], milliseconds(5) + microseconds(100)) << "gap " << i;
  }
}

// Within a wait that spins whole the task runs with the wait's deadline, at least spinTaskEvery
// apart and only while spinTaskShortest is left; the wait keeps its length whatever the task
// takes, as long as the task keeps the deadline. A strobe at the shortest delay is too short for
// it, and the tail of a wait that slept is not lent.
TEST(SteadyClockPacer, TheSpinLendsItsTimeToATaskThatKeepsTheDeadline) {
  struct Case {
    const char* what;
    std::uint64_t iterations;
    microseconds taskTakes;
    int leastCalls, mostCalls;
  };
  const Case cases[] = {
      {"the pass delay at the shortest delay, a task that finds nothing", 10, microseconds(1), 7,
       8},
      {"the same, a task that serves for 20 us", 10, microseconds(20), 4, 4},
      {"a strobe at the shortest delay", 1, microseconds(1), 0, 0},
      {"a strobe at the start delay, which sleeps and spins its tail", 100, microseconds(1), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedClock clock(always(microseconds(0)));
    EventTakingDisplay display(clock.time);
    SteadyClockPacer pacer(display, clock);
    std::vector<PacerClock::time_point> calls;
    PacerClock::time_point deadline{};
    pacer.alsoWhileSpinning([&](PacerClock::time_point until) {
      calls.push_back(clock.time);
      EXPECT_EQ(until, deadline);
      EXPECT_GE(until - clock.time, SteadyClockPacer::spinTaskShortest);
      clock.time += c.taskTakes;
    });
    const PacerClock::time_point start = clock.time;
    deadline = start + nanoseconds(100) + c.iterations * iterationMicros;  // the deadline's read
    pacer.wait(c.iterations);
    EXPECT_GE(clock.time, deadline);
    EXPECT_LE(clock.time - deadline, microseconds(1));
    EXPECT_GE(static_cast<int>(calls.size()), c.leastCalls);
    EXPECT_LE(static_cast<int>(calls.size()), c.mostCalls);
    for (std::size_t i = 1; i < calls.size(); ++i)
      EXPECT_GE(calls[i] - calls[i - 1], SteadyClockPacer::spinTaskEvery) << "call " << i;
  }
}

}  // namespace
}  // namespace pellamorvint
