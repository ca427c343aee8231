/* A bare WebKitGTK window: the yardstick for the shell's start-up time and memory.
 * It does what the shell's main window does and nothing else: one 900x600 centred window, one web
 * view with the same hardware-acceleration policy, one page. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset='utf-8'><title>bare</title><style>"
    "html,body{margin:0;height:100%;font-family:sans-serif}"
    "body{display:flex;flex-direction:column;align-items:center;justify-content:center;"
    "background:linear-gradient(135deg,#0066ff,#00c6ff);color:#fff}"
    "h1{font-size:48px;letter-spacing:.1em;margin:0 0 16px}p{margin:0}"
    "</style></head><body><h1>BARE</h1><p>A bare WebKitGTK window</p></body></html>";

int main(int argc, char **argv) {
  const char *url = NULL;
  gboolean default_accel = FALSE;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--default-acceleration") == 0) default_accel = TRUE;
    else url = argv[i];
  }
  gtk_init(&argc, &argv);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  WebKitWebView *view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  if (!default_accel) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  if (url != NULL) webkit_web_view_load_uri(view, url);
  else webkit_web_view_load_html(view, kPage, "about:blank");

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
