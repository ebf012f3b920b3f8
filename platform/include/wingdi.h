// GDI declarations of the platform (owned by the gdi module): device contexts,
// fonts and text, bitmaps and DIB sections, brushes, stock objects, and the
// icon and cursor functions whose images are GDI bitmaps.
#pragma once

#include "windef.h"

// ---------------------------------------------------------------------------
// Colours
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
// COLORREF keeps red in the lowest byte, so RGB(0x11, 0x22, 0x33) gives 0x00332211. The BYTE cast
// here drops everything above red and yields 0x11.
#define GetRValue(rgb) ((BYTE)(rgb))
// The WORD cast leaves 0x2211 of 0x00332211, and the shift by 8 brings down 0x22.
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))
// RGB leaves the top byte zero, so no colour built with it can equal this value. That lets the
// colour functions return it as a failure mark.
#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu
// The cast through LONG_PTR widens -1 to pointer size before it becomes a handle, so all bits are
// set on 64-bit builds too. It is not null, so a plain null test does not catch it.
#define HGDI_ERROR ((HANDLE)(LONG_PTR)-1)

// ---------------------------------------------------------------------------
// Device capabilities (GetDeviceCaps)
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
// Bits for one pixel in one colour plane. The full colour depth of a device is this value
// multiplied by PLANES.
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMMARKERS 20
#define NUMFONTS 22
#define NUMCOLORS 24
#define PDEVICESIZE 26
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
// Pixels per logical inch, used to turn a point size into a font height: 12 points at 96 per inch
// is 12 * 96 / 72 = 16 pixels, passed as -16 to ask for character height.
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define VREFRESH 116
#define DESKTOPVERTRES 117
#define DESKTOPHORZRES 118
#define BLTALIGNMENT 119

#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2

// The RC_ values are single bits of the RASTERCAPS result, so test them with a bitwise and.
#define RC_BITBLT 1
#define RC_BITMAP64 8
#define RC_DI_BITMAP 0x0080
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

// ---------------------------------------------------------------------------
// Mapping modes, background modes, text alignment, text output options
#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

#define TRANSPARENT 1
#define OPAQUE 2

#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
// The alignment values overlap: TA_CENTER (6) contains the TA_RIGHT bit (2), and TA_BASELINE (24)
// contains TA_BOTTOM (8). Mask with TA_CENTER or TA_BASELINE first and compare for equality;
// testing the TA_RIGHT bit alone also matches centred text.
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256
#define TA_MASK (TA_BASELINE + TA_CENTER + TA_UPDATECP + TA_RTLREADING)

// With this option the rectangle passed to ExtTextOutA is filled with the background colour, even
// when the background mode is TRANSPARENT. A call with no characters can therefore serve as a
// solid fill.
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_RTLREADING 0x0080
#define ETO_IGNORELANGUAGE 0x1000
// With this flag lpDx holds two values for each character, a horizontal and a vertical step, so
// the array must be twice as long.
#define ETO_PDY 0x2000

// ---------------------------------------------------------------------------
// Fonts
#define LF_FACESIZE 32

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_ULTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_DEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_ULTRABOLD 800
#define FW_HEAVY 900
#define FW_BLACK 900

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGUL_CHARSET 129
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#define MAC_CHARSET 77
#define OEM_CHARSET 255

#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8
#define OUT_SCREEN_OUTLINE_PRECIS 9
#define OUT_PS_ONLY_PRECIS 10

#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2
#define CLIP_MASK 0xf
#define CLIP_LH_ANGLES (1 << 4)
#define CLIP_TT_ALWAYS (2 << 4)

#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define CLEARTYPE_NATURAL_QUALITY 6

#define DEFAULT_PITCH 0
// Pitch sits in the low bits and the FF_ family in the high four, so the two are combined with a
// bitwise or in one byte: VARIABLE_PITCH | FF_SWISS is 0x02 | 0x20 = 0x22.
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define MONO_FONT 8

#define FF_DONTCARE (0 << 4)
#define FF_ROMAN (1 << 4)
#define FF_SWISS (2 << 4)
#define FF_MODERN (3 << 4)
#define FF_SCRIPT (4 << 4)
#define FF_DECORATIVE (5 << 4)

// TEXTMETRIC tmPitchAndFamily bits; TMPF_FIXED_PITCH set means variable pitch.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_DEVICE 0x08
#define TMPF_TRUETYPE 0x04

