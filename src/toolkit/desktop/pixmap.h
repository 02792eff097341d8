#ifndef VNTL_TOOLKIT_DESKTOP_PIXMAP_H_
#define VNTL_TOOLKIT_DESKTOP_PIXMAP_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vntl::toolkit::desktop {

// Pixmap is one icon image as a StatusNotifierItem carries it: width *
// height pixels, row by row, each pixel four bytes A, R, G, B (ARGB32 in
// network byte order), colours not premultiplied by alpha.
struct Pixmap {
  int width = 0;
  int height = 0;
  std::string argb;

  friend bool operator==(const Pixmap&, const Pixmap&) = default;
};

// The icon sizes that desktop panels draw, so that no host has to scale.
inline constexpr int kPanelSizes[] = {16, 22, 24, 32};

// IconPixmaps decodes PNG bytes and draws the image at each size: a square
// of size pixels with the image fitted inside, centred, its aspect kept.
// Pure function; any thread. Errors: "decode icon: <reason>" for bytes that
// are not a PNG image.
Result<std::vector<Pixmap>> IconPixmaps(std::string_view png, std::span<const int> sizes = kPanelSizes);

}  // namespace vntl::toolkit::desktop

#endif  // VNTL_TOOLKIT_DESKTOP_PIXMAP_H_
