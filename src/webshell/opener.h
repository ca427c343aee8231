#pragma once
// The system opener: an address or a path opened with the user's default application, as a
// detached process. Reports only a failure to start.
#include <string>

#include "common/result.h"

namespace webshell {

common::Result<void> open_with_default_app(const std::string& address_or_path);

}  // namespace webshell
