#pragma once
// Menu items as the calls of a page make and name them: from the options of `new`, the default
// menu, and the items a call names by their number in the page's table.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "webshell/app.h"
#include "webshell/invoke.h"
#include "webshell/resources.h"
#include "webshell/services/image.h"
#include "webshell/services/menu_model.h"

namespace webshell::services {

// Ids of the items a page leaves unnamed: "webshell-menu-1", "webshell-menu-2"...
class ItemIds {
 public:
  std::string next() { return "webshell-menu-" + std::to_string(next_++); }

 private:
  std::uint64_t next_ = 1;
};

// The item that the options of a `new` call describe; the error is the call's "invalid args" text
// for `options`.
common::Result<std::shared_ptr<MenuNode>> item_from_options(App& app, const Invoke& call,
                                                            ItemKind kind, const Json& options,
                                                            ItemIds& ids);

// The Menu of `create_default`: File, Edit, View, Window and Help of predefined items.
std::shared_ptr<MenuNode> default_menu(std::uint64_t page, const std::string& product_name,
                                       ItemIds& ids);

// The item that the calling page holds under the number in `key`.
common::Result<std::shared_ptr<MenuNode>> item_arg(App& app, const Invoke& call, const char* key);
// The items that the calling page holds under the numbers in `key`, in order.
common::Result<std::vector<std::shared_ptr<MenuNode>>> items_arg(App& app, const Invoke& call,
                                                                 const char* key);

// The pixels of the image that the table holds under `rid`, for an item's icon.
common::Result<std::shared_ptr<const ImageData>> icon_image(const ResourceTable& table,
                                                            std::uint32_t rid);

}  // namespace webshell::services
