#include "grants.h"

#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "text.h"

namespace gen {
namespace {

using common::make_error;
using common::Result;
using Json = nlohmann::json;

struct Entry {
  bool local = false;
  std::vector<std::string> windows, webviews;
  std::string scope;
};
using Table = std::map<std::string, std::vector<Entry>>;  // std::map keeps byte order

// Module and command names: lower-case words joined by "_".
bool is_name(const std::string& s) {
  if (s.empty() || s.front() == '_' || s.back() == '_') return false;
  if (!(s[0] >= 'a' && s[0] <= 'z')) return false;
  char prev = 0;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok || (c == '_' && prev == '_')) return false;
    prev = c;
  }
  return true;
}

Result<std::vector<std::string>> string_list(const Json& j, const std::string& where) {
  if (!j.is_array()) return make_error(where + " must be an array of strings");
  std::vector<std::string> out;
  for (const Json& s : j) {
    if (!s.is_string()) return make_error(where + " must be an array of strings");
    out.push_back(s.get<std::string>());
  }
  return out;
}

Result<Entry> read_entry(const Json& j, const std::string& where, const Json& call_scopes) {
  if (!j.is_object()) return make_error(where + " must be an object");
  Entry e;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    if (k == "context") {
      std::string c = it->is_string() ? it->get<std::string>() : "";
      if (c != "local" && c != "window origin") {
        return make_error(where + ".context must be \"local\" or \"window origin\"");
      }
      e.local = c == "local";
    } else if (k == "windows" || k == "webviews") {
      auto list = string_list(*it, where + "." + k);
      if (!list) return make_error(list.error());
      (k == "windows" ? e.windows : e.webviews) = std::move(list).value();
    } else if (k == "scope") {
      if (!it->is_string() || !call_scopes.contains(it->get<std::string>())) {
        return make_error(where + ".scope must name an entry of callScopes");
      }
      e.scope = it->get<std::string>();
    } else {
      return make_error(where + ": unknown setting \"" + k + "\"");
    }
  }
  if (!j.contains("context")) return make_error(where + ".context is missing");
  if (e.windows.empty() && e.webviews.empty()) {
    return make_error(where + " admits no window and no web view");
  }
  return e;
}

Result<void> read_rules(const Json& rules, const std::string& where, const Json& call_scopes,
                        Table& table) {
  if (!rules.is_array()) return make_error(where + " must be an array");
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const Json& rule = rules[i];
    const std::string at = where + "[" + std::to_string(i) + "]";
    if (!rule.is_object()) return make_error(at + " must be an object");
    std::vector<Entry> entries;
    std::vector<std::string> keys;
    for (auto it = rule.begin(); it != rule.end(); ++it) {
      const std::string& k = it.key();
      if (k == "description") continue;
      if (k == "entries") {
        if (!it->is_array()) return make_error(at + ".entries must be an array");
        for (std::size_t n = 0; n < it->size(); ++n) {
          auto e = read_entry((*it)[n], at + ".entries[" + std::to_string(n) + "]", call_scopes);
          if (!e) return make_error(e.error());
          entries.push_back(std::move(e).value());
        }
      } else if (k == "plugins") {
        if (!it->is_object()) return make_error(at + ".plugins must be an object");
        for (auto m = it->begin(); m != it->end(); ++m) {
          if (!is_name(m.key()))
            return make_error(at + ".plugins: bad module name \"" + m.key() + "\"");
          auto cmds = string_list(*m, at + ".plugins." + m.key());
          if (!cmds) return make_error(cmds.error());
          for (const std::string& c : cmds.value()) {
            if (!is_name(c)) {
              return make_error(at + ".plugins." + m.key() + ": bad command name \"" + c + "\"");
            }
            keys.push_back("plugin:" + m.key() + "|" + c);
          }
        }
      } else if (k == "commands") {
        auto cmds = string_list(*it, at + ".commands");
        if (!cmds) return make_error(cmds.error());
        for (const std::string& c : cmds.value()) {
          if (!is_name(c)) return make_error(at + ".commands: bad command name \"" + c + "\"");
          keys.push_back(c);
        }
      } else {
        return make_error(at + ": unknown setting \"" + k + "\"");
      }
    }
    if (entries.empty()) return make_error(at + " has no entries");
    if (keys.empty()) return make_error(at + " names no call");
    for (const std::string& key : keys) {
      auto& list = table[key];
      list.insert(list.end(), entries.begin(), entries.end());
    }
  }
  return {};
}

