/*
 * Tests the image decoder and the image service. Test pictures come from a 2x2 pixbuf encoded by
 * gdk-pixbuf, so decoded RGBA can be compared byte for byte with known values. The service tests
 * go through the fake shell. new, from_bytes and from_path answer a resource id held in the
 * calling page's table. from_bytes and from_path decode on a worker whose answer appears only
 * after shell.drain().
 */
#include "webshell/services/image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "fake_shell.h"

using webshell::Json;
namespace svc = webshell::services;

// A 2x2 picture encoded by gdk-pixbuf: red, green / blue, and white or half-transparent grey.
std::string encode(const char* format, bool alpha) {
  // With alpha the pixbuf has four channels, otherwise three. Rows may be padded, so pixels are
  // addressed through the rowstride rather than the width.
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, 2, 2);
  const guchar rgba[4][4] = {
      {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {128, 128, 128, 64}};
  guchar* px = gdk_pixbuf_get_pixels(p);
  int stride = gdk_pixbuf_get_rowstride(p), n = gdk_pixbuf_get_n_channels(p);
  for (int i = 0; i < 4; ++i) {
    // Pixel i sits at row i/2, column i%2; for example i=3 is at px + stride + n.
    guchar* at = px + (i / 2) * stride + (i % 2) * n;
    // With alpha every channel is copied from the table. Without alpha c never reaches 3, and the
    // fourth pixel is written as 255 in every channel, making it white instead of grey.
    for (int c = 0; c < n; ++c)
      at[c] = (c == 3 || alpha) ? rgba[i][c] : (i == 3 ? 255 : rgba[i][c]);
  }
  gchar* buf = nullptr;
  gsize len = 0;
  GError* err = nullptr;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(p, &buf, &len, format, &err, nullptr))
      << (err ? err->message : "");
  // buf stays null if saving failed; len is then 0, so an empty string is returned.
  std::string out(buf ? buf : "", len);
  g_free(buf);
  g_object_unref(p);
  return out;
}

// Builds a byte string from integer values, for comparing with decoded RGBA.
std::string rgba(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

TEST(ImageDecode, PngAndIcoBecomeRgba) {
  auto png = svc::decode_image(encode("png", true));
  ASSERT_TRUE(png.ok()) << png.error();
  EXPECT_EQ(png.value().width, 2u);
  EXPECT_EQ(png.value().height, 2u);
  // Row-major RGBA at four bytes a pixel, with the grey pixel's alpha of 64 kept as given.
  EXPECT_EQ(png.value().rgba,
            rgba({255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 128, 128, 128, 64}));

  // Without alpha every pixel comes out opaque.
  auto opaque = svc::decode_image(encode("png", false));
  ASSERT_TRUE(opaque.ok()) << opaque.error();
  EXPECT_EQ(opaque.value().rgba,
            rgba({255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));

  auto ico = svc::decode_image(encode("ico", true));
  ASSERT_TRUE(ico.ok()) << ico.error();
  EXPECT_EQ(ico.value().width, 2u);
  // 2x2 pixels at four bytes each make 16 bytes.
  EXPECT_EQ(ico.value().rgba.size(), 16u);
}

TEST(ImageDecode, RefusesWhatIsNotAnImageItTakes) {
  std::string png = encode("png", true);
  // Empty input and a BMP both fail with the format error. A truncated PNG fails instead with an
  // error that starts "the image does not decode".
  EXPECT_EQ(svc::decode_image("").error(), "unsupported image format: expected a PNG or ICO file");
  EXPECT_EQ(svc::decode_image(encode("bmp", false)).error(),
            "unsupported image format: expected a PNG or ICO file");
  auto cut = svc::decode_image(png.substr(0, 20));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().rfind("the image does not decode", 0), 0u) << cut.error();
}

TEST(ImageService, NewFromBytesRgbaAndSize) {
  FakeShell shell;
  auto images = svc::make_image_service();
  auto made = call(shell, *images, "new",
                   {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(made.ok()) << made.error();
  // rgba answers the stored bytes as a JSON array of numbers.
  EXPECT_EQ(call(shell, *images, "rgba", {{"rid", made.value()}}).value(),
            (Json{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(call(shell, *images, "size", {{"rid", made.value()}}).value(),
            (Json{{"width", 2}, {"height", 1}}));

  Json bytes = Json::array();
  for (unsigned char c : encode("png", true)) bytes.push_back(c);
  auto decoded = call(shell, *images, "from_bytes", {{"bytes", bytes}});
  shell.drain();
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_NE(decoded.value(), made.value());
  EXPECT_EQ(call(shell, *images, "size", {{"rid", decoded.value()}}).value(),
            (Json{{"width", 2}, {"height", 2}}));
  // Images belong to the page that made them.
  EXPECT_EQ(call(shell, *images, "size", {{"rid", made.value()}}, 2).error(),
            "resource " + std::to_string(made.value().get<int>()) + " is not an image");
}

TEST(ImageService, FromPathReadsOnAWorker) {
  FakeShell shell;
  auto images = svc::make_image_service();
  auto missing = call(shell, *images, "from_path", {{"path", "/nonexistent/i.png"}});
  // from_path does not answer on the calling thread. The read runs on a worker, and its answer,
  // carrying the system error text, is set during drain.
  EXPECT_FALSE(missing.answer->answered);  // nothing on the calling thread
  shell.drain();
  EXPECT_EQ(missing.error(),
            "cannot read the image `/nonexistent/i.png`: No such file or directory");

  std::string file = ::testing::TempDir() + "services_image_test.png";
  std::ofstream(file, std::ios::binary) << encode("png", true);
  auto read = call(shell, *images, "from_path", {{"path", file}});
  shell.drain();
  std::remove(file.c_str());
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(call(shell, *images, "size", {{"rid", read.value()}}).value(),
            (Json{{"width", 2}, {"height", 2}}));
}

TEST(ImageService, AnImageDecodedForAPageThatWentAwayGoesWithItsTable) {
  FakeShell shell;
  auto images = svc::make_image_service();
  Json bytes = Json::array();
  for (unsigned char c : encode("png", true)) bytes.push_back(c);
  auto r = call(shell, *images, "from_bytes", {{"bytes", bytes}});
  std::weak_ptr<webshell::ResourceTable> table = shell.tables.at(1);
  // The table is erased before drain, so the worker finishes for a page whose table is gone. The
  // weak pointer then confirms that nothing keeps the table alive.
  shell.tables.erase(1);  // the shell drops the page's table while the worker decodes
  shell.drain();
  EXPECT_TRUE(r.ok());  // the answer goes nowhere, but nothing is kept
  EXPECT_TRUE(table.expired());
}
