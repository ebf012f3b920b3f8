// Device contexts: defaults, previous values, capabilities, stock objects and
// the refusal of null, foreign, stale and wrong-kind handles.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "gdi_fixture.h"

namespace {

using gdi_test::MemoryDc;

// Each setter hands back the value it replaces, so every expectation here depends on what the
// calls before it stored, and inserting or reordering a call changes the numbers that follow. The
// first call for each attribute reads the default: black text, white background, OPAQUE, left and
// top alignment, MM_TEXT.
TEST(DeviceContext, SettersReturnThePreviousValueStartingFromTheDefaults) {
  MemoryDc dc;
  ASSERT_NE(dc.dc, nullptr);
  EXPECT_EQ(SetTextColor(dc.dc, 0x00FFFFFF), 0x000000u);
  EXPECT_EQ(SetTextColor(dc.dc, 0x00123456), 0x00FFFFFFu);
  EXPECT_EQ(SetBkColor(dc.dc, 0), 0x00FFFFFFu);
  EXPECT_EQ(SetBkColor(dc.dc, 5), 0u);
  EXPECT_EQ(SetBkMode(dc.dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetBkMode(dc.dc, 77), 0);  // not a mode
  // The refused mode must not be stored: TRANSPARENT from the earlier successful call is still in
  // force.
  EXPECT_EQ(GetBkMode(dc.dc), TRANSPARENT);
  EXPECT_EQ(SetTextAlign(dc.dc, TA_BASELINE | TA_CENTER), static_cast<UINT>(TA_LEFT | TA_TOP));
  EXPECT_EQ(GetTextAlign(dc.dc), static_cast<UINT>(TA_BASELINE | TA_CENTER));
  EXPECT_EQ(SetMapMode(dc.dc, MM_TEXT), MM_TEXT);
  EXPECT_EQ(SetMapMode(dc.dc, MM_LOMETRIC), 0);  // only pixel units exist here
  EXPECT_EQ(GetMapMode(dc.dc), MM_TEXT);
}

TEST(DeviceContext, CapabilitiesDescribeA96DpiTrueColourScreen) {
  MemoryDc memory;
  HDC screen = GetDC(nullptr);
  // Both kinds of context go through the same checks, so a memory context with no bitmap of its
  // own selected still has to report the screen's figures.
  for (HDC dc : {memory.dc, screen}) {
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
    EXPECT_GT(GetDeviceCaps(dc, HORZRES), 0);
    EXPECT_GT(GetDeviceCaps(dc, VERTRES), 0);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
  }
  // A memory context made from another context is a memory context too.
  HDC fromScreen = CreateCompatibleDC(screen);
  EXPECT_EQ(GetObjectType(fromScreen), static_cast<DWORD>(OBJ_MEMDC));
  EXPECT_EQ(GetObjectType(screen), static_cast<DWORD>(OBJ_DC));
  EXPECT_TRUE(DeleteDC(fromScreen));
  // The refusal must also leave the context alive, because the ReleaseDC calls below still need
  // it.
  EXPECT_FALSE(DeleteDC(screen));  // a screen context goes back through ReleaseDC
  // A release naming the wrong window returns 0 and keeps the context valid, which the successful
  // release on the next line proves. The one after that sees a handle that is already gone.
  EXPECT_EQ(ReleaseDC(reinterpret_cast<HWND>(0x40), screen), 0);  // not that window's
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
}

// A context holds one current object per kind, and SelectObject returns the one displaced in the
// same slot. Fonts and brushes are interleaved here to show that the slots are independent.
TEST(DeviceContext, SelectObjectReturnsThePreviousObjectOfEachKind) {
  MemoryDc dc;
  HFONT a = gdi_test::MakeFont(-12, FW_NORMAL, "Arial");
  HFONT b = gdi_test::MakeFont(-14, FW_BOLD, "Arial");
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  // Kept so that b can be pushed out of the context later; a selected object cannot be deleted.
  const HGDIOBJ systemFont = SelectObject(dc.dc, a);
  EXPECT_EQ(systemFont, GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(SelectObject(dc.dc, b), a);
  EXPECT_EQ(SelectObject(dc.dc, brush), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetCurrentObject(dc.dc, OBJ_FONT), b);
  // b is still current, so deletion is refused, while a was displaced by b and can go. Selecting
  // systemFont next returns b, showing that the refused delete left it intact.
  EXPECT_FALSE(DeleteObject(b));  // selected
  EXPECT_TRUE(DeleteObject(a));
  EXPECT_EQ(SelectObject(dc.dc, systemFont), b);
  EXPECT_EQ(SelectObject(dc.dc, GetStockObject(BLACK_BRUSH)), brush);
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_TRUE(DeleteObject(brush));

  LOGBRUSH lb{};
  // GetObjectA returns the number of bytes it wrote, hence the comparison with the structure size.
  EXPECT_EQ(GetObjectA(GetStockObject(BLACK_BRUSH), sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbColor, 0u);
  LOGFONTA lf{};
  HFONT c = gdi_test::MakeFont(-17, FW_BOLD, "Arial");
  EXPECT_EQ(GetObjectA(c, sizeof lf, &lf), static_cast<int>(sizeof lf));
  // The font object gives back the request as it was made, including the name "Arial", even though
  // a different face may be realised for drawing.
  EXPECT_EQ(lf.lfHeight, -17);
  EXPECT_STREQ(lf.lfFaceName, "Arial");
  DeleteObject(c);

  // Stock objects are the same handle every time and survive DeleteObject.
  for (int i : {WHITE_BRUSH, BLACK_BRUSH, NULL_BRUSH, BLACK_PEN, SYSTEM_FONT, DEFAULT_GUI_FONT}) {
    const HGDIOBJ stock = GetStockObject(i);
    ASSERT_NE(stock, nullptr) << i;
    EXPECT_EQ(GetStockObject(i), stock);
    EXPECT_TRUE(DeleteObject(stock));
    // DeleteObject reports success on a stock object without destroying it, so the handle must
    // still have a type afterwards.
    EXPECT_NE(GetObjectType(stock), 0u) << i;
  }
  EXPECT_EQ(GetStockObject(-1), nullptr);
  // 9 lies inside the range of stock indexes but is assigned to no object, so a plain upper and
  // lower bound check is not enough.
  EXPECT_EQ(GetStockObject(9), nullptr);
  EXPECT_EQ(GetStockObject(1000), nullptr);
}

// Table-driven: each Call wraps one function and says whether it refused a handle, and check()
// runs every call in a table against every handle in the matching list. For contexts that is 24
// calls times 5 handles, 120 combinations. All other arguments are valid, so the handle is the
// only reason to fail.
TEST(DeviceContext, BadHandlesAreRefusedWithThePlatformsFailureResult) {
  MemoryDc owner;
  HFONT font = gdi_test::MakeFont(-12, FW_NORMAL, "Arial");
  HDC deletedDc = CreateCompatibleDC(nullptr);
  DeleteDC(deletedDc);
  HBITMAP deletedBitmap = CreateBitmap(4, 4, 1, 1, nullptr);
  DeleteObject(deletedBitmap);
  // A live handle of the wrong kind for the context and object lists. It also serves as the valid
  // cursor in the null-pointer checks at the end.
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);

  struct Handle {
    const char* name;
    HANDLE value;
  };
  // Handles that are not a context / not a bitmap / not an icon.
  const std::vector<Handle> badDcs = {{"null", nullptr},
                                      {"foreign", reinterpret_cast<HANDLE>(0x12345678)},
                                      {"deleted", deletedDc},
                                      {"a font", font},
                                      {"a cursor", arrow}};
  // owner.dc is live and is passed to DeleteObject here. It has to survive, since later entries
  // and the final checks draw on it.
  const std::vector<Handle> badObjects = {{"null", nullptr},
                                          {"foreign", reinterpret_cast<HANDLE>(0x12345678)},
                                          {"deleted", deletedBitmap},
                                          {"a context", owner.dc},
                                          {"a cursor", arrow}};
  const std::vector<Handle> badIcons = {{"null", nullptr},
                                        {"foreign", reinterpret_cast<HANDLE>(0x12345678)},
                                        {"a brush", GetStockObject(WHITE_BRUSH)},
                                        {"a context", owner.dc}};

  char text[8] = "x";
  SIZE size{};
  TEXTMETRICA tm{};
  POINT pt{};
  BITMAPINFO bmi{};
  // Describes a single 32-bit pixel, so one scan line is 4 bytes and fits exactly in `pixel` if a
  // transfer goes ahead.
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = 1;
  bmi.bmiHeader.biHeight = 1;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  std::uint32_t pixel = 0;
  gdi_test::Dib dib(1, 1);

  struct Call {
    const char* name;
    // True when the function returned its own failure value, which varies: null, FALSE, 0,
    // CLR_INVALID or GDI_ERROR.
    std::function<bool(HANDLE)> refused;
  };
  auto asDc = [](HANDLE h) { return static_cast<HDC>(h); };
  // The lambdas capture the locals above by reference, so those must outlive the table.
  // CreateCompatibleDC accepts null as a request for a screen-compatible context, so its entry
  // counts null as refused without calling it. BitBlt appears twice to test the destination and
  // the source handle separately.
  const std::vector<Call> dcCalls = {
      {"CreateCompatibleDC", [&](HANDLE h) { return h != nullptr ? CreateCompatibleDC(asDc(h)) == nullptr : true; }},
      {"DeleteDC", [&](HANDLE h) { return DeleteDC(asDc(h)) == FALSE; }},
      {"ReleaseDC", [&](HANDLE h) { return ReleaseDC(nullptr, asDc(h)) == 0; }},
      {"SelectObject", [&](HANDLE h) { return SelectObject(asDc(h), font) == nullptr; }},
      {"GetDeviceCaps", [&](HANDLE h) { return GetDeviceCaps(asDc(h), LOGPIXELSY) == 0; }},
      {"SetMapMode", [&](HANDLE h) { return SetMapMode(asDc(h), MM_TEXT) == 0; }},
      {"SetTextColor", [&](HANDLE h) { return SetTextColor(asDc(h), 0) == CLR_INVALID; }},
      {"SetBkColor", [&](HANDLE h) { return SetBkColor(asDc(h), 0) == CLR_INVALID; }},
      {"SetBkMode", [&](HANDLE h) { return SetBkMode(asDc(h), OPAQUE) == 0; }},
      {"SetTextAlign", [&](HANDLE h) { return SetTextAlign(asDc(h), 0) == GDI_ERROR; }},
      {"GetTextExtentPoint32A", [&](HANDLE h) { return !GetTextExtentPoint32A(asDc(h), text, 1, &size); }},
      {"GetTextMetricsA", [&](HANDLE h) { return !GetTextMetricsA(asDc(h), &tm); }},
      {"GetTextFaceA", [&](HANDLE h) { return GetTextFaceA(asDc(h), 8, text) == 0; }},
      {"ExtTextOutA", [&](HANDLE h) { return !ExtTextOutA(asDc(h), 0, 0, ETO_OPAQUE, nullptr, "x", 1, nullptr); }},
      {"TextOutA", [&](HANDLE h) { return !TextOutA(asDc(h), 0, 0, "x", 1); }},
      {"GetDIBits", [&](HANDLE h) { return GetDIBits(asDc(h), dib.bitmap, 0, 1, &pixel, &bmi, DIB_RGB_COLORS) == 0; }},
      {"CreateCompatibleBitmap", [&](HANDLE h) { return CreateCompatibleBitmap(asDc(h), 2, 2) == nullptr; }},
      {"BitBlt", [&](HANDLE h) { return !BitBlt(asDc(h), 0, 0, 1, 1, owner.dc, 0, 0, SRCCOPY); }},
      {"BitBlt source", [&](HANDLE h) { return !BitBlt(owner.dc, 0, 0, 1, 1, asDc(h), 0, 0, SRCCOPY); }},
      {"PatBlt", [&](HANDLE h) { return !PatBlt(asDc(h), 0, 0, 1, 1, BLACKNESS); }},
      {"SetPixel", [&](HANDLE h) { return SetPixel(asDc(h), 0, 0, 0) == CLR_INVALID; }},
      {"GetPixel", [&](HANDLE h) { return GetPixel(asDc(h), 0, 0) == CLR_INVALID; }},
      {"MoveToEx", [&](HANDLE h) { return !MoveToEx(asDc(h), 0, 0, &pt); }},
      {"GetCurrentObject", [&](HANDLE h) { return GetCurrentObject(asDc(h), OBJ_FONT) == nullptr; }},
  };
  const std::vector<Call> objectCalls = {
      {"SelectObject", [&](HANDLE h) { return SelectObject(owner.dc, h) == nullptr; }},
      {"DeleteObject", [&](HANDLE h) { return !DeleteObject(h); }},
      {"GetObjectA", [&](HANDLE h) {
         BITMAP bm{};
         return GetObjectA(h, sizeof bm, &bm) == 0;
       }},
      {"GetDIBits", [&](HANDLE h) {
         return GetDIBits(owner.dc, static_cast<HBITMAP>(h), 0, 1, &pixel, &bmi, DIB_RGB_COLORS) == 0;
       }},
      {"SetDIBits", [&](HANDLE h) {
         return SetDIBits(owner.dc, static_cast<HBITMAP>(h), 0, 1, &pixel, &bmi, DIB_RGB_COLORS) == 0;
       }},
      {"GetBitmapBits", [&](HANDLE h) { return GetBitmapBits(static_cast<HBITMAP>(h), 4, &pixel) == 0; }},
      {"CreateIconIndirect", [&](HANDLE h) {
         // FALSE makes this a cursor, and with no colour bitmap the mask under test is the only
         // bitmap supplied.
         ICONINFO ii{FALSE, 0, 0, static_cast<HBITMAP>(h), nullptr};
         return CreateIconIndirect(&ii) == nullptr;
       }},
  };
  const std::vector<Call> iconCalls = {
      {"GetIconInfo", [&](HANDLE h) {
         ICONINFO ii{};
         return !GetIconInfo(static_cast<HICON>(h), &ii);
       }},
      {"DestroyCursor", [&](HANDLE h) { return !DestroyCursor(static_cast<HCURSOR>(h)); }},
      {"DestroyIcon", [&](HANDLE h) { return !DestroyIcon(static_cast<HICON>(h)); }},
      {"CopyIcon", [&](HANDLE h) { return CopyIcon(static_cast<HICON>(h)) == nullptr; }},
  };

  auto check = [](const std::vector<Call>& calls, const std::vector<Handle>& handles) {
    // EXPECT rather than ASSERT, so one failing pair does not hide the rest.
    for (const Call& call : calls)
      for (const Handle& handle : handles) EXPECT_TRUE(call.refused(handle.value)) << call.name << " with " << handle.name;
  };
  check(dcCalls, badDcs);
  check(objectCalls, badObjects);
  check(iconCalls, badIcons);

  // Null pointers where the platform needs one.
  EXPECT_FALSE(GetTextExtentPoint32A(owner.dc, "x", 1, nullptr));
  EXPECT_FALSE(GetTextMetricsA(owner.dc, nullptr));
  EXPECT_FALSE(GetIconInfo(arrow, nullptr));
  EXPECT_EQ(CreateIconIndirect(nullptr), nullptr);
  EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
  EXPECT_EQ(GetDIBits(owner.dc, dib.bitmap, 0, 1, &pixel, nullptr, DIB_RGB_COLORS), 0);
  // Deleted last because the font is both a wrong-kind handle in badDcs and the argument of the
  // SelectObject entry.
  DeleteObject(font);
}

}  // namespace
