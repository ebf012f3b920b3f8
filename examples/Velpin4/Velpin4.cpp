// Velpin4: the textured Bezier patch lit by a fixed light with a specular
// highlight, computed in a vertex shader ("Shader\specular.vsh", assembled
// whenever the device is created and saved as "Shader\specular.bin"). The
// mouse turns, pans and zooms the patch through the framework's trackball,
// the wheel moves the eye and C steps through three material colours.
// Escape ends the program at once.
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include "atlas_font.h"
#include "bpatch.h"
#include "d3dapp.h"
#include "d3dhelper.h"
#include "shader_files.h"
#include "trackball.h"

// The patch's name, which is also the window title and the caption of the
// framework's message boxes. The title points at this constant rather than
// into the patch, because the patch is deleted while the window closes and a
// box may still be shown after that.
static const char PatchName[] = "CD3DBPatch";

// The key that steps the material colour: the virtual-key code of C (0x43).
static const UINT ColorKey = 'C';

// Input layout of PatchVertex: position, normal, texture coordinates.
static const D3DVERTEXELEMENT9 decl[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

class CMyD3DApplication : public CD3DApplicationWithQuitKeys
{
public:
    CMyD3DApplication();

    HRESULT CheckDeviceSupport(const D3DCAPS9* caps, DWORD behaviorFlags, D3DFORMAT backBufferFormat) override;
    HRESULT PrepareScene() override;
    HRESULT CreateDeviceResources() override;
    HRESULT AcquireVideoResources() override;
    HRESULT AdvanceScene() override;
    HRESULT DrawScene() override;
    HRESULT ReleaseVideoResources() override;
    HRESULT DestroyDeviceResources() override;
    HRESULT ShutdownScene() override;
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    CAtlasFont* font;
    CD3DBPatch* patch;
    D3DXMATRIX projection;
    D3DXMATRIX view;
    D3DXMATRIX world;
    D3DXVECTOR3 sceneCenter;
    FLOAT sceneRadius;
    CVirtualTrackball trackball;
    FLOAT zoomOffset;
    IDirect3DVertexShader9* vertexShader;
    IDirect3DVertexDeclaration9* vertexDeclaration;
    IDirect3DTexture9* texture;
    D3DXVECTOR4 materialColors[3];
    DWORD colorIndex;
    BYTE keyDown[256];
};

CMyD3DApplication applicationInstance;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // A failed start has been shown in the framework's box; it must not
    // look like success to whoever started the program.
    if (FAILED(applicationInstance.Startup(instance)))
        return 1;
    return applicationInstance.RunLoop();
}

CMyD3DApplication::CMyD3DApplication()
    : sceneCenter(0.0f, 0.0f, 0.0f)
{
    titleText = "Velpin #4";
    clientWidth = 800;
    clientHeight = 600;
    wantDepthBuffer = TRUE;
    font = new CAtlasFont("Arial", 12, FontStyleBold);
    vertexShader = NULL;
    vertexDeclaration = NULL;
    texture = NULL;

    patch = new CD3DBPatch(PatchName);
    titleText = PatchName;

    sceneRadius = 1.0f;
    zoomOffset = 0.0f;
    for (int key = 0; key < 256; ++key)
        keyDown[key] = 0;
    materialColors[0] = D3DXVECTOR4(0.3f, 0.1f, 0.1f, 1.0f);
    materialColors[1] = D3DXVECTOR4(0.1f, 0.5f, 0.1f, 1.0f);
    materialColors[2] = D3DXVECTOR4(0.0f, 0.1f, 0.4f, 1.0f);
    colorIndex = 0;
    // The trackball keeps the extent its own construction gave it until
    // AcquireVideoResources sets the back buffer's.
}

// Hardware and mixed vertex processing need vs_1_1 in hardware; software
// vertex processing runs every shader version and is always accepted.
HRESULT CMyD3DApplication::CheckDeviceSupport(const D3DCAPS9* caps, DWORD behaviorFlags, D3DFORMAT)
{
    if ((behaviorFlags & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) &&
        caps->VertexShaderVersion < D3DVS_VERSION(1, 1))
        return E_FAIL;
    return S_OK;
}

HRESULT CMyD3DApplication::PrepareScene()
{
    return S_OK;
}

