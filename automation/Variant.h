// SPDX-License-Identifier: BSD-3-Clause
// The values that cross the automation boundary: what a call passes and returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace automation {

enum class VarType { Empty, I2, I4, Bool, BStr, Buffer };

// 16-bit automation boolean: 0 is false, -1 is true.
struct VariantBool {
  std::int16_t value = 0;
  static constexpr VariantBool of(bool b) { return VariantBool{static_cast<std::int16_t>(b ? -1 : 0)}; }
  constexpr bool isTrue() const { return value != 0; }
};

// A caller's byte buffer handed by reference: the callee may write only its `size` bytes.
struct ByteBuffer {
  char* data = nullptr;
  std::size_t size = 0;
};

class Variant {
 public:
  Variant() = default;
  Variant(std::int16_t v) : value_(v) {}
  Variant(std::int32_t v) : value_(v) {}
  Variant(VariantBool v) : value_(v) {}
  Variant(std::u16string v) : value_(std::move(v)) {}
  Variant(const char16_t* v) : value_(std::u16string(v)) {}
  Variant(ByteBuffer v) : value_(v) {}

  VarType type() const { return static_cast<VarType>(value_.index()); }
  bool isEmpty() const { return type() == VarType::Empty; }

  // Integer types and booleans convert among each other when the value fits; anything
  // else throws AutomationError, as a type-mismatched call would.
  std::int16_t toI2() const;
  std::int32_t toI4() const;
  bool toBool() const;
  const std::u16string& toString() const;
  ByteBuffer toBuffer() const;

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  std::variant<std::monostate, std::int16_t, std::int32_t, VariantBool, std::u16string, ByteBuffer> value_;
};

const char* typeName(VarType type);

}  // namespace automation
