// Handle values shared by every module of the layer (windows, GDI objects,
// menus, registry keys ...): small integers that fit in 32 bits and are never
// handed out twice during a process.
#pragma once

#include <atomic>
#include <cstdint>

namespace velpin::win32 {

inline std::atomic<std::uint32_t> nextHandleValue{0x00010000u};

// A fresh handle value, a multiple of 4 (so that it can never equal one of the
// platform's small predefined handles or a null handle).
inline std::uintptr_t NewHandleValue() { return nextHandleValue.fetch_add(4u); }

template <typename H>
inline H NewHandle() {
  return reinterpret_cast<H>(NewHandleValue());
}

}  // namespace velpin::win32
