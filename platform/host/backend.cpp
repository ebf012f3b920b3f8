/*
 * Chooses one backend on the first GetBackend call and returns that same object from then on. A
 * display that cannot be opened is fatal when the settings name SDL, while the automatic choice
 * falls back to headless.
 */
#include <cstdlib>
#include <new>

#include "host/backend.h"
#include "host/settings.h"

namespace velpin::host {
namespace {

// Never destroyed: windows and devices released by static destructors at
// exit still reach it.
std::unique_ptr<Backend>& Instance() {
  // The statics are raw bytes and a plain pointer, neither with a destructor, so nothing is
  // registered to run at exit.
  alignas(std::unique_ptr<Backend>) static unsigned char storage[sizeof(std::unique_ptr<Backend>)];
  static std::unique_ptr<Backend>* backend = ::new (static_cast<void*>(storage)) std::unique_ptr<Backend>();
  return *backend;
}

bool DisplayReachable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

bool BackendStarted() { return Instance() != nullptr; }

Backend& GetBackend() {
  std::unique_ptr<Backend>& backend = Instance();
  if (backend) return *backend;
  const Settings& s = GetSettings();
  BackendKind kind = s.backend;
  if (kind == BackendKind::Auto) kind = DisplayReachable() ? BackendKind::Sdl : BackendKind::Headless;
  if (kind == BackendKind::Sdl) {
    std::string error;
    backend = MakeSdlBackend(&error);
    if (!backend) {
      // Tests the setting rather than kind, which also reads Sdl after Auto was resolved.
      if (s.backend == BackendKind::Sdl) FatalSetting("VELPIN_BACKEND: sdl: cannot open the display: " + error);
      backend = MakeHeadlessBackend();
    }
  } else {
    backend = MakeHeadlessBackend();
  }
  return *backend;
}

}  // namespace velpin::host