// Once per device: the shader, its token file, the texture and the grid.
HRESULT CMyD3DApplication::CreateDeviceResources()
{
    font->BindDevice(device);
    device->CreateVertexDeclaration(decl, &vertexDeclaration);

    LPD3DXBUFFER pVS = NULL;
    LPD3DXBUFFER pErrors = NULL;
    DWORD flags = 0;
#ifdef DEBUG_BUILD
    flags |= D3DXSHADER_DEBUG;
#endif
    HRESULT hr = D3DXAssembleShaderFromFileA("Shader\\specular.vsh", NULL, NULL, flags, &pVS, &pErrors);
    if (FAILED(hr))
    {
        OutputDebugStringA("Failed to assemble the vertex shader, errors:\n");
        WriteAssemblerMessages(pErrors);
        OutputDebugStringA("\n");
        if (pErrors != NULL)
            pErrors->Release();
        if (pVS != NULL)
            pVS->Release();
        return hr;
    }
    // Saved before the device sees it: a stream the device refuses is kept
    // for inspection all the same.
    SaveShaderTokens("Shader\\specular.bin", pVS);

    hr = device->CreateVertexShader((const DWORD*)pVS->GetBufferPointer(), &vertexShader);
    if (FAILED(hr))
        WriteCreateShaderFailure(hr);
    pVS->Release();
    pVS = NULL;
    if (pErrors != NULL)
    {
        pErrors->Release();
        pErrors = NULL;
    }
    if (FAILED(hr))
        return hr;

    if (FAILED(D3DHelper_LoadTexture(device, "Lumbrel.tga", &texture, D3DFMT_UNKNOWN)))
        return FwErr_MediaMissing;

    // Nine control points in rows of three, u along a row, v down the rows.
    // The centre lies two units towards the eye, so the patch bulges towards
    // the viewer. The patch works out its own normals.
    PatchVertex cp[9];
    const FLOAT positions[9][3] = {
        {-1, 1, 0}, {0, 1, 0}, {1, 1, 0}, {-1, 0, 0}, {0, 0, -2}, {1, 0, 0}, {-1, -1, 0}, {0, -1, 0}, {1, -1, 0},
    };
    for (int i = 0; i < 9; ++i)
    {
        cp[i].position = D3DXVECTOR3(positions[i][0], positions[i][1], positions[i][2]);
        cp[i].normal = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        cp[i].texCoord = D3DXVECTOR2((FLOAT)(i % 3) * 0.5f, (FLOAT)(i / 3) * 0.5f);
    }
    patch->levelU = 4;
    patch->levelV = 4;
    patch->Tessellate(cp, 3, 3);
    return S_OK;
}

// After every device creation and reset: the buffers, the projection for
// the back buffer's size, the trackball's extent, the states and the fixed
// constants, all of which a reset loses.
HRESULT CMyD3DApplication::AcquireVideoResources()
{
    font->AcquireDrawResources();
    patch->UploadBuffers(device);

    FLOAT aspect = (FLOAT)backBufferDesc.Width / (FLOAT)backBufferDesc.Height;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, aspect, sceneRadius / 64.0f, sceneRadius * 200.0f);

    trackball.SetBallExtent((INT)backBufferDesc.Width, (INT)backBufferDesc.Height, 0.85f);
    trackball.SetPanRadius(sceneRadius);

    device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The shader's oD1 is added after the texture: white highlights.
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);

    // Texture times the shader's diffuse colour.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);

    // A register holds four floats; the light's is a direction, so its w is 0.
    const FLOAT exponents[4] = {0.0f, 10.0f, 25.0f, 50.0f};
    const FLOAT vLight[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    const FLOAT matDiffuse[4] = {0.9f, 0.9f, 0.9f, 1.0f};
    device->SetVertexShaderConstantF(13, exponents, 1);
    device->SetVertexShaderConstantF(11, vLight, 1);
    device->SetVertexShaderConstantF(15, matDiffuse, 1);
    return S_OK;
}