// Emits shared arrays: identical pattern lists and identical entry lists are written once.
class Emitter {
 public:
  explicit Emitter(std::ostringstream& o) : o_(o) {}

  std::string patterns(const std::vector<std::string>& list) {
    if (list.empty()) return "{nullptr, 0}";
    std::string init;
    for (const std::string& p : list) init += cpp_literal(p) + ", ";
    auto [it, added] =
        pattern_arrays_.emplace(init, "kPatterns" + std::to_string(pattern_arrays_.size()));
    if (added) o_ << "constexpr std::string_view " << it->second << "[] = {" << init << "};\n";
    return "{" + it->second + ", " + std::to_string(list.size()) + "}";
  }

  std::string entries(const std::vector<Entry>& list) {
    std::string init;
    for (const Entry& e : list) {
      init += "  {" + std::string(e.local ? "true" : "false") + ", " + patterns(e.windows) + ", " +
              patterns(e.webviews) + ", " + cpp_literal(e.scope) + "},\n";
    }
    auto [it, added] =
        entry_arrays_.emplace(init, "kEntries" + std::to_string(entry_arrays_.size()));
    if (added) o_ << "constexpr GrantEntry " << it->second << "[] = {\n" << init << "};\n";
    return "{" + it->second + ", " + std::to_string(list.size()) + "}";
  }

  // The key array goes to `o`, the exported span to `span`.
  void table(const Table& table, const std::string& name, std::ostringstream& span) {
    if (table.empty()) {
      span << "extern const Span<GrantKey> " << name << " = {nullptr, 0};\n";
      return;
    }
    std::string rows;
    for (const auto& [key, list] : table)
      rows += "  {" + cpp_literal(key) + ", " + entries(list) + "},\n";
    o_ << "constexpr GrantKey " << name << "Keys[] = {\n" << rows << "};\n\n";
    span << "extern const Span<GrantKey> " << name << " = {" << name << "Keys, " << table.size()
         << "};\n";
  }

 private:
  std::ostringstream& o_;
  std::map<std::string, std::string> pattern_arrays_, entry_arrays_;
};

}  // namespace

Result<std::string> grants_source(const Json& rules) {
  if (!rules.is_object()) return make_error("grants.json must be an object");
  for (auto it = rules.begin(); it != rules.end(); ++it) {
    const std::string& k = it.key();
    if (k != "allow" && k != "deny" && k != "callScopes" && k != "moduleScopes") {
      return make_error("grants.json: unknown setting \"" + k + "\"");
    }
  }
  Json call_scopes = rules.value("callScopes", Json::object());
  Json module_scopes = rules.value("moduleScopes", Json::object());
  if (!call_scopes.is_object()) return make_error("grants.json: callScopes must be an object");
  for (auto it = call_scopes.begin(); it != call_scopes.end(); ++it) {
    if (!it->is_array())
      return make_error("grants.json: callScopes." + it.key() + " must be an array");
  }
  if (!module_scopes.is_object()) return make_error("grants.json: moduleScopes must be an object");
  for (auto it = module_scopes.begin(); it != module_scopes.end(); ++it) {
    const Json& m = *it;
    const std::string at = "grants.json: moduleScopes." + it.key();
    if (!m.is_object()) return make_error(at + " must be an object");
    for (auto f = m.begin(); f != m.end(); ++f) {
      if ((f.key() != "allow" && f.key() != "deny") || !f->is_array()) {
        return make_error(at + " holds only the arrays \"allow\" and \"deny\"");
      }
    }
  }

  Table allowed, denied;
  if (auto r = read_rules(rules.value("allow", Json::array()), "grants.json: allow", call_scopes,
                          allowed);
      !r) {
    return make_error(r.error());
  }
  if (auto r =
          read_rules(rules.value("deny", Json::array()), "grants.json: deny", call_scopes, denied);
      !r) {
    return make_error(r.error());
  }

  std::ostringstream o;
  o << "// Generated by gen_context from config/grants.json. Do not edit.\n"
       "#include \"context/generated.h\"\n\nnamespace context::generated {\nnamespace {\n\n";
  std::ostringstream spans;
  Emitter emit(o);
  emit.table(allowed, "kAllowedCalls", spans);
  emit.table(denied, "kDeniedCalls", spans);
  Json scopes = {{"calls", call_scopes}, {"modules", module_scopes}};
  o << "}  // namespace\n\n"
    << spans.str()
    << "extern const std::string_view kScopesJson = " << cpp_string_view(scopes.dump())
    << ";\n\n}  // namespace context::generated\n";
  return o.str();
}

}  // namespace gen
