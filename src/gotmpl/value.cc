/*
 * Implements Value as a variant over Go's scalar kinds and shared, immutable list, map and struct
 * bodies. The factories build each alternative in place. A list keeps a shared ListData plus an
 * offset, length and capacity window, so Slice and Items only move or read that window. kind()
 * reads the variant's index, and the accessors use std::get, which throws std::bad_variant_access
 * on a kind mismatch. TypeName rebuilds Go type names from the stored element or type name, and
 * IsTrue applies truth per kind.
 */
#include "gotmpl/value.h"

namespace vntl::gotmpl {

struct Value::ListData {
  std::string elemType;
  std::vector<Value> items;
};

struct Value::MapData {
  std::string elemType;
  std::map<std::string, Value> entries;
  Value zero;
};

struct Value::StructData {
  std::string typeName;
  std::vector<std::pair<std::string, Value>> fields;
};

Value Value::Bool(bool b) { return Value(std::in_place_type<bool>, b); }
Value Value::Int(int64_t i) { return Value(std::in_place_type<int64_t>, i); }
Value Value::Uint8(uint8_t u) { return Value(std::in_place_type<uint8_t>, u); }
Value Value::Float(double f) { return Value(std::in_place_type<double>, f); }
Value Value::String(std::string s) { return Value(std::in_place_type<std::string>, std::move(s)); }

Value Value::List(std::string elemType, std::vector<Value> items) {
  const size_t n = items.size();
  auto data = std::make_shared<const ListData>(ListData{std::move(elemType), std::move(items)});
  // A new list's window covers its whole array: offset 0, with len and cap both equal to the item
  // count.
  return Value(std::in_place_type<ListRef>, ListRef{std::move(data), 0, n, n});
}

Value Value::Map(std::string elemType, std::map<std::string, Value> entries, Value zero) {
  return Value(std::in_place_type<std::shared_ptr<const MapData>>,
               std::make_shared<const MapData>(
                   MapData{std::move(elemType), std::move(entries), std::move(zero)}));
}

Value Value::Struct(std::string typeName, std::vector<std::pair<std::string, Value>> fields) {
  return Value(std::in_place_type<std::shared_ptr<const StructData>>,
               std::make_shared<const StructData>(StructData{std::move(typeName), std::move(fields)}));
}

Value Value::StringList(const std::vector<std::string>& items) {
  std::vector<Value> values;
  values.reserve(items.size());
  for (const auto& s : items) values.push_back(String(s));
  return List("string", std::move(values));
}

Value Value::BoolMap(const std::map<std::string, bool>& entries) {
  std::map<std::string, Value> values;
  for (const auto& [k, v] : entries) values.emplace(k, Bool(v));
  return Map("bool", std::move(values), Bool(false));
}

Value::Kind Value::kind() const {
  // These indexes follow the order of the Rep alternatives, with index 0 (std::monostate) as the
  // invalid value; reordering Rep means changing these cases.
  switch (v_.index()) {
    case 1: return Kind::kBool;
    case 2: return Kind::kInt;
    case 3: return Kind::kUint8;
    case 4: return Kind::kFloat;
    case 5: return Kind::kString;
    case 6: return Kind::kList;
    case 7: return Kind::kMap;
    case 8: return Kind::kStruct;
    default: return Kind::kInvalid;
  }
}

std::span<const Value> Value::Items() const {
  const ListRef& list = std::get<ListRef>(v_);
  // Only the window [offset, offset + len) is visible, even when the shared array holds more
  // elements.
  return std::span(list.data->items).subspan(list.offset, list.len);
}

size_t Value::Cap() const { return std::get<ListRef>(v_).cap; }

Value Value::Slice(size_t i, size_t j, size_t k) const {
  const ListRef& list = std::get<ListRef>(v_);
  // Offsets are relative to this list's window, and the result shares the same array. Slicing a
  // 5-item list with (1, 3, 4) gives offset 1, len 2, cap 3; slicing that with (0, 3, 3) shows
  // array elements 1 to 3, reaching past the first window within its capacity.
  return Value(std::in_place_type<ListRef>, ListRef{list.data, list.offset + i, j - i, k - i});
}

const std::map<std::string, Value>& Value::Entries() const {
  return std::get<std::shared_ptr<const MapData>>(v_)->entries;
}

const Value& Value::MapZero() const { return std::get<std::shared_ptr<const MapData>>(v_)->zero; }

const std::vector<std::pair<std::string, Value>>& Value::Fields() const {
  return std::get<std::shared_ptr<const StructData>>(v_)->fields;
}

const Value* Value::Field(std::string_view name) const {
  // This is a linear search in field order, so with duplicate names the first one wins.
  for (const auto& [n, v] : Fields()) {
    if (n == name) return &v;
  }
  return nullptr;
}

std::string Value::TypeName() const {
  switch (kind()) {
    case Kind::kInvalid: return "<nil>";
    case Kind::kBool: return "bool";
    case Kind::kInt: return "int";
    case Kind::kUint8: return "uint8";
    case Kind::kFloat: return "float64";
    case Kind::kString: return "string";
    // List and map names are built from the stored element type, so List("string", ...) reads
    // "[]string"; a struct reports its typeName unchanged.
    case Kind::kList: return "[]" + std::get<ListRef>(v_).data->elemType;
    case Kind::kMap: return "map[string]" + std::get<std::shared_ptr<const MapData>>(v_)->elemType;
    case Kind::kStruct: return std::get<std::shared_ptr<const StructData>>(v_)->typeName;
  }
  return "";
}

bool IsTrue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kInvalid: return false;
    case Value::Kind::kBool: return v.AsBool();
    case Value::Kind::kInt: return v.AsInt() != 0;
    case Value::Kind::kUint8: return v.AsUint8() != 0;
    case Value::Kind::kFloat: return v.AsFloat() != 0;
    case Value::Kind::kString: return !v.AsString().empty();
    // A list's truth follows its visible items, not its capacity, so an empty window with room
    // left is false; a map's truth ignores its zero value.
    case Value::Kind::kList: return !v.Items().empty();
    case Value::Kind::kMap: return !v.Entries().empty();
    case Value::Kind::kStruct: return true;
  }
  return false;
}

}  // namespace vntl::gotmpl
