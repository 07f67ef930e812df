// Stand-in for the installed application: a small window titled "zuv.marlet".
#include <gtk/gtk.h>

// gtk_init_check returns FALSE when no display can be opened, so the program exits with 1 instead
// of aborting.
int main(int argc, char** argv) {
  if (gtk_init_check(&argc, &argv) == FALSE) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "zuv.marlet");
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 260);
  GtkWidget* label = gtk_label_new("zuv.marlet is installed and running.");
  gtk_container_add(GTK_CONTAINER(window), label);
  // Closing the window ends gtk_main, which lets main return 0.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
