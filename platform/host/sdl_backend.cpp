// The SDL2 backend: one SDL window per visible top-level window, presented
// through the window's own surface (the system's shared-memory image, no GL
// context and none of its threads; scaled to the client size), real keyboard
// and mouse input with the platform's virtual-key codes, message boxes,
// fullscreen, the pointer.
#include <SDL.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include "host/backend.h"

namespace velpin::host {
namespace {

// Virtual-key codes of the platform (the values of winuser.h).
namespace vk {
// Where codes run in a row only the first is named: VirtualKeyOf adds the offset to kNumpad0, kF1
// and kF13.
constexpr int kBack = 0x08, kTab = 0x09, kClear = 0x0C, kReturn = 0x0D, kShift = 0x10, kControl = 0x11,
              kMenu = 0x12, kPause = 0x13, kCapital = 0x14, kEscape = 0x1B, kSpace = 0x20, kPrior = 0x21,
              kNext = 0x22, kEnd = 0x23, kHome = 0x24, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28,
              kSnapshot = 0x2C, kInsert = 0x2D, kDelete = 0x2E, kHelp = 0x2F, kLWin = 0x5B, kRWin = 0x5C,
              kApps = 0x5D, kNumpad0 = 0x60, kMultiply = 0x6A, kAdd = 0x6B, kSubtract = 0x6D, kDecimal = 0x6E,
              kDivide = 0x6F, kF1 = 0x70, kF13 = 0x7C, kNumLock = 0x90, kScroll = 0x91, kOem1 = 0xBA,
              kOemPlus = 0xBB, kOemComma = 0xBC, kOemMinus = 0xBD, kOemPeriod = 0xBE, kOem2 = 0xBF, kOem3 = 0xC0,
              kOem4 = 0xDB, kOem5 = 0xDC, kOem6 = 0xDD, kOem7 = 0xDE;
}

// Letters and digits go by the keycode, which follows the user's keyboard layout; the remaining
// keys go by their scancode, the position on the keyboard. Returns 0 for a key without a code, and
// Translate drops such events.
int VirtualKeyOf(const SDL_Keysym& key) {
  const SDL_Keycode code = key.sym;
  if (code >= SDLK_a && code <= SDLK_z) return 'A' + (code - SDLK_a);
  if (code >= SDLK_0 && code <= SDLK_9) return '0' + (code - SDLK_0);
  const SDL_Scancode s = key.scancode;
  // Two ranges, because SDL's scancodes for F13 to F24 do not follow F12 directly, though the
  // virtual-key codes do.
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return vk::kF1 + (s - SDL_SCANCODE_F1);
  if (s >= SDL_SCANCODE_F13 && s <= SDL_SCANCODE_F24) return vk::kF13 + (s - SDL_SCANCODE_F13);
  // SDL puts keypad 0 after keypad 9, so 0 has its own case below. Keypad 5 gives 0x60 + 1 + 4 =
  // 0x65. The state of Num Lock plays no part.
  if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return vk::kNumpad0 + 1 + (s - SDL_SCANCODE_KP_1);
  switch (s) {
    case SDL_SCANCODE_KP_0: return vk::kNumpad0;
    case SDL_SCANCODE_KP_MULTIPLY: return vk::kMultiply;
    case SDL_SCANCODE_KP_PLUS: return vk::kAdd;
    case SDL_SCANCODE_KP_MINUS: return vk::kSubtract;
    case SDL_SCANCODE_KP_PERIOD: return vk::kDecimal;
    case SDL_SCANCODE_KP_DIVIDE: return vk::kDivide;
    case SDL_SCANCODE_KP_ENTER: return vk::kReturn;
    case SDL_SCANCODE_NUMLOCKCLEAR: return vk::kNumLock;
    case SDL_SCANCODE_RETURN: return vk::kReturn;
    case SDL_SCANCODE_ESCAPE: return vk::kEscape;
    case SDL_SCANCODE_BACKSPACE: return vk::kBack;
    case SDL_SCANCODE_TAB: return vk::kTab;
    case SDL_SCANCODE_SPACE: return vk::kSpace;
    case SDL_SCANCODE_CLEAR: return vk::kClear;
    case SDL_SCANCODE_PAUSE: return vk::kPause;
    case SDL_SCANCODE_CAPSLOCK: return vk::kCapital;
    case SDL_SCANCODE_SCROLLLOCK: return vk::kScroll;
    case SDL_SCANCODE_PRINTSCREEN: return vk::kSnapshot;
    case SDL_SCANCODE_PAGEUP: return vk::kPrior;
    case SDL_SCANCODE_PAGEDOWN: return vk::kNext;
    case SDL_SCANCODE_END: return vk::kEnd;
    case SDL_SCANCODE_HOME: return vk::kHome;
    case SDL_SCANCODE_LEFT: return vk::kLeft;
    case SDL_SCANCODE_UP: return vk::kUp;
    case SDL_SCANCODE_RIGHT: return vk::kRight;
    case SDL_SCANCODE_DOWN: return vk::kDown;
    case SDL_SCANCODE_INSERT: return vk::kInsert;
    case SDL_SCANCODE_DELETE: return vk::kDelete;
    case SDL_SCANCODE_HELP: return vk::kHelp;
    // Left and right share one code here, as do the two Ctrl and the two Alt keys; an event does
    // not tell which side was pressed.
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return vk::kShift;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return vk::kControl;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return vk::kMenu;
    case SDL_SCANCODE_LGUI: return vk::kLWin;
    case SDL_SCANCODE_RGUI: return vk::kRWin;
    case SDL_SCANCODE_APPLICATION: return vk::kApps;
    case SDL_SCANCODE_SEMICOLON: return vk::kOem1;
    case SDL_SCANCODE_EQUALS: return vk::kOemPlus;
    case SDL_SCANCODE_COMMA: return vk::kOemComma;
    case SDL_SCANCODE_MINUS: return vk::kOemMinus;
    case SDL_SCANCODE_PERIOD: return vk::kOemPeriod;
    case SDL_SCANCODE_SLASH: return vk::kOem2;
    case SDL_SCANCODE_GRAVE: return vk::kOem3;
    case SDL_SCANCODE_LEFTBRACKET: return vk::kOem4;
    case SDL_SCANCODE_BACKSLASH: return vk::kOem5;
    case SDL_SCANCODE_RIGHTBRACKET: return vk::kOem6;
    case SDL_SCANCODE_APOSTROPHE: return vk::kOem7;
    default: return 0;
  }
}

// What the backend knows of one window. look is the last state known to both sides: UpdateWindow
// stores what was asked for, Translate stores what the user changed, and each compares against it
// to find out what is new.
struct HostWindow {
  // Stays null until the window is first visible, and after a failed creation; the methods check
  // for it.
  SDL_Window* window = nullptr;
  WindowLook look;
  bool fullscreen = false;
  // After leaving fullscreen the window manager puts back the old size on its
  // own; until the window manager of the layer places the window again (or a
  // moment passed) those reports are no user's resize.
  Uint32 settleUntil = 0;
};

// Owns the SDL windows, the cursors and SDL's video itself: MakeSdlBackend starts SDL, and the
// destructor ends it. Requests travel from a WindowId through windows_ to SDL, and events travel
// back through the id that each SDL window carries.
class SdlBackend final : public Backend {
 public:
  // Windows and cursors must go before SDL_Quit, which takes down the video system they belong to.
  ~SdlBackend() override {
    for (auto& [id, w] : windows_) Close(w);
    for (auto& [key, c] : cursors_) SDL_FreeCursor(c);
    SDL_Quit();
  }

