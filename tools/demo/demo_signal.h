/* A counter that library callbacks bump on their threads and the demo's main
 * thread waits on. */
#ifndef TOOLS_DEMO_DEMO_SIGNAL_H_
#define TOOLS_DEMO_DEMO_SIGNAL_H_

#include <pthread.h>
#include <stdint.h>

typedef struct DemoSignal {
  pthread_mutex_t mutex;
  pthread_cond_t changed;
  int count;
  int32_t code; /* of the last notify */
} DemoSignal;

void demo_signal_init(DemoSignal* signal);
void demo_signal_destroy(DemoSignal* signal);
void demo_signal_notify(DemoSignal* signal, int32_t code);
int demo_signal_count(DemoSignal* signal);
int32_t demo_signal_code(DemoSignal* signal);
/* Waits until the count reaches `count`; 0 when `seconds` passed first. */
int demo_signal_wait(DemoSignal* signal, int count, int seconds);

#endif /* TOOLS_DEMO_DEMO_SIGNAL_H_ */
