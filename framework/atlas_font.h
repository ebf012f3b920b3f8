// CAtlasFont: paints the characters 32 to 126 of one GDI font into a single
// texture and draws text from it as textured quads, two triangles a character.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

// Style flags, fixed at construction.
#define FontStyleBold 1
#define FontStyleItalic 2
#define FontStyleDepthTest 4

// Draw flags.
#define TextCenterX 1
#define TextCenterY 2
#define TextCullNone 4
#define TextLinearFilter 8

// A pre-transformed vertex of screen and viewport text (FVF 0x144, 28 bytes).
struct FontScreenVertex
{
    D3DXVECTOR4 position;
    D3DCOLOR color;
    FLOAT tu;
    FLOAT tv;
};

// An untransformed vertex of world text (FVF 0x112, 32 bytes).
struct FontWorldVertex
{
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    FLOAT tu;
    FLOAT tv;
};

#define D3DFVF_FONTSCREENVERTEX (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1)
#define D3DFVF_FONTWORLDVERTEX (D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1)

// Inline, so that the glyph loop builds each vertex in place.
inline FontScreenVertex MakeScreenVertex(const D3DXVECTOR4& position, D3DCOLOR color, FLOAT tu, FLOAT tv)
{
    FontScreenVertex v;
    v.position = position;
    v.color = color;
    v.tu = tu;
    v.tv = tv;
    return v;
}

inline FontWorldVertex MakeWorldVertex(const D3DXVECTOR3& position, const D3DXVECTOR3& normal, FLOAT tu, FLOAT tv)
{
    FontWorldVertex v;
    v.position = position;
    v.normal = normal;
    v.tu = tu;
    v.tv = tv;
    return v;
}

class CAtlasFont
{
public:
    // Vertices one batch of the vertex buffer holds: 50 characters.
    static const DWORD BatchVertices = 300;

    CAtlasFont(const char* faceName, DWORD pointSize, DWORD styleFlags);
    ~CAtlasFont();

    HRESULT BindDevice(IDirect3DDevice9* device);
    HRESULT AcquireDrawResources();
    HRESULT ReleaseDrawResources();
    HRESULT UnbindDevice();

    HRESULT DrawScreenText(FLOAT x, FLOAT y, DWORD color, const char* text, DWORD flags);
    HRESULT DrawViewportText(FLOAT x, FLOAT y, FLOAT z, FLOAT scaleX, FLOAT scaleY, DWORD color,
                             const char* text, DWORD flags);
    HRESULT DrawWorldText(const char* text, DWORD flags);
    HRESULT MeasureText(const char* text, SIZE* extent);

    // Internal steps of BindDevice, public so that their layout can be checked.
    HRESULT MakeGdiFont(HDC dc, HFONT* fontOut);
    HRESULT LayoutGlyphs(HDC dc, BOOL measureOnly);

    char faceName[80];
    DWORD pointSize;
    DWORD styleFlags;
    IDirect3DDevice9* fontDevice;
    IDirect3DTexture9* atlasTexture;
    IDirect3DVertexBuffer9* textVertexBuffer;
    DWORD atlasWidth;
    DWORD atlasHeight;
    FLOAT textScale;
    FLOAT glyphCoords[96][4];
    DWORD glyphSpacing;
    IDirect3DStateBlock9* savedStateBlock;
    IDirect3DStateBlock9* drawStateBlock;
    // TRUE only after a BindDevice that painted and converted every glyph:
    // glyphCoords and the atlas texels are meaningful only then.
    BOOL atlasComplete;

private:
    enum TextSpace { SpaceScreen, SpaceViewport, SpaceWorld };

    HRESULT RenderText(TextSpace space, FLOAT x, FLOAT y, FLOAT z, FLOAT scaleX, FLOAT scaleY,
                       DWORD color, const char* text, DWORD flags);
    HRESULT RecordStateBlock(BOOL useBlending, IDirect3DStateBlock9** blockOut);
    BOOL UsesPostPixelShaderBlending();
    FLOAT GlyphTexelWidth(DWORD code) const;
    FLOAT LineTexelHeight() const;

    CAtlasFont(const CAtlasFont&) = delete;
    CAtlasFont& operator=(const CAtlasFont&) = delete;
};
