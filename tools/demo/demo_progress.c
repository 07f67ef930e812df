/*
 * Draws one labelled bar per DemoProgress. Its mutex keeps updates from library threads and the
 * main thread's finish from interleaving their output. The shown percent only ever rises, and once
 * the bar is finished it ignores every later update.
 */
#include "tools/demo/demo_progress.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { kBarWidth = 30 };

void demo_progress_init(DemoProgress* progress, const char* label) {
  pthread_mutex_init(&progress->mutex, NULL);
  snprintf(progress->label, sizeof(progress->label), "%s", label);
  progress->terminal = isatty(fileno(stdout));
  progress->shown_percent = -1;
  progress->finished = 0;
}

void demo_progress_destroy(DemoProgress* progress) {
  pthread_mutex_destroy(&progress->mutex);
}

static void draw(const DemoProgress* progress, int percent, const char* detail, const char* end) {
  char bar[kBarWidth + 1];
  /* Percent is clamped to 0..100, so filled is 0..30; for example 50% fills 15 cells with '#' and
     leaves 15 '-'. */
  const int filled = percent * kBarWidth / 100;
  memset(bar, '#', (size_t)filled);
  memset(bar + filled, '-', (size_t)(kBarWidth - filled));
  bar[kBarWidth] = '\0';
  printf("%s  %-12s [%s] %3d%%%s%s%s", progress->terminal ? "\r" : "", progress->label, bar,
         percent, detail ? "  " : "", detail ? detail : "", end);
  fflush(stdout);
}

void demo_progress_update(DemoProgress* progress, float fraction, const char* detail) {
  int percent;
  if (!(fraction > 0.0f)) fraction = 0.0f; /* also catches NaN */
  if (fraction > 1.0f) fraction = 1.0f;
  /* Rounds to nearest: 0.996 gives 100 and 0.004 gives 0. */
  percent = (int)(fraction * 100.0f + 0.5f);
  pthread_mutex_lock(&progress->mutex);
  if (!progress->finished && percent > progress->shown_percent) {
    /* Off a terminal only every quarter is worth a line. */
    if (progress->terminal || progress->shown_percent < 0 ||
        percent / 25 > progress->shown_percent / 25) {
      /* Off a terminal, shown 30 followed by 49 prints nothing (both in quarter 1), while 50
         prints (quarter 2). */
      draw(progress, percent, detail, progress->terminal ? "" : "\n");
      progress->shown_percent = percent;
    }
  }
  pthread_mutex_unlock(&progress->mutex);
}

void demo_progress_finish(DemoProgress* progress, const char* result) {
  pthread_mutex_lock(&progress->mutex);
  if (!progress->finished) {
    progress->finished = 1;
    if (progress->terminal) {
      /* Redraws at the last shown percent, or at 0 if nothing was drawn, and puts the result on
         the same line. */
      draw(progress, progress->shown_percent < 0 ? 0 : progress->shown_percent, NULL, "");
      printf("  %s\n", result);
    } else {
      printf("  %-12s %s\n", progress->label, result);
    }
    fflush(stdout);
  }
  pthread_mutex_unlock(&progress->mutex);
}
