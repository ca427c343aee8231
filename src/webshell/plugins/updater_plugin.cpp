/*
 * Serves the updater module: check finds an update, download fetches and verifies its package, and
 * install and download_and_install replace the running installation. setup reads the settings from
 * the plugin config, finishes or undoes an interrupted install, and validates the endpoints. Found
 * updates and downloaded bytes live in the page's resource table under numeric ids that the page
 * passes back. That is how a later call reaches what an earlier one found. Arguments are checked
 * on the calling thread, and the network and install work runs through app.spawn, which answers
 * the call.
 */
#include "updater/bundle_path.h"
#include "updater/curl_http.h"
#include "updater/install.h"
#include "updater/updater.h"
#include "webshell/app.h"
#include "webshell/arguments.h"
#include "webshell/plugins/plugins.h"

namespace webshell {

namespace {

// Holds a found update in the page's resource table, so download and install can reach it by id.
struct FoundUpdateResource : Resource {
  explicit FoundUpdateResource(updater::FoundUpdate u) : update(std::move(u)) {}
  updater::FoundUpdate update;
};

// Holds a verified package's bytes between a download call and an install call.
struct PackageBytesResource : Resource {
  explicit PackageBytesResource(updater::Bytes b) : bytes(std::move(b)) {}
  updater::Bytes bytes;
};

// Request headers as a map of names to values or as a list of [name, value] pairs.
common::Result<updater::Headers> to_headers(const Json& h) {
  // The error names the offending entry, or the whole value when it is neither a map nor a list.
  auto bad = [](const Json& v) {
    return common::make_error(type_mismatch(v, "a sequence of [name, value] pairs"));
  };
  updater::Headers headers;
  if (h.is_object()) {
    for (auto it = h.begin(); it != h.end(); ++it) {
      if (!it->is_string()) return bad(*it);
      headers.emplace_back(it.key(), it->get<std::string>());
    }
  } else if (h.is_array()) {
    for (const auto& pair : h) {
      // Each pair must be exactly two strings: ["Accept","x"] passes, while ["Accept",1] and
      // ["Accept"] fail.
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return bad(pair);
      headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  } else {
    return bad(h);
  }
  return headers;
}

common::Result<std::uint64_t> to_milliseconds(const Json& t) {
  // Negative integers and floats are refused: 1500 passes, while -1 and 1.5 fail.
  if (!t.is_number_unsigned() && !(t.is_number_integer() && t.get<long long>() >= 0))
    return common::make_error(type_mismatch(t, "a number of milliseconds"));
  return t.get<std::uint64_t>();
}

// The request options that the calls share, in the order they are read; the first bad one is the
// error.
struct RequestOptions {
  std::optional<updater::Headers> headers;
  std::optional<std::uint64_t> timeout;
};
common::Result<RequestOptions> read_request_options(const Invoke& call) {
  auto headers = arg_opt<updater::Headers>(call, "headers", to_headers);
  if (!headers) return common::make_error(headers.error());
  auto timeout = arg_opt<std::uint64_t>(call, "timeout", to_milliseconds);
  if (!timeout) return common::make_error(timeout.error());
  return RequestOptions{std::move(headers).value(), timeout.value()};
}

// Check, download and install of signed update packages; the network and file work runs on the
// task runtime, never on the main thread.
class UpdaterPlugin : public Plugin {
 public:
  std::string name() const override { return "updater"; }

  common::Result<void> setup(App& app) override {
    const Json& cfg = app.context().config.plugins;
    // A missing updater section reads as empty, which means no endpoints and no key.
    const Json updater = cfg.contains("updater") ? cfg["updater"] : Json::object();
    if (updater.contains("endpoints") && updater["endpoints"].is_array()) {
      for (const auto& e : updater["endpoints"]) {
        // Endpoints that are not strings are skipped without an error.
        if (e.is_string()) settings_.endpoints.push_back(e.get<std::string>());
      }
    }
    if (updater.contains("pubkey") && updater["pubkey"].is_string())
      settings_.pubkey = updater["pubkey"].get<std::string>();
    settings_.current_version = app.context().package.version;
    identifier_ = app.context().config.identifier;
    // The installation's own settings (its key, its marker) stay with it across updates.
    keep_ = {"share/" + identifier_};
    // An installation that a kill cut short is finished or undone before anything else.
    updater::recover_interrupted_installs();
#if defined(__APPLE__)
    settings_.os = "darwin";
#else
    settings_.os = "linux";
#endif
    // An address that is not https stops the start; having none only fails the checks.
    if (!settings_.endpoints.empty()) {
      auto valid = updater::validate_settings(settings_);
      if (!valid) return valid;
    }
    return {};
  }

  bool invoke(App& app, const std::string& command, Invoke& call) override {
    if (command == "check") {
      updater::CheckOptions options;
      auto request = read_request_options(call);
      auto proxy = arg_opt_string(call, "proxy");
      auto target = arg_opt_string(call, "target");
      // Errors are reported in read order: request options, then proxy, then target.
      if (!request || !proxy || !target) {
        call.responder->reject(!request ? request.error()
                               : !proxy ? proxy.error()
                                        : target.error());
        return true;
      }
      // Anything but a boolean leaves downgrades refused.
      if (const Json* d = arg_value(call, "allowDowngrades"); d && d->is_boolean())
        options.allow_downgrades = d->get<bool>();
      options.headers = request->headers.value_or(updater::Headers{});
      options.timeout_ms = request->timeout;
      options.proxy = proxy.value();
      options.target = target.value();
      // The lambda copies the call and the options but holds app by reference and this by pointer,
      // so both must outlive the spawned work.
      app.spawn([this, &app, call, options] {
        updater::CurlHttpClient http(updater::CurlLimits::from_environment());
        auto found = updater::check(settings_, options, http, updater::running_bundle_path());
        if (!found) return call.responder->reject(found.error());
        // When no update is found, the call is answered with null.
        if (!found.value()) return call.responder->resolve(nullptr);
        auto table = app.resources(call.page_id);
        updater::FoundUpdate update = std::move(*found.value());
        auto resource = std::make_shared<FoundUpdateResource>(update);
        // If the page has gone, resources returns a fresh table that nobody keeps, so the id leads
        // nowhere.
        std::uint32_t rid = table->add(resource);
        // The result is handed over as JSON text so that its members keep their order.
        call.responder->resolve_json_text(updater::check_result_json(update, rid).dump());
      });
      return true;
    }
    if (command == "download" || command == "download_and_install") {
      auto rid = arg_u32(call, "rid");
      if (!rid) {
        call.responder->reject(rid.error());
        return true;
      }
      auto request = read_request_options(call);
      if (!request) {
        call.responder->reject(request.error());
        return true;
      }
      // onEvent must name a channel; progress events go to that channel of the calling page.
      auto cid = arg<std::uint32_t>(call, "onEvent", to_channel);
      if (!cid) {
        call.responder->reject(cid.error());
        return true;
      }
      std::optional<updater::Headers> headers = request->headers;
      std::optional<std::uint64_t> timeout = request->timeout;
      // The id is resolved now, on the calling thread, so an unknown id is refused before any
      // network work.
      auto found = app.resources(call.page_id)->get<FoundUpdateResource>(rid.value());
      if (!found) {
        call.responder->reject("resource id " + std::to_string(rid.value()) + " is invalid");
        return true;
      }
      bool install = command == "download_and_install";
      std::uint32_t channel_id = cid.value();
      app.spawn([this, &app, call, found, headers, timeout, install, channel_id] {
        updater::CurlHttpClient http(updater::CurlLimits::from_environment());
        auto page = call.page_id;
        // Events are addressed by page id, so they reach only the page load that made the call.
        auto on_event = [&app, page, channel_id](const nlohmann::json& event) {
          app.send_to_page(page, channel_id, event);
        };
        if (install) {
          // The installation target is worked out only when installing.
          auto target = installation();
          if (!target) return call.responder->reject(target.error());
          updater::Mover mover;
          auto done = updater::download_and_install(found->update, settings_.pubkey, headers,
                                                    timeout, http, on_event, mover, target.value());
          if (!done) return call.responder->reject(done.error());
          return call.responder->resolve(nullptr);
        }
        auto bytes = updater::download_verified(found->update, settings_.pubkey, headers, timeout,
                                                http, on_event);
        if (!bytes) return call.responder->reject(bytes.error());
        // The bytes go into the page's table under a new id, which the page passes to install as
        // bytesRid.
        std::uint32_t bytes_rid = app.resources(page)->add(
            std::make_shared<PackageBytesResource>(std::move(bytes).value()));
        call.responder->resolve(bytes_rid);
      });
      return true;
    }
    if (command == "install") {
      auto update_rid = arg_u32(call, "updateRid");
      // bytesRid is read only when updateRid is good, so the first bad argument is the one
      // reported.
      auto bytes_rid = update_rid ? arg_u32(call, "bytesRid") : update_rid;
      if (!update_rid || !bytes_rid) {
        call.responder->reject(!update_rid ? update_rid.error() : bytes_rid.error());
        return true;
      }
      auto table = app.resources(call.page_id);
      auto found = table->get<FoundUpdateResource>(update_rid.value());
      auto bytes = table->get<PackageBytesResource>(bytes_rid.value());
      if (!found || !bytes) {
        // When both ids are unknown, the error names the update id.
        call.responder->reject("resource id " +
                               std::to_string(!found ? update_rid.value() : bytes_rid.value()) +
                               " is invalid");
        return true;
      }
      // Only the bytes are captured; the found update is looked up only to check its id.
      app.spawn([this, call, bytes] {
        auto target = installation();
        if (!target) return call.responder->reject(target.error());
        updater::Mover mover;
        auto done = updater::install(bytes->bytes, target.value(), mover);
        if (!done) return call.responder->reject(done.error());
        call.responder->resolve(nullptr);
      });
      return true;
    }
    return false;
  }

 private:
  // What an update of the running program replaces, worked out anew for each installation.
  common::Result<updater::Installation> installation() const {
    auto target = updater::running_installation(identifier_);
    // keep is set on each result, so that the installation's share/<identifier> folder survives
    // the update.
    if (target) target.value().keep = keep_;
    return target;
  }

  updater::Settings settings_;
  std::string identifier_;
  std::vector<std::string> keep_;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace webshell
