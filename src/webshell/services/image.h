#pragma once
// Images that pages hold as resources (for menu icons and their own use): 8-bit RGBA, rows from
// the top, no padding.
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "webshell/resources.h"

namespace webshell::services {

struct ImageData {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgba;  // width * height * 4 bytes
};

class ImageResource : public Resource {
 public:
  explicit ImageResource(std::shared_ptr<const ImageData> data) : data_(std::move(data)) {}
  const std::shared_ptr<const ImageData>& data() const { return data_; }

 private:
  std::shared_ptr<const ImageData> data_;
};

// Pixels with their size; the error when the byte count does not fit the size.
common::Result<ImageData> image_from_rgba(std::string rgba, std::uint32_t width,
                                          std::uint32_t height);

// Decodes an encoded PNG or ICO file (recognised by its first bytes) with gdk-pixbuf. Safe on
// any thread.
common::Result<ImageData> decode_image(const std::string& bytes);

}  // namespace webshell::services
