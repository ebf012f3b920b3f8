// D3DXCreateTextureFromFile* and D3DXGetImageInfoFrom*: decode, pick size,
// levels and format, resample with the requested filter, write every level.
#include <d3dx9tex.h>

#include "d3dx9/codes.h"
#include "d3dx9/file_io.h"
#include "d3dx9/image_decode.h"
#include "d3dx9/texture_fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velpin::d3dx9 {

namespace {

// Addressing off the edge while filtering: the platform wraps unless the
// mirror flag of that axis is set.
int address(int i, int n, bool mirror) {
  // In C++ % keeps the sign of the dividend, hence the second step: for n = 4, index -1 becomes 3.
  if (!mirror) return ((i % n) + n) % n;
  // The mirrored pattern repeats every 2n texels and doubles the edge texel: for n = 4, index 4
  // maps to 3 and index -1 to 0.
  const int period = 2 * n;
  const int m = ((i % period) + period) % period;
  return m < n ? m : period - 1 - m;
}

// One source texel's share in a destination texel. index has already been brought into range, so
// resample can use it directly.
struct Tap {
  int index;
  float weight;
};

// Per destination index, the source taps of one axis.
std::vector<std::vector<Tap>> taps(uint32_t src, uint32_t dst, uint32_t kind, bool mirror) {
  std::vector<std::vector<Tap>> out(dst);
  // Source texels per destination texel: 2 when halving, 0.5 when doubling.
  const double scale = static_cast<double>(src) / dst;
  const int n = static_cast<int>(src);
  for (uint32_t i = 0; i < dst; ++i) {
    // Positions are in source space, where texel j covers j to j + 1 and has its centre at j +
    // 0.5.
    const double centre = (i + 0.5) * scale;
    auto& t = out[i];
    if (kind == D3DX_FILTER_POINT) {
      t.push_back({std::min(n - 1, static_cast<int>(centre)), 1.0f});
    } else if (kind == D3DX_FILTER_LINEAR) {
      // Blends the two texels whose centres surround the position. Going from 2 to 4 texels, i = 0
      // gives c = -0.25, so index -1 gets 0.25 and index 0 gets 0.75. The footprint stays two
      // texels wide however much the image shrinks.
      const double c = centre - 0.5;
      const double base = std::floor(c);
      const float f = static_cast<float>(c - base);
      t.push_back({address(static_cast<int>(base), n, mirror), 1.0f - f});
      t.push_back({address(static_cast<int>(base) + 1, n, mirror), f});
    } else {
      const bool box = kind == D3DX_FILTER_BOX;
      // When shrinking, the window widens with the scale so that every source texel contributes.
      // The lower bounds keep it from closing up between texels when enlarging.
      const double radius = box ? std::max(0.5, scale / 2) : std::max(1.0, scale);
      // The range is one texel wider than needed on both sides; texels outside the window get
      // weight 0 and are skipped.
      const int first = static_cast<int>(std::floor(centre - radius - 1)), last = static_cast<int>(std::ceil(centre + radius + 1));
      double total = 0;
      for (int j = first; j <= last; ++j) {
        // A box weighs a texel by how much of it lies inside the window, a triangle by its
        // distance from the centre. Box from 3 to 2 texels: the first window is 0 to 1.5, the
        // weights are 1 and 0.5, and after normalising 2/3 and 1/3.
        double w = 0;
        if (box)
          w = std::max(0.0, std::min(centre + radius, j + 1.0) - std::max(centre - radius, static_cast<double>(j)));
        else
          w = std::max(0.0, 1.0 - std::fabs(j + 0.5 - centre) / radius);
        if (w > 0) {
          // A window wider than the source can hit the same index more than once; the shares
          // simply add up in resample.
          t.push_back({address(j, n, mirror), static_cast<float>(w)});
          total += w;
        }
      }
      // Makes the weights sum to 1, so flat areas keep their brightness.
      for (Tap& tap : t) tap.weight = static_cast<float>(tap.weight / total);
    }
  }
  return out;
}

}  // namespace