  const char* Name() const override { return "sdl"; }
  bool DeliversEvents() const override { return true; }

  Desktop DesktopMode() override {
    Desktop d;
    SDL_DisplayMode mode{};
    // Asks for the first display. If that fails, the caller gets the defaults of Desktop.
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
      d.width = static_cast<std::uint32_t>(mode.w);
      d.height = static_cast<std::uint32_t>(mode.h);
      // SDL reports 0 when the rate is unknown; the default stays then.
      if (mode.refresh_rate > 0) d.refreshHz = static_cast<std::uint32_t>(mode.refresh_rate);
      // SDL counts the used bits, so a display of 32-bit pixels without alpha gives 24. Whatever
      // is not 16 is reported as 32.
      d.bitsPerPixel = SDL_BITSPERPIXEL(mode.format) == 16 ? 16 : 32;
    }
    return d;
  }

  // Brings the SDL window in line with look. The first visible look creates the window; later ones
  // apply the differences.
  void UpdateWindow(WindowId id, const WindowLook& look) override {
    HostWindow& w = windows_[id];
    // A copy, taken before the overwrite: the comparisons below need the old state. An id not seen
    // before gets a new entry with a default look.
    const WindowLook before = w.look;
    w.look = look;
    if (w.window == nullptr) {
      if (!look.visible) return;
      // Created hidden, so that the id and the minimum size are in place before the window appears
      // and its events are read.
      Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
      if (look.resizable) flags |= SDL_WINDOW_RESIZABLE;
      if (!look.bordered) flags |= SDL_WINDOW_BORDERLESS;
      w.window = SDL_CreateWindow(look.title.c_str(), look.clientX, look.clientY, std::max(1, look.clientWidth),
                                  std::max(1, look.clientHeight), flags);
      // window stays null, so the next visible look tries the creation again.
      if (w.window == nullptr) {
        std::fprintf(stderr, "velpin: sdl: cannot create a window: %s\n", SDL_GetError());
        return;
      }
      // IdOfSdl reads this back under the same name; without it the window's events could not be
      // assigned.
      SDL_SetWindowData(w.window, "velpin", reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
      // SDL refuses a minimum size of zero, hence the lower bound of 1.
      SDL_SetWindowMinimumSize(w.window, std::max(1, look.minClientWidth), std::max(1, look.minClientHeight));
      SDL_ShowWindow(w.window);
      if (look.maximised) SDL_MaximizeWindow(w.window);
      if (look.minimised) SDL_MinimizeWindow(w.window);
      return;
    }
    // The SDL window is kept while hidden, and the next visible look shows it again.
    if (!look.visible) {
      SDL_HideWindow(w.window);
      return;
    }
    if (before.title != look.title) SDL_SetWindowTitle(w.window, look.title.c_str());
    if (before.bordered != look.bordered) SDL_SetWindowBordered(w.window, look.bordered ? SDL_TRUE : SDL_FALSE);
    if (before.resizable != look.resizable) SDL_SetWindowResizable(w.window, look.resizable ? SDL_TRUE : SDL_FALSE);
    if (before.minClientWidth != look.minClientWidth || before.minClientHeight != look.minClientHeight)
      SDL_SetWindowMinimumSize(w.window, std::max(1, look.minClientWidth), std::max(1, look.minClientHeight));
    if (!before.visible) SDL_ShowWindow(w.window);
    // Nothing is placed after this: a minimised window has no size or position worth setting.
    if (look.minimised && !before.minimised) {
      SDL_MinimizeWindow(w.window);
      return;
    }
    if (look.maximised && !before.maximised) {
      SDL_MaximizeWindow(w.window);
      return;
    }
    if ((before.minimised && !look.minimised) || (before.maximised && !look.maximised)) SDL_RestoreWindow(w.window);
    // In fullscreen the display mode decides size and place; moving the window now would work
    // against it.
    if (w.fullscreen) return;
    // The layer places the window itself from here on, so size and move reports count again.
    w.settleUntil = 0;
    // Compared with what SDL reports and not with the old look, because the window manager may
    // have put the window elsewhere than asked.
    int x = 0, y = 0, cw = 0, ch = 0;
    SDL_GetWindowPosition(w.window, &x, &y);
    SDL_GetWindowSize(w.window, &cw, &ch);
    if (!look.minimised && !look.maximised) {
      if (cw != look.clientWidth || ch != look.clientHeight)
        SDL_SetWindowSize(w.window, std::max(1, look.clientWidth), std::max(1, look.clientHeight));
      if (x != look.clientX || y != look.clientY) SDL_SetWindowPosition(w.window, look.clientX, look.clientY);
    }
  }

  // An unknown id is ignored.
  void DestroyWindow(WindowId id) override {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    Close(it->second);
    windows_.erase(it);
  }

  // Shows one picture. A window that does not exist, is hidden or is minimised counts as success,
  // since there is nothing to draw; false means that SDL failed.
  bool Present(WindowId id, const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
               std::size_t pitchBytes, bool waitForVsync) override {
    auto it = windows_.find(id);
    if (it == windows_.end() || it->second.window == nullptr) return true;
    HostWindow& w = it->second;
    if (SDL_GetWindowFlags(w.window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return true;
    // Waits before the surface is fetched, so that the picture goes out right after the tick.
    if (waitForVsync) WaitForNextBlank(w.window);
    // Fetched every frame: after a resize SDL hands out a surface of the new
    // size, so the picture fills the window at once.
    SDL_Surface* target = SDL_GetWindowSurface(w.window);
    if (target == nullptr) return false;
    if (!CopyInto(target, pixels, width, height, pitchBytes)) return false;
    return SDL_UpdateWindowSurface(w.window) == 0;
  }

  // Changes the display mode for real, with the mode nearest to the given size. Without an SDL
  // window there is nothing to switch, and the call succeeds.
  bool SetFullscreen(WindowId id, bool fullscreen, std::uint32_t width, std::uint32_t height) override {
    auto it = windows_.find(id);
    if (it == windows_.end() || it->second.window == nullptr) return true;
    HostWindow& w = it->second;
    if (fullscreen) {
      // The 0 for the refresh rate leaves the rate open.
      SDL_DisplayMode want{SDL_PIXELFORMAT_RGB888, static_cast<int>(width), static_cast<int>(height), 0, nullptr};
      SDL_DisplayMode mode{};
      // The index is negative on an error; the first display is used then.
      const int display = std::max(0, SDL_GetWindowDisplayIndex(w.window));
      // Finding no mode of sufficient size is not a failure: the window then goes fullscreen with
      // the mode it has.
      if (SDL_GetClosestDisplayMode(display, &want, &mode) != nullptr) SDL_SetWindowDisplayMode(w.window, &mode);
      if (SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN) != 0) return false;
    } else if (SDL_SetWindowFullscreen(w.window, 0) != 0) {
      return false;
    } else {
      // Half a second in which Settling holds back size and move reports; UpdateWindow can end it
      // earlier.
      w.settleUntil = SDL_GetTicks() + 500;
    }
    // Set after SDL agreed, so a failed switch leaves the old state. The reports the switch causes
    // are translated later, at the next poll, and meet the new value.
    w.fullscreen = fullscreen;
    return true;
  }

  // Adds to out without clearing it. One SDL event gives one entry or none.
  void PollEvents(std::vector<Event>& out) override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Translate(e, out);
  }

  void WaitForEvents(int timeoutMs) override {
    // With a null event SDL leaves what arrived in its queue, where PollEvents finds it. A
    // negative time waits without limit.
    if (timeoutMs < 0) SDL_WaitEvent(nullptr);
    else SDL_WaitEventTimeout(nullptr, timeoutMs);
  }

  // Returns the id of the chosen button, not its index.
  int ShowMessageBox(std::string_view caption, std::string_view text, BoxIcon icon,
                     const std::vector<BoxButton>& buttons, int defaultIndex) override {
    std::vector<SDL_MessageBoxButtonData> data;
    for (size_t i = 0; i < buttons.size(); ++i) {
      Uint32 flags = 0;
      if (static_cast<int>(i) == defaultIndex) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
      // Escape answers with the cancel button, or with the only button of a box that has just one.
      if (buttons[i].id == 2 /* IDCANCEL */ || buttons.size() == 1) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      // The label is passed on as a pointer, so buttons must stay unchanged until the box is
      // closed.
      data.push_back(SDL_MessageBoxButtonData{flags, buttons[i].id, buttons[i].label});
    }
    // Copied because SDL wants a terminating NUL, which a string_view need not have.
    const std::string title(caption), message(text);
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if (icon == BoxIcon::Error) flags = SDL_MESSAGEBOX_ERROR;
    if (icon == BoxIcon::Warning) flags = SDL_MESSAGEBOX_WARNING;
    const SDL_MessageBoxData box{flags, nullptr, title.c_str(), message.c_str(), static_cast<int>(data.size()),
                                 data.data(), nullptr};
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0 || chosen < 0) {
      // No box could be shown (or it was closed): the headless form and answer.
      return MakeHeadlessBackend()->ShowMessageBox(caption, text, icon, buttons, defaultIndex);
    }
    return chosen;
  }