typedef struct tagLOGFONTA {
  // A negative height asks for the character height, a positive one for the cell height including
  // internal leading, and zero for a default size.
  LONG lfHeight;
  LONG lfWidth;
  // Escapement and orientation are in tenths of a degree, so 900 means a quarter turn.
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  // The size includes the terminator, which leaves at most 31 characters for the name.
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;
typedef LOGFONTA LOGFONT;
typedef LPLOGFONTA LPLOGFONT;

typedef struct tagTEXTMETRICA {
  // Equals tmAscent plus tmDescent. Internal leading is already inside this height, while external
  // leading is not, so the distance between lines is tmHeight + tmExternalLeading.
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICA, *PTEXTMETRICA, *LPTEXTMETRICA;
typedef TEXTMETRICA TEXTMETRIC;
typedef LPTEXTMETRICA LPTEXTMETRIC;

// ---------------------------------------------------------------------------
// Bitmaps
#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3
#define BI_JPEG 4
#define BI_PNG 5

#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

// The third byte of each code is a truth table over pattern 0xF0, source 0xCC and destination
// 0xAA. SRCCOPY is thus 0xCC, SRCAND is 0xCC & 0xAA = 0x88, and SRCPAINT is 0xCC | 0xAA = 0xEE.
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
#define PATCOPY 0x00F00021u

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  // Bytes from one row to the next, padding included. Step through rows with this value rather
  // than with width times pixel size.
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

// Blue comes first in memory, the reverse of COLORREF. Read as a little-endian DWORD, pure red is
// 0x00FF0000 here but 0x000000FF from RGB(255, 0, 0), so the two need a swap of red and blue.
typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // A positive height means the rows run from bottom to top; a negative one means top to bottom,
  // with the row count as its absolute value. Code that computes sizes must drop the sign first.
  LONG biHeight;
  WORD biPlanes;
  // DIB rows are padded to whole DWORDs, so the row size is ((width * bits + 31) / 32) * 4. A
  // 24-bit row of 3 pixels needs (72 + 31) / 32 = 3 DWORDs, or 12 bytes rather than 9.
  WORD biBitCount;
  DWORD biCompression;
  // May be zero for BI_RGB images, in which case the size has to be worked out from row size and
  // height.
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // Declared with one entry but used as a variable-length table. A 256-colour image needs room for
  // the 40-byte header plus 256 * 4 bytes, 1064 in all, so sizeof(BITMAPINFO) is too small for it.
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

#pragma pack(push, 2)
// This is a file layout, so the two-byte packing matters: bfSize must start at offset 2 and the
// whole header must take 14 bytes. Natural alignment would move bfSize to 4 and make it 16.
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  // Counted from the start of the file, so it also spans both headers and any colour table or
  // masks.
  DWORD bfOffBits;
} BITMAPFILEHEADER, *PBITMAPFILEHEADER, *LPBITMAPFILEHEADER;
#pragma pack(pop)

typedef struct tagDIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  // Red, green and blue masks, meaningful when the header's compression is BI_BITFIELDS.
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
} DIBSECTION, *PDIBSECTION, *LPDIBSECTION;

// ---------------------------------------------------------------------------
// Brushes, pens and stock objects
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL

#define PS_SOLID 0
#define PS_NULL 5

typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

typedef struct tagLOGPEN {
  UINT lopnStyle;
  // The pen width is in the x member; y is not used.
  POINT lopnWidth;
  COLORREF lopnColor;
} LOGPEN, *PLOGPEN, *LPLOGPEN;

// Indexes for GetStockObject. Stock objects belong to the system, so callers need not delete them.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
#define DC_BRUSH 18
#define DC_PEN 19

// GetObjectType results
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
#define OBJ_ENHMETADC 12
#define OBJ_ENHMETAFILE 13
#define OBJ_COLORSPACE 14

// ---------------------------------------------------------------------------
// Icons and cursors. Standard ids are integer resource names: the number
// itself placed in a pointer.
#define VELPIN_INTRESOURCE_(n) ((LPSTR)(ULONG_PTR)((WORD)(n)))
// The ids fit in 16 bits, so the pointer value is the number itself, 32512 here, and must not be
// read as a string. They are passed with a null instance handle to mean the system's own cursors.
#define IDC_ARROW VELPIN_INTRESOURCE_(32512)
#define IDC_IBEAM VELPIN_INTRESOURCE_(32513)
#define IDC_WAIT VELPIN_INTRESOURCE_(32514)
#define IDC_CROSS VELPIN_INTRESOURCE_(32515)
#define IDC_UPARROW VELPIN_INTRESOURCE_(32516)
#define IDC_SIZE VELPIN_INTRESOURCE_(32640)
#define IDC_ICON VELPIN_INTRESOURCE_(32641)
#define IDC_SIZENWSE VELPIN_INTRESOURCE_(32642)
#define IDC_SIZENESW VELPIN_INTRESOURCE_(32643)
#define IDC_SIZEWE VELPIN_INTRESOURCE_(32644)
#define IDC_SIZENS VELPIN_INTRESOURCE_(32645)
#define IDC_SIZEALL VELPIN_INTRESOURCE_(32646)
#define IDC_NO VELPIN_INTRESOURCE_(32648)
#define IDC_HAND VELPIN_INTRESOURCE_(32649)
#define IDC_APPSTARTING VELPIN_INTRESOURCE_(32650)
#define IDC_HELP VELPIN_INTRESOURCE_(32651)

