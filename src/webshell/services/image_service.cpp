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

common::Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return common::make_error("cannot read the image `" + path + "`: " + std::strerror(errno));
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return common::make_error("cannot read the image `" + path + "`");
  return out.str();
}

class ImageService : public Plugin {
 public:
  std::string name() const override { return "image"; }
  bool invoke(App& app, const std::string& command, Invoke& call) override {
    if (command == "new") {
      auto rgba = arg_byte_list(call, "rgba");
      if (!rgba) return fail(call, rgba.error());
      auto width = arg_u32(call, "width");
      if (!width) return fail(call, width.error());
      auto height = arg_u32(call, "height");
      if (!height) return fail(call, height.error());
      auto image = image_from_rgba(std::move(rgba).value(), width.value(), height.value());
      if (!image) return fail(call, image.error());
      return done(call, add(app, call.page_id, std::move(image).value()));
    }
    if (command == "from_bytes") {
      auto bytes = arg_byte_list(call, "bytes");
      if (!bytes) return fail(call, bytes.error());
      auto image = decode_image(bytes.value());
      if (!image) return fail(call, image.error());
      return done(call, add(app, call.page_id, std::move(image).value()));
    }
    if (command == "from_path") {
      auto path = arg_string(call, "path");
      if (!path) return fail(call, path.error());
      if (path.value().empty()) return fail(call, invalid_args(call.cmd, "path", "the path is empty"));
      // Reading and decoding may be slow: a worker does it, the main thread files the result.
      App* shell = &app;
      std::uint64_t page = call.page_id;
      ResponderPtr responder = call.responder;
      app.spawn([shell, page, responder, file = path.value()] {
        auto bytes = read_file(file);
        auto image = bytes ? decode_image(bytes.value()) : common::Result<ImageData>(common::make_error(bytes.error()));
        if (!image) {
          responder->reject(image.error());
          return;
        }
        auto data = std::make_shared<ImageData>(std::move(image).value());
        bool posted = shell->post([shell, page, responder, data] {
          // A page that went away meanwhile gets no table again.
          if (!page_alive(*shell, page)) {
            responder->reject("the page has gone");
            return;
          }
          responder->resolve(shell->resources(page)->add(std::make_shared<ImageResource>(data)));
        });
        if (!posted) responder->reject("the event loop has ended");
      });
      return true;
    }
    if (command == "rgba" || command == "size") {
      auto rid = arg_u32(call, "rid");
      if (!rid) return fail(call, rid.error());
      auto image = app.resources(call.page_id)->get<ImageResource>(rid.value());
      if (!image) return fail(call, "resource " + std::to_string(rid.value()) + " is not an image");
      const ImageData& d = *image->data();
      if (command == "size") return done(call, Json{{"width", d.width}, {"height", d.height}});
      Json bytes = Json::array();
      for (unsigned char c : d.rgba) bytes.push_back(c);
      return done(call, std::move(bytes));
    }
    return false;
  }

 private:
  static std::uint32_t add(App& app, std::uint64_t page, ImageData image) {
    return app.resources(page)->add(std::make_shared<ImageResource>(std::make_shared<const ImageData>(std::move(image))));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_image_service() { return std::make_unique<ImageService>(); }

}  // namespace webshell::services
