#include "atlas_font.h"

#include <math.h>
#include <string.h>

namespace {

// These bounds give 95 glyphs, stored at code - FirstGlyph; the 96th entry of glyphCoords is not
// used by them and keeps its zeros.
const DWORD FirstGlyph = 32;
const DWORD LastGlyph = 126;
// Largest atlas side the growing pass tries; beyond it the font is absurdly
// large and the side would overflow long before a device could hold it.
const DWORD MaxAtlasSide = 1u << 16;

// Codes with a glyph. Byte 127 passes the text range test but has no glyph:
// it draws nothing and has no width, like the bytes outside the range.
inline bool IsGlyph(DWORD c) { return c >= FirstGlyph && c <= LastGlyph; }

}  // namespace

CAtlasFont::CAtlasFont(const char* name, DWORD size, DWORD flags)
{
    memset(faceName, 0, sizeof(faceName));
    // At most 79 characters of the name are kept; the last byte stays 0.
    if (name != NULL)
        strncpy(faceName, name, sizeof(faceName) - 1);
    pointSize = size;
    styleFlags = flags;
    fontDevice = NULL;
    atlasTexture = NULL;
    textVertexBuffer = NULL;
    atlasWidth = 0;
    atlasHeight = 0;
    textScale = 1.0f;
    memset(glyphCoords, 0, sizeof(glyphCoords));
    glyphSpacing = 0;
    savedStateBlock = NULL;
    drawStateBlock = NULL;
    atlasComplete = FALSE;
}

// The draw resources go first, then the atlas. Both steps null what they release, so they also
// work on a font that was never bound or was already released.
CAtlasFont::~CAtlasFont()
{
    ReleaseDrawResources();
    UnbindDevice();
}

// Creates the font at the current textScale; BindDevice lowers that scale to shrink the glyphs. On
// success the caller owns the handle and must deselect it before deleting it. On failure *fontOut
// is null.
HRESULT CAtlasFont::MakeGdiFont(HDC dc, HFONT* fontOut)
{
    if (fontOut == NULL)
        return E_INVALIDARG;
    *fontOut = NULL;

    INT resolution = (INT)((FLOAT)GetDeviceCaps(dc, LOGPIXELSY) * textScale);
    // A resolution of 0 would ask GDI for its default height, which has
    // nothing to do with the size wanted and may never fit the atlas.
    if (resolution <= 0)
        return E_FAIL;

    INT pixels = MulDiv((INT)pointSize, resolution, 72);
    // A negative height asks GDI for character height rather than cell height: 12 points at 96
    // dots per inch give 12 * 96 / 72 = 16 and so -16. INT32_MIN has no positive counterpart,
    // hence the special case.
    INT height = (pixels == INT32_MIN) ? INT32_MAX : -pixels;
    HFONT font = CreateFontA(height, 0, 0, 0, (styleFlags & FontStyleBold) ? FW_BOLD : FW_NORMAL,
                             (styleFlags & FontStyleItalic) ? TRUE : FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH,
                             faceName);
    *fontOut = font;
    return (font == NULL) ? E_FAIL : S_OK;
}

