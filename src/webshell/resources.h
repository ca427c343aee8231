#pragma once
// Objects that a page holds by number (found updates, menus, images...). A table belongs to one
// page load and is emptied when the page goes away.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace webshell {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> object) {
    std::lock_guard<std::mutex> lock(mu_);
    std::uint32_t rid = next_++;
    items_[rid] = std::move(object);
    return rid;
  }
  template <typename T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = items_.find(rid);
    if (it == items_.end()) return nullptr;
    return std::dynamic_pointer_cast<T>(it->second);
  }
  bool close(std::uint32_t rid) {
    std::shared_ptr<Resource> gone;  // destroyed after the lock is released
    std::lock_guard<std::mutex> lock(mu_);
    auto it = items_.find(rid);
    if (it == items_.end()) return false;
    gone = std::move(it->second);
    items_.erase(it);
    return true;
  }
  void clear() {
    std::map<std::uint32_t, std::shared_ptr<Resource>> gone;
    {
      std::lock_guard<std::mutex> lock(mu_);
      gone.swap(items_);
    }
  }

 private:
  mutable std::mutex mu_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Resource>> items_;
};

}  // namespace webshell
