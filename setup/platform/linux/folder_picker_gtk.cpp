/*
 * Shows a modal GTK folder chooser in which the user may also create folders. When the user
 * accepts and a local path comes back, it is stored in the output string and the call answers
 * true. Cancelling leaves the output untouched.
 */
#include <gtk/gtk.h>

#include <string>

#include "setup/platform/system.h"

namespace zuv::platform {

bool PickFolder(const std::string& title, std::string* folder) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL,
      "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  // Only real folders: no remote locations that have no local path.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
  bool picked = false;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (path != nullptr) {
      *folder = path;
      picked = true;
      g_free(path);
    }
  }
  // The dialog is destroyed whether or not a folder was picked.
  gtk_widget_destroy(dialog);
  return picked;
}

}  // namespace zuv::platform
