#pragma once
// The three task commands; each runs on a worker thread, decodes its arguments and answers itself.
#include <optional>
#include <string>

#include "common/url.h"
#include "webshell/app.h"

namespace app {

void open_window(webshell::App& app, webshell::Invoke& call);
void spawn_new_instance(webshell::App& app, webshell::Invoke& call);
void open_default_brower(webshell::App& app, webshell::Invoke& call);

// A web address for the default browser: an absolute URL whose scheme is http or https.
std::optional<common::Url> parse_web_address(const std::string& url);
bool is_web_address(const std::string& url);

}  // namespace app
