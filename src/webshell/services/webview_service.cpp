/*
 * Serves the "webview" commands on top of windows: every web view is a Window of the App. One made
 * by create_webview is an undecorated, taskbar-less window placed over its parent's client area,
 * marked with the parent's label under kParentKey, kept above the parent and destroyed with it.
 * Commands on an existing view read all their arguments before looking up the label, then act
 * through GTK and WebKit and answer with done or fail. Closing is answered first and carried out
 * later through app.post.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>

#include "webshell/app.h"
#include "webshell/native_window.h"
#include "webshell/services/service_args.h"
#include "webshell/services/service_util.h"
#include "webshell/services/services.h"

namespace webshell::services {

namespace {

// A window made by create_webview stands for a web view inside another window: it keeps that
// window's label, and goes with it.
constexpr const char* kParentKey = "webshell-webview-parent";

// Null for windows not made by create_webview; the string belongs to the GTK window, which frees
// it when it is destroyed.
const char* parent_label(Window* w) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(gtk_window_of(w)), kParentKey));
}

// The window the web view stands in, when that window is still open.
Window* parent_of(App& app, Window* w) {
  const char* parent = parent_label(w);
  return parent ? app.window(parent) : nullptr;
}

void client_origin(Window* w, int* x, int* y) {
  *x = *y = 0;
  // Once realized, the screen position of the client area; before that, the position GtkWindow
  // reports for the window.
  if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(gtk_window_of(w))))
    gdk_window_get_origin(g, x, y);
  else
    gtk_window_get_position(gtk_window_of(w), x, y);
}

// Reads the optional keys of a window description into the config; the first bad one is the error.
common::Result<void> read_window_options(const Invoke& call, WindowConfig& cfg) {
  struct Text {
    const char* key;
    std::string* slot;
  };
  // The first failing key returns at once and leaves cfg partly filled; the caller then fails the
  // call without using it.
  for (Text t : {Text{"url", &cfg.url}, Text{"title", &cfg.title}}) {
    auto v = arg_opt_string(call, t.key);
    if (!v) return common::make_error(v.error());
    if (v.value()) *t.slot = *v.value();
  }
  struct Number {
    const char* key;
    std::optional<double>* slot;
  };
  // Width and height go to locals first so that only given values replace those in cfg; the check
  // then covers the combined size, e.g. a given width with the height already in cfg.
  std::optional<double> width, height;
  for (Number n : {Number{"width", &width}, Number{"height", &height}, Number{"x", &cfg.x},
                   Number{"y", &cfg.y}}) {
    auto v = arg_opt_f64(call, n.key);
    if (!v) return common::make_error(v.error());
    if (v.value()) *n.slot = v.value();
  }
  if (width) cfg.width = *width;
  if (height) cfg.height = *height;
  if (auto bad = check_window_size(cfg.width, cfg.height)) {
    return common::make_error(invalid_args(call.cmd, width ? "width" : "height", *bad));
  }
  for (auto* slot : {&cfg.x, &cfg.y}) {
    if (*slot && std::fabs(**slot) > kMaxWindowExtent) {
      return common::make_error(invalid_args(call.cmd, slot == &cfg.x ? "x" : "y",
                                             "a window position is within -32767 to 32767"));
    }
  }
  struct Flag {
    const char* key;
    bool* slot;
  };
  // Each flag changes only when the call gives it; otherwise the base config's value stays.
  for (Flag f :
       {Flag{"center", &cfg.center}, Flag{"resizable", &cfg.resizable},
        Flag{"maximizable", &cfg.maximizable}, Flag{"minimizable", &cfg.minimizable},
        Flag{"closable", &cfg.closable}, Flag{"visible", &cfg.visible}, Flag{"focus", &cfg.focus},
        Flag{"decorations", &cfg.decorations}, Flag{"alwaysOnTop", &cfg.always_on_top},
        Flag{"fullscreen", &cfg.fullscreen}, Flag{"maximized", &cfg.maximized}}) {
    auto v = arg_opt_bool(call, f.key);
    if (!v) return common::make_error(v.error());
    if (v.value()) *f.slot = *v.value();
  }
  return {};
}

class WebviewService : public Plugin {
 public:
  std::string name() const override { return "webview"; }
  bool invoke(App& app, const std::string& command, Invoke& call) override {
    if (command == "get_all_webviews") {
      Json out = Json::array();
      // A window made by create_webview reports its open parent as windowLabel, so the page sees
      // it as a view inside that window; any other window reports its own label.
      for (Window* w : app.windows()) {
        Window* parent = parent_of(app, w);
        out.push_back({{"windowLabel", parent ? parent->label() : w->label()},
                       {"label", w->webview_label()}});
      }
      return done(call, std::move(out));
    }
    if (command == "create_webview_window") return create_webview_window(app, call);
    if (command == "create_webview") return create_webview(app, call);
    if (command == "webview_position" || command == "webview_size" ||
        command == "set_webview_size" || command == "set_webview_zoom" ||
        command == "webview_close" || command == "internal_toggle_devtools") {
      auto label = arg_string(call, "label");
      if (!label) return fail(call, label.error());
      // The label is checked first, so a missing label is reported rather than the devtools
      // message.
      if (command == "internal_toggle_devtools")
        return fail(call, "developer tools are not available in this build");
      SizeArg size;
      double zoom = 1;
      if (command == "set_webview_size") {
        auto s = arg_size(call, "value");
        if (!s) return fail(call, s.error());
        size = s.value();
      } else if (command == "set_webview_zoom") {
        auto z = arg_f64(call, "value");
        if (!z) return fail(call, z.error());
        // WebKit takes any positive factor; beyond these the page is unusable.
        if (z.value() < 0.1 || z.value() > 10) {
          return fail(call,
                      invalid_args(call.cmd, "value",
                                   "a zoom factor is 0.1 to 10, not " + number_text(z.value())));
        }
        zoom = z.value();
      }
      auto found = find_webview(app, label.value());
      if (!found) return fail(call, found.error());
      Window* w = found.value();
      GtkWidget* view = GTK_WIDGET(web_view_of(w));
      if (command == "webview_position") {
        int x = 0, y = 0;
        // For a child window the answer is its client origin minus the parent's, e.g. 310,220
        // against 300,200 gives 10,20; otherwise it is the view's offset inside its own window,
        // such as below a menu bar.
        if (Window* parent = parent_of(app, w)) {
          int px = 0, py = 0;
          client_origin(w, &x, &y);
          client_origin(parent, &px, &py);
          x -= px;
          y -= py;
        } else {
          gtk_widget_translate_coordinates(view, GTK_WIDGET(gtk_window_of(w)), 0, 0, &x, &y);
        }
        return done(call, Json{{"x", x}, {"y", y}});
      }
      if (command == "webview_size") {
        int width = gtk_widget_get_allocated_width(view),
            height = gtk_widget_get_allocated_height(view);
        // Before the first allocation GTK reports 1x1: the window's size is the better answer.
        if (!gtk_widget_get_realized(view)) gtk_window_get_size(gtk_window_of(w), &width, &height);
        return done(call, Json{{"width", width}, {"height", height}});
      }
      if (command == "set_webview_size") return set_webview_size(call, w, size);
      if (command == "set_webview_zoom") {
        webkit_web_view_set_zoom_level(web_view_of(w), zoom);
        return done(call);
      }
      if (command == "webview_close") {
        // Answered before the window goes; the label is copied because the lambda runs after
        // invoke returns, and it is looked up again so a window already closed by then is skipped.
        done(call);
        std::string target = label.value();
        app.post([&app, target] {
          if (Window* gone = app.window(target))
            gtk_widget_destroy(GTK_WIDGET(gtk_window_of(gone)));
        });
        return true;
      }
    }
    return false;
  }

 private:
  static bool set_webview_size(Invoke& call, Window* w, const SizeArg& size) {
    // Physical sizes are divided by the window's scale factor and rounded, e.g. 1601x1200 at scale
    // 2 gives 801x600 logical; the limits are checked after this.
    double scale = size.physical ? gtk_widget_get_scale_factor(GTK_WIDGET(gtk_window_of(w))) : 1.0;
    double width = std::round(size.width / scale), height = std::round(size.height / scale);
    if (auto bad = check_window_size(width, height))
      return fail(call, invalid_args(call.cmd, "value", *bad));
    // The web view fills its window, apart from a menu bar: grow the window by what is not the
    // view.
    GtkWidget* view = GTK_WIDGET(web_view_of(w));
    int ww = 0, wh = 0;
    gtk_window_get_size(gtk_window_of(w), &ww, &wh);
    // e.g. a realized window of 800x630 around a view of 800x600 gives extra_h 30, so asking
    // 1024x768 resizes the window to 1024x798.
    int extra_w = 0, extra_h = 0;
    // Before realization the view has no allocation, so the extras stay 0 and the window gets the
    // bare view size.
    if (gtk_widget_get_realized(view)) {
      extra_w = std::max(0, ww - gtk_widget_get_allocated_width(view));
      extra_h = std::max(0, wh - gtk_widget_get_allocated_height(view));
    }
    // As in the window service's set_size, a non-resizable window is sized through the view's size
    // request.
    if (!gtk_window_get_resizable(gtk_window_of(w))) {
      gtk_widget_set_size_request(view, static_cast<int>(width), static_cast<int>(height));
    }
    gtk_window_resize(gtk_window_of(w), static_cast<int>(width) + extra_w,
                      static_cast<int>(height) + extra_h);
    return done(call);
  }

  static WindowConfig base_config(App& app) {
    WindowConfig cfg;
    // An empty product name leaves WindowConfig's own title; every window starts at "index.html"
    // unless the call gives a url.
    if (!app.context().config.product_name.empty()) cfg.title = app.context().config.product_name;
    cfg.url = "index.html";
    return cfg;
  }

  static bool create_webview_window(App& app, Invoke& call) {
    auto label = arg_string(call, "label");
    if (!label) return fail(call, label.error());
    WindowConfig cfg = base_config(app);
    cfg.label = label.value();
    // Errors from reading the options or from create_window are passed to the page unchanged.
    auto r = read_window_options(call, cfg);
    if (!r) return fail(call, r.error());
    auto created = app.create_window(cfg);
    if (!created) return fail(call, created.error());
    return done(call);
  }

  static bool create_webview(App& app, Invoke& call) {
    auto window_label = arg_string(call, "windowLabel");
    if (!window_label) return fail(call, window_label.error());
    auto label = arg_string(call, "label");
    if (!label) return fail(call, label.error());
    auto url = arg_string(call, "url");
    if (!url) return fail(call, url.error());
    // All four numbers are required and read in the order of keys; the first missing or wrong one
    // fails the call.
    double v[4];
    const char* keys[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
      auto n = arg_f64(call, keys[i]);
      if (!n) return fail(call, n.error());
      v[i] = n.value();
    }
    // The size is checked before the parent is looked up, so a bad size is reported even for an
    // unknown window.
    if (auto bad = check_window_size(v[2], v[3]))
      return fail(call, invalid_args(call.cmd, "width", *bad));
    auto parent = find_window(app, window_label.value());
    if (!parent) return fail(call, parent.error());
    int px = 0, py = 0;
    client_origin(parent.value(), &px, &py);
    // The offsets are relative to the parent's client area and become screen coordinates, e.g.
    // origin 100,50 with x 20 and y 30 places the view at 120,80.
    double x = px + v[0], y = py + v[1];
    if (std::fabs(x) > kMaxWindowExtent || std::fabs(y) > kMaxWindowExtent) {
      return fail(call, invalid_args(call.cmd, "x",
                                     "the web view would lie outside the screen's coordinates"));
    }
    WindowConfig cfg = base_config(app);
    cfg.label = label.value();
    cfg.url = url.value();
    cfg.x = x;
    cfg.y = y;
    cfg.width = v[2];
    cfg.height = v[3];
    // The view window has no frame or taskbar entry and takes the parent's configured title
    // instead of base_config's.
    cfg.decorations = false;
    cfg.skip_taskbar = true;
    cfg.title = parent.value()->config().title;
    auto created = app.create_window(cfg);
    if (!created) return fail(call, created.error());
    GtkWindow* child = gtk_window_of(created.value());
    // The mark is set only after creation succeeds; g_strdup gives the window its own copy, freed
    // by g_free when the window is destroyed.
    g_object_set_data_full(G_OBJECT(child), kParentKey, g_strdup(window_label.value().c_str()),
                           g_free);
    // Transient keeps the view above its parent, and destroy_with_parent closes it together with
    // the parent.
    gtk_window_set_transient_for(child, gtk_window_of(parent.value()));
    gtk_window_set_destroy_with_parent(child, TRUE);
    return done(call);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_webview_service() { return std::make_unique<WebviewService>(); }

}  // namespace webshell::services
