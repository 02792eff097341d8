#ifndef VNTL_GOTMPL_VALUE_H_
#define VNTL_GOTMPL_VALUE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vntl::gotmpl {

class Value;

// Value is the data a template walks: the few Go kinds our templates see.
// Each value remembers the Go type it stands for ("string", "[]string",
// "map[string]bool", "dravikfile.Data"), because the engine's messages name
// types the way Go's do. The invalid value is Go's "no value": a missing
// map key, the result of a field on nothing, an untyped nil.
//
// Values are immutable; lists, maps and structs share their contents
// between copies, so copying is cheap and any thread may read them.
class Value {
 public:
  enum class Kind { kInvalid, kBool, kInt, kUint8, kFloat, kString, kList, kMap, kStruct };

  Value() = default;  // the invalid value
  static Value Bool(bool b);
  static Value Int(int64_t i);
  static Value Uint8(uint8_t u);  // a byte, as indexing a string yields
  static Value Float(double f);
  static Value String(std::string s);
  // A list whose elements have the Go type `elemType` ("string",
  // "interface {}"); its type reads "[]elemType".
  static Value List(std::string elemType, std::vector<Value> items);
  // A map with string keys. `zero` is the zero value of the element type,
  // which `index` yields for a missing key (Bool(false) for map[string]bool,
  // the invalid value for map[string]interface {}).
  static Value Map(std::string elemType, std::map<std::string, Value> entries, Value zero);
  // A struct of type `typeName` with its exported fields in order.
  static Value Struct(std::string typeName, std::vector<std::pair<std::string, Value>> fields);

  // Shorthands for the shapes the configuration data uses.
  static Value StringList(const std::vector<std::string>& items);
  static Value BoolMap(const std::map<std::string, bool>& entries);

  Kind kind() const;
  bool IsValid() const { return kind() != Kind::kInvalid; }

  // Accessors; each requires the matching kind.
  bool AsBool() const { return std::get<bool>(v_); }
  int64_t AsInt() const { return std::get<int64_t>(v_); }
  uint8_t AsUint8() const { return std::get<uint8_t>(v_); }
  double AsFloat() const { return std::get<double>(v_); }
  const std::string& AsString() const { return std::get<std::string>(v_); }
  // A list is a Go slice: a window on an array it shares with the lists
  // sliced from it. Items are the elements in the window; Cap counts them
  // and the array's elements after the window that slicing may reach.
  std::span<const Value> Items() const;                     // kList
  size_t Cap() const;                                       // kList
  // Go's list[i:j:k]: elements i to j-1 of this list, with room up to its
  // element k-1; requires i <= j <= k <= Cap().
  Value Slice(size_t i, size_t j, size_t k) const;          // kList
  const std::map<std::string, Value>& Entries() const;      // kMap
  const Value& MapZero() const;                             // kMap
  const std::vector<std::pair<std::string, Value>>& Fields() const;  // kStruct
  // The struct field of that name, or nullptr.
  const Value* Field(std::string_view name) const;

  // Go's name of the value's type; "<nil>" for the invalid value.
  std::string TypeName() const;

 private:
  struct ListData;
  struct MapData;
  struct StructData;
  // A list: its array, and the window [offset, offset + len) with room up
  // to offset + cap.
  struct ListRef {
    std::shared_ptr<const ListData> data;
    size_t offset;
    size_t len;
    size_t cap;
  };
  using Rep = std::variant<std::monostate, bool, int64_t, uint8_t, double, std::string, ListRef,
                           std::shared_ptr<const MapData>, std::shared_ptr<const StructData>>;
  // Built in place: moving a Rep made elsewhere trips a false
  // uninitialised-use warning in GCC 12.
  template <typename T, typename... A>
  explicit Value(std::in_place_type_t<T> t, A&&... a) : v_(t, std::forward<A>(a)...) {}
  Rep v_;
};

// IsTrue is Go's truth for `if`, `with`, `and`, `or` and `not`: false, 0,
// the empty string, list or map and the invalid value are false; structs
// are always true.
bool IsTrue(const Value& v);

}  // namespace vntl::gotmpl

#endif  // VNTL_GOTMPL_VALUE_H_
