#pragma once
// The access authority: decides every page call from the grant table and the window-origin record.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/url.h"
#include "webshell/context.h"

namespace context {

struct GrantEntry {
  enum class Kind { local, window_origin };
  Kind context = Kind::local;
  std::vector<std::string> windows;   // glob patterns over the window label
  std::vector<std::string> webviews;  // glob patterns over the web-view label
  std::optional<std::string> scope;   // reference into GrantTable::call_scopes
};

struct ModuleScope {
  std::vector<webshell::Json> allow, deny;
};

struct GrantTable {
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
  std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
  std::map<std::string, std::vector<webshell::Json>, std::less<>> call_scopes;
  std::map<std::string, ModuleScope, std::less<>> module_scopes;
};

class AccessAuthority : public webshell::Authority {
 public:
  explicit AccessAuthority(GrantTable table) : table_(std::move(table)) {}

  std::optional<std::string> admit_call(std::string_view key, std::string_view window_label,
                                        std::string_view webview_label,
                                        const webshell::Caller& caller) const override;
  void record_window_origin(const std::string& window_label, const common::Url& url) override;
  void forget_window_origin(const std::string& window_label) override;
  common::Result<void> check_open_url(std::string_view url,
                                      const std::optional<std::string>& with) const override;

  const GrantTable& table() const { return table_; }

 private:
  std::optional<common::Origin> recorded_origin(std::string_view window_label) const;

  const GrantTable table_;  // fixed at start: read without a lock
  mutable std::mutex origins_mu_;
  std::map<std::string, common::Origin, std::less<>> origins_;
};

// The six commands of the product's dispatcher; every other bare name is not a page command.
bool is_page_command(std::string_view key);

}  // namespace context
