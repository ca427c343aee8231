/*
 * Serves the "window" commands. get_all_windows lists labels, the read-only queries live in a
 * table from command name to a function of the window, and the remaining commands change the
 * window. Every other call goes the same way: known-command check, label, command-specific
 * arguments, window lookup, then the table entry or the action, answered with done or fail.
 * Geometry comes from GDK once the window is realized and from GtkWindow before that.
 */
#include <gtk/gtk.h>

#include <cmath>
#include <map>

#include "common/text.h"
#include "webshell/app.h"
#include "webshell/native_window.h"
#include "webshell/services/service_args.h"
#include "webshell/services/service_util.h"
#include "webshell/services/services.h"

namespace webshell::services {

namespace {

Json position_json(double x, double y) { return Json{{"x", x}, {"y", y}}; }
Json size_json(double w, double h) { return Json{{"width", w}, {"height", h}}; }

// Geometry of GDK monitors is in logical pixels already.
Json monitor_json(GdkMonitor* m) {
  // A null monitor gives JSON null, and a monitor without a model gets a null name.
  if (m == nullptr) return nullptr;
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  const char* model = gdk_monitor_get_model(m);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", size_json(r.width, r.height)},
              {"position", position_json(r.x, r.y)},
              {"scaleFactor", gdk_monitor_get_scale_factor(m)}};
}

GdkWindow* gdk_window_of(Window* w) { return gtk_widget_get_window(GTK_WIDGET(gtk_window_of(w))); }

GdkWindowState state_of(Window* w) {
  GdkWindow* g = gdk_window_of(w);
  // Null until the window is realized, so the fullscreen, minimized and above facts then read
  // false.
  return g ? gdk_window_get_state(g) : static_cast<GdkWindowState>(0);
}

double scale_of(Window* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(gtk_window_of(w))); }

GdkDisplay* display_of(Window* w) { return gtk_widget_get_display(GTK_WIDGET(gtk_window_of(w))); }

bool contains(const GdkRectangle& r, double x, double y) {
  // Half-open: the right and bottom edges belong to the neighbour, e.g. a monitor at x 0 with
  // width 1920 holds 1919.5 but not 1920; the sum is done in double so it cannot overflow int.
  return x >= r.x && y >= r.y && x < double(r.x) + r.width && y < double(r.y) + r.height;
}

Json theme_of(Window* w) {
  // A configured "light" or "dark" wins; any other configured value is ignored and the system
  // setting decides.
  if (w->config().theme && (*w->config().theme == "light" || *w->config().theme == "dark"))
    return *w->config().theme;
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(gtk_window_of(w)));
  if (settings == nullptr) return nullptr;
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  // Dark when GTK prefers a dark theme or the theme name contains "dark" in any case, e.g.
  // "Adwaita-dark"; theme_name is a copy this code must free.
  bool dark = prefer_dark ||
              (theme_name && common::ascii_lower(theme_name).find("dark") != std::string::npos);
  g_free(theme_name);
  return dark ? "dark" : "light";
}

// Call names that take the label alone and answer a fact.
using Fact = Json (*)(App&, Window*);