  void SetCursorPosition(WindowId id, int clientX, int clientY) override {
    auto it = windows_.find(id);
    if (it != windows_.end() && it->second.window != nullptr) SDL_WarpMouseInWindow(it->second.window, clientX, clientY);
  }

  // Turns each picture into an SDL cursor once and finds it again by key. A known key is not
  // looked at anew, so a changed picture needs another key. Without an image the system's default
  // cursor is set.
  void SetCursor(const CursorImage* image, std::uintptr_t key, bool visible) override {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    if (!visible) return;
    SDL_Cursor* cursor = nullptr;
    if (image != nullptr) {
      auto it = cursors_.find(key);
      if (it != cursors_.end()) {
        cursor = it->second;
      } else {
        // The surface borrows the image's pixels; it is needed just until the cursor is made and
        // is freed right after.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint32_t*>(image->argb.data()), image->width, image->height, 32, image->width * 4,
            SDL_PIXELFORMAT_ARGB8888);
        if (surface != nullptr) {
          cursor = SDL_CreateColorCursor(surface, image->hotX, image->hotY);
          SDL_FreeSurface(surface);
        }
        // A failed cursor is not stored: the default one is shown, and the next call tries again.
        if (cursor != nullptr) cursors_[key] = cursor;
      }
    }
    SDL_SetCursor(cursor != nullptr ? cursor : SDL_GetDefaultCursor());
  }

