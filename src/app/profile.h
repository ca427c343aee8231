#pragma once
// Which profile an instance uses, the primary-instance lock, and the current-profile store.
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace app {

// Must equal the configured application identifier.
inline constexpr const char* kAppDataDirName = "com.velmora.www";
inline constexpr const char* kLockFileName = "primary.lock";
inline constexpr const char* kWebviewDataVar = "WEBSHELL_WEBVIEW_DATA_DIR";
inline constexpr const char* kWebview2DataVar = "WEBVIEW2_USER_DATA_FOLDER";

bool is_safe_profile_name(const std::string& name);

// The value of the first "-p" or "--profile" that has an argument after it, when that value is a
// safe profile name.
std::optional<std::string> requested_profile(const std::vector<std::string>& args);

struct ProfileSelection {
  std::optional<std::string> profile;   // none: the current profile stays "default"
  int lock_fd = -1;                     // held by the primary instance until the process ends
  std::optional<std::string> data_dir;  // the value for both web-view data variables
};

// The wall clock in whole seconds since the Unix epoch; an error when it reads before the epoch.
using Clock = std::function<common::Result<long long>()>;
common::Result<long long> system_clock_seconds();

// Start-up's decision, without touching the environment. `appdata` is the data root, when set.
common::Result<ProfileSelection> select_profile(const std::vector<std::string>& args,
                                                const std::optional<std::string>& appdata,
                                                const Clock& clock = system_clock_seconds);

void set_profile_name(std::string name);
std::string get_profile_name();

}  // namespace app
