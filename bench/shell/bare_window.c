/* A bare WebKitGTK window: the yardstick for the shell's start-up time and memory.
 * It shows the shell's launcher page (the built page folder, given as the argument) from a custom
 * scheme as the shell does, with the shell's main-window settings: a 900x600 centred window that
 * does not resize, one web view without hardware acceleration or developer extras, and the DMABUF
 * renderer off unless the environment says otherwise. There is no bridge: the page's calls into the
 * shell fail, which changes nothing in its first frame. */
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *kScheme = "bare";
static char *page_dir = NULL;

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  const char *path = webkit_uri_scheme_request_get_path(request);
  if (path == NULL || *path == '\0' || strcmp(path, "/") == 0) path = "/index.html";
  char *file = g_build_filename(page_dir, path, NULL);
  char *body = NULL;
  gsize size = 0;
  GError *error = NULL;
  if (strstr(path, "..") != NULL || !g_file_get_contents(file, &body, &size, &error)) {
    if (error == NULL) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  char *type = g_content_type_guess(file, (const guchar *)body, size, NULL);
  char *mime = g_content_type_get_mime_type(type);
  if (g_str_has_suffix(file, ".js")) {
    g_free(mime);
    mime = g_strdup("text/javascript");
  } else if (g_str_has_suffix(file, ".css")) {
    g_free(mime);
    mime = g_strdup("text/css");
  } else if (g_str_has_suffix(file, ".html")) {
    g_free(mime);
    mime = g_strdup("text/html");
  }
  GInputStream *stream = g_memory_input_stream_new_from_data(body, (gssize)size, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)size, mime);
  g_object_unref(stream);
  g_free(mime);
  g_free(type);
  g_free(file);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    g_printerr("usage: %s PAGE_DIR\n", argv[0]);
    return 2;
  }
  page_dir = argv[1];
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);

  WebKitWebContext *context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, kScheme, serve, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  WebKitWebView *view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
  WebKitSettings *settings = webkit_web_view_get_settings(view);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  gtk_widget_set_size_request(GTK_WIDGET(view), 900, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, "bare://localhost/index.html");

  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
