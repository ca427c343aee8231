#pragma once
// The system opener: an address or a path opened with the user's default application, as a
// detached process. Reports only a failure to start.
#include <string>

#include "common/result.h"
#include "common/url.h"

namespace webshell {

// Hands over the URL's serialised form, which is what its caller checked: text is never taken for a
// path, whatever it looks like.
common::Result<void> open_address(const common::Url& url);
// An absolute file-system path; a relative one is refused rather than resolved against the
// working directory.
common::Result<void> open_path(const std::string& path);

}  // namespace webshell