// Places the glyphs left to right in rows, using the font selected in dc and the current atlas
// size. D3DERR_MOREDATA means that they do not fit, which BindDevice answers with a larger atlas
// or a smaller font. The measuring and painting passes share this code, so a size that passed the
// first gives the same positions in the second.
HRESULT CAtlasFont::LayoutGlyphs(HDC dc, BOOL measureOnly)
{
    SIZE extent;
    if (!GetTextExtentPoint32A(dc, "x", 1, &extent) || extent.cy < 0)
        return E_FAIL;
    // The margin left on both sides of a glyph gives slanted or overhanging strokes room inside
    // its rectangle. A height of 16 gives 4.8, rounded up to 5.
    glyphSpacing = (DWORD)ceilf((FLOAT)extent.cy * 0.3f);

    // Positions are summed in 64 bits so that no font size can wrap them.
    const uint64_t spacing = glyphSpacing;
    uint64_t x = spacing;
    uint64_t y = 0;
    for (DWORD c = FirstGlyph; c <= LastGlyph; c++)
    {
        char ch = (char)c;
        if (!GetTextExtentPoint32A(dc, &ch, 1, &extent) || extent.cx < 0 || extent.cy < 0)
            return E_FAIL;
        const uint64_t cx = (uint64_t)extent.cx;
        const uint64_t cy = (uint64_t)extent.cy;

        if (x + cx + spacing > atlasWidth)
        {
            x = spacing;
            // The extra 1 leaves a blank texel row between two rows of glyphs.
            y = y + cy + 1;
            // A glyph wider than a whole row never fits at this size.
            if (x + cx + spacing > atlasWidth)
                return D3DERR_MOREDATA;
        }
        if (y + cy > atlasHeight)
            return D3DERR_MOREDATA;

        if (!measureOnly)
        {
            if (!ExtTextOutA(dc, (INT)x, (INT)y, ETO_OPAQUE, NULL, &ch, 1, NULL))
                return E_FAIL;
            FLOAT* rect = glyphCoords[c - FirstGlyph];
            // The rectangle includes both margins while the glyph is painted at x. With spacing 5,
            // width 7 and a side of 128, the first glyph is painted at 5 and its rectangle runs
            // from 0 to 17, stored as 0 and 17/128.
            rect[0] = (FLOAT)(DWORD)(x - spacing) / (FLOAT)atlasWidth;
            rect[1] = (FLOAT)(DWORD)y / (FLOAT)atlasHeight;
            rect[2] = (FLOAT)(DWORD)(x + cx + spacing) / (FLOAT)atlasWidth;
            rect[3] = (FLOAT)(DWORD)(y + cy) / (FLOAT)atlasHeight;
        }
        // Skips this glyph's right margin and the next one's left margin, so neighbouring
        // rectangles touch without overlapping: 5 + 7 + 10 = 22, whose rectangle starts at 17.
        x = x + cx + 2 * spacing;
    }
    return S_OK;
}