HRESULT CMyD3DApplication::AdvanceScene()
{
    // A vertex is moved by the negative centre, then by the pan and zoom,
    // then turned about the origin.
    D3DXMatrixTranslation(&world, -sceneCenter.x, -sceneCenter.y, -sceneCenter.z);
    D3DXMatrixMultiply(&world, &world, trackball.PanZoomMatrix());
    D3DXMatrixMultiply(&world, &world, trackball.BuildRotationMatrix());

    D3DXVECTOR3 vEyePt(0.0f, 0.0f, -3.7f * sceneRadius + zoomOffset);
    D3DXVECTOR3 vLookAtPt(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 vUp(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&view, &vEyePt, &vLookAtPt, &vUp);

    // The shader's m4x4 takes one matrix column per register, hence the
    // transpose of the row-vector product.
    D3DXMATRIX worldViewProjection;
    D3DXMatrixMultiply(&worldViewProjection, &world, &view);
    D3DXMatrixMultiply(&worldViewProjection, &worldViewProjection, &projection);
    D3DXMATRIX matTemp;
    D3DXMatrixTranspose(&matTemp, &worldViewProjection);
    device->SetVertexShaderConstantF(0, (const FLOAT*)&matTemp, 4);
    D3DXMATRIX matWorldInverse;
    D3DXMatrixInverse(&matWorldInverse, NULL, &world);
    device->SetVertexShaderConstantF(8, (const FLOAT*)&matWorldInverse, 3);
    // A register holds four floats; the eye is a point, so its w is 1.
    const FLOAT eye[4] = {vEyePt.x, vEyePt.y, vEyePt.z, 1.0f};
    device->SetVertexShaderConstantF(12, eye, 1);

    // Several presses between two frames step the colour once.
    if (keyDown[ColorKey])
    {
        keyDown[ColorKey] = 0;
        if (++colorIndex >= 3)
            colorIndex = 0;
    }
    device->SetVertexShaderConstantF(14, (const FLOAT*)&materialColors[colorIndex], 1);
    return S_OK;
}

HRESULT CMyD3DApplication::DrawScene()
{
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000080, 1.0f, 0);
    if (FAILED(device->BeginScene()))
        return S_OK;

    // The font leaves its own stream and format behind, so every frame binds
    // the patch's shader, layout and texture again; Draw binds its buffers.
    device->SetVertexShader(vertexShader);
    device->SetVertexDeclaration(vertexDeclaration);
    device->SetTexture(0, texture);
    patch->Draw(device);

    // The font's vertices carry no specular colour, which reads as white:
    // with the specular sum on, the yellow text would turn white.
    device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    font->DrawScreenText(2, 0, 0xFFFFFF00, frameText, 0);
    font->DrawScreenText(2, 20, 0xFFFFFF00, deviceText, 0);
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);

    device->EndScene();
    return S_OK;
}

HRESULT CMyD3DApplication::ReleaseVideoResources()
{
    font->ReleaseDrawResources();
    patch->ReleaseBuffers();
    return S_OK;
}

HRESULT CMyD3DApplication::DestroyDeviceResources()
{
    font->UnbindDevice();
    patch->DropDevice();
    if (vertexShader != NULL)
    {
        vertexShader->Release();
        vertexShader = NULL;
    }
    if (vertexDeclaration != NULL)
    {
        vertexDeclaration->Release();
        vertexDeclaration = NULL;
    }
    if (texture != NULL)
    {
        texture->Release();
        texture = NULL;
    }
    return S_OK;
}

HRESULT CMyD3DApplication::ShutdownScene()
{
    if (font != NULL)
    {
        delete font;
        font = NULL;
    }
    if (patch != NULL)
    {
        delete patch;
        patch = NULL;
    }
    return S_OK;
}

// The trackball sees every message first; then the key flags and the wheel;
// then the framework's handler, whose result is returned for every message.
LRESULT CMyD3DApplication::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    trackball.HandleMouseMessage(window, message, wParam, lParam);

    // keyDown has one flag per virtual-key code; larger values name no key.
    if (message == WM_KEYDOWN && wParam < 256)
        keyDown[wParam] = 1;
    else if (message == WM_KEYUP && wParam < 256)
        keyDown[wParam] = 0;
    else if (message == WM_MOUSEWHEEL)
    {
        // Whole notches only: a delta below 120 in size moves nothing and is
        // not kept for later.
        INT steps = (SHORT)HIWORD(wParam) / 120;
        zoomOffset -= (FLOAT)steps * sceneRadius;
    }
    return CD3DApplicationWithQuitKeys::HandleWindowMessage(window, message, wParam, lParam);
}
