/*
 * Turns PNG bytes into StatusNotifierItem pixmaps. decode reads the PNG as straight RGBA with
 * libpng's simplified API and premultiplies it into an Image. draw then scales that Image with
 * pixman into a square for each requested size and converts each pixel back to straight ARGB
 * bytes. Premultiplied words are what pixman's a8r8g8b8 format holds, so its filters weight colour
 * by coverage when they average. The image is decoded once and shared by every size.
 */
#include "toolkit/desktop/pixmap.h"

#include <png.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace vntl::toolkit::desktop {
namespace {

// An image as pixman holds it: premultiplied ARGB in native 32-bit words.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

struct PixmanUnref {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanPtr = std::unique_ptr<pixman_image_t, PixmanUnref>;

uint32_t premultiply(const uint8_t* rgba) {
  const uint32_t a = rgba[3];
  // Rounds to nearest: c 128 with a 128 gives (16384 + 127) / 255 = 64.
  auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | mul(rgba[0]) << 16 | mul(rgba[1]) << 8 | mul(rgba[2]);
}

Result<Image> decode(std::string_view png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    return Failf("decode icon: {}", image.message);
  }
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format, so the buffer is sized only after the format is set to
  // RGBA: width * height * 4 bytes.
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  // Stride 0 asks for rows packed back to back, which the index i * 4 below relies on.
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    std::string reason = image.message;
    png_image_free(&image);
    return Failf("decode icon: {}", reason);
  }
  Image out{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = premultiply(&rgba[i * 4]);
  return out;
}

// Chooses how pixman samples the source: an area average when shrinking,
// so thin strokes fade evenly instead of vanishing; bilinear when growing.
void setFilter(pixman_image_t* src, double scale) {
  if (scale <= 1.0) {
    // scale is source pixels per output pixel, so a value of 1 or less means drawing at the
    // image's own size or larger; at exactly 1, nearest copies pixels unchanged.
    pixman_image_set_filter(src, scale == 1.0 ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR, nullptr, 0);
    return;
  }
  int n = 0;
  const pixman_fixed_t s = pixman_double_to_fixed(scale);
  // This is a box filter as wide as scale, with 4 subsample bits on each axis. For scale 2, each
  // output pixel averages a 2 x 2 block of source pixels.
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &n, s, s, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
  pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
  // pixman copies the parameters into the image, so the array can be freed at once.
  free(params);
}

// Straight ARGB bytes in network order from one premultiplied pixel.
void appendArgb(std::string& out, uint32_t p) {
  const uint32_t a = p >> 24;
  // This reverses premultiply with rounding and a clamp at 255. For example, a 0x80 and c 0x40
  // give (16320 + 64) / 128 = 0x80. A fully transparent pixel has no colour to recover and becomes
  // 0, 0, 0, 0.
  auto unmul = [a](uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
  out += static_cast<char>(a);
  out += static_cast<char>(unmul(p >> 16 & 0xff));
  out += static_cast<char>(unmul(p >> 8 & 0xff));
  out += static_cast<char>(unmul(p & 0xff));
}

Pixmap draw(Image& image, int size) {
  // src wraps image.pixels without copying, so the image must stay alive and in place until the
  // composite is done. A dst created with nullptr bits gets zeroed storage, which is why the
  // margins come out transparent.
  PixmanPtr src(pixman_image_create_bits(PIXMAN_a8r8g8b8, image.width, image.height, image.pixels.data(),
                                         image.width * 4));
  PixmanPtr dst(pixman_image_create_bits(PIXMAN_a8r8g8b8, size, size, nullptr, 0));
  // Fits the longer side: 40 x 20 into 16 gives scale 2.5, then w 16 and h 8.
  const double scale = static_cast<double>(std::max(image.width, image.height)) / size;
  // max(1, ...) keeps a very thin image at least one pixel across.
  const int w = std::max(1, static_cast<int>(std::lround(image.width / scale)));
  const int h = std::max(1, static_cast<int>(std::lround(image.height / scale)));
  pixman_transform_t transform;
  // The transform maps destination coordinates to source coordinates, so a scale above 1 shrinks
  // the image.
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(scale), pixman_double_to_fixed(scale));
  pixman_image_set_transform(src.get(), &transform);
  // PAD repeats edge pixels, so the filter does not blend transparent space from beyond the border
  // into the outer rows.
  pixman_image_set_repeat(src.get(), PIXMAN_REPEAT_PAD);
  setFilter(src.get(), scale);
  // SRC overwrites dst outright. The offsets centre the w x h area: (16 - 8) / 2 = 4 leaves rows
  // 0-3 and 12-15 empty.
  pixman_image_composite32(PIXMAN_OP_SRC, src.get(), nullptr, dst.get(), 0, 0, 0, 0, (size - w) / 2,
                           (size - h) / 2, w, h);

  Pixmap out{size, size, {}};
  out.argb.reserve(static_cast<size_t>(size) * size * 4);
  const uint32_t* bits = pixman_image_get_data(dst.get());
  // The stride is in bytes; dividing it by 4 indexes 32-bit words, and the row pitch is taken from
  // pixman rather than assumed to be size.
  const int stride = pixman_image_get_stride(dst.get()) / 4;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) appendArgb(out.argb, bits[y * stride + x]);
  }
  return out;
}

}  // namespace

Result<std::vector<Pixmap>> IconPixmaps(std::string_view png, std::span<const int> sizes) {
  Result<Image> image = decode(png);
  if (!image) return std::unexpected(image.error());
  std::vector<Pixmap> out;
  // Every size is drawn from the same decoded image; an empty sizes span yields an empty vector.
  for (int size : sizes) out.push_back(draw(*image, size));
  return out;
}

}  // namespace vntl::toolkit::desktop