// Builds the atlas for one device. The steps run inside a loop body that executes once, so that
// each break reaches the shared cleanup below. After a failure atlasComplete stays FALSE and
// drawing is refused; a texture already created is kept until UnbindDevice or the next binding
// releases it.
HRESULT CAtlasFont::BindDevice(IDirect3DDevice9* device)
{
    if (device == NULL)
        return E_INVALIDARG;

    // Resources of an earlier binding would otherwise leak, and its state
    // blocks would keep drawing from the old atlas.
    ReleaseDrawResources();
    UnbindDevice();

    HRESULT result = S_OK;
    HFONT font = NULL;
    HBITMAP bitmap = NULL;
    HGDIOBJ previousFont = NULL;
    HGDIOBJ previousBitmap = NULL;
    BOOL fontSelected = FALSE;
    BOOL bitmapSelected = FALSE;
    BOOL locked = FALSE;
    DWORD* bitmapBits = NULL;

    fontDevice = device;
    textScale = 1.0f;
    atlasComplete = FALSE;

    HDC dc = CreateCompatibleDC(NULL);
    if (dc == NULL)
        return E_FAIL;
    // One logical unit must equal one pixel, because LayoutGlyphs uses the text extents directly
    // as texel counts.
    SetMapMode(dc, MM_TEXT);

    do
    {
        result = MakeGdiFont(dc, &font);
        if (FAILED(result))
            break;
        previousFont = SelectObject(dc, font);
        fontSelected = TRUE;

        atlasWidth = atlasHeight = 128;
        // Doubles the square from 128 to 256, 512 and so on until the glyphs fit. Any result other
        // than D3DERR_MOREDATA ends the loop and is examined after it.
        while ((result = LayoutGlyphs(dc, TRUE)) == D3DERR_MOREDATA)
        {
            if (atlasWidth >= MaxAtlasSide)
            {
                result = E_FAIL;
                break;
            }
            atlasWidth *= 2;
            atlasHeight *= 2;
        }
        if (FAILED(result))
            break;

        D3DCAPS9 caps;
        memset(&caps, 0, sizeof(caps));
        result = fontDevice->GetDeviceCaps(&caps);
        if (FAILED(result))
            break;
        if (atlasWidth > caps.MaxTextureWidth)
        {
            // The atlas needed is wider than the device allows, so the font shrinks instead. A
            // side of 4096 against a limit of 2048 gives scale 0.5, and each further pass takes a
            // tenth off: 96 dots per inch become 48, then 43. Drawing and measuring divide by
            // textScale to get the intended size back.
            textScale = (FLOAT)caps.MaxTextureWidth / (FLOAT)atlasWidth;
            atlasWidth = atlasHeight = caps.MaxTextureWidth;
            BOOL firstPass = TRUE;
            do
            {
                if (!firstPass)
                    textScale *= 0.9f;
                firstPass = FALSE;
                // A font must be out of the device context before it is deleted. MakeGdiFont nulls
                // the handle before it can fail, so the cleanup does not delete the old font a
                // second time.
                SelectObject(dc, previousFont);
                fontSelected = FALSE;
                DeleteObject(font);
                // MakeGdiFont refuses once the scaled resolution reaches 0,
                // which ends this loop for any device width.
                result = MakeGdiFont(dc, &font);
                if (FAILED(result))
                    break;
                SelectObject(dc, font);
                fontSelected = TRUE;
                result = LayoutGlyphs(dc, TRUE);
            } while (result == D3DERR_MOREDATA);
            if (FAILED(result))
                break;
        }

        // The managed pool lets the texture survive a device reset, which is why
        // ReleaseDrawResources leaves it alone.
        result = fontDevice->CreateTexture(atlasWidth, atlasHeight, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED,
                                           &atlasTexture, NULL);
        if (FAILED(result))
        {
            atlasTexture = NULL;
            break;
        }

        BITMAPINFO info;
        memset(&info, 0, sizeof(info));
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = (LONG)atlasWidth;
        // A negative height makes the bitmap top-down, so its rows run in the same order as the
        // texture's rows and as the y positions of LayoutGlyphs.
        info.bmiHeader.biHeight = -(LONG)atlasHeight;
        info.bmiHeader.biPlanes = 1;
        // At 32 bits a pixel is one DWORD and rows have no padding, which the conversion below
        // relies on when it steps by atlasWidth.
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = NULL;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
        if (bitmap == NULL || bits == NULL)
        {
            result = E_FAIL;
            break;
        }
        bitmapBits = (DWORD*)bits;
        previousBitmap = SelectObject(dc, bitmap);
        bitmapSelected = TRUE;

        // White on black makes each colour channel equal to the glyph's coverage, so the
        // conversion can read just the lowest byte.
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkColor(dc, 0x00000000);
        SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);

        // The painting pass also fills glyphCoords, so it has to run after the atlas size is
        // final.
        result = LayoutGlyphs(dc, FALSE);
        if (FAILED(result))
            break;

        D3DLOCKED_RECT lockedRect;
        if (FAILED(atlasTexture->LockRect(0, &lockedRect, NULL, 0)) || lockedRect.pBits == NULL)
        {
            result = E_FAIL;
            break;
        }
        locked = TRUE;
        BYTE* row = (BYTE*)lockedRect.pBits;
        for (DWORD ty = 0; ty < atlasHeight; ty++)
        {
            WORD* texels = (WORD*)row;
            const DWORD* pixels = bitmapBits + (size_t)ty * atlasWidth;
            for (DWORD tx = 0; tx < atlasWidth; tx++)
            {
                // Keeps the top four bits of coverage as alpha over white: 0xFF becomes 0xFFFF,
                // 0x80 becomes 0x8FFF, and anything below 0x10 becomes fully transparent. White
                // lets the vertex colour decide the text colour.
                WORD alpha = (WORD)((pixels[tx] & 0xFF) >> 4);
                texels[tx] = (alpha > 0) ? (WORD)((alpha << 12) | 0x0FFF) : (WORD)0x0000;
            }
            // The pitch is the driver's row length in bytes and may exceed atlasWidth * 2, so rows
            // are stepped by it.
            row += lockedRect.Pitch;
        }
        result = S_OK;
        atlasComplete = TRUE;
    } while (false);

    // Undoes just what was reached, as the flags and handles record. The bitmap and font are
    // deselected before they are deleted, and the device context goes last.
    if (locked)
        atlasTexture->UnlockRect(0);
    if (bitmapSelected)
        SelectObject(dc, previousBitmap);
    if (fontSelected)
        SelectObject(dc, previousFont);
    if (bitmap != NULL)
        DeleteObject(bitmap);
    if (font != NULL)
        DeleteObject(font);
    DeleteDC(dc);
    return result;
}