// Filters in two passes, first across each source row, then down the columns, so the cost per
// texel follows the sum of the two tap counts, not their product. When filtering, the source sides
// must not be zero, as address divides by them.
std::vector<Pixel> resample(const std::vector<Pixel>& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh,
                            DWORD filter) {
  const uint32_t kind = filter & 0xFF;
  std::vector<Pixel> out(static_cast<size_t>(dw) * dh, Pixel{0, 0, 0, 0});
  // Equal sizes need no filtering whatever the kind, so they share the plain copy.
  if (kind == D3DX_FILTER_NONE || (sw == dw && sh == dh)) {
    for (uint32_t y = 0; y < std::min(sh, dh); ++y)
      std::copy_n(src.begin() + static_cast<ptrdiff_t>(y) * sw, std::min(sw, dw), out.begin() + static_cast<ptrdiff_t>(y) * dw);
    return out;
  }
  const auto tx = taps(sw, dw, kind, filter & D3DX_FILTER_MIRROR_U);
  const auto ty = taps(sh, dh, kind, filter & D3DX_FILTER_MIRROR_V);
  // Result of the horizontal pass: already dw wide, but still sh high.
  std::vector<Pixel> rows(static_cast<size_t>(dw) * sh);
  for (uint32_t y = 0; y < sh; ++y)
    for (uint32_t x = 0; x < dw; ++x) {
      Pixel acc{0, 0, 0, 0};
      for (const Tap& t : tx[x]) {
        const Pixel& p = src[static_cast<size_t>(y) * sw + static_cast<size_t>(t.index)];
        acc.r += p.r * t.weight, acc.g += p.g * t.weight, acc.b += p.b * t.weight, acc.a += p.a * t.weight;
      }
      rows[static_cast<size_t>(y) * dw + x] = acc;
    }
  for (uint32_t y = 0; y < dh; ++y)
    for (uint32_t x = 0; x < dw; ++x) {
      Pixel acc{0, 0, 0, 0};
      for (const Tap& t : ty[y]) {
        const Pixel& p = rows[static_cast<size_t>(t.index) * dw + x];
        acc.r += p.r * t.weight, acc.g += p.g * t.weight, acc.b += p.b * t.weight, acc.a += p.a * t.weight;
      }
      out[static_cast<size_t>(y) * dw + x] = acc;
    }
  return out;
}

namespace {

// Rounds up, so 300 becomes 512 and 256 stays. 0 gives 1, and the result stops at 2^31 so the
// shift cannot overflow to zero.
uint32_t round_pow2(uint32_t v) {
  uint32_t p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

// D3DX_DEFAULT has to be let through first, since its bits would fail the mask. Otherwise the low
// byte must name a filter kind, which means a filter of 0 is rejected, and unknown flag bits are
// refused. Only the mip filter may carry the field for skipping DDS levels.
bool valid_filter(DWORD filter, bool mip) {
  if (filter == D3DX_DEFAULT) return true;
  const DWORD kind = filter & 0xFF;
  DWORD allowed = 0xFF | D3DX_FILTER_MIRROR | D3DX_FILTER_DITHER | D3DX_FILTER_DITHER_DIFFUSION | D3DX_FILTER_SRGB;
  if (mip) allowed |= D3DX_SKIP_DDS_MIP_LEVELS_MASK << D3DX_SKIP_DDS_MIP_LEVELS_SHIFT;
  return kind >= 1 && kind <= 5 && (filter & ~allowed) == 0;
}

// Holds one COM reference for a scope, so early returns drop it. p is open to let CreateTexture
// write into it.
template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
  // Hands the reference to the caller without calling Release; the destructor then finds null and
  // does nothing.
  T* release() {
    T* r = p;
    p = nullptr;
    return r;
  }
};

// Answers "can the device make a texture of this format" when it can say.
struct FormatCheck {
  IDirect3D9* d3d = nullptr;
  D3DDEVICE_CREATION_PARAMETERS params{};
  D3DDISPLAYMODE mode{};
  // True only when all three device queries succeeded; until then params and mode mean nothing.
  bool usable = false;

