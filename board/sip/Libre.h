// SPDX-License-Identifier: BSD-3-Clause
// libre for the SIP lines: its headers, its errors as text, and ownership of its objects.
#pragma once

#include <string>

#include "libre/Libre.h"

namespace board::sip {

// libre reports errors as errno values.
std::string errnoText(int err);

// A libre object released with mem_deref when it goes, on the thread that holds it.
template <typename T>
struct LibreRef {
  T* p = nullptr;
  LibreRef() = default;
  LibreRef(const LibreRef&) = delete;
  LibreRef& operator=(const LibreRef&) = delete;
  ~LibreRef() { reset(); }
  void reset() { p = static_cast<T*>(mem_deref(p)); }
  T** out() {
    reset();
    return &p;
  }
  T* get() const { return p; }
  // Hands the reference to a new owner.
  T* release() {
    T* held = p;
    p = nullptr;
    return held;
  }
  explicit operator bool() const { return p != nullptr; }
};

}  // namespace board::sip
