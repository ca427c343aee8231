/*
 * Gives the page facts about the operating system in two ways: a frozen, read-only global defined
 * at document start, and os calls answered from the same facts. Type, platform and architecture
 * come from compiler macros of the build. The version and host name come from uname, and the
 * locale comes from the environment.
 */
#include <sys/utsname.h>

#include <clocale>
#include <cstdlib>

#include "webshell/app.h"
#include "webshell/plugins/plugins.h"

namespace webshell {

namespace {

// The facts of the operating system this build runs on.
Json os_facts() {
  struct utsname u {};
  // If uname fails, the version is the empty string rather than an error.
  std::string version = uname(&u) == 0 ? u.release : "";
#if defined(__APPLE__)
  const char* type = "macos";
  const char* platform = "macos";
#else
  const char* type = "linux";
  const char* platform = "linux";
#endif
#if defined(__x86_64__)
  const char* arch = "x86_64";
#elif defined(__aarch64__)
  const char* arch = "aarch64";
#else
  const char* arch = "unknown";
#endif
  return {{"eol", "\n"},        {"os_type", type}, {"platform", platform}, {"family", "unix"},
          {"version", version}, {"arch", arch},    {"exe_extension", ""}};
}

std::string locale_tag() {
  // The first variable that is set and not empty decides the tag; the others are not consulted.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v == nullptr || *v == '\0') continue;
    std::string s = v;
    // The encoding and modifier are cut off and underscores become dashes: "de_DE.UTF-8" becomes
    // "de-DE", and "sr_RS@latin" becomes "sr-RS".
    s = s.substr(0, s.find_first_of(".@"));
    if (s == "C" || s == "POSIX") return "en-US";
    for (char& c : s) {
      if (c == '_') c = '-';
    }
    return s;
  }
  return "en-US";
}

class OsPlugin : public Plugin {
 public:
  std::string name() const override { return "os"; }
  std::vector<std::string> page_scripts(const App&) const override {
    return {"Object.defineProperty(window, '__WEBSHELL_OS__', {value: Object.freeze(" +
            os_facts().dump() + "), writable: false, configurable: false, enumerable: false});"};
  }
  bool invoke(App&, const std::string& command, Invoke& call) override {
    // The facts are computed once, on the first call, and shared afterwards. The locale and host
    // name are read anew on each call.
    static const Json facts = os_facts();
    if (command == "os_type") return answer(call, facts["os_type"]);
    if (command == "platform") return answer(call, facts["platform"]);
    if (command == "family") return answer(call, facts["family"]);
    if (command == "version") return answer(call, facts["version"]);
    if (command == "arch") return answer(call, facts["arch"]);
    if (command == "exe_extension") return answer(call, facts["exe_extension"]);
    if (command == "locale") return answer(call, locale_tag());
    if (command == "hostname") {
      struct utsname u {};
      return answer(call, uname(&u) == 0 ? std::string(u.nodename) : std::string());
    }
    return false;
  }

 private:
  static bool answer(Invoke& call, Json v) {
    call.responder->resolve(std::move(v));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_os_plugin() { return std::make_unique<OsPlugin>(); }

}  // namespace webshell
