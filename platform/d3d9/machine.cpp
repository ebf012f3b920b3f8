// The machine the Direct3D object describes: the default one from the host's
// desktop, or one read from a VELPIN_MACHINE description.
#include "d3d9/machine.h"

#include "d3d9/pipeline/thread_pool.h"
#include "host/settings.h"
#include "win32/present.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace velpin::d3d9 {

// Builds the description of adapters, display modes and device capabilities that the rest of the
// driver reports from. CurrentMachine is the entry point: under a mutex it fills one process-wide
// value on first use, through LoadMachineFile, ParseMachine and Parser for a description file, or
// through DefaultMachine for the host's desktop. Both paths start an adapter from DefaultAdapter,
// which takes its capabilities from DefaultCaps, and then override what they know better. Mode
// lists that are not given come from ModesUpTo, so the desktop has to be settled before that call.
D3DCAPS9 DefaultCaps(D3DDEVTYPE type, UINT adapter) {
  // Zeroed first, so a capability that is not set below is reported as absent.
  D3DCAPS9 c{};
  c.DeviceType = type;
  c.AdapterOrdinal = adapter;
  c.Caps2 = D3DCAPS2_CANMANAGERESOURCE | D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_FULLSCREENGAMMA;
  c.Caps3 = D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
  c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
  c.CursorCaps = D3DCURSORCAPS_COLOR;
  c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
              D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
              D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 |
              D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWRASTERIZATION;
  // REF keeps both bits clear. The parser relies on this starting point when it checks that a pure
  // device also has hardware transform and lighting.
  if (type == D3DDEVTYPE_HAL) c.DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
  c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                        D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_BLENDOP;
  c.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_MIPMAPLODBIAS;
  c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;  // NEVER .. ALWAYS
  c.SrcBlendCaps = c.DestBlendCaps = 0x3FFF;  // ZERO .. BLENDFACTOR
  c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
  c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP |
                  D3DPTEXTURECAPS_TEXREPEATNOTSCALEDBYSIZE;
  c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                        D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                         D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
  c.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP;
  c.MaxTextureWidth = c.MaxTextureHeight = 4096;
  c.MaxTextureRepeat = 8192;
  c.MaxTextureAspectRatio = 4096;
  // An anisotropy of 1 means no anisotropic filtering, in step with TextureFilterCaps above, which
  // names point and linear filters alone.
  c.MaxAnisotropy = 1;
  c.MaxVertexW = 1e10f;
  c.GuardBandLeft = c.GuardBandTop = -16384.0f;
  c.GuardBandRight = c.GuardBandBottom = 16384.0f;
  c.StencilCaps = 0xFF;  // KEEP .. DECR
  c.FVFCaps = 8 | D3DFVFCAPS_DONOTSTRIPELEMENTS;
  c.TextureOpCaps = 0xFFFF | D3DTEXOPCAPS_MULTIPLYADD | D3DTEXOPCAPS_LERP;
  c.MaxTextureBlendStages = c.MaxSimultaneousTextures = 8;
  c.VertexProcessingCaps = D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                           D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
  c.MaxActiveLights = 8;
  c.MaxUserClipPlanes = 6;
  c.MaxVertexBlendMatrices = 1;
  c.MaxPointSize = 64.0f;
  c.MaxPrimitiveCount = 0x00FFFFFF;
  c.MaxVertexIndex = 0x00FFFFFF;
  c.MaxStreams = 16;
  c.MaxStreamStride = 255;
  c.VertexShaderVersion = D3DVS_VERSION(1, 1);
  c.MaxVertexShaderConst = 256;
  // Version 0 reports no pixel shader support, so pixel work goes through the fixed-function
  // texture stages.
  c.PixelShaderVersion = 0;
  c.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET;
  // Each adapter is the master of its own group of one, so the ordinal in the group is 0 whatever
  // the adapter's number.
  c.MasterAdapterOrdinal = adapter;
  c.AdapterOrdinalInGroup = 0;
  c.NumberOfAdaptersInGroup = 1;
  c.DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N |
                D3DDTCAPS_USHORT2N | D3DDTCAPS_USHORT4N;
  c.NumSimultaneousRTs = 1;
  c.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
  return c;
}

