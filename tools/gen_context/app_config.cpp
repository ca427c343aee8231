#include "app_config.h"

#include <set>
#include <sstream>
#include <vector>

#include "common/base64.h"
#include "common/semantic_version.h"
#include "common/url.h"
#include "text.h"

namespace gen {
namespace {

using common::make_error;
using common::Result;

Result<void> substitute_in(Json& node, const std::map<std::string, std::string>& values,
                           const std::string& where) {
  if (node.is_object()) {
    for (auto it = node.begin(); it != node.end(); ++it) {
      auto r = substitute_in(it.value(), values, where.empty() ? it.key() : where + "." + it.key());
      if (!r) return r;
    }
  } else if (node.is_array()) {
    for (std::size_t i = 0; i < node.size(); ++i) {
      auto r = substitute_in(node[i], values, where + "[" + std::to_string(i) + "]");
      if (!r) return r;
    }
  } else if (node.is_string()) {
    const std::string text = node.get<std::string>();
    std::string out;
    std::size_t pos = 0;
    while (true) {
      std::size_t open = text.find('@', pos);
      std::size_t close = open == std::string::npos ? open : text.find('@', open + 1);
      if (close == std::string::npos) {
        out.append(text, pos, std::string::npos);
        break;
      }
      std::string name = text.substr(open + 1, close - open - 1);
      bool is_name = !name.empty();
      for (char c : name)
        is_name = is_name && ((c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9'));
      if (!is_name) {  // a lone "@" (an address, say): keep it and look further
        out.append(text, pos, close - pos);
        pos = close;
        continue;
      }
      auto value = values.find(name);
      if (value == values.end()) {
        return make_error(where + ": no value for @" + name + "@ (pass --set " + name +
                          "=..., CMake variable ORLIVO_" + name + ")");
      }
      out.append(text, pos, open - pos);
      out += value->second;
      pos = close + 1;
    }
    node = out;
  }
  return {};
}

// Reads members of one JSON object with type checks; the first fault wins.
class Fields {
 public:
  Fields(const Json& obj, std::string where) : obj_(obj), where_(std::move(where)) {
    if (!obj_.is_object()) fail("must be an object");
  }

  const Json* get(const std::string& key) {
    seen_.insert(key);
    if (!obj_.is_object()) return nullptr;
    auto it = obj_.find(key);
    return it == obj_.end() ? nullptr : &*it;
  }
  std::optional<std::string> str(const std::string& key, bool required = true) {
    const Json* v = get(key);
    if (!v || v->is_null()) {
      if (required) fail(key + " is missing");
      return std::nullopt;
    }
    if (!v->is_string()) {
      fail(key + " must be a string");
      return std::nullopt;
    }
    return v->get<std::string>();
  }
  std::optional<bool> boolean(const std::string& key) {
    const Json* v = get(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_boolean()) {
      fail(key + " must be true or false");
      return std::nullopt;
    }
    return v->get<bool>();
  }
  std::optional<double> number(const std::string& key) {
    const Json* v = get(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number()) {
      fail(key + " must be a number");
      return std::nullopt;
    }
    return v->get<double>();
  }
  void fail(const std::string& what) {
    if (!error_) error_ = where_ + ": " + what;
  }
  // Unknown keys are refused, so that a misspelt setting does not pass silently.
  Result<void> finish() {
    if (!error_ && obj_.is_object()) {
      for (auto it = obj_.begin(); it != obj_.end(); ++it) {
        if (!seen_.count(it.key())) {
          fail("unknown setting \"" + it.key() + "\"");
          break;
        }
      }
    }
    if (error_) return make_error(*error_);
    return {};
  }
  const std::string& where() const { return where_; }

 private:
  const Json& obj_;
  std::string where_;
  std::set<std::string> seen_;
  std::optional<std::string> error_;
};

std::string lit(const std::string& s) { return cpp_literal(s); }
std::string num(double d) {
  std::ostringstream o;
  o.precision(17);
  o << d;
  std::string s = o.str();
  if (s.find_first_of(".eE") == std::string::npos && s != "inf" && s != "nan") s += ".0";
  return s;
}

Result<std::string> window_source(const Json& json, const std::string& where) {
  Fields f(json, where);
  std::ostringstream o;
  o << "  {\n    webshell::WindowConfig w;\n";
  auto set_str = [&](const char* key, const char* field) {
    if (auto v = f.str(key, false)) o << "    w." << field << " = " << lit(*v) << ";\n";
  };
  auto set_opt_str = [&](const char* key, const char* field) {
    if (auto v = f.str(key, false))
      o << "    w." << field << " = std::string(" << lit(*v) << ");\n";
  };
  auto set_bool = [&](const char* key, const char* field) {
    if (auto v = f.boolean(key))
      o << "    w." << field << " = " << (*v ? "true" : "false") << ";\n";
  };
  auto set_num = [&](const char* key, const char* field) {
    if (auto v = f.number(key)) o << "    w." << field << " = " << num(*v) << ";\n";
  };
  set_str("label", "label");
  set_bool("create", "create");
  set_str("url", "url");
  set_str("title", "title");
  set_num("width", "width");
  set_num("height", "height");
  set_num("x", "x");
  set_num("y", "y");
  set_num("minWidth", "min_width");
  set_num("minHeight", "min_height");
  set_num("maxWidth", "max_width");
  set_num("maxHeight", "max_height");
  set_bool("center", "center");
  set_bool("resizable", "resizable");
  set_bool("maximizable", "maximizable");
  set_bool("minimizable", "minimizable");
  set_bool("closable", "closable");
  set_bool("visible", "visible");
  set_bool("focus", "focus");
  set_bool("focusable", "focusable");
  set_bool("decorations", "decorations");
  set_bool("dragDropEnabled", "drag_drop_enabled");
  set_bool("devtools", "devtools");
  set_bool("fullscreen", "fullscreen");
  set_bool("maximized", "maximized");
  set_bool("transparent", "transparent");
  set_bool("alwaysOnTop", "always_on_top");
  set_bool("alwaysOnBottom", "always_on_bottom");
  set_bool("visibleOnAllWorkspaces", "visible_on_all_workspaces");
  set_bool("contentProtected", "content_protected");
  set_bool("skipTaskbar", "skip_taskbar");
  set_bool("shadow", "shadow");
  set_bool("zoomHotkeysEnabled", "zoom_hotkeys_enabled");
  set_opt_str("userAgent", "user_agent");
  if (auto theme = f.str("theme", false)) {
    if (*theme != "light" && *theme != "dark") f.fail("theme must be \"light\", \"dark\" or null");
    o << "    w.theme = std::string(" << lit(*theme) << ");\n";
  }
  // The shell carries these only at their defaults.
  if (auto v = f.str("titleBarStyle", false); v && *v != "visible") {
    f.fail("titleBarStyle: only \"visible\" is supported");
  }
  if (auto v = f.boolean("hiddenTitle"); v && *v) f.fail("hiddenTitle: only false is supported");
  if (auto v = f.boolean("allowLinkPreview"); v && !*v) {
    f.fail("allowLinkPreview: only true is supported");
  }
  auto done = f.finish();
  if (!done) return make_error(done.error());
  o << "    c.windows.push_back(std::move(w));\n  }\n";
  return o.str();
}

// The key must be the Base64 text of a minisign public key file: a comment line, then the key
// line ("Ed", 8-byte key id, 32-byte key), so that a wrong value fails the build, not an update.
Result<void> check_pubkey(const std::string& text) {
  auto file = common::decode_base64(text);
  if (!file) return make_error("plugins.updater.pubkey is not Base64 text");
  std::istringstream lines(file.value());
  std::string comment, key;
  std::getline(lines, comment);
  std::getline(lines, key);
  if (!key.empty() && key.back() == '\r') key.pop_back();
  auto raw = common::decode_base64(key);
  if (comment.rfind("untrusted comment:", 0) != 0 || !raw || raw->size() != 42 ||
      raw.value()[0] != 'E' || raw.value()[1] != 'd') {
    return make_error(
        "plugins.updater.pubkey is not the Base64 text of a minisign public key file");
  }
  return {};
}

Result<void> check_updater(const Json& updater) {
  if (!updater.is_object()) return make_error("plugins.updater must be an object");
  auto endpoints = updater.find("endpoints");
  if (endpoints == updater.end() || !endpoints->is_array() || endpoints->empty()) {
    return make_error("Updater does not have any endpoints set.");
  }
  for (const Json& e : *endpoints) {
    if (!e.is_string()) return make_error("plugins.updater.endpoints must hold strings");
    auto url = common::parse_url(e.get<std::string>());
    if (!url) {
      return make_error("plugins.updater.endpoints: \"" + e.get<std::string>() +
                        "\" is not a URL: " + url.error());
    }
    if (url->scheme != "https") {
      return make_error("The configured updater endpoint must use a secure protocol like `https`.");
    }
  }
  auto pubkey = updater.find("pubkey");
  if (pubkey == updater.end() || !pubkey->is_string() || pubkey->get<std::string>().empty()) {
    return make_error("plugins.updater.pubkey is missing");
  }
  return check_pubkey(pubkey->get<std::string>());
}

}  // namespace

Result<Json> substitute(Json doc, const std::map<std::string, std::string>& values) {
  auto r = substitute_in(doc, values, "");
  if (!r) return make_error(r.error());
  return doc;
}

Result<std::string> config_source(const Json& app,
                                  const std::optional<std::string>& expect_version) {
  std::ostringstream o;
  o << "// Generated by gen_context from config/app.json. Do not edit.\n"
       "#include <string>\n#include <utility>\n\n#include \"context/generated.h\"\n\n"
       "namespace context::generated {\n\n";

  Fields top(app, "top level");
  auto product = top.str("productName");
  auto version = top.str("version");
  auto identifier = top.str("identifier");
  if (version && !common::parse_semantic_version(*version).ok()) {
    top.fail("version \"" + *version + "\" is not a semantic version");
  }
  if (version && expect_version && *version != *expect_version) {
    top.fail("version \"" + *version + "\" differs from the build's version \"" + *expect_version +
             "\" (ORLIVO_VERSION)");
  }

  o << "webshell::AppConfig config_record() {\n  webshell::AppConfig c;\n";
  if (product && version && identifier) {
    o << "  c.product_name = " << lit(*product) << ";\n  c.version = " << lit(*version)
      << ";\n  c.identifier = " << lit(*identifier) << ";\n";
  }

  const Json empty = Json::object();
  const Json* app_section = top.get("app");
  Fields section(app_section ? *app_section : empty, "app");
  if (auto api = section.boolean("withGlobalPageApi")) {
    o << "  c.global_page_api = " << (*api ? "true" : "false") << ";\n";
  }
  const Json* windows = section.get("windows");
  if (windows) {
    if (!windows->is_array()) return make_error("app.windows must be an array");
    for (std::size_t i = 0; i < windows->size(); ++i) {
      auto w = window_source((*windows)[i], "app.windows[" + std::to_string(i) + "]");
      if (!w) return make_error(w.error());
      o << w.value();
    }
  }
  const Json* security = section.get("security");
  Fields sec(security ? *security : empty, "app.security");
  auto csp = sec.str("csp", false);
  auto dev_csp = sec.str("devCsp", false);
  auto freeze = sec.boolean("freezePrototype");
  auto scripts = sec.boolean("allowScriptAdditions");
  auto styles = sec.boolean("allowStyleAdditions");
  o << "  c.security.csp = " << (csp ? "std::string(" + lit(*csp) + ")" : "std::nullopt") << ";\n"
    << "  c.security.dev_csp = "
    << (dev_csp ? "std::string(" + lit(*dev_csp) + ")" : "std::nullopt") << ";\n";
  if (freeze) o << "  c.security.freeze_prototype = " << (*freeze ? "true" : "false") << ";\n";
  if (scripts)
    o << "  c.security.allow_script_additions = " << (*scripts ? "true" : "false") << ";\n";
  if (styles) o << "  c.security.allow_style_additions = " << (*styles ? "true" : "false") << ";\n";
  if (auto r = sec.finish(); !r) return make_error(r.error());
  if (auto r = section.finish(); !r) return make_error(r.error());

  const Json* build = top.get("build");
  Fields b(build ? *build : empty, "build");
  auto dev_url = b.str("devUrl");
  auto dist = b.str("frontendDist");
  if (dev_url) {
    auto parsed = common::parse_url(*dev_url);
    if (!parsed) b.fail("devUrl \"" + *dev_url + "\" is not a URL: " + parsed.error());
    o << "  c.dev_url = " << lit(*dev_url) << ";\n";
  }
  if (dist) o << "  c.frontend_dist = " << lit(*dist) << ";\n";
  if (auto r = b.finish(); !r) return make_error(r.error());

  const Json* bundle = top.get("bundle");
  Fields bu(bundle ? *bundle : empty, "bundle");
  if (const Json* icons = bu.get("icons")) {
    if (!icons->is_array()) return make_error("bundle.icons must be an array");
    for (const Json& icon : *icons) {
      if (!icon.is_string()) return make_error("bundle.icons must hold strings");
      o << "  c.icons.push_back(" << lit(icon.get<std::string>()) << ");\n";
    }
  }
  if (auto r = bu.finish(); !r) return make_error(r.error());

  std::string plugins_json = "{}";
  if (const Json* plugins = top.get("plugins")) {
    if (!plugins->is_object()) return make_error("plugins must be an object");
    if (auto updater = plugins->find("updater"); updater != plugins->end()) {
      if (auto r = check_updater(*updater); !r) return make_error(r.error());
    }
    plugins_json = plugins->dump();
  }
  o << "  c.plugins = webshell::Json::parse(" << cpp_literal(plugins_json)
    << ", nullptr, false);\n  return c;\n}\n\n";

  const Json* package = top.get("package");
  Fields p(package ? *package : empty, "package");
  auto name = p.str("name");
  auto pversion = p.str("version");
  auto authors = p.str("authors");
  auto description = p.str("description");
  auto package_name = p.str("packageName");
  if (pversion && version && *pversion != *version) {
    p.fail("version \"" + *pversion + "\" differs from the application's version \"" + *version +
           "\"");
  }
  if (auto r = p.finish(); !r) return make_error(r.error());
  if (auto r = top.finish(); !r) return make_error(r.error());

  o << "webshell::PackageInfo package_info() {\n  webshell::PackageInfo p;\n"
    << "  p.name = " << lit(*name) << ";\n  p.version = " << lit(*pversion) << ";\n"
    << "  p.authors = " << lit(*authors) << ";\n  p.description = " << lit(*description) << ";\n"
    << "  p.package_name = " << lit(*package_name) << ";\n  return p;\n}\n\n"
    << "}  // namespace context::generated\n";
  return o.str();
}

}  // namespace gen
