#include "updater/updater.h"

#include "updater/bundle_path.h"
#include "updater/curl_http.h"
#include "updater/install.h"
#include "webshell/app.h"
#include "webshell/plugins/plugins.h"

namespace webshell {

namespace {

struct FoundUpdateResource : Resource {
  explicit FoundUpdateResource(updater::FoundUpdate u) : update(std::move(u)) {}
  updater::FoundUpdate update;
};

struct PackageBytesResource : Resource {
  explicit PackageBytesResource(updater::Bytes b) : bytes(std::move(b)) {}
  updater::Bytes bytes;
};

// Reads the optional request options shared by the calls; the first bad one is the error.
common::Result<void> read_headers(const Invoke& call, std::optional<updater::Headers>& out) {
  const Json* h = arg_value(call, "headers");
  if (h == nullptr || h->is_null()) return {};
  updater::Headers headers;
  auto bad = [&](const Json& v) {
    return common::make_error(invalid_args(call.cmd, "headers", type_mismatch(v, "a sequence of [name, value] pairs")));
  };
  if (h->is_object()) {
    for (auto it = h->begin(); it != h->end(); ++it) {
      if (!it->is_string()) return bad(*it);
      headers.emplace_back(it.key(), it->get<std::string>());
    }
  } else if (h->is_array()) {
    for (const auto& pair : *h) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return bad(pair);
      headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  } else {
    return bad(*h);
  }
  out = std::move(headers);
  return {};
}

common::Result<void> read_timeout(const Invoke& call, std::optional<uint64_t>& out) {
  const Json* t = arg_value(call, "timeout");
  if (t == nullptr || t->is_null()) return {};
  if (!t->is_number_unsigned() && !(t->is_number_integer() && t->get<long long>() >= 0)) {
    return common::make_error(invalid_args(call.cmd, "timeout", type_mismatch(*t, "a number of milliseconds")));
  }
  out = t->get<uint64_t>();
  return {};
}

common::Result<std::uint32_t> read_rid(const Invoke& call, const char* key) {
  const Json* r = arg_value(call, key);
  if (r == nullptr) return common::make_error(invalid_args(call.cmd, key, "command " + call.cmd + " missing required key " + key));
  if (!r->is_number_unsigned()) return common::make_error(invalid_args(call.cmd, key, type_mismatch(*r, "u32")));
  return r->get<std::uint32_t>();
}

// Check, download and install of signed update packages; the network and file work runs on the
// task runtime, never on the main thread.
class UpdaterPlugin : public Plugin {
 public:
  std::string name() const override { return "updater"; }

  common::Result<void> setup(App& app) override {
    const Json& cfg = app.context().config.plugins;
    const Json updater = cfg.contains("updater") ? cfg["updater"] : Json::object();
    if (updater.contains("endpoints") && updater["endpoints"].is_array()) {
      for (const auto& e : updater["endpoints"]) {
        if (e.is_string()) settings_.endpoints.push_back(e.get<std::string>());
      }
    }
    if (updater.contains("pubkey") && updater["pubkey"].is_string()) settings_.pubkey = updater["pubkey"].get<std::string>();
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
      std::optional<updater::Headers> headers;
      std::optional<uint64_t> timeout;
      auto ok = read_headers(call, headers);
      if (ok) ok = read_timeout(call, timeout);
      auto proxy = arg_opt_string(call, "proxy");
      auto target = arg_opt_string(call, "target");
      if (!ok || !proxy || !target) {
        call.responder->reject(!ok ? ok.error() : !proxy ? proxy.error() : target.error());
        return true;
      }
      if (const Json* d = arg_value(call, "allowDowngrades"); d && d->is_boolean()) options.allow_downgrades = d->get<bool>();
      options.headers = headers.value_or(updater::Headers{});
      options.timeout_ms = timeout;
      options.proxy = proxy.value();
      options.target = target.value();
      app.spawn([this, &app, call, options] {
        updater::CurlHttpClient http(updater::CurlLimits::from_environment());
        auto found = updater::check(settings_, options, http, updater::running_bundle_path());
        if (!found) return call.responder->reject(found.error());
        if (!found.value()) return call.responder->resolve(nullptr);
        auto table = app.resources(call.page_id);
        updater::FoundUpdate update = std::move(*found.value());
        auto resource = std::make_shared<FoundUpdateResource>(update);
        std::uint32_t rid = table->add(resource);
        call.responder->resolve_json_text(updater::check_result_json(update, rid).dump());
      });
      return true;
    }
    if (command == "download" || command == "download_and_install") {
      auto rid = read_rid(call, "rid");
      std::optional<updater::Headers> headers;
      std::optional<uint64_t> timeout;
      common::Result<void> ok = rid ? read_headers(call, headers) : common::Result<void>(common::make_error(rid.error()));
      if (ok) ok = read_timeout(call, timeout);
      const Json* channel = arg_value(call, "onEvent");
      auto cid = channel ? channel_id(*channel) : std::nullopt;
      if (ok && !cid) {
        ok = common::make_error(invalid_args(call.cmd, "onEvent",
                                             channel ? type_mismatch(*channel, "a channel")
                                                     : "command " + call.cmd + " missing required key onEvent"));
      }
      if (!ok) {
        call.responder->reject(ok.error());
        return true;
      }
      auto found = app.resources(call.page_id)->get<FoundUpdateResource>(rid.value());
      if (!found) {
        call.responder->reject("resource id " + std::to_string(rid.value()) + " is invalid");
        return true;
      }
      bool install = command == "download_and_install";
      std::uint32_t channel_id = *cid;
      app.spawn([this, &app, call, found, headers, timeout, install, channel_id] {
        updater::CurlHttpClient http(updater::CurlLimits::from_environment());
        auto page = call.page_id;
        auto on_event = [&app, page, channel_id](const nlohmann::json& event) { app.send_to_page(page, channel_id, event); };
        if (install) {
          auto target = installation();
          if (!target) return call.responder->reject(target.error());
          updater::Mover mover;
          auto done = updater::download_and_install(found->update, settings_.pubkey, headers,
                                                    timeout, http, on_event, mover, target.value());
          if (!done) return call.responder->reject(done.error());
          return call.responder->resolve(nullptr);
        }
        auto bytes = updater::download_verified(found->update, settings_.pubkey, headers, timeout, http, on_event);
        if (!bytes) return call.responder->reject(bytes.error());
        std::uint32_t bytes_rid = app.resources(page)->add(std::make_shared<PackageBytesResource>(std::move(bytes).value()));
        call.responder->resolve(bytes_rid);
      });
      return true;
    }
    if (command == "install") {
      auto update_rid = read_rid(call, "updateRid");
      auto bytes_rid = update_rid ? read_rid(call, "bytesRid") : update_rid;
      if (!update_rid || !bytes_rid) {
        call.responder->reject(!update_rid ? update_rid.error() : bytes_rid.error());
        return true;
      }
      auto table = app.resources(call.page_id);
      auto found = table->get<FoundUpdateResource>(update_rid.value());
      auto bytes = table->get<PackageBytesResource>(bytes_rid.value());
      if (!found || !bytes) {
        call.responder->reject("resource id " + std::to_string(!found ? update_rid.value() : bytes_rid.value()) + " is invalid");
        return true;
      }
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
