// The headless backend: no OS window at all. Windows exist only in the
// window manager, frames go only to the capture hook, message boxes are
// written to standard error and answered with their default button.
#include <cstdio>

#include "host/backend.h"

namespace velpin::host {
namespace {

// None leaves the switch and shares the final return with values outside the enum.
const char* IconName(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Error: return "error";
    case BoxIcon::Warning: return "warning";
    case BoxIcon::Information: return "information";
    case BoxIcon::Question: return "question";
    case BoxIcon::None: break;
  }
  return "none";
}

class HeadlessBackend final : public Backend {
 public:
  const char* Name() const override { return "headless"; }
  bool DeliversEvents() const override { return false; }
  // The defaults of Desktop, 1920 by 1080 at 60 Hz, so results do not depend on the machine's
  // screen.
  Desktop DesktopMode() override { return Desktop{}; }
  void UpdateWindow(WindowId, const WindowLook&) override {}
  void DestroyWindow(WindowId) override {}
  bool Present(WindowId, const std::uint32_t*, std::uint32_t, std::uint32_t, std::size_t, bool) override {
    // Reports success although nothing is shown, so a caller does not take the frame for a failed
    // one.
    return true;
  }
  bool SetFullscreen(WindowId, bool, std::uint32_t, std::uint32_t) override { return true; }
  void PollEvents(std::vector<Event>&) override {}
  // Returns at once even for -1, since no event could end the wait; a caller that loops on it
  // without checking DeliversEvents would spin.
  void WaitForEvents(int) override {}
  int ShowMessageBox(std::string_view caption, std::string_view text, BoxIcon icon,
                     const std::vector<BoxButton>& buttons, int defaultIndex) override {
    // Flushed first so that earlier program output precedes the box when both streams share one
    // destination.
    std::fflush(stdout);
    std::fprintf(stderr, "[message box] caption: %.*s | icon: %s\n%.*s\n[end of message box]\n",
                 static_cast<int>(caption.size()), caption.data(), IconName(icon), static_cast<int>(text.size()),
                 text.data());
    std::fflush(stderr);
    if (buttons.empty()) return 0;
    // An index out of range means the first button: with two buttons, both -1 and 2 give
    // buttons[0].
    if (defaultIndex < 0 || defaultIndex >= static_cast<int>(buttons.size())) defaultIndex = 0;
    return buttons[static_cast<size_t>(defaultIndex)].id;
  }
  void SetCursorPosition(WindowId, int, int) override {}
  void SetCursor(const CursorImage*, std::uintptr_t, bool) override {}
  void CaptureMouse(bool) override {}
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace velpin::host