const std::map<std::string, Fact>& facts() {
  // Built once, on first use; a command found here takes only the label and answers whatever its
  // function returns.
  static const std::map<std::string, Fact> table = {
      {"title",
       [](App&, Window* w) -> Json {
         const char* t = gtk_window_get_title(gtk_window_of(w));
         // A window without a title answers "" rather than null.
         return t ? t : "";
       }},
      {"theme", [](App&, Window* w) { return theme_of(w); }},
      {"scale_factor", [](App&, Window* w) -> Json { return scale_of(w); }},
      {"is_always_on_top",
       [](App&, Window* w) -> Json {
         GdkWindowState s = state_of(w);
         // Without a window manager the state never reports it: the setting stands.
         return (s & GDK_WINDOW_STATE_ABOVE) != 0 || w->config().always_on_top;
       }},
      {"is_closable",
       [](App&, Window* w) -> Json { return gtk_window_get_deletable(gtk_window_of(w)) != FALSE; }},
      {"is_decorated",
       [](App&, Window* w) -> Json { return gtk_window_get_decorated(gtk_window_of(w)) != FALSE; }},
      {"is_enabled",
       [](App&, Window* w) -> Json {
         return gtk_widget_is_sensitive(GTK_WIDGET(gtk_window_of(w))) != FALSE;
       }},
      {"is_focused",
       [](App&, Window* w) -> Json { return gtk_window_is_active(gtk_window_of(w)) != FALSE; }},
      {"is_fullscreen",
       [](App&, Window* w) -> Json { return (state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0; }},
      {"is_maximizable",
       [](App&, Window* w) -> Json {
         // Maximizable only when the configuration allows it and the window is resizable, the same
         // rule internal_toggle_maximize follows.
         return w->config().maximizable && gtk_window_get_resizable(gtk_window_of(w));
       }},
      {"is_maximized",
       [](App&, Window* w) -> Json { return gtk_window_is_maximized(gtk_window_of(w)) != FALSE; }},
      {"is_minimizable", [](App&, Window* w) -> Json { return w->config().minimizable; }},
      {"is_minimized",
       [](App&, Window* w) -> Json { return (state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0; }},
      {"is_resizable",
       [](App&, Window* w) -> Json { return gtk_window_get_resizable(gtk_window_of(w)) != FALSE; }},
      {"is_visible",
       [](App&, Window* w) -> Json {
         return gtk_widget_get_visible(GTK_WIDGET(gtk_window_of(w))) != FALSE;
       }},
      {"inner_position",
       [](App&, Window* w) -> Json {
         int x = 0, y = 0;
         // Realized: the client area's screen origin; otherwise the position GtkWindow reports.
         if (GdkWindow* g = gdk_window_of(w))
           gdk_window_get_origin(g, &x, &y);
         else
           gtk_window_get_position(gtk_window_of(w), &x, &y);
         return position_json(x, y);
       }},
      {"outer_position",
       [](App&, Window* w) -> Json {
         GdkRectangle r{0, 0, 0, 0};
         // Frame extents include the window manager's decorations, so outer and inner positions
         // differ by the frame.
         if (GdkWindow* g = gdk_window_of(w))
           gdk_window_get_frame_extents(g, &r);
         else
           gtk_window_get_position(gtk_window_of(w), &r.x, &r.y);
         return position_json(r.x, r.y);
       }},
      {"inner_size",
       [](App&, Window* w) -> Json {
         int width = 0, height = 0;
         // The GtkWindow's size, without decorations; outer_size falls back to this same value
         // until the window is realized.
         gtk_window_get_size(gtk_window_of(w), &width, &height);
         return size_json(width, height);
       }},
      {"outer_size",
       [](App&, Window* w) -> Json {
         GdkRectangle r{0, 0, 0, 0};
         if (GdkWindow* g = gdk_window_of(w))
           gdk_window_get_frame_extents(g, &r);
         else
           gtk_window_get_size(gtk_window_of(w), &r.width, &r.height);
         return size_json(r.width, r.height);
       }},
      {"cursor_position",
       [](App&, Window* w) -> Json {
         GdkSeat* seat = gdk_display_get_default_seat(display_of(w));
         // A display without a seat or pointer answers 0,0; otherwise the position is in the
         // screen coordinates of the window's display.
         GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
         int x = 0, y = 0;
         if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
         return position_json(x, y);
       }},
      {"current_monitor",
       [](App&, Window* w) -> Json {
         GdkWindow* g = gdk_window_of(w);
         // An unrealized window has no monitor yet and answers null.
         return g ? monitor_json(gdk_display_get_monitor_at_window(display_of(w), g))
                  : Json(nullptr);
       }},
      {"primary_monitor",
       [](App&, Window* w) -> Json {
         return monitor_json(gdk_display_get_primary_monitor(display_of(w)));
       }},
      {"available_monitors",
       [](App&, Window* w) -> Json {
         GdkDisplay* d = display_of(w);
         Json out = Json::array();
         // Monitors are listed in the display's index order.
         for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
           out.push_back(monitor_json(gdk_display_get_monitor(d, i)));
         }
         return out;
       }},
  };
  return table;
}

class WindowService : public Plugin {
 public:
  std::string name() const override { return "window"; }
  bool invoke(App& app, const std::string& command, Invoke& call) override {
    if (command == "get_all_windows") {
      Json labels = Json::array();
      for (Window* w : app.windows()) labels.push_back(w->label());
      return done(call, std::move(labels));
    }
    auto fact = facts().find(command);
    // Whether the command is known is decided before any argument is read, so other commands
    // return false with the call unanswered.
    bool known = fact != facts().end() || command == "close" || command == "hide" ||
                 command == "show" || command == "internal_toggle_maximize" ||
                 command == "set_size" || command == "monitor_from_point";
    if (!known) return false;

    auto label = arg_string(call, "label");
    if (!label) return fail(call, label.error());
    // Arguments first, so that a bad call says what is wrong with it even without the window.
    SizeArg size;
    double px = 0, py = 0;
    if (command == "set_size") {
      auto s = arg_size(call, "value");
      if (!s) return fail(call, s.error());
      size = s.value();
    } else if (command == "monitor_from_point") {
      auto x = arg_f64(call, "x");
      if (!x) return fail(call, x.error());
      auto y = arg_f64(call, "y");
      if (!y) return fail(call, y.error());
      px = x.value();
      py = y.value();
    }
    auto found = find_window(app, label.value());
    if (!found) return fail(call, found.error());
    Window* w = found.value();

    if (fact != facts().end()) return done(call, fact->second(app, w));
    if (command == "close") {
      done(call);
      // Later, so that the window does not go while WebKit is still delivering this call.
      std::string target = label.value();
      // The label is copied because the lambda runs after invoke returns, and it is looked up
      // again so a window already gone is skipped.
      app.post([&app, target] {
        if (Window* gone = app.window(target)) gtk_widget_destroy(GTK_WIDGET(gtk_window_of(gone)));
      });
      return true;
    }
    if (command == "hide") {
      gtk_widget_hide(GTK_WIDGET(gtk_window_of(w)));
      return done(call);
    }
    if (command == "show") {
      gtk_widget_show(GTK_WIDGET(gtk_window_of(w)));
      return done(call);
    }
    if (command == "internal_toggle_maximize") {
      // A window that is not maximizable or not resizable is left as it is, yet the call still
      // succeeds.
      if (w->config().maximizable && gtk_window_get_resizable(gtk_window_of(w))) {
        if (gtk_window_is_maximized(gtk_window_of(w)))
          gtk_window_unmaximize(gtk_window_of(w));
        else
          gtk_window_maximize(gtk_window_of(w));
      }
      return done(call);
    }
    if (command == "set_size") return set_size(call, w, size);
    if (command == "monitor_from_point") {
      GdkDisplay* d = display_of(w);
      // The point is in logical screen coordinates, like monitor geometry; the first monitor
      // holding it wins, and a point on none answers null.
      for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(d, i);
        GdkRectangle r;
        gdk_monitor_get_geometry(m, &r);
        if (contains(r, px, py)) return done(call, monitor_json(m));
      }
      return done(call);
    }
    return false;
  }

 private:
  static bool set_size(Invoke& call, Window* w, const SizeArg& size) {
    // Physical sizes are divided by the scale factor and rounded before the limits apply, e.g.
    // 3840x2160 at scale 2 gives 1920x1080.
    double scale = size.physical ? scale_of(w) : 1.0;
    double width = std::round(size.width / scale);
    double height = std::round(size.height / scale);
    if (auto bad = check_window_size(width, height))
      return fail(call, invalid_args(call.cmd, "value", *bad));
    // After the check both values are whole numbers from 1 to 32767, so the int conversion is
    // exact.
    int iw = static_cast<int>(width), ih = static_cast<int>(height);
    // A window that is not resizable keeps its size through the web view's size request.
    if (!gtk_window_get_resizable(gtk_window_of(w)))
      gtk_widget_set_size_request(GTK_WIDGET(web_view_of(w)), iw, ih);
    gtk_window_resize(gtk_window_of(w), iw, ih);
    return done(call);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_window_service() { return std::make_unique<WindowService>(); }

}  // namespace webshell::services