#define IDI_APPLICATION VELPIN_INTRESOURCE_(32512)
#define IDI_HAND VELPIN_INTRESOURCE_(32513)
#define IDI_QUESTION VELPIN_INTRESOURCE_(32514)
#define IDI_EXCLAMATION VELPIN_INTRESOURCE_(32515)
#define IDI_ASTERISK VELPIN_INTRESOURCE_(32516)
#define IDI_WINLOGO VELPIN_INTRESOURCE_(32517)
#define IDI_SHIELD VELPIN_INTRESOURCE_(32518)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK

typedef struct _ICONINFO {
  BOOL fIcon;
  // The hot spot counts for cursors; for an icon it is taken to be the centre.
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  // Null for a black-and-white image. The mask bitmap is then twice the image height, with the AND
  // mask in the upper half and the XOR mask in the lower.
  HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

// Device contexts. GetDC(NULL) is the screen; a window's DC is the screen's
// too, since nothing here draws through GDI into a window.
HDC WINAPI CreateCompatibleDC(HDC hdc);
// For contexts made by CreateCompatibleDC; one obtained from GetDC goes back through ReleaseDC.
// Select the original objects back in first, so that bitmaps and fonts chosen meanwhile can be
// deleted.
BOOL WINAPI DeleteDC(HDC hdc);
HDC WINAPI GetDC(HWND hWnd);
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
// Returns the object that was selected before. Keep it and select it back before deleting the new
// one, since an object must not be deleted while a context still uses it.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
BOOL WINAPI DeleteObject(HGDIOBJ ho);
HGDIOBJ WINAPI GetStockObject(int i);
HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);
DWORD WINAPI GetObjectType(HGDIOBJ h);
// Returns the number of bytes stored. With a null buffer it returns the size needed, and for a DIB
// section the size passed decides whether a BITMAP or a full DIBSECTION is filled.
int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv);
#define GetObject GetObjectA
int WINAPI GetDeviceCaps(HDC hdc, int index);
int WINAPI SetMapMode(HDC hdc, int iMode);
int WINAPI GetMapMode(HDC hdc);
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
COLORREF WINAPI GetTextColor(HDC hdc);
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
COLORREF WINAPI GetBkColor(HDC hdc);
int WINAPI SetBkMode(HDC hdc, int mode);
int WINAPI GetBkMode(HDC hdc);
UINT WINAPI SetTextAlign(HDC hdc, UINT align);
UINT WINAPI GetTextAlign(HDC hdc);
BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt);
BOOL WINAPI GdiFlush(void);

// Fonts and text
HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                         DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                         DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality,
                         DWORD iPitchAndFamily, LPCSTR pszFaceName);
HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf);
#define CreateFont CreateFontA
#define CreateFontIndirect CreateFontIndirectA
// The count is a number of characters and no terminator is looked for, so part of a longer string
// can be measured.
BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl);
#define GetTextExtentPoint32 GetTextExtentPoint32A
BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm);
#define GetTextMetrics GetTextMetricsA
int WINAPI GetTextFaceA(HDC hdc, int c, LPSTR lpName);
#define GetTextFace GetTextFaceA
BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCSTR lpString,
                        UINT c, const INT* lpDx);
#define ExtTextOut ExtTextOutA
BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
#define TextOut TextOutA

// Bitmaps
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                HANDLE hSection, DWORD offset);
HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount,
                            const void* lpBits);
// A new memory context holds a one-pixel monochrome bitmap, so passing that context gives a
// monochrome result. Pass the screen's context to get a colour bitmap.
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// With null lpvBits it fills in the header instead of copying pixels, so callers can ask for the
// format first and then allocate. The bitmap must not be selected into a context during the call.
int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits,
                     LPBITMAPINFO lpbmi, UINT usage);
int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits,
                     const BITMAPINFO* lpbmi, UINT ColorUse);
LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits);
BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF WINAPI GetPixel(HDC hdc, int x, int y);

// Brushes
HBRUSH WINAPI CreateSolidBrush(COLORREF color);

// Icons and cursors (icons and cursors are one kind of object)
HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
#define LoadCursor LoadCursorA
HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
#define LoadIcon LoadIconA
// Creates new mask and colour bitmaps for the caller, who must delete both or leak them at each
// call.
BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo);
HICON WINAPI CreateIconIndirect(PICONINFO piconinfo);
HICON WINAPI CopyIcon(HICON hIcon);
BOOL WINAPI DestroyCursor(HCURSOR hCursor);
BOOL WINAPI DestroyIcon(HICON hIcon);

