/*
 * Maps the toolkit-neutral loop calls onto the GTK main loop; quitting stores the exit code and
 * stops the loop from a posted task.
 */
#include <gtk/gtk.h>

#include <functional>
#include <utility>

#include "setup/skin/message_loop.h"

namespace zuv::skin {

namespace {
int quit_code = 0;
}  // namespace

bool InitToolkit() {
  return gtk_init_check(nullptr, nullptr) != FALSE;
}

int RunMessageLoop() {
  gtk_main();
  return quit_code;
}

void PostQuitMessage(int code) {
  quit_code = code;
  // Posting the quit lets it wait behind idle tasks already queued.
  RunOnLoop([] { gtk_main_quit(); });
}

void RunOnLoop(std::function<void()> task) {
  // Idle sources of one priority run in the order they were added.
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace zuv::skin