// Asks Direct3D whether the current render target's format supports blending. GetDirect3D and
// GetRenderTarget both add a reference, so both objects are released here.
BOOL CAtlasFont::UsesPostPixelShaderBlending()
{
    // Blending stays on unless the device positively says the render target's
    // format cannot blend.
    BOOL blending = TRUE;
    IDirect3D9* d3d = NULL;
    if (FAILED(fontDevice->GetDirect3D(&d3d)) || d3d == NULL)
        return blending;

    D3DCAPS9 caps;
    D3DDISPLAYMODE mode;
    IDirect3DSurface9* target = NULL;
    memset(&caps, 0, sizeof(caps));
    memset(&mode, 0, sizeof(mode));
    if (SUCCEEDED(fontDevice->GetDeviceCaps(&caps)) && SUCCEEDED(fontDevice->GetDisplayMode(0, &mode)) &&
        SUCCEEDED(fontDevice->GetRenderTarget(0, &target)) && target != NULL)
    {
        D3DSURFACE_DESC desc;
        memset(&desc, 0, sizeof(desc));
        if (SUCCEEDED(target->GetDesc(&desc)) &&
            FAILED(d3d->CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, mode.Format,
                                          D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING,
                                          D3DRTYPE_SURFACE, desc.Format)))
            blending = FALSE;
    }
    if (target != NULL)
        target->Release();
    d3d->Release();
    return blending;
}