namespace {

// Far above any description (16 adapters of 1000 modes), far below harm.
constexpr std::size_t kMaxMachineFileBytes = 4u << 20;

struct Size2 {
  UINT w, h;
};

// Common display sizes a desktop of at least that size offers.
constexpr Size2 kStandardSizes[] = {
    {640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},  {1280, 768},  {1280, 800},
    {1280, 960},  {1280, 1024}, {1360, 768},  {1366, 768},  {1440, 900},  {1600, 900},  {1600, 1200},
    {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440}, {2560, 1600}, {3840, 2160},
};

// Orders modes by width, height and refresh rate, then drops repeats. std::unique removes equal
// neighbours only, so the sort must come first, and both steps must compare the same three fields.
// Format plays no part, since the mode lists built here hold X8R8G8B8 throughout.
void SortModes(std::vector<D3DDISPLAYMODE>& modes) {
  std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
    if (a.Width != b.Width) return a.Width < b.Width;
    if (a.Height != b.Height) return a.Height < b.Height;
    return a.RefreshRate < b.RefreshRate;
  });
  modes.erase(std::unique(modes.begin(), modes.end(),
                          [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
                            return a.Width == b.Width && a.Height == b.Height && a.RefreshRate == b.RefreshRate;
                          }),
              modes.end());
}

// Offers each standard size that fits the desktop in both directions, at the desktop's refresh
// rate. A 1920 x 1080 desktop gets 15 of them; 1600 x 1200 is left out because it is too tall. A
// desktop narrower than 640 or lower than 480 gets an empty list.
std::vector<D3DDISPLAYMODE> ModesUpTo(const D3DDISPLAYMODE& desktop) {
  std::vector<D3DDISPLAYMODE> modes;
  for (const Size2& s : kStandardSizes)
    if (s.w <= desktop.Width && s.h <= desktop.Height)
      modes.push_back({s.w, s.h, desktop.RefreshRate, D3DFMT_X8R8G8B8});
  // Adds the desktop's own size, for desktops of a size not in the table. Where the table has it
  // too, as with 1920 x 1080, SortModes removes the second copy.
  if (desktop.Width >= 640 && desktop.Height >= 480)
    modes.push_back({desktop.Width, desktop.Height, desktop.RefreshRate, D3DFMT_X8R8G8B8});
  SortModes(modes);
  return modes;
}

// The starting point for an adapter from either source. The ordinal goes into both sets of caps
// and, plus one, into the device name, so adapter 0 becomes DISPLAY1. The mode list stays empty
// here; the caller fills it once the desktop is final.
AdapterDesc DefaultAdapter(UINT ordinal) {
  AdapterDesc a;
  char text[96];
  const int threads = pipeline::ThreadCount();
  std::snprintf(text, sizeof text, "Velpin software rasterizer (%d thread%s)", threads, threads == 1 ? "" : "s");
  a.description = text;
  a.driver = "velpin_d3d9";
  std::snprintf(text, sizeof text, "\\\\.\\DISPLAY%u", ordinal + 1);
  a.deviceName = text;
  // Stands when a description has no 'desktop' line, or when the host reports no desktop size.
  a.desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
  a.hal.caps = DefaultCaps(D3DDEVTYPE_HAL, ordinal);
  a.ref.caps = DefaultCaps(D3DDEVTYPE_REF, ordinal);
  return a;
}

// ---------------------------------------------------------------------------
// The description file.

class Parser {
 public:
  // Keeps views and pointers, not copies: the text and file name must outlive the parser, and both
  // out and error must be non-null.
  Parser(std::string_view text, std::string_view file, Machine* out, std::string* error)
      : text_(text), file_(file), out_(out), error_(error) {}

  // Feeds the text to Line one line at a time and stops at the first error, then completes the
  // adapters. The defaults wait until the end because a 'desktop' line may come after other lines
  // of its adapter.
  bool Run() {
    std::size_t pos = 0;
    while (pos <= text_.size()) {
      std::size_t end = text_.find('\n', pos);
      if (end == std::string_view::npos) end = text_.size();
      ++line_;
      std::string_view l = text_.substr(pos, end - pos);
      if (!Line(l)) return false;
      pos = end + 1;
    }
    if (out_->adapters.empty()) return Fail("no adapter described (an 'adapter' line is required)");
    for (std::size_t i = 0; i < out_->adapters.size(); ++i) {
      AdapterDesc& a = out_->adapters[i];
      // Any 'mode' line replaces the derived list as a whole; the two are not merged.
      if (a.modes.empty()) a.modes = ModesUpTo(a.desktop);
      SortModes(a.modes);
    }
    return true;
  }

 private:
  // Records the message with the current line number and returns false, so that callers can write
  // "return Fail(...)". A failure on the third line of m.txt starts with "m.txt(3): error: ".
  bool Fail(const std::string& message) {
    *error_ = std::string(file_) + "(" + std::to_string(line_) + "): error: " + message;
    return false;
  }

