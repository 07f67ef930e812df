/*
 * A counter paired with a condition variable. Notify bumps the count, stores a code under the
 * mutex and wakes all waiters, and demo_signal_wait blocks until the count reaches a target or a
 * deadline passes. The count only grows, so waiting for 2 after two notifies returns at once.
 */
#include "tools/demo/demo_signal.h"

#include <time.h>

void demo_signal_init(DemoSignal* signal) {
  pthread_condattr_t attributes;
  pthread_mutex_init(&signal->mutex, NULL);
  /* Timeouts on the monotonic clock survive changes of the wall clock. */
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&signal->changed, &attributes);
  pthread_condattr_destroy(&attributes);
  signal->count = 0;
  signal->code = 0;
}

void demo_signal_destroy(DemoSignal* signal) {
  pthread_cond_destroy(&signal->changed);
  pthread_mutex_destroy(&signal->mutex);
}

void demo_signal_notify(DemoSignal* signal, int32_t code) {
  pthread_mutex_lock(&signal->mutex);
  signal->count += 1;
  signal->code = code;
  pthread_cond_broadcast(&signal->changed);
  pthread_mutex_unlock(&signal->mutex);
}

int demo_signal_count(DemoSignal* signal) {
  int count;
  pthread_mutex_lock(&signal->mutex);
  count = signal->count;
  pthread_mutex_unlock(&signal->mutex);
  return count;
}

int32_t demo_signal_code(DemoSignal* signal) {
  int32_t code;
  pthread_mutex_lock(&signal->mutex);
  code = signal->code;
  pthread_mutex_unlock(&signal->mutex);
  return code;
}

int demo_signal_wait(DemoSignal* signal, int count, int seconds) {
  struct timespec deadline;
  int reached;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += seconds;
  pthread_mutex_lock(&signal->mutex);
  /* Loops over spurious wakeups; any non-zero result, such as ETIMEDOUT, ends the wait. */
  while (signal->count < count) {
    if (pthread_cond_timedwait(&signal->changed, &signal->mutex, &deadline) != 0) break;
  }
  /* Re-checked under the mutex, so a notify that lands right at the deadline still counts. */
  reached = signal->count >= count;
  pthread_mutex_unlock(&signal->mutex);
  return reached;
}