// Between BeginStateBlock and EndStateBlock the setters are recorded instead of applied. Both
// blocks are made from this one list, so Capture on the saved block covers exactly the states that
// the draw block changes. A state that RenderText changes is restored only if it is listed here;
// the vertex format, pixel shader and stream source are not.
HRESULT CAtlasFont::RecordStateBlock(BOOL useBlending, IDirect3DStateBlock9** blockOut)
{
    *blockOut = NULL;
    IDirect3DDevice9* d = fontDevice;
    HRESULT hr = d->BeginStateBlock();
    if (FAILED(hr))
        return hr;

    d->SetTexture(0, atlasTexture);
    d->SetRenderState(D3DRS_ZENABLE, (styleFlags & FontStyleDepthTest) ? D3DZB_TRUE : D3DZB_FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, useBlending ? TRUE : FALSE);
    if (useBlending)
    {
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // Drops texels with an alpha below 8 of 255. When blending is off, this test is what keeps the
    // blank parts of a quad from being drawn.
    d->SetRenderState(D3DRS_ALPHAREF, 0x08);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    d->SetRenderState(D3DRS_CLIPPING, TRUE);
    d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    d->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    d->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                  D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
    // The white texel multiplied by the diffuse colour gives the text colour, and the alpha
    // operation below scales coverage by the diffuse alpha.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);

    IDirect3DStateBlock9* block = NULL;
    hr = d->EndStateBlock(&block);
    if (FAILED(hr))
        return hr;
    if (block == NULL)
        return E_FAIL;
    *blockOut = block;
    return S_OK;
}

// Needs a completed BindDevice and has to be called again after ReleaseDrawResources. It either
// gets the buffer and both blocks or leaves all three null.
HRESULT CAtlasFont::AcquireDrawResources()
{
    if (fontDevice == NULL || !atlasComplete)
        return E_FAIL;
    // Resources still held would leak and keep the next reset from succeeding.
    ReleaseDrawResources();

    // Sized for the larger vertex type, so one buffer serves both: 300 world vertices take 9600
    // bytes and 300 screen vertices 8400. Default-pool memory must be released before a device
    // reset.
    HRESULT hr = fontDevice->CreateVertexBuffer(BatchVertices * sizeof(FontWorldVertex),
                                                D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                                &textVertexBuffer, NULL);
    if (FAILED(hr) || textVertexBuffer == NULL)
    {
        textVertexBuffer = NULL;
        return FAILED(hr) ? hr : E_FAIL;
    }

    BOOL useBlending = UsesPostPixelShaderBlending();
    hr = RecordStateBlock(useBlending, &savedStateBlock);
    if (SUCCEEDED(hr))
        hr = RecordStateBlock(useBlending, &drawStateBlock);
    if (FAILED(hr))
    {
        ReleaseDrawResources();
        return hr;
    }
    return S_OK;
}

// Call this before a device reset. It keeps the atlas and the binding, so AcquireDrawResources
// alone makes drawing possible again.
HRESULT CAtlasFont::ReleaseDrawResources()
{
    if (textVertexBuffer != NULL)
    {
        textVertexBuffer->Release();
        textVertexBuffer = NULL;
    }
    if (savedStateBlock != NULL)
    {
        savedStateBlock->Release();
        savedStateBlock = NULL;
    }
    if (drawStateBlock != NULL)
    {
        drawStateBlock->Release();
        drawStateBlock = NULL;
    }
    return S_OK;
}

// Leaves the vertex buffer and state blocks alone, so ReleaseDrawResources belongs before it, as
// in BindDevice and the destructor.
HRESULT CAtlasFont::UnbindDevice()
{
    if (atlasTexture != NULL)
    {
        atlasTexture->Release();
        atlasTexture = NULL;
    }
    fontDevice = NULL;
    atlasComplete = FALSE;
    return S_OK;
}

// Rectangle sizes are whole texels by construction; rounding undoes the error
// of the quotients when the atlas side is not a power of two.
FLOAT CAtlasFont::GlyphTexelWidth(DWORD code) const
{
    // The code must have passed IsGlyph, or the index leaves the table. The width includes both
    // margins: (17/128 - 0) * 128 = 17 for a glyph 7 texels wide with spacing 5.
    const FLOAT* rect = glyphCoords[code - FirstGlyph];
    return roundf((rect[2] - rect[0]) * (FLOAT)atlasWidth);
}

FLOAT CAtlasFont::LineTexelHeight() const
{
    // The space glyph stands for the whole font, since GDI reports the same cell height for each
    // character of one font.
    const FLOAT* rect = glyphCoords[0];
    return roundf((rect[3] - rect[1]) * (FLOAT)atlasHeight);
}

HRESULT CAtlasFont::DrawScreenText(FLOAT x, FLOAT y, DWORD color, const char* text, DWORD flags)
{
    // Depth is fixed at 0.9. The two scales have no effect in screen space, where RenderText uses
    // only textScale.
    return RenderText(SpaceScreen, x, y, 0.9f, 1.0f, 1.0f, color, text, flags);
}

// Takes x and y from -1 at the left and top edges to 1 at the right and bottom. scaleY is the line
// height as a fraction of the viewport height.
HRESULT CAtlasFont::DrawViewportText(FLOAT x, FLOAT y, FLOAT z, FLOAT scaleX, FLOAT scaleY, DWORD color,
                                     const char* text, DWORD flags)
{
    return RenderText(SpaceViewport, x, y, z, scaleX, scaleY, color, text, flags);
}

HRESULT CAtlasFont::DrawWorldText(const char* text, DWORD flags)
{
    // Text starts at the origin of the current world transform. The colour is a placeholder,
    // because the world vertex carries none.
    return RenderText(SpaceWorld, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0, text, flags);
}

// Saves the device states, lays the text out as quads in batches, and puts the states back.
// Newlines return to the line start, and characters without a glyph are skipped with no advance.
HRESULT CAtlasFont::RenderText(TextSpace space, FLOAT x, FLOAT y, FLOAT z, FLOAT scaleX, FLOAT scaleY,
                               DWORD color, const char* text, DWORD flags)
{
    if (fontDevice == NULL)
        return E_FAIL;
    // Without a complete atlas the glyph rectangles mean nothing, and without
    // the buffer and both blocks there is nothing to draw with.
    if (!atlasComplete || textVertexBuffer == NULL || savedStateBlock == NULL || drawStateBlock == NULL ||
        text == NULL)
        return E_FAIL;

    IDirect3DDevice9* d = fontDevice;
    const bool world = (space == SpaceWorld);
    // Capture has to come before Apply, or the saved block would hold the text states instead of
    // the caller's.
    savedStateBlock->Capture();
    drawStateBlock->Apply();

    d->SetFVF(world ? D3DFVF_FONTWORLDVERTEX : D3DFVF_FONTSCREENVERTEX);
    d->SetPixelShader(NULL);
    d->SetStreamSource(0, textVertexBuffer, 0, world ? sizeof(FontWorldVertex) : sizeof(FontScreenVertex));
    if (flags & TextLinearFilter)
    {
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }

    D3DVIEWPORT9 viewport;
    memset(&viewport, 0, sizeof(viewport));
    if (space == SpaceViewport || (space == SpaceScreen && (flags & (TextCenterX | TextCenterY))))
        d->GetViewport(&viewport);
    const FLOAT viewWidth = (FLOAT)viewport.Width;
    const FLOAT viewHeight = (FLOAT)viewport.Height;

    // Units per atlas texel, horizontally and vertically.
    const FLOAT lineTexels = LineTexelHeight();
    FLOAT kx, ky;
    // Dividing by textScale undoes the shrinking of the atlas: at 0.5 a texel covers two pixels.
    // World text uses ten texels to a unit. Viewport text is sized so that a line fills scaleY of
    // the height, for example 48 pixels for 0.1 of 480.
    if (space == SpaceScreen)
        kx = ky = 1.0f / textScale;
    else if (space == SpaceWorld)
        kx = ky = 1.0f / (10.0f * textScale);
    else if (lineTexels > 0.0f)
    {
        kx = viewHeight * scaleX / lineTexels;
        ky = viewHeight * scaleY / lineTexels;
    }
    else
        kx = ky = 0.0f;
    const FLOAT spacing = (FLOAT)glyphSpacing * kx;
    const FLOAT lineHeight = (space == SpaceViewport) ? viewHeight * scaleY : lineTexels * ky;

    FLOAT firstLineWidth = 0.0f;
    if (!world && (flags & TextCenterX))
    {
        // Only the first line is measured, and later lines start at the same left edge. Taking off
        // both margins leaves the real advance, 17 - 10 = 7 in the layout example.
        for (const unsigned char* p = (const unsigned char*)text; *p != 0 && *p != '\n'; p++)
            if (IsGlyph(*p))
                firstLineWidth += GlyphTexelWidth(*p) * kx - 2.0f * spacing;
    }

    FLOAT sx = x, sy = y;
    if (space == SpaceScreen)
    {
        if (flags & TextCenterX)
            sx = (viewWidth - firstLineWidth) / 2.0f;
        if (flags & TextCenterY)
            sy = (viewHeight - lineHeight) / 2.0f;
    }
    else if (space == SpaceViewport)
    {
        // Chosen so that the conversion below centres the line: 100 pixels in a width of 640 give
        // x = -0.15625 and sx = 0.84375 * 320 = 270.
        if ((flags & TextCenterX) && viewWidth > 0.0f)
            x = -firstLineWidth / viewWidth;
        if (flags & TextCenterY)
            y = -scaleY;
        sx = (x + 1.0f) * viewWidth / 2.0f;
        sy = (y + 1.0f) * viewHeight / 2.0f;
    }
    else
    {
        sx = sy = 0.0f;
        if (flags & (TextCenterX | TextCenterY))
        {
            SIZE extent = {0, 0};
            // MeasureText answers in screen pixels, so its extents are divided by the same ten per
            // unit that kx uses. Unlike the other spaces, the whole text is measured here.
            MeasureText(text, &extent);
            if (flags & TextCenterX)
                sx = -((FLOAT)extent.cx / 10.0f) / 2.0f;
            if (flags & TextCenterY)
                sy = -((FLOAT)extent.cy / 10.0f) / 2.0f;
        }
        if (flags & TextCullNone)
            d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }

    // Quads include the left margin, so starting one margin earlier puts the glyph itself at the
    // requested position.
    sx -= spacing;
    const FLOAT lineStart = sx;

    HRESULT result = S_OK;
    void* locked = NULL;
    if (FAILED(textVertexBuffer->Lock(0, 0, &locked, D3DLOCK_DISCARD)) || locked == NULL)
        result = E_FAIL;
    DWORD vertexCount = 0;
    const D3DXVECTOR3 normal(0.0f, 0.0f, -1.0f);

    for (const unsigned char* p = (const unsigned char*)text; SUCCEEDED(result) && *p != 0; p++)
    {
        const DWORD c = *p;
        if (c == '\n')
        {
            sx = lineStart;
            // World y grows upwards and screen y downwards, so the next line lies in opposite
            // directions.
            sy = world ? sy - lineHeight : sy + lineHeight;
            continue;
        }
        if (!IsGlyph(c))
            continue;

        const FLOAT* rect = glyphCoords[c - FirstGlyph];
        const FLOAT w = GlyphTexelWidth(c) * kx;
        const FLOAT h = lineTexels * ky;
        // A space advances the position but uses no vertices.
        if (c != ' ')
        {
            if (world)
            {
                FontWorldVertex* v = (FontWorldVertex*)locked + vertexCount;
                const FLOAT left = sx, right = sx + w, bottom = sy, top = sy + h;
                // Two triangles, wound clockwise as seen from the side the normal points to, which
                // the counter-clockwise culling of the state block keeps.
                v[0] = MakeWorldVertex(D3DXVECTOR3(left, bottom, 0.0f), normal, rect[0], rect[3]);
                v[1] = MakeWorldVertex(D3DXVECTOR3(left, top, 0.0f), normal, rect[0], rect[1]);
                v[2] = MakeWorldVertex(D3DXVECTOR3(right, bottom, 0.0f), normal, rect[2], rect[3]);
                v[3] = MakeWorldVertex(D3DXVECTOR3(right, top, 0.0f), normal, rect[2], rect[1]);
                v[4] = MakeWorldVertex(D3DXVECTOR3(right, bottom, 0.0f), normal, rect[2], rect[3]);
                v[5] = MakeWorldVertex(D3DXVECTOR3(left, top, 0.0f), normal, rect[0], rect[1]);
            }
            else
            {
                FontScreenVertex* v = (FontScreenVertex*)locked + vertexCount;
                // Direct3D 9 puts pixel centres on whole coordinates but texel centres on halves.
                // Moving the quad by half a pixel lines them up, so unscaled text stays sharp.
                const FLOAT left = sx - 0.5f, right = sx + w - 0.5f, top = sy - 0.5f, bottom = sy + h - 0.5f;
                v[0] = MakeScreenVertex(D3DXVECTOR4(left, bottom, z, 1.0f), color, rect[0], rect[3]);
                v[1] = MakeScreenVertex(D3DXVECTOR4(left, top, z, 1.0f), color, rect[0], rect[1]);
                v[2] = MakeScreenVertex(D3DXVECTOR4(right, bottom, z, 1.0f), color, rect[2], rect[3]);
                v[3] = MakeScreenVertex(D3DXVECTOR4(right, top, z, 1.0f), color, rect[2], rect[1]);
                v[4] = MakeScreenVertex(D3DXVECTOR4(right, bottom, z, 1.0f), color, rect[2], rect[3]);
                v[5] = MakeScreenVertex(D3DXVECTOR4(left, top, z, 1.0f), color, rect[0], rect[1]);
            }
            vertexCount += 6;
            // The buffer is drawn as soon as 50 characters fill it. As 300 is a multiple of 6, the
            // check after each quad leaves room for the next one. It must be unlocked before
            // drawing, and the discarding lock gives fresh memory while the device may still read
            // the old.
            if (vertexCount >= BatchVertices)
            {
                textVertexBuffer->Unlock();
                d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, vertexCount / 3);
                vertexCount = 0;
                locked = NULL;
                if (FAILED(textVertexBuffer->Lock(0, 0, &locked, D3DLOCK_DISCARD)) || locked == NULL)
                    result = E_FAIL;
            }
        }
        // Advances by the glyph without its margins, so neighbouring quads overlap by their blank
        // edges.
        sx += w - 2.0f * spacing;
    }

    // Success means the buffer is still locked, even when no vertices are waiting, so the unlock
    // does not depend on the count. A failed lock skips this, though batches already drawn stay
    // drawn.
    if (SUCCEEDED(result))
    {
        textVertexBuffer->Unlock();
        if (vertexCount > 0)
            d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, vertexCount / 3);
    }

    // Runs after a failed lock too, so the caller's recorded states come back either way.
    savedStateBlock->Apply();
    return result;
}

// Gives the size in pixels that DrawScreenText would cover, and needs only the atlas, not the draw
// resources. The width is that of the widest line. An empty text still has the height of one line,
// and each newline adds another.
HRESULT CAtlasFont::MeasureText(const char* text, SIZE* extent)
{
    if (text == NULL || extent == NULL)
        return E_FAIL;
    // Without a complete atlas there are no widths to add.
    if (!atlasComplete)
        return E_FAIL;

    const FLOAT lineHeight = LineTexelHeight() / textScale;
    FLOAT height = lineHeight;
    FLOAT lineWidth = 0.0f;
    FLOAT widest = 0.0f;
    for (const unsigned char* p = (const unsigned char*)text; *p != 0; p++)
    {
        if (*p == '\n')
        {
            lineWidth = 0.0f;
            height += lineHeight;
        }
        else if (IsGlyph(*p))
        {
            lineWidth += (GlyphTexelWidth(*p) - 2.0f * (FLOAT)glyphSpacing) / textScale;
            if (lineWidth > widest)
                widest = lineWidth;
        }
    }
    // Fractions are cut off, so a width of 70.8 is reported as 70.
    extent->cx = (LONG)widest;
    extent->cy = (LONG)height;
    return S_OK;
}
