/*
 * Handles the single "close" command of the resources service: it reads a 32-bit rid, closes it in
 * the calling page's resource table and answers; any other command returns false unanswered.
 */
#include "webshell/app.h"
#include "webshell/services/service_args.h"
#include "webshell/services/service_util.h"
#include "webshell/services/services.h"

namespace webshell::services {

namespace {

class ResourcesService : public Plugin {
 public:
  std::string name() const override { return "resources"; }
  bool invoke(App& app, const std::string& command, Invoke& call) override {
    if (command != "close") return false;
    auto rid = arg_u32(call, "rid");
    if (!rid) return fail(call, rid.error());
    // A rid the page no longer holds is already closed.
    app.resources(call.page_id)->close(rid.value());
    return done(call);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_resources_service() { return std::make_unique<ResourcesService>(); }

}  // namespace webshell::services
