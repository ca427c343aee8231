/*
 * Turns page-supplied pixels into ImageData of tightly packed 8-bit RGBA rows. image_from_rgba
 * checks a raw buffer's size against its dimensions. decode_image recognises PNG or ICO by their
 * leading bytes and decodes through a GdkPixbuf loader. It then adds an alpha channel when one is
 * missing and copies each row without its padding. Each failure path releases what it holds and
 * returns an error text.
 */
#include "webshell/services/image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace webshell::services {

namespace {

const char* format_of(const std::string& bytes) {
  static const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static const unsigned char ico[] = {0, 0, 1, 0};
  // Each signature check first makes sure the buffer is long enough to compare.
  if (bytes.size() >= sizeof png && std::memcmp(bytes.data(), png, sizeof png) == 0) return "png";
  if (bytes.size() >= sizeof ico && std::memcmp(bytes.data(), ico, sizeof ico) == 0) return "ico";
  return nullptr;
}

// Takes ownership of err: its message is copied before it is freed, and the fallback is used when
// there is no error or no message.
std::string error_text(GError* err, const char* fallback) {
  std::string out = err && err->message ? err->message : fallback;
  if (err) g_error_free(err);
  return out;
}

}  // namespace

common::Result<ImageData> image_from_rgba(std::string rgba, std::uint32_t width,
                                          std::uint32_t height) {
  if (width == 0 || height == 0) return common::make_error("an image is at least 1x1 pixels");
  // Computed in 64 bits rather than 32; for example, 2x3 pixels need 2*3*4 = 24 bytes.
  std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (rgba.size() != expected) {
    return common::make_error("an image of " + std::to_string(width) + "x" +
                              std::to_string(height) + " pixels takes " + std::to_string(expected) +
                              " RGBA bytes, not " + std::to_string(rgba.size()));
  }
  return ImageData{width, height, std::move(rgba)};
}

common::Result<ImageData> decode_image(const std::string& bytes) {
  const char* format = format_of(bytes);
  if (format == nullptr)
    return common::make_error("unsupported image format: expected a PNG or ICO file");
  GError* err = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(format, &err);
  if (loader == nullptr)
    return common::make_error("cannot decode " + std::string(format) + ": " +
                              error_text(err, "no loader"));
  bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                         bytes.size(), &err);
  if (!written) {
    // The loader is closed before the unref even on failure, with that close's error ignored, so
    // the write error is the one reported.
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return common::make_error("the image does not decode: " + error_text(err, "unknown error"));
  }
  if (!gdk_pixbuf_loader_close(loader, &err)) {
    g_object_unref(loader);
    return common::make_error("the image does not decode: " + error_text(err, "unknown error"));
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pixbuf == nullptr) {
    g_object_unref(loader);
    return common::make_error("the image does not decode: no pixels");
  }
  // With alpha the pixbuf gets its own reference, because the loader's unref below drops the
  // loader's hold; otherwise add_alpha makes a new pixbuf with every pixel opaque.
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                     : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  g_object_unref(loader);
  if (rgba == nullptr || gdk_pixbuf_get_bits_per_sample(rgba) != 8 ||
      gdk_pixbuf_get_n_channels(rgba) != 4) {
    if (rgba) g_object_unref(rgba);
    return common::make_error("the image does not decode to 8-bit RGBA");
  }
  ImageData out;
  out.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  out.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  // Rows may be padded to the rowstride, so only width*4 bytes of each are copied; for example,
  // width 3 with stride 16 copies 12 of the 16 bytes.
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  out.rgba.reserve(std::size_t{out.width} * out.height * 4);
  for (std::uint32_t row = 0; row < out.height; ++row) {
    out.rgba.append(reinterpret_cast<const char*>(pixels + std::size_t(row) * stride),
                    std::size_t{out.width} * 4);
  }
  g_object_unref(rgba);
  return out;
}

}  // namespace webshell::services
