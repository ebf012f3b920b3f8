// Small helpers the GDI tests share: scoped contexts, DIB sections and fonts.
#pragma once

#include <windows.h>

#include <cstdint>

namespace gdi_test {

struct MemoryDc {
  HDC dc = CreateCompatibleDC(nullptr);
  ~MemoryDc() { DeleteDC(dc); }
};

// A 32-bit DIB section of w x h, top-down unless bottomUp.
struct Dib {
  HBITMAP bitmap = nullptr;
  std::uint32_t* bits = nullptr;
  int width, height;
  Dib(int w, int h, bool bottomUp = false) : width(w), height(h) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = bottomUp ? h : -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* p = nullptr;
    bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<std::uint32_t*>(p);
  }
  ~Dib() { DeleteObject(bitmap); }
  // Pixel (x, y) counted from the top of the image.
  std::uint32_t& At(int x, int y, bool bottomUp = false) {
    return bits[static_cast<std::size_t>(bottomUp ? height - 1 - y : y) * width + x];
  }
};

inline HFONT MakeFont(int height, int weight, const char* face, DWORD quality = ANTIALIASED_QUALITY,
                      DWORD italic = 0) {
  return CreateFontA(height, 0, 0, 0, weight, italic, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, quality, VARIABLE_PITCH, face);
}

inline constexpr const char* kLiberationSansBold = "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf";
inline constexpr const char* kLiberationSansRegular =
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

}  // namespace gdi_test