  explicit FormatCheck(IDirect3DDevice9* device) {
    if (SUCCEEDED(device->GetDirect3D(&d3d)) && d3d && SUCCEEDED(device->GetCreationParameters(&params)) &&
        SUCCEEDED(device->GetDisplayMode(0, &mode)))
      usable = true;
  }
  ~FormatCheck() {
    // GetDirect3D added a reference, which is given back here.
    if (d3d) d3d->Release();
  }
  // Without usable device data this says yes to everything and leaves the verdict to
  // CreateTexture.
  bool supports(D3DFORMAT f, DWORD usage) const {
    return !usable || SUCCEEDED(d3d->CheckDeviceFormat(params.AdapterOrdinal, params.DeviceType, mode.Format, usage,
                                                       D3DRTYPE_TEXTURE, f));
  }
};

// Lists formats to try in order of preference, the wanted one first. With no wanted format, an
// R8G8B8 file without alpha yields X8R8G8B8, R5G6B5, X1R5G5B5, A8R8G8B8.
std::vector<D3DFORMAT> format_candidates(D3DFORMAT wanted, D3DFORMAT file, bool alpha) {
  std::vector<D3DFORMAT> list;
  if (wanted == D3DFMT_UNKNOWN || wanted == D3DFMT_FROM_FILE) {
    // The file's format, with room for alpha when a colour key made some.
    switch (file) {
      case D3DFMT_R8G8B8:
      case D3DFMT_X8R8G8B8: wanted = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8; break;
      case D3DFMT_P8: wanted = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8; break;
      case D3DFMT_X1R5G5B5: wanted = alpha ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5; break;
      case D3DFMT_L8: wanted = alpha ? D3DFMT_A8L8 : D3DFMT_L8; break;
      default: wanted = file; break;
    }
  }
  list.push_back(wanted);
  // Transparent pixels or a wanted format with alpha select the fallbacks that can keep it.
  const bool want_alpha = alpha || format_has_alpha(wanted);
  static constexpr D3DFORMAT kAlpha[] = {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_A8B8G8R8};
  static constexpr D3DFORMAT kOpaque[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A8R8G8B8};
  for (D3DFORMAT f : want_alpha ? std::span<const D3DFORMAT>(kAlpha) : std::span<const D3DFORMAT>(kOpaque))
    if (std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
  // What remains can be written by write_pixels. A compressed format such as DXT1 drops out here,
  // leaving the fallbacks.
  list.erase(std::remove_if(list.begin(), list.end(), [](D3DFORMAT f) { return format_bytes(f) == 0; }), list.end());
  return list;
}

// Fills level 0 from the image with filter, then derives each further level from the one before it
// with mip_filter. format must be the texture's own format, as it decides the bytes written.
HRESULT fill_levels(IDirect3DTexture9* tex, const Image& image, uint32_t width, uint32_t height, DWORD filter,
                    DWORD mip_filter, D3DFORMAT format, bool all_levels) {
  const DWORD levels = all_levels ? tex->GetLevelCount() : 1;
  std::vector<Pixel> level;
  uint32_t lw = width, lh = height;
  for (DWORD l = 0; l < levels; ++l) {
    D3DSURFACE_DESC desc{};
    // Sides halve separately and stop at 1: 8x2 is followed by 4x1, 2x1 and 1x1. The size the
    // texture reports takes precedence.
    uint32_t w = std::max(1u, width >> l), h = std::max(1u, height >> l);
    if (SUCCEEDED(tex->GetLevelDesc(l, &desc)) && desc.Width && desc.Height) w = desc.Width, h = desc.Height;
    // lw and lh must still hold the previous level's size here, so they are updated only
    // afterwards. resample returns a new vector, so reading level while replacing it is fine.
    level = l == 0 ? resample(image.pixels, image.width, image.height, w, h, filter)
                   : resample(level, lw, lh, w, h, mip_filter);
    lw = w, lh = h;
    D3DLOCKED_RECT rect{};
    HRESULT hr = tex->LockRect(l, &rect, nullptr, 0);
    if (FAILED(hr)) return hr;
    // The lock itself succeeded, so it must be undone before giving up.
    if (!rect.pBits) {
      tex->UnlockRect(l);
      return kInvalidCall;
    }
    write_pixels(level, w, h, format, static_cast<uint8_t*>(rect.pBits), rect.Pitch);
    tex->UnlockRect(l);
  }
  return S_OK;
}

// Decodes the image, applies the colour key, settles size and level count against the device caps,
// creates the texture in the first format that works and fills it. *out stays null unless every
// needed step succeeds.
HRESULT create_texture(IDirect3DDevice9* device, std::span<const uint8_t> bytes, UINT width, UINT height,
                       UINT mip_levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mip_filter,
                       D3DCOLOR color_key, D3DXIMAGE_INFO* info, IDirect3DTexture9** out) {
  if (!device || !out) return kInvalidCall;
  *out = nullptr;
  if (!valid_filter(filter, false) || !valid_filter(mip_filter, true)) return kInvalidCall;
  if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
  if (mip_filter == D3DX_DEFAULT) mip_filter = D3DX_FILTER_BOX;

  Image image;
  if (FAILED(decode_image(bytes, false, image))) return kInvalidData;
  // Describes the image as decoded, before any resizing or format change. It is set even if
  // creating the texture fails later.
  if (info) *info = {image.width, image.height, 1, 1, image.format, D3DRTYPE_TEXTURE, image.kind};
  bool alpha = false;
  for (Pixel& p : image.pixels) {
    // A key of 0 turns keying off. The comparison includes alpha, so 0xFFFF00FF removes opaque
    // magenta but not a half-transparent one.
    if (color_key != 0) {
      auto byte = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
      const uint32_t argb = byte(p.a) << 24 | byte(p.r) << 16 | byte(p.g) << 8 | byte(p.b);
      if (argb == color_key) p = Pixel{0, 0, 0, 0};
    }
    // Tested after keying, so a keyed-out pixel also makes format_candidates look for alpha.
    alpha = alpha || p.a < 1.0f;
  }

  D3DCAPS9 caps{};
  const bool have_caps = SUCCEEDED(device->GetDeviceCaps(&caps));
  // A device that takes other sizes under conditions is not treated as limited to powers of two.
  const bool pow2 = have_caps && (caps.TextureCaps & D3DPTEXTURECAPS_POW2) &&
                    !(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
  // The default rounds up to a power of two on any device, so a 300 wide file gives 512. The other
  // choices keep the exact size unless the device requires powers of two.
  auto side = [&](UINT asked, uint32_t file) -> uint32_t {
    if (asked == 0 || asked == D3DX_DEFAULT) return round_pow2(file);
    if (asked == D3DX_DEFAULT_NONPOW2 || asked == D3DX_FROM_FILE) return pow2 ? round_pow2(file) : file;
    return pow2 ? round_pow2(asked) : asked;
  };
  uint32_t w = side(width, image.width), h = side(height, image.height);
  // The larger side wins, so squaring does not shrink the image; the caps limits are applied
  // afterwards.
  if (have_caps && (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY)) w = h = std::max(w, h);
  const uint32_t max_w = have_caps && caps.MaxTextureWidth ? caps.MaxTextureWidth : 4096;
  const uint32_t max_h = have_caps && caps.MaxTextureHeight ? caps.MaxTextureHeight : 4096;
  w = std::min(w, max_w);
  h = std::min(h, max_h);

  // Counts levels down to 1x1 by the longer side: 256x64 gives 9.
  uint32_t full = 1;
  while ((std::max(w, h) >> full) > 0) ++full;
  uint32_t levels = mip_levels == 0 || mip_levels == D3DX_DEFAULT ? full
                    : mip_levels == D3DX_FROM_FILE                 ? 1
                                                                   : std::min<uint32_t>(mip_levels, full);
  if (have_caps && !(caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)) levels = 1;
  const bool autogen = usage & D3DUSAGE_AUTOGENMIPMAP;
  // Level count 0 asks the runtime for the whole chain. It generates the lower levels, so only
  // level 0 is filled below.
  if (autogen) levels = 0;

  const FormatCheck check(device);
  // Remains the result when no candidate passes the format check.
  HRESULT hr = kNotAvailable;
  D3DFORMAT chosen = D3DFMT_UNKNOWN;
  Released<IDirect3DTexture9> tex;
  for (D3DFORMAT f : format_candidates(format, image.format, alpha)) {
    if (!check.supports(f, usage)) continue;
    hr = device->CreateTexture(w, h, levels, usage, f, pool, &tex.p, nullptr);
    if (SUCCEEDED(hr) && tex.p) {
      chosen = f;
      break;
    }
    tex.p = nullptr;
    // These two codes end the search at once; after other failures the next format is tried.
    if (hr == E_OUTOFMEMORY || hr == static_cast<HRESULT>(0x8876017Cu)) return hr;
  }
  if (!tex.p) return FAILED(hr) ? hr : kNotAvailable;

  // A default-pool texture is filled through a system-memory copy, as the
  // device may refuse to lock it; the direct lock is the fallback.
  bool filled = false;
  if (pool == D3DPOOL_DEFAULT && !(usage & D3DUSAGE_DYNAMIC)) {
    Released<IDirect3DTexture9> staging;
    // UpdateTexture needs matching formats and sizes, so the copy uses the chosen format and the
    // same dimensions. A failure in any of these steps leads to the direct lock.
    if (SUCCEEDED(device->CreateTexture(w, h, autogen ? 1 : levels, 0, chosen, D3DPOOL_SYSTEMMEM, &staging.p, nullptr)) &&
        staging.p &&
        SUCCEEDED(fill_levels(staging.p, image, w, h, filter, mip_filter, chosen, !autogen)) &&
        SUCCEEDED(device->UpdateTexture(staging.p, tex.p)))
      filled = true;
  }
  if (!filled) {
    hr = fill_levels(tex.p, image, w, h, filter, mip_filter, chosen, !autogen);
    // Returning here lets tex release the unfinished texture.
    if (FAILED(hr)) return hr;
  }
  *out = tex.release();
  return S_OK;
}

}  // namespace
}  // namespace velpin::d3dx9

using namespace velpin::d3dx9;

namespace {
// Size cap passed to read_file. It fits in a UINT, which the casts of bytes.size() below depend
// on.
constexpr size_t kMaxImageFile = 256u << 20;
}

// pSrcInfo may be null; the call then only tells whether the data decodes.
HRESULT WINAPI D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo) {
  if (!pSrcData || SrcDataSize == 0) return kInvalidCall;
  Image image;
  if (FAILED(decode_image(std::span(static_cast<const uint8_t*>(pSrcData), SrcDataSize), true, image)))
    return kInvalidData;
  if (pSrcInfo) *pSrcInfo = {image.width, image.height, 1, 1, image.format, D3DRTYPE_TEXTURE, image.kind};
  return S_OK;
}

