// SPDX-License-Identifier: BSD-3-Clause
// libre's headers, with the definitions they need on this platform.
#pragma once

#ifndef HAVE_INTTYPES_H
#define HAVE_INTTYPES_H 1
#endif
#ifndef HAVE_STDBOOL_H
#define HAVE_STDBOOL_H 1
#endif
#include <re.h>

#include <string>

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
