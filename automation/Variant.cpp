// SPDX-License-Identifier: BSD-3-Clause
#include "Variant.h"

#include <limits>

#include "AutomationError.h"

namespace automation {

namespace {

// Reads a variant's stored alternative by testing for the exact type, and throws through one
// shared helper when nothing matches. The narrower conversions go through the 32-bit one, after a
// check that makes the error name the type the caller asked for. Equality is stricter than
// conversion: it never crosses types.
[[noreturn]] void mismatch(VarType from, const char* to) {
  throw AutomationError(std::string("Tipo incompatível: ") + typeName(from) + " não converte em " + to);
}

std::int64_t integerOf(const Variant& v, const char* to) {
  switch (v.type()) {
    case VarType::I2:
    case VarType::I4:
    case VarType::Bool:
      break;
    default:
      mismatch(v.type(), to);
  }
  return v.toI4();
}

}  // namespace

const char* typeName(VarType type) {
  // Indexed by the enumerator's value, so the order must follow VarType's declaration.
  static constexpr const char* names[] = {"vazio", "inteiro de 16 bits", "inteiro de 32 bits", "booleano", "texto",
                                          "buffer"};
  return names[static_cast<int>(type)];
}

std::int32_t Variant::toI4() const {
  if (auto* p = std::get_if<std::int32_t>(&value_)) return *p;
  if (auto* p = std::get_if<std::int16_t>(&value_)) return *p;
  // The raw value comes out, so a true made by VariantBool::of reads as -1, not 1.
  if (auto* p = std::get_if<VariantBool>(&value_)) return p->value;
  mismatch(type(), typeName(VarType::I4));
}

std::int16_t Variant::toI2() const {
  const std::int64_t v = integerOf(*this, typeName(VarType::I2));
  // An I4 of 40000 throws here, while -32768 and 32767 still pass.
  if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
    throw AutomationError("Valor fora do intervalo de um inteiro de 16 bits: " + std::to_string(v));
  return static_cast<std::int16_t>(v);
}

// Any nonzero integer counts as true, 2 as well as -1.
bool Variant::toBool() const { return integerOf(*this, typeName(VarType::Bool)) != 0; }

// The reference points into this Variant, so it must not outlive it or a new assignment to it.
const std::u16string& Variant::toString() const {
  if (auto* p = std::get_if<std::u16string>(&value_)) return *p;
  mismatch(type(), typeName(VarType::BStr));
}

ByteBuffer Variant::toBuffer() const {
  if (auto* p = std::get_if<ByteBuffer>(&value_)) return *p;
  mismatch(type(), typeName(VarType::Buffer));
}

bool operator==(const Variant& a, const Variant& b) {
  // An I2 of 5 and an I4 of 5 differ, though each converts to the other.
  if (a.value_.index() != b.value_.index()) return false;
  switch (a.type()) {
    case VarType::Empty:
      return true;
    case VarType::I2:
    case VarType::I4:
    case VarType::Bool:
      return a.toI4() == b.toI4();
    case VarType::BStr:
      return a.toString() == b.toString();
    case VarType::Buffer:
      // Compares address and size, not contents: two buffers holding equal bytes are still
      // different.
      return a.toBuffer().data == b.toBuffer().data && a.toBuffer().size == b.toBuffer().size;
  }
  return false;
}

}  // namespace automation