  // Carriage returns are stripped as well, so files with CRLF line ends parse the same as those
  // with LF.
  static std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
  }

  // Splits at runs of spaces and tabs; the words are views into the parsed text. Line calls it
  // with a trimmed, non-empty line, which is why it may read w[0] unchecked.
  static std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> w;
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      std::size_t j = i;
      while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
      if (j > i) w.push_back(s.substr(i, j - i));
      i = j;
    }
    return w;
  }

  // Accepts decimal or 0x-prefixed hexadecimal and requires the whole word to be used up, so
  // "60Hz" is refused. A sign is refused too, as from_chars takes no minus for unsigned types. A
  // value beyond 64 bits is reported as not a number, and *out is written on success alone.
  bool Number(std::string_view word, std::uint64_t lo, std::uint64_t hi, const char* what, std::uint64_t* out) {
    std::uint64_t v = 0;
    int base = 10;
    std::string_view digits = word;
    // A bare "0x" does not get past the length test; it is read as decimal, stops at the x and is
    // refused.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      digits.remove_prefix(2);
    }
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (ec != std::errc() || p != digits.data() + digits.size() || digits.empty())
      return Fail(std::string("'") + std::string(word) + "' is not a number (" + what + ")");
    if (v < lo || v > hi)
      return Fail(std::string(what) + " " + std::string(word) + " is out of range " + std::to_string(lo) + " to " +
                  std::to_string(hi));
    *out = v;
    return true;
  }

  // The cast cannot lose bits, because Number has already held the value to an upper bound that is
  // itself a UINT.
  bool Uint(std::string_view word, UINT lo, UINT hi, const char* what, UINT* out) {
    std::uint64_t v;
    if (!Number(word, lo, hi, what, &v)) return false;
    *out = static_cast<UINT>(v);
    return true;
  }

  // The adapter that the settings on this line belong to: the last one opened. On null the error
  // is already recorded, so callers just return false. The pointer must not be kept across lines,
  // since the next 'adapter' line may move the vector's storage.
  AdapterDesc* Current(std::string_view keyword) {
    if (out_->adapters.empty()) {
      Fail("'" + std::string(keyword) + "' before the first 'adapter' line");
      return nullptr;
    }
    return &out_->adapters.back();
  }

  bool OnOff(std::string_view value, bool* out) {
    if (value == "on") *out = true;
    else if (value == "off") *out = false;
    else return Fail("expected on or off, found '" + std::string(value) + "'");
    return true;
  }

  // Handles one line by its first word. Blank and comment lines succeed without effect; every
  // other path changes the machine or reports through Fail.
  bool Line(std::string_view raw) {
    std::string_view l = raw;
    // A '#' cuts the line wherever it stands, inside quotes too.
    if (std::size_t hash = l.find('#'); hash != std::string_view::npos) l = l.substr(0, hash);
    // Looks at the raw line, so a NUL inside a comment is refused as well.
    if (raw.find('\0') != std::string_view::npos) return Fail("NUL byte in the line");
    l = Trim(l);
    if (l.empty()) return true;
    std::vector<std::string_view> w = Words(l);
    std::string_view key = w[0];

    if (key == "adapter") {
      if (out_->adapters.size() >= kMaxAdapters)
        return Fail("more than " + std::to_string(kMaxAdapters) + " adapters");
      // Taken from the line and not from the words, so that runs of spaces inside the description
      // survive. One pair of surrounding quotes is dropped afterwards; a description of just "" is
      // then empty and refused.
      std::string_view description = Trim(l.substr(key.size()));
      if (description.size() >= 2 && description.front() == '"' && description.back() == '"')
        description = description.substr(1, description.size() - 2);
      if (description.empty()) return Fail("'adapter' needs a description");
      if (description.size() >= MAX_DEVICE_IDENTIFIER_STRING)
        return Fail("adapter description longer than 511 characters");
      // The size before the push is the new adapter's ordinal, so the first one gets 0.
      out_->adapters.push_back(DefaultAdapter(static_cast<UINT>(out_->adapters.size())));
      out_->adapters.back().description = std::string(description);
      return true;
    }
    if (key == "driver") {
      AdapterDesc* a = Current(key);
      if (!a) return false;
      std::string_view name = Trim(l.substr(key.size()));
      if (name.empty() || name.size() >= MAX_DEVICE_IDENTIFIER_STRING)
        return Fail("'driver' needs a name of 1 to 511 characters");
      a->driver = std::string(name);
      return true;
    }
    if (key == "vendor" || key == "deviceid") {
      AdapterDesc* a = Current(key);
      if (!a) return false;
      if (w.size() != 2) return Fail("'" + std::string(key) + "' takes one number");
      return Uint(w[1], 0, 0xFFFFFFFFu, key == "vendor" ? "vendor id" : "device id",
                  key == "vendor" ? &a->vendorId : &a->deviceId);
    }
    // A second 'desktop' line for the same adapter replaces the first.
    if (key == "desktop") {
      AdapterDesc* a = Current(key);
      if (!a) return false;
      if (w.size() != 5) return Fail("'desktop' takes WIDTH HEIGHT REFRESH FORMAT");
      D3DDISPLAYMODE m{};
      if (!Uint(w[1], 1, 16384, "width", &m.Width) || !Uint(w[2], 1, 16384, "height", &m.Height) ||
          !Uint(w[3], 0, 1000, "refresh rate", &m.RefreshRate))
        return false;
      if (w[4] == "X8R8G8B8") m.Format = D3DFMT_X8R8G8B8;
      else if (w[4] == "R5G6B5") m.Format = D3DFMT_R5G6B5;
      else return Fail("desktop format must be X8R8G8B8 or R5G6B5, found '" + std::string(w[4]) + "'");
      a->desktop = m;
      return true;
    }
    // One line can list several rates: "mode 1280 720 60 75" adds two modes. They are stored in
    // file order and sorted at the end of Run.
    if (key == "mode") {
      AdapterDesc* a = Current(key);
      if (!a) return false;
      if (w.size() < 4) return Fail("'mode' takes WIDTH HEIGHT and one or more refresh rates");
      UINT width, height;
      if (!Uint(w[1], 1, 16384, "width", &width) || !Uint(w[2], 1, 16384, "height", &height)) return false;
      for (std::size_t i = 3; i < w.size(); ++i) {
        UINT hz;
        if (!Uint(w[i], 0, 1000, "refresh rate", &hz)) return false;
        // Runs again for each rate, so it also catches a rate repeated on the same line. SortModes
        // would drop the repeat silently; here the author of the file is told.
        for (const D3DDISPLAYMODE& m : a->modes)
          if (m.Width == width && m.Height == height && m.RefreshRate == hz)
            return Fail("mode " + std::to_string(width) + " x " + std::to_string(height) + " at " +
                        std::to_string(hz) + " Hz listed twice");
        if (a->modes.size() >= kMaxModes) return Fail("more than " + std::to_string(kMaxModes) + " modes");
        a->modes.push_back({width, height, hz, D3DFMT_X8R8G8B8});
      }
      return true;
    }
    // Settings change the default caps in place, so several lines for the same device type add up.
    // 'absent' clears the present flag and leaves the caps alone.
    if (key == "hal" || key == "ref") {
      AdapterDesc* a = Current(key);
      if (!a) return false;
      DeviceTypeDesc& t = key == "hal" ? a->hal : a->ref;
      if (w.size() < 2) return Fail("'" + std::string(key) + "' needs 'absent' or settings such as tnl=off");
      for (std::size_t i = 1; i < w.size(); ++i) {
        std::string_view item = w[i];
        if (item == "absent") {
          t.present = false;
          continue;
        }
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) return Fail("expected NAME=VALUE, found '" + std::string(item) + "'");
        std::string_view name = item.substr(0, eq), value = item.substr(eq + 1);
        if (name == "vs") {
          if (value == "1.1") t.caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
          else if (value == "none") t.caps.VertexShaderVersion = 0;
          else return Fail("vs must be 1.1 or none, found '" + std::string(value) + "'");
        } else if (name == "tnl" || name == "pure") {
          bool on = false;
          if (!OnOff(value, &on)) return false;
          const DWORD bit = name == "tnl" ? D3DDEVCAPS_HWTRANSFORMANDLIGHT : D3DDEVCAPS_PUREDEVICE;
          t.caps.DevCaps = on ? (t.caps.DevCaps | bit) : (t.caps.DevCaps & ~bit);
        } else if (name == "maxtexture") {
          UINT size;
          if (!Uint(value, 1, 16384, "maximum texture size", &size)) return false;
          t.caps.MaxTextureWidth = t.caps.MaxTextureHeight = size;
        } else {
          return Fail("unknown device setting '" + std::string(name) + "' (vs, tnl, pure, maxtexture)");
        }
      }
      // Checked after the whole line, so "hal tnl=off pure=off" passes in either order. "hal
      // tnl=off" alone fails, because the HAL defaults have the pure bit set and it would be left
      // without its partner.
      if ((t.caps.DevCaps & D3DDEVCAPS_PUREDEVICE) && !(t.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
        return Fail("a pure device needs hardware transform and lighting (tnl=on)");
      return true;
    }
    // Failures belong to the machine and not to an adapter, so this line may come before the first
    // 'adapter' line.
    if (key == "fail") {
      if (w.size() < 2) return Fail("'fail' needs create-null, hal-create, reset or lost");
      InjectedFailures& f = out_->failures;
      if (w[1] == "create-null" && w.size() == 2) f.createReturnsNull = true;
      else if (w[1] == "hal-create" && w.size() == 2) f.halCreateFails = true;
      else if (w[1] == "reset" && w.size() == 2) f.resetFails = true;
      else if (w[1] == "lost") {
        if (w.size() != 4) return Fail("'fail lost' takes FRAME and RESETTABLE_FRAME");
        std::uint64_t n, m;
        // The first number is the lower bound of the second, which works because || evaluates its
        // left side first. "fail lost 10 5" is refused since 5 is below 10; equal frames are
        // accepted.
        if (!Number(w[2], 0, 1u << 30, "frame", &n) || !Number(w[3], n, 1u << 30, "resettable frame", &m))
          return false;
        f.loseDevice = true;
        f.lostAtFrame = n;
        f.resettableAtFrame = m;
      } else {
        return Fail("unknown failure '" + std::string(w[1]) + "' (create-null, hal-create, reset, lost N M)");
      }
      return true;
    }
    return Fail("unknown keyword '" + std::string(key) + "'");
  }

  static constexpr std::size_t kMaxAdapters = 16;
  static constexpr std::size_t kMaxModes = 1000;

  std::string_view text_;
  std::string_view file_;
  Machine* out_;
  std::string* error_;
  int line_ = 0;
};

