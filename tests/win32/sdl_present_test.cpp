// What the SDL backend's Present leaves in the real window, read back from the
// X server: the pixels' top byte means nothing, a smaller image is scaled to
// the client size, and after a resize the first frame fills the new size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/backend.h"

// After the backend's header: Xlib's macros (Expose, None, ...) would clash.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using velpin::host::Backend;
using velpin::host::WindowLook;

// This process's window: ctest runs the tests of this file side by side.
std::string Title() { return "velpin sdl present test " + std::to_string(::getpid()); }

// The X window whose name is the title (SDL's window, or its frame's child).
Window FindByName(Display* display, Window from) {
  char* name = nullptr;
  if (XFetchName(display, from, &name) != 0 && name != nullptr) {
    const bool match = std::string(name) == Title();
    XFree(name);
    if (match) return from;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, from, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) found = FindByName(display, children[i]);
  if (children != nullptr) XFree(children);
  return found;
}

class SdlPresent : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') GTEST_SKIP() << "no display";
    std::string error;
    backend = velpin::host::MakeSdlBackend(&error);
    ASSERT_NE(backend, nullptr) << error;
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Other tests' windows come and go while the tree is walked: a window
    // gone between listing and asking is no failure here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    if (backend) backend->DestroyWindow(1);
    backend.reset();
    if (display != nullptr) XCloseDisplay(display);
  }

  // Right of where the other tests' windows open, each test at its own
  // height: without a window manager windows stack, and a covered pixel
  // reads back as the other window's.
  void Show(int top, int width, int height) {
    look.visible = true;
    look.clientX = 860;
    look.clientY = top;
    look.clientWidth = width;
    look.clientHeight = height;
    look.title = Title();
    backend->UpdateWindow(1, look);
    std::vector<velpin::host::Event> events;
    backend->PollEvents(events);
  }

  void Present(const std::vector<std::uint32_t>& pixels, int width, int height) {
    ASSERT_TRUE(backend->Present(1, pixels.data(), width, height, static_cast<std::size_t>(width) * 4, false));
    XSync(display, False);
  }

  // The window's pixel as 0xRRGGBB.
  std::uint32_t At(int x, int y) {
    const Window window = FindByName(display, DefaultRootWindow(display));
    if (window == 0) return 0xDEADBEEFu;
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xDEADBEEFu;
    const std::uint32_t pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixel;
  }

  std::unique_ptr<Backend> backend;
  Display* display = nullptr;
  WindowLook look;
};

TEST_F(SdlPresent, TheTopByteIsIgnoredAndASmallerImageIsScaledToTheClientArea) {
  Show(40, 200, 100);
  // Left half red, right half blue; the top byte set to something.
  std::vector<std::uint32_t> pixels(200 * 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) pixels[y * 200 + x] = x < 100 ? 0xAB'C01020u : 0x5A'1020C0u;
  Present(pixels, 200, 100);
  EXPECT_EQ(At(10, 10), 0xC01020u);
  EXPECT_EQ(At(190, 90), 0x1020C0u);

  // A 100 x 50 image in the 200 x 100 window covers it all.
  std::vector<std::uint32_t> small(100 * 50);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) small[y * 100 + x] = x < 50 ? 0xFF'00FF00u : 0x00'FFFF00u;
  Present(small, 100, 50);
  EXPECT_EQ(At(5, 5), 0x00FF00u);
  EXPECT_EQ(At(120, 60), 0xFFFF00u);
  EXPECT_EQ(At(199, 99), 0xFFFF00u);
}

TEST_F(SdlPresent, AfterAResizeTheFirstFrameFillsTheNewSize) {
  Show(400, 200, 100);
  std::vector<std::uint32_t> before(200 * 100, 0x00'406080u);
  Present(before, 200, 100);
  EXPECT_EQ(At(150, 80), 0x406080u);

  Show(400, 320, 240);
  std::vector<std::uint32_t> after(320 * 240, 0x00'80C040u);
  Present(after, 320, 240);
  EXPECT_EQ(At(10, 10), 0x80C040u);
  EXPECT_EQ(At(319, 239), 0x80C040u);

  // Resized from outside (as a person dragging the frame does): until the
  // device catches up, the frame of the old size is stretched over the new
  // client area, with no band of another colour.
  const Window window = FindByName(display, DefaultRootWindow(display));
  ASSERT_NE(window, 0u);
  XResizeWindow(display, window, 400, 300);
  XSync(display, False);
  std::vector<velpin::host::Event> events;
  const auto resized = [&] {
    for (const auto& e : events)
      if (e.type == velpin::host::EventType::Resize) return e.x == 400 && e.y == 300;
    return false;
  };
  for (int i = 0; i < 50 && !resized(); ++i) {
    backend->WaitForEvents(10);
    backend->PollEvents(events);
  }
  ASSERT_TRUE(resized());
  Present(after, 320, 240);
  EXPECT_EQ(At(10, 10), 0x80C040u);
  EXPECT_EQ(At(399, 299), 0x80C040u);
}

}  // namespace
