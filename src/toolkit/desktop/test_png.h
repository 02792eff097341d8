#ifndef VNTL_TOOLKIT_DESKTOP_TEST_PNG_H_
#define VNTL_TOOLKIT_DESKTOP_TEST_PNG_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vntl::toolkit::desktop {

// PNG bytes of a width x height image from straight RGBA bytes, row by row.
std::string EncodePng(int width, int height, const std::vector<uint8_t>& rgba);

// PNG bytes of an image of one colour.
std::string SolidPng(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

}  // namespace vntl::toolkit::desktop

#endif  // VNTL_TOOLKIT_DESKTOP_TEST_PNG_H_
