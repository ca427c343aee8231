#pragma once
// The installation key answered by get_tauri_key: a setting of the installation, kept in a file
// that the install step writes beside the executable's share folder. Never logged.
#include <string>

#include "common/result.h"

namespace app {

// <folder of the executable>/../share/com.velmora.www/installation-key
std::string installation_key_path();

// Reads and checks a key file: exactly 32 lowercase hexadecimal characters, one trailing line feed
// allowed.
common::Result<std::string> read_installation_key(const std::string& path);

// The key of this installation, read once per process.
const common::Result<std::string>& installation_key();

// For tests: from now on the installation is `folder` (the one holding bin/ and share/) instead of
// the executable's, and the key is read again. An empty folder goes back to the executable's.
void set_installation_folder_for_testing(const std::string& folder);

}  // namespace app
