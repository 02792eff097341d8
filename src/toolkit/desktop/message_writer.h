#ifndef VNTL_TOOLKIT_DESKTOP_MESSAGE_WRITER_H_
#define VNTL_TOOLKIT_DESKTOP_MESSAGE_WRITER_H_

#include <cstdint>
#include <string_view>

#include "toolkit/desktop/bus.h"
#include "toolkit/desktop/menu_properties.h"

namespace vntl::toolkit::desktop {

// MessageWriter appends values to an sd-bus message and keeps the first
// failure, so a long reply is written without a check after every value:
// once one append fails the rest are skipped and result() reports it.
class MessageWriter {
 public:
  explicit MessageWriter(sd_bus_message* m) : m_(m) {}

  MessageWriter& Open(char type, const char* contents);
  MessageWriter& Close();
  MessageWriter& Str(std::string_view s);
  MessageWriter& Bool(bool b);
  MessageWriter& Int(int32_t i);
  MessageWriter& Uint(uint32_t u);
  MessageWriter& Bytes(std::string_view bytes);  // an "ay"
  // A variant holding the value.
  MessageWriter& Variant(const PropertyValue& value);
  // One dictionary entry {sv}: name and the value in its variant.
  MessageWriter& Entry(const Property& property);

  // 0 or the first negative errno of sd-bus.
  int result() const { return r_; }

 private:
  template <typename F>
  MessageWriter& step(F f) {
    if (r_ >= 0) r_ = f();
    return *this;
  }

  sd_bus_message* m_;
  int r_ = 0;
};

}  // namespace vntl::toolkit::desktop

#endif  // VNTL_TOOLKIT_DESKTOP_MESSAGE_WRITER_H_