HRESULT WINAPI D3DXGetImageInfoFromFileA(LPCSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo) {
  if (!pSrcFile) return kInvalidCall;
  std::vector<uint8_t> bytes;
  if (HRESULT hr = read_file(pSrcFile, kMaxImageFile, bytes); FAILED(hr)) return hr;
  // An empty file is bad data, not a bad argument, so it is caught before the in-memory form would
  // answer kInvalidCall.
  if (bytes.empty()) return kInvalidData;
  return D3DXGetImageInfoFromFileInMemory(bytes.data(), static_cast<UINT>(bytes.size()), pSrcInfo);
}

// The palette parameter is unnamed and ignored. A null device or ppTexture is turned down inside
// create_texture.
HRESULT WINAPI D3DXCreateTextureFromFileInMemoryEx(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                   UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                                   D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                                   D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                                   struct tagPALETTEENTRY*, LPDIRECT3DTEXTURE9* ppTexture) {
  if (ppTexture) *ppTexture = nullptr;
  if (!pSrcData || SrcDataSize == 0) return kInvalidCall;
  return create_texture(pDevice, std::span(static_cast<const uint8_t*>(pSrcData), SrcDataSize), Width, Height,
                        MipLevels, Usage, Format, Pool, Filter, MipFilter, ColorKey, pSrcInfo, ppTexture);
}