// Guards the machine below, both while it is first built and when a test replaces it.
std::mutex machineMutex;
std::optional<Machine> machine;

}  // namespace

// Describes one adapter. A host that reports no desktop size leaves DefaultAdapter's desktop in
// place, and an unknown refresh rate of 0 becomes 60.
Machine DefaultMachine() {
  Machine m;
  AdapterDesc a = DefaultAdapter(0);
  const win32::DesktopMode d = win32::GetDesktopMode();
  if (d.width > 0 && d.height > 0) {
    a.desktop.Width = d.width;
    a.desktop.Height = d.height;
    a.desktop.RefreshRate = d.refreshHz ? d.refreshHz : 60;
    // Just 16 bits per pixel selects R5G6B5; any other depth is described as X8R8G8B8.
    a.desktop.Format = d.bitsPerPixel == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
  }
  a.modes = ModesUpTo(a.desktop);
  a.liveDesktop = true;
  m.adapters.push_back(std::move(a));
  return m;
}

// Parses into a local machine and moves it out at the end, so *out keeps its old value on failure.
// error may be null, in which case the message is dropped.
bool ParseMachine(std::string_view text, std::string_view fileName, Machine* out, std::string* error) {
  Machine m;
  std::string message;
  bool ok;
  try {
    ok = Parser(text, fileName, &m, &message).Run();
  } catch (const std::bad_alloc&) {
    ok = false;
    message = std::string(fileName) + "(0): error: out of memory";
  }
  if (!ok) {
    if (error) *error = message;
    return false;
  }
  *out = std::move(m);
  return true;
}