  void CaptureMouse(bool capture) override { SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); }

 private:
  static bool Settling(const HostWindow& w) {
    // The signed difference stays right when SDL's 32-bit millisecond counter wraps: with an end
    // at 100 and a counter of 0xFFFFFFF0 it is 116, still to come. A settleUntil of 0 means that
    // nothing is awaited.
    return w.settleUntil != 0 && static_cast<Sint32>(w.settleUntil - SDL_GetTicks()) > 0;
  }

  static void Close(HostWindow& w) {
    if (w.window != nullptr) SDL_DestroyWindow(w.window);
    // The reset clears the pointer, so the entry cannot refer to the destroyed window.
    w = HostWindow{};
  }

  // Pixels are 0xXXRRGGBB: the top byte means nothing. A window surface of
  // the same size without alpha takes the rows as they are (the display
  // ignores that byte); any other surface goes through SDL's conversion from
  // a format without alpha, which writes opaque pixels.
  static bool CopyInto(SDL_Surface* target, const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                       std::size_t pitchBytes) {
    const bool sameSize = target->w == static_cast<int>(width) && target->h == static_cast<int>(height);
    if (sameSize && target->format->format == SDL_PIXELFORMAT_RGB888) {
      if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
      const auto* from = reinterpret_cast<const std::uint8_t*>(pixels);
      auto* to = static_cast<std::uint8_t*>(target->pixels);
      // Row by row, because the surface and the picture may each have padding at the end of a row.
      for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(to + static_cast<std::size_t>(y) * static_cast<std::size_t>(target->pitch),
                    from + y * pitchBytes, static_cast<std::size_t>(width) * 4u);
      if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
      return true;
    }
    // Wraps the caller's pixels without copying them. They are read only, which is why the const
    // may be cast away.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(pixels),
                                                             static_cast<int>(width), static_cast<int>(height), 32,
                                                             static_cast<int>(pitchBytes), SDL_PIXELFORMAT_RGB888);
    if (source == nullptr) return false;
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    // A picture of another size is stretched over the whole window, without regard to its
    // proportions.
    const int result = sameSize ? SDL_BlitSurface(source, nullptr, target, nullptr)
                                : SDL_BlitScaled(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    return result == 0;
  }

  // A window surface has no vertical retrace to wait for: the wait sleeps
  // until the next tick of the display's refresh, on a grid that starts at
  // the first wait, so a quick frame still ends on the next blank and a slow
  // one waits only for the blank after it.
  void WaitForNextBlank(SDL_Window* window) {
    using Clock = std::chrono::steady_clock;
    // Used when the display does not tell its rate.
    int hz = 60;
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
      hz = mode.refresh_rate;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
    const Clock::time_point now = Clock::now();
    // Starts the grid at the first wait, and anew when the rate changes, as when the window moves
    // to another display.
    if (!blankStarted_ || period != blankPeriod_) {
      blankStarted_ = true;
      blankOrigin_ = now;
      blankPeriod_ = period;
    }
    // The division rounds down and the 1 leads to the next tick. At 60 Hz, 40 ms after the origin,
    // 40 / 16.7 gives 2, so the wait ends at tick 3, 50 ms after the origin.
    const auto ticks = (now - blankOrigin_) / period + 1;
    // Computed from the origin rather than from now, so that late wake-ups do not add up.
    std::this_thread::sleep_until(blankOrigin_ + ticks * period);
  }

  // Returns 0 for a window that SDL no longer knows, which happens when its events were still
  // queued as it was destroyed.
  WindowId IdOfSdl(Uint32 sdlId) {
    SDL_Window* window = SDL_GetWindowFromID(sdlId);
    if (window == nullptr) return 0;
    return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(SDL_GetWindowData(window, "velpin")));
  }

  // Turns one SDL event into one of the layer's, or into nothing. Reports that merely repeat the
  // state in look are echoes of the layer's own requests and are dropped; changes by the user are
  // written to look and passed on.
  void Translate(const SDL_Event& e, std::vector<Event>& out) {
    Event ev;
    switch (e.type) {
      case SDL_WINDOWEVENT: {
        ev.window = IdOfSdl(e.window.windowID);
        if (ev.window == 0) return;
        HostWindow& w = windows_[ev.window];
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: ev.type = EventType::Close; break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Sizes the window manager gives back for our own requests are no news.
            if (w.fullscreen || w.look.minimised || Settling(w)) return;
            // Having the requested size already means that this answers our own call.
            if (e.window.data1 == w.look.clientWidth && e.window.data2 == w.look.clientHeight) return;
            ev.type = EventType::Resize;
            ev.x = e.window.data1;
            ev.y = e.window.data2;
            // Written back so that the same report is not passed on twice.
            w.look.clientWidth = ev.x;
            w.look.clientHeight = ev.y;
            break;
          case SDL_WINDOWEVENT_MOVED:
            // Unlike a size, the position of a maximised window is held back: look keeps the place
            // for the normal state.
            if (w.fullscreen || w.look.minimised || w.look.maximised || Settling(w)) return;
            if (e.window.data1 == w.look.clientX && e.window.data2 == w.look.clientY) return;
            ev.type = EventType::Move;
            ev.x = e.window.data1;
            ev.y = e.window.data2;
            w.look.clientX = ev.x;
            w.look.clientY = ev.y;
            break;
          case SDL_WINDOWEVENT_MINIMIZED:
            // UpdateWindow sets the flag before it calls SDL, so a minimise the program asked for
            // ends here.
            if (w.look.minimised) return;
            w.look.minimised = true;
            ev.type = EventType::Minimise;
            break;
          case SDL_WINDOWEVENT_MAXIMIZED:
            if (w.look.maximised) return;
            w.look.maximised = true;
            ev.type = EventType::Maximise;
            break;
          case SDL_WINDOWEVENT_RESTORED:
            // One report ends both states; with neither set, there was nothing to restore.
            if (!w.look.minimised && !w.look.maximised) return;
            w.look.minimised = w.look.maximised = false;
            ev.type = EventType::Restore;
            break;
          case SDL_WINDOWEVENT_EXPOSED: ev.type = EventType::Expose; break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: ev.type = EventType::FocusGained; break;
          case SDL_WINDOWEVENT_FOCUS_LOST: ev.type = EventType::FocusLost; break;
          default: return;
        }
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        ev.window = IdOfSdl(e.key.windowID);
        ev.value = VirtualKeyOf(e.key.keysym);
        // Keys without a virtual-key code end here. Key-downs from auto-repeat are not filtered.
        if (ev.value == 0) return;
        ev.type = e.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp;
        break;
      case SDL_MOUSEMOTION:
        // Drops the motion that SDL derives from touches.
        if (e.motion.which == SDL_TOUCH_MOUSEID) return;
        ev.window = IdOfSdl(e.motion.windowID);
        ev.type = EventType::MouseMove;
        ev.x = e.motion.x;
        ev.y = e.motion.y;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        ev.window = IdOfSdl(e.button.windowID);
        ev.type = e.type == SDL_MOUSEBUTTONDOWN ? EventType::ButtonDown : EventType::ButtonUp;
        ev.x = e.button.x;
        ev.y = e.button.y;
        switch (e.button.button) {
          case SDL_BUTTON_LEFT: ev.value = kLeftButton; break;
          case SDL_BUTTON_RIGHT: ev.value = kRightButton; break;
          case SDL_BUTTON_MIDDLE: ev.value = kMiddleButton; break;
          case SDL_BUTTON_X1: ev.value = kX1Button; break;
          case SDL_BUTTON_X2: ev.value = kX2Button; break;
          default: return;
        }
        break;
      case SDL_MOUSEWHEEL: {
        ev.window = IdOfSdl(e.wheel.windowID);
        ev.type = EventType::Wheel;
        // Fine-resolution wheels report parts of a notch; they go on as they are.
        float notches = e.wheel.preciseY;
        // With reversed scrolling SDL flips the sign; this turns it back.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        // One notch is 120 units on the platform, so a quarter of a notch gives 30.
        ev.value = static_cast<int>(std::lround(notches * 120.0f));
        // Purely horizontal turns end here, and so do movements too small to round to one unit.
        if (ev.value == 0) return;
        ev.hasPosition = false;
        break;
      }
      default:
        return;
    }
    out.push_back(ev);
  }

  // Also holds windows that were not visible yet and have no SDL window.
  std::map<WindowId, HostWindow> windows_;
  // Grows by one per key and is emptied by the destructor.
  std::map<std::uintptr_t, SDL_Cursor*> cursors_;
  // The tick grid of WaitForNextBlank, shared by all windows of this backend.
  bool blankStarted_ = false;
  std::chrono::steady_clock::time_point blankOrigin_;
  std::chrono::steady_clock::duration blankPeriod_{};
};

}  // namespace