// The defaults mean sides rounded up to powers of two, a full mip chain, no colour key and a
// managed texture, which create_texture fills by locking it directly.
HRESULT WINAPI D3DXCreateTextureFromFileInMemory(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                 LPDIRECT3DTEXTURE9* ppTexture) {
  return D3DXCreateTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                             0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                             nullptr, nullptr, ppTexture);
}

HRESULT WINAPI D3DXCreateTextureFromFileExA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, UINT Width, UINT Height,
                                            UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                            D3DXIMAGE_INFO* pSrcInfo, struct tagPALETTEENTRY* pPalette,
                                            LPDIRECT3DTEXTURE9* ppTexture) {
  if (ppTexture) *ppTexture = nullptr;
  // Checked before the read, so a call that cannot succeed does not load the file.
  if (!pDevice || !pSrcFile || !ppTexture) return kInvalidCall;
  std::vector<uint8_t> bytes;
  if (HRESULT hr = read_file(pSrcFile, kMaxImageFile, bytes); FAILED(hr)) return hr;
  if (bytes.empty()) return kInvalidData;
  return D3DXCreateTextureFromFileInMemoryEx(pDevice, bytes.data(), static_cast<UINT>(bytes.size()), Width, Height,
                                             MipLevels, Usage, Format, Pool, Filter, MipFilter, ColorKey, pSrcInfo,
                                             pPalette, ppTexture);
}

HRESULT WINAPI D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, LPDIRECT3DTEXTURE9* ppTexture) {
  return D3DXCreateTextureFromFileExA(pDevice, pSrcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}
