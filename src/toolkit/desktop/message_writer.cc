/*
 * Appends values to an sd-bus message. Each method wraps one sd-bus call in step, which runs it
 * only while every earlier call has succeeded and keeps the result. Str cleans text with busText
 * before sd-bus sees it. Variant and Entry combine Open, a typed append and Close into the nested
 * containers that property dictionaries need.
 */
#include "toolkit/desktop/message_writer.h"

#include <string>

#include "common/utf8.h"

namespace vntl::toolkit::desktop {
namespace {

// D-Bus strings must be UTF-8 without NUL bytes, and one bad title would
// fail the whole reply it is in: such bytes read as U+FFFD instead.
std::string busText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    common::Rune r = common::DecodeRune(s);
    if (r.value == common::kRuneError || r.value == 0) {
      common::AppendRune(&out, common::kRuneError);
    } else {
      // A valid rune is copied as its original bytes, so valid input comes out unchanged.
      out.append(s.substr(0, r.size));
    }
    // Advances by the decoded length whether the rune was kept or replaced.
    s.remove_prefix(r.size);
  }
  return out;
}

}  // namespace

MessageWriter& MessageWriter::Open(char type, const char* contents) {
  return step([&] { return sd_bus_message_open_container(m_, type, contents); });
}

MessageWriter& MessageWriter::Close() {
  return step([&] { return sd_bus_message_close_container(m_); });
}

MessageWriter& MessageWriter::Str(std::string_view s) {
  // sd-bus takes a NUL-terminated string, which a string_view need not be, so the cleaned copy
  // also supplies the terminator.
  const std::string copy = busText(s);
  return step([&] { return sd_bus_message_append_basic(m_, 's', copy.c_str()); });
}

MessageWriter& MessageWriter::Bool(bool b) {
  // sd-bus reads a 'b' value as an int, so the bool is widened first.
  const int value = b ? 1 : 0;
  return step([&] { return sd_bus_message_append_basic(m_, 'b', &value); });
}

MessageWriter& MessageWriter::Int(int32_t i) {
  return step([&] { return sd_bus_message_append_basic(m_, 'i', &i); });
}

MessageWriter& MessageWriter::Uint(uint32_t u) {
  return step([&] { return sd_bus_message_append_basic(m_, 'u', &u); });
}

MessageWriter& MessageWriter::Bytes(std::string_view bytes) {
  return step([&] { return sd_bus_message_append_array(m_, 'y', bytes.data(), bytes.size()); });
}

MessageWriter& MessageWriter::Variant(const PropertyValue& value) {
  std::visit(
      [this](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          Open('v', "s").Str(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          Open('v', "b").Bool(v);
        } else {
          Open('v', "i").Int(v);
        }
      },
      value);
  // This Close matches the Open from whichever branch ran. If that Open failed, step skips the
  // Close too and result() keeps the first error.
  return Close();
}

MessageWriter& MessageWriter::Entry(const Property& property) {
  return Open('e', "sv").Str(property.name).Variant(property.value).Close();
}

}  // namespace vntl::toolkit::desktop
