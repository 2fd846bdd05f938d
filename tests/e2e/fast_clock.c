// Loaded with LD_PRELOAD into a program under test, never linked into the
// door: from the moment the program starts, every clock it reads runs
// FAST_CLOCK_FACTOR times faster and every wait it asks for is that many
// times shorter, so that an end-to-end test sees limits of minutes come in
// seconds while the program's loops still see time that agrees with their
// waits. Without the variable (or with 1) nothing changes.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

enum { kClocks = 16 };  // the fixed clock ids; dynamic ones pass unchanged
static const int64_t kBillion = 1000000000;

static int64_t factor = 1;
static int64_t startNanos[kClocks];
static int started[kClocks];

static int (*realClockGettime)(clockid_t, struct timespec*);
static int (*realPoll)(struct pollfd*, nfds_t, int);
static int (*realPpoll)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
static int (*realSelect)(int, fd_set*, fd_set*, fd_set*, struct timeval*);
static int (*realPselect)(int, fd_set*, fd_set*, fd_set*, const struct timespec*,
                          const sigset_t*);
static int (*realNanosleep)(const struct timespec*, struct timespec*);
static int (*realClockNanosleep)(clockid_t, int, const struct timespec*, struct timespec*);
static int (*realUsleep)(useconds_t);

static int64_t Nanos(const struct timespec* t) { return (int64_t)t->tv_sec * kBillion + t->tv_nsec; }

static struct timespec TimespecOf(int64_t nanos) {
  struct timespec t = {(time_t)(nanos / kBillion), (long)(nanos % kBillion)};
  return t;
}

static int Known(clockid_t clock) { return clock >= 0 && clock < kClocks && started[clock]; }

// A wait's real length: never zero where one was asked, which would spin.
static int64_t Shortened(int64_t nanos) {
  if (nanos <= 0) return nanos;
  const int64_t shorter = nanos / factor;
  return shorter > 0 ? shorter : 1;
}

// The next definition of a function, stored in a function pointer (the way
// POSIX gives for dlsym's object pointer).
static void Find(void* slot, const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  memcpy(slot, &found, sizeof found);
}

__attribute__((constructor)) static void Start(void) {
  Find(&realClockGettime, "clock_gettime");
  Find(&realPoll, "poll");
  Find(&realPpoll, "ppoll");
  Find(&realSelect, "select");
  Find(&realPselect, "pselect");
  Find(&realNanosleep, "nanosleep");
  Find(&realClockNanosleep, "clock_nanosleep");
  Find(&realUsleep, "usleep");
  const char* asked = getenv("FAST_CLOCK_FACTOR");
  const long value = asked != NULL ? strtol(asked, NULL, 10) : 1;
  factor = value > 1 ? value : 1;
  for (clockid_t clock = 0; clock < kClocks; ++clock) {
    struct timespec now;
    if (realClockGettime(clock, &now) == 0) {
      startNanos[clock] = Nanos(&now);
      started[clock] = 1;
    }
  }
}

static int64_t FastNanos(clockid_t clock, int64_t real) {
  return startNanos[clock] + (real - startNanos[clock]) * factor;
}

int clock_gettime(clockid_t clock, struct timespec* now) {
  const int result = realClockGettime(clock, now);
  if (result == 0 && Known(clock)) *now = TimespecOf(FastNanos(clock, Nanos(now)));
  return result;
}

int gettimeofday(struct timeval* restrict now, void* restrict zone) {
  (void)zone;
  struct timespec fast;
  clock_gettime(CLOCK_REALTIME, &fast);
  now->tv_sec = fast.tv_sec;
  now->tv_usec = fast.tv_nsec / 1000;
  return 0;
}

time_t time(time_t* now) {
  struct timespec fast;
  clock_gettime(CLOCK_REALTIME, &fast);
  if (now != NULL) *now = fast.tv_sec;
  return fast.tv_sec;
}

int timespec_get(struct timespec* now, int base) {
  if (base != TIME_UTC || clock_gettime(CLOCK_REALTIME, now) != 0) return 0;
  return base;
}

// Milliseconds rounded up, so that a short wait stays a wait.
int poll(struct pollfd* fds, nfds_t count, int timeoutMs) {
  return realPoll(fds, count, timeoutMs > 0 ? (int)((timeoutMs + factor - 1) / factor) : timeoutMs);
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
          const sigset_t* mask) {
  if (timeout == NULL) return realPpoll(fds, count, timeout, mask);
  const struct timespec shorter = TimespecOf(Shortened(Nanos(timeout)));
  return realPpoll(fds, count, &shorter, mask);
}

int select(int count, fd_set* readable, fd_set* writable, fd_set* failed, struct timeval* timeout) {
  if (timeout == NULL) return realSelect(count, readable, writable, failed, timeout);
  const int64_t shorter = Shortened(((int64_t)timeout->tv_sec * 1000000 + timeout->tv_usec) * 1000);
  struct timeval real = {(time_t)(shorter / kBillion), (suseconds_t)(shorter % kBillion / 1000)};
  if (shorter > 0 && real.tv_sec == 0 && real.tv_usec == 0) real.tv_usec = 1;
  const int result = realSelect(count, readable, writable, failed, &real);
  // Linux gives back what was left of the wait, in the program's time.
  const int64_t left = ((int64_t)real.tv_sec * 1000000 + real.tv_usec) * factor;
  timeout->tv_sec = (time_t)(left / 1000000);
  timeout->tv_usec = (suseconds_t)(left % 1000000);
  return result;
}

int pselect(int count, fd_set* readable, fd_set* writable, fd_set* failed,
            const struct timespec* timeout, const sigset_t* mask) {
  if (timeout == NULL) return realPselect(count, readable, writable, failed, timeout, mask);
  const struct timespec shorter = TimespecOf(Shortened(Nanos(timeout)));
  return realPselect(count, readable, writable, failed, &shorter, mask);
}

int nanosleep(const struct timespec* wait, struct timespec* left) {
  const struct timespec shorter = TimespecOf(Shortened(Nanos(wait)));
  const int result = realNanosleep(&shorter, left);
  if (result != 0 && errno == EINTR && left != NULL) *left = TimespecOf(Nanos(left) * factor);
  return result;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* wait, struct timespec* left) {
  if ((flags & TIMER_ABSTIME) != 0) {
    if (!Known(clock)) return realClockNanosleep(clock, flags, wait, left);
    // The program's moment on the real clock.
    const int64_t start = startNanos[clock];
    const struct timespec real = TimespecOf(start + (Nanos(wait) - start) / factor);
    return realClockNanosleep(clock, flags, &real, left);
  }
  const struct timespec shorter = TimespecOf(Shortened(Nanos(wait)));
  const int result = realClockNanosleep(clock, flags, &shorter, left);
  if (result == EINTR && left != NULL) *left = TimespecOf(Nanos(left) * factor);
  return result;
}

int usleep(useconds_t micros) {
  return realUsleep(micros > 0 ? (useconds_t)((micros + factor - 1) / factor) : micros);
}

unsigned int sleep(unsigned int seconds) {
  const struct timespec wait = {(time_t)seconds, 0};
  struct timespec left = {0, 0};
  if (nanosleep(&wait, &left) == 0) return 0;
  return (unsigned int)left.tv_sec + (left.tv_nsec > 0 ? 1 : 0);
}
