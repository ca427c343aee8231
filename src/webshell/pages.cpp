// Page loads: each committed load of a web view is a page of its own, with a resource table that
// goes, with what the modules keep for it, when the page goes.
#include <string>

#include "webshell/shell_app.h"

namespace webshell {

std::shared_ptr<ResourceTable> ShellApp::resources(std::uint64_t page_id) {
  std::lock_guard<std::mutex> lock(pages_mu_);
  // A page that has gone gets a table of its own that nobody keeps: what is added to it goes at
  // once.
  if (!live_pages_.count(page_id)) return std::make_shared<ResourceTable>();
  auto& slot = pages_[page_id];
  if (!slot) slot = std::make_shared<ResourceTable>();
  return slot;
}

void ShellApp::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* app = static_cast<ShellApp*>(self);
  Window* w = app->window_for_view(view);
  if (w == nullptr) return;
  std::uint64_t old = w->page_id_;
  w->page_id_ = app->new_page();
  app->drop_page(old);
}

std::uint64_t ShellApp::new_page() {
  std::lock_guard<std::mutex> lock(pages_mu_);
  std::uint64_t id = next_page_id_++;
  live_pages_.insert(id);
  return id;
}

void ShellApp::drop_page(std::uint64_t page_id) {
  std::shared_ptr<ResourceTable> gone;
  {
    std::lock_guard<std::mutex> lock(pages_mu_);
    live_pages_.erase(page_id);
    auto it = pages_.find(page_id);
    if (it != pages_.end()) {
      gone = std::move(it->second);
      pages_.erase(it);
    }
  }
  if (gone) gone->clear();
  // What the modules keep per page (listeners and the like) goes with the page, not on later calls.
  for (auto& p : plugins_) p->page_gone(*this, page_id);
}

}  // namespace webshell
