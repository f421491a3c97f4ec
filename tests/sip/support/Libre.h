// SPDX-License-Identifier: BSD-3-Clause
// Owning libre's reference-counted objects, and turning its error codes into exceptions, for
// the caller's libre-side classes.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "libre/Libre.h"

namespace ktx::sip_test {

template <class T>
struct LibreRelease {
  void operator()(T* object) const { mem_deref(object); }
};
template <class T>
using LibrePtr = std::unique_ptr<T, LibreRelease<T>>;

inline void checkLibre(int err, const char* what) {
  if (err) throw std::runtime_error(std::string("sip caller: ") + what + " failed: " + std::to_string(err));
}

}  // namespace ktx::sip_test
