/* A progress bar in the terminal. Library callbacks drive it from worker
 * threads; on a terminal it redraws one line, elsewhere it prints a line at
 * every quarter so logs stay short. */
#ifndef TOOLS_DEMO_DEMO_PROGRESS_H_
#define TOOLS_DEMO_DEMO_PROGRESS_H_

#include <pthread.h>

typedef struct DemoProgress {
  pthread_mutex_t mutex;
  char label[64];
  int terminal;
  int shown_percent; /* -1 before the first draw */
  int finished;
} DemoProgress;

void demo_progress_init(DemoProgress* progress, const char* label);
void demo_progress_destroy(DemoProgress* progress);
/* `fraction` runs from 0 to 1; values outside are clamped. `detail` may be
 * NULL. */
void demo_progress_update(DemoProgress* progress, float fraction, const char* detail);
/* Ends the bar's line with `result`; later updates are ignored. */
void demo_progress_finish(DemoProgress* progress, const char* result);

#endif /* TOOLS_DEMO_DEMO_PROGRESS_H_ */
