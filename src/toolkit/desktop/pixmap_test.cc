/*
 * Checks IconPixmaps on PNGs built in the test with SolidPng and EncodePng. The tests cover output
 * sizes and byte order, straight rather than premultiplied colour, centring of a non-square image,
 * averaging when shrinking, and refusal of bytes that are not a PNG. A last test checks that the
 * tray icons in the build tree decode. pixelAt reads argb as rows of width pixels, four bytes
 * each, and argb builds the expected four bytes.
 */
#include "toolkit/desktop/pixmap.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "common/file.h"
#include "testing/build_tree.h"
#include "toolkit/desktop/test_png.h"

namespace vntl::toolkit::desktop {
namespace {

// The four bytes of the pixel at x, y.
std::string pixelAt(const Pixmap& p, int x, int y) { return p.argb.substr(static_cast<size_t>(y * p.width + x) * 4, 4); }

std::string argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return {static_cast<char>(a), static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
}

TEST(PixmapTest, DrawsEveryPanelSizeInNetworkOrderWithoutPremultiplying) {
  struct Case {
    const char* name;
    uint8_t r, g, b, a;
  };
  const Case cases[] = {
      {"opaque red", 0xff, 0x00, 0x00, 0xff},
      {"opaque grey", 0x80, 0x80, 0x80, 0xff},
      // Premultiplied storage would make this 0x80 0x00 0x40 0x00.
      {"half-transparent green", 0x00, 0x80, 0x00, 0x80},
      {"transparent", 0x00, 0x00, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No sizes are passed, so the default kPanelSizes applies. A solid 44 x 44 image should read
    // the same colour at the corner, the centre and the far corner of every size.
    auto pixmaps = IconPixmaps(SolidPng(44, 44, c.r, c.g, c.b, c.a));
    ASSERT_TRUE(pixmaps) << pixmaps.error().message();
    ASSERT_EQ(pixmaps->size(), 4u);
    const int sizes[] = {16, 22, 24, 32};
    for (size_t i = 0; i < 4; ++i) {
      const Pixmap& p = (*pixmaps)[i];
      EXPECT_EQ(p.width, sizes[i]);
      EXPECT_EQ(p.height, sizes[i]);
      ASSERT_EQ(p.argb.size(), static_cast<size_t>(sizes[i] * sizes[i] * 4));
      // Half-transparent green survives the round trip: 0x80 premultiplied by 0x80 is 0x40, and
      // (0x40 * 255 + 64) / 128 gives 0x80 again.
      const std::string want = c.a == 0 ? argb(0, 0, 0, 0) : argb(c.a, c.r, c.g, c.b);
      EXPECT_EQ(pixelAt(p, 0, 0), want);
      EXPECT_EQ(pixelAt(p, sizes[i] / 2, sizes[i] / 2), want);
      EXPECT_EQ(pixelAt(p, sizes[i] - 1, sizes[i] - 1), want);
    }
  }
}

TEST(PixmapTest, KeepsTheAspectOfAWideImageCentredInTheSquare) {
  const int sizes[] = {16};
  auto pixmaps = IconPixmaps(SolidPng(40, 20, 0, 0, 0xff, 0xff), sizes);
  ASSERT_TRUE(pixmaps);
  const Pixmap& p = pixmaps->front();
  ASSERT_EQ(p.width, 16);
  // 40 x 20 drawn 16 x 8: rows 0-3 and 12-15 stay empty.
  EXPECT_EQ(pixelAt(p, 8, 3), argb(0, 0, 0, 0));
  // Row 4 is the first drawn row. Column 0 of row 11 being blue shows the image spans the full
  // width.
  EXPECT_EQ(pixelAt(p, 8, 4), argb(0xff, 0, 0, 0xff));
  EXPECT_EQ(pixelAt(p, 0, 11), argb(0xff, 0, 0, 0xff));
  EXPECT_EQ(pixelAt(p, 8, 12), argb(0, 0, 0, 0));
}

TEST(PixmapTest, ShrinkingAveragesInsteadOfDroppingThinLines) {
  // A one-pixel vertical line in a 32-pixel image, drawn at 16: a nearest
  // pick would lose it or keep it whole; an average keeps half of it.
  std::vector<uint8_t> rgba(32 * 32 * 4, 0);
  for (int y = 0; y < 32; ++y) {
    // This sets column 15 of each row. At scale 2, output column 7 averages source columns 14 and
    // 15, so it is half covered.
    uint8_t* px = &rgba[static_cast<size_t>(y * 32 + 15) * 4];
    px[0] = px[1] = px[2] = px[3] = 0xff;
  }
  const int sizes[] = {16};
  auto pixmaps = IconPixmaps(EncodePng(32, 32, rgba), sizes);
  ASSERT_TRUE(pixmaps);
  const std::string px = pixelAt(pixmaps->front(), 7, 8);
  EXPECT_NEAR(static_cast<uint8_t>(px[0]), 0x80, 2);  // half covered
  // The colour converts back to full white because the transparent half adds alpha weight but no
  // colour.
  EXPECT_EQ(px.substr(1), std::string(3, '\xff'));    // still white, not grey
  // Column 3 draws from source columns 6 and 7, well away from the line.
  EXPECT_EQ(pixelAt(pixmaps->front(), 3, 8), argb(0, 0, 0, 0));
}

TEST(PixmapTest, BytesThatAreNotAPngAreRefused) {
  auto pixmaps = IconPixmaps("GIF89a not a png");
  ASSERT_FALSE(pixmaps);
  // The text after the prefix is libpng's own message.
  EXPECT_EQ(pixmaps.error().message(), "decode icon: Not a PNG file");
  EXPECT_FALSE(IconPixmaps(""));
  // Empty input and a cut-off prefix of a valid PNG are refused as well.
  EXPECT_FALSE(IconPixmaps(SolidPng(4, 4, 1, 2, 3, 4).substr(0, 40)));  // cut short
}

TEST(PixmapTest, TheBrandIconsDecode) {
  for (const char* state : {"idle", "active", "disabled", "warning"}) {
    // Reads each tray icon from VNTL_BRAND_DIR in the build tree. Only the width of the last,
    // 32-pixel size is checked, since the decode is what is under test.
    auto png = common::ReadFile(testing::BuildTreePath(VNTL_BRAND_DIR) + "/icons/tray-" + state + ".png");
    ASSERT_TRUE(png) << state;
    auto pixmaps = IconPixmaps(*png);
    ASSERT_TRUE(pixmaps) << state << ": " << pixmaps.error().message();
    EXPECT_EQ(pixmaps->back().width, 32);
  }
}

}  // namespace
}  // namespace vntl::toolkit::desktop
