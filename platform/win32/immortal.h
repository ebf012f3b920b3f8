// Process-lifetime state that is never destroyed: the layer's tables must
// stay usable while other static objects are torn down at exit (a device
// released by a global destructor still reaches its window).
#pragma once

#include <new>
#include <utility>

namespace velpin::win32 {

template <typename T>
class Immortal {
 public:
  template <typename... Args>
  explicit Immortal(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  T& operator*() { return *std::launder(reinterpret_cast<T*>(storage_)); }
  T* operator->() { return &**this; }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace velpin::win32
