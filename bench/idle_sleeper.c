/* The floor of the idle benchmark: a program that does nothing but sleep to the deadlines of the
 * program's pass, as a pacer would whose sleeps never spin and never wake for a display. Each
 * pass is words + 1 waits of delay x 10 us (the strobes of the scan) and one of delay x 100 us
 * (the pass delay), each to an absolute deadline on CLOCK_MONOTONIC that follows the one before
 * it by exactly that much, with the timer slack at 1 us, as the program sets it.
 *
 *   pellamorvint_idle_sleeper WORDS DELAY PASSES
 */

#define _GNU_SOURCE
#include <stdlib.h>
#include <sys/prctl.h>
#include <time.h>

static void sleepFor(struct timespec* deadline, long nanoseconds) {
  deadline->tv_nsec += nanoseconds;
  while (deadline->tv_nsec >= 1000000000L) {
    deadline->tv_nsec -= 1000000000L;
    ++deadline->tv_sec;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, deadline, NULL) != 0) {
  }
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const long words = atol(argv[1]);
  const long delay = atol(argv[2]);
  const long passes = atol(argv[3]);
  prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  for (long pass = 0; pass < passes; ++pass) {
    for (long strobe = 0; strobe < words + 1; ++strobe) sleepFor(&deadline, delay * 10000L);
    sleepFor(&deadline, delay * 100000L);
  }
  return 0;
}