// Starts SDL and returns the backend, or null with the reason in *error. The hints must be set
// before SDL_Init, which reads them.
std::unique_ptr<Backend> MakeSdlBackend(std::string* error) {
  // Otherwise SDL would catch SIGINT and SIGTERM and turn them into a quit event, which Translate
  // drops, and Ctrl+C would not end the program.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // By default SDL keeps the screen saver off while it runs.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Only drivers that show windows on a display the environment names:
  // without one SDL would take a driver that draws nowhere (offscreen, dummy,
  // a console) and the run would look like a success. SDL_VIDEODRIVER in the
  // environment still wins, and is checked like the rest.
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string drivers;
  if (x11 != nullptr && *x11 != '\0') drivers = "x11";
  // SDL tries the names in order, so with both displays set X11 comes first.
  if (wayland != nullptr && *wayland != '\0') drivers += drivers.empty() ? "wayland" : ",wayland";
  if (drivers.empty() && std::getenv("SDL_VIDEODRIVER") == nullptr) {
    *error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return nullptr;
  }
  if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  // Window surfaces stay the system's own image: otherwise SDL backs them
  // with a renderer, which on a machine without a GPU starts a software GL
  // with a thread per core, for an image that is already in memory.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    *error = SDL_GetError();
    return nullptr;
  }
  // The name may be null, and a std::string must not be built from that.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver != "x11" && driver != "wayland") {
    // No backend exists yet whose destructor would do this.
    SDL_Quit();
    *error = "SDL's video driver '" + driver + "' shows no display (x11 or wayland is needed)";
    return nullptr;
  }
  // On a desktop SDL2 switches text input on with the video system. The layer works with key
  // events alone, and an input method could otherwise take keys for itself.
  SDL_StopTextInput();
  return std::make_unique<SdlBackend>();
}

}  // namespace velpin::host
