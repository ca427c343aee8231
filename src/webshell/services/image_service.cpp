/*
 * Turns pages' calls into image resources: raw pixels, encoded bytes or a file decoded into an
 * ImageData that lives in the calling page's resource table, and reads those images back as a size
 * or as pixels. Each resource number is answered from the table's add, and later calls name an
 * image by that number under "rid". Bytes and paths are decoded on a worker from app.spawn that
 * answers through the call's responder, while the other commands answer before invoke returns.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "webshell/app.h"
#include "webshell/services/image.h"
#include "webshell/services/service_args.h"
#include "webshell/services/service_util.h"
#include "webshell/services/services.h"

namespace webshell::services {

namespace {

// Reads the whole file as raw bytes; the open error carries the system's reason from errno.
common::Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return common::make_error("cannot read the image `" + path + "`: " + std::strerror(errno));
  std::ostringstream out;
  out << in.rdbuf();
  // Only a stream failure counts as an error here: an empty file gives an empty string, and
  // decode_image then decides about it.
  if (in.bad()) return common::make_error("cannot read the image `" + path + "`");
  return out.str();
}

class ImageService : public Plugin {
 public:
  std::string name() const override { return "image"; }
  // Returns false for a command it does not know, and true once the call has been answered or
  // handed to a worker.
  bool invoke(App& app, const std::string& command, Invoke& call) override {
    if (command == "new") {
      auto rgba = arg_byte_list(call, "rgba");
      if (!rgba) return fail(call, rgba.error());
      auto width = arg_u32(call, "width");
      if (!width) return fail(call, width.error());
      auto height = arg_u32(call, "height");
      if (!height) return fail(call, height.error());
      // image_from_rgba checks that the byte count matches width * height * 4; a mismatch fails
      // the call and adds nothing.
      auto image = image_from_rgba(std::move(rgba).value(), width.value(), height.value());
      if (!image) return fail(call, image.error());
      // The answer is the new resource number in the calling page's table.
      return done(call, add(*app.resources(call.page_id), std::move(image).value()));
    }
    if (command == "from_bytes" || command == "from_path") {
      std::string source;
      if (command == "from_bytes") {
        auto bytes = arg_byte_list(call, "bytes");
        if (!bytes) return fail(call, bytes.error());
        source = std::move(bytes).value();
      } else {
        auto path = arg_string(call, "path");
        if (!path) return fail(call, path.error());
        // An empty path is refused here, before a worker is spawned.
        if (path.value().empty())
          return fail(call, invalid_args(call.cmd, "path", "the path is empty"));
        source = std::move(path).value();
      }
      // Reading and decoding may be slow: a worker does both. The table is taken now, while the
      // page is certainly there; if the page goes meanwhile, the image goes with the table.
      std::shared_ptr<ResourceTable> table = app.resources(call.page_id);
      ResponderPtr responder = call.responder;
      bool from_file = command == "from_path";
      app.spawn([table, responder, from_file, source = std::move(source)] {
        // Both branches below overwrite this value before it is read.
        common::Result<ImageData> image = common::make_error("");
        if (from_file) {
          auto bytes = read_file(source);
          image = bytes ? decode_image(bytes.value())
                        : common::Result<ImageData>(common::make_error(bytes.error()));
        } else {
          image = decode_image(source);
        }
        if (!image) {
          responder->reject(image.error());
          return;
        }
        responder->resolve(add(*table, std::move(image).value()));
      });
      // Returning true without an answer is right here: the worker's resolve or reject gives the
      // call its answer.
      return true;
    }
    if (command == "rgba" || command == "size") {
      auto rid = arg_u32(call, "rid");
      if (!rid) return fail(call, rid.error());
      auto image = app.resources(call.page_id)->get<ImageResource>(rid.value());
      // Also taken when the number is free or holds a resource of another type, because
      // get<ImageResource> gives nothing in both cases.
      if (!image) return fail(call, "resource " + std::to_string(rid.value()) + " is not an image");
      const ImageData& d = *image->data();
      if (command == "size") return done(call, Json{{"width", d.width}, {"height", d.height}});
      Json bytes = Json::array();
      // Each byte goes out as a number from 0 to 255, four per pixel, in row order.
      for (unsigned char c : d.rgba) bytes.push_back(c);
      return done(call, std::move(bytes));
    }
    return false;
  }

 private:
  // The pixels are frozen as const and shared, so icons taken from this image by icon_image point
  // at the same data without copying it.
  static std::uint32_t add(ResourceTable& table, ImageData image) {
    return table.add(
        std::make_shared<ImageResource>(std::make_shared<const ImageData>(std::move(image))));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_image_service() { return std::make_unique<ImageService>(); }

}  // namespace webshell::services