bool LoadMachineFile(const std::string& path, Machine* out, std::string* error) {
  std::string text, why;
  if (!host::ReadSettingFile(path, kMaxMachineFileBytes, &text, &why)) {
    if (error) *error = path + "(0): error: cannot read the machine description: " + why;
    return false;
  }
  return ParseMachine(text, path, out, error);
}

// The lock is held while the machine is built, so threads that arrive together wait for one result
// and the file is read once.
const Machine& CurrentMachine() {
  std::lock_guard lock(machineMutex);
  if (!machine) {
    const char* path = std::getenv("VELPIN_MACHINE");
    // A variable that is set but empty counts as not set.
    if (path && *path) {
      Machine m;
      std::string error;
      if (!LoadMachineFile(path, &m, &error)) {
        // The message can quote words from the file, so its bytes are escaped before they reach
        // the terminal.
        std::fprintf(stderr, "%s\n", host::EscapeBytes(error).c_str());
        std::fflush(stderr);
        std::exit(2);
      }
      machine = std::move(m);
    } else {
      machine = DefaultMachine();
    }
  }
  return *machine;
}

// Called before the first CurrentMachine, this also keeps VELPIN_MACHINE and the host's desktop
// from being read at all.
void SetMachineForTesting(const Machine& m) {
  std::lock_guard lock(machineMutex);
  machine = m;
}

}  // namespace velpin::d3d9
