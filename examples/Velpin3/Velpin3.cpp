// Velpin3: the turning square of Velpin102 lit by a diffuse-lighting vertex
// shader. Every corner carries a normal, the layout reaches the device as a
// vertex declaration, and the shader is assembled from "Shader\diffuse.vsh"
// at every device creation and reset, its tokens saved as
// "Shader\diffuse.bin". Besides world x view x projection the shader receives
// the rows of the inverse world matrix (for the normal), a light direction and
// a material colour. All Direct3D objects are made anew after every reset.
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <string.h>

#include "d3dapp.h"
#include "atlas_font.h"
#include "shader_files.h"

// One corner of the square: a position and a normal (24 bytes, one stream).
struct PositionNormalVertex
{
    FLOAT x, y, z;
    FLOAT nx, ny, nz;
};

// Every normal points towards -z, the side on which the eye stands.
static const PositionNormalVertex g_Vertices[4] = {
    {-1.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f},
    {1.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f},
    {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f},
    {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f},
};
static const WORD wIndices[6] = {0, 1, 2, 0, 2, 3};

// The shader declares its inputs by usage: position and normal, index 0.
static const D3DVERTEXELEMENT9 decl[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    D3DDECL_END()};

// A constant register holds four floats and SetVertexShaderConstantF reads
// all four, so each three-float value goes up with a defined fourth
// component: 0 for the light's direction, 1 for the colour's alpha. The
// shader reads neither.
static const FLOAT fLightPosition[4] = {0.0f, 0.0f, 1.0f, 0.0f};
static const FLOAT fMatColor[4] = {0.0f, 1.0f, 0.0f, 1.0f};

class CMyD3DApplication : public CD3DApplication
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

    CAtlasFont* font;
    D3DXMATRIX projection;
    D3DXMATRIX view;
    D3DXMATRIX world;
    IDirect3DVertexShader9* vertexShader;
    IDirect3DVertexDeclaration9* vertexDeclaration;
    IDirect3DVertexBuffer9* vertexBuffer;
    DWORD vertexBufferBytes;
    IDirect3DIndexBuffer9* indexBuffer;
    DWORD indexBufferBytes;
};

CMyD3DApplication applicationInstance;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // A start that failed must not look like a good run to whoever started
    // the program.
    if (FAILED(applicationInstance.Startup(instance)))
        return 1;
    return applicationInstance.RunLoop();
}

CMyD3DApplication::CMyD3DApplication()
{
    titleText = "Velpin #3";
    clientWidth = 800;
    clientHeight = 600;
    wantDepthBuffer = TRUE;
    font = new CAtlasFont("Arial", 12, FontStyleBold);
    vertexShader = NULL;
    vertexDeclaration = NULL;
    vertexBuffer = NULL;
    indexBuffer = NULL;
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

HRESULT CMyD3DApplication::CreateDeviceResources()
{
    font->BindDevice(device);
    return S_OK;
}

// Runs after every device creation and every reset: everything the square
// needs is made here, so a reset rebuilds it all and reads the shader source
// again.
HRESULT CMyD3DApplication::AcquireVideoResources()
{
    font->AcquireDrawResources();

    // A failed declaration leaves the field null; the square is then not
    // drawn, the status lines still are.
    vertexBufferBytes = sizeof(g_Vertices);
    device->CreateVertexDeclaration(decl, &vertexDeclaration);

    void* data = NULL;
    if (FAILED(device->CreateVertexBuffer(vertexBufferBytes, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_NORMAL,
                                          D3DPOOL_MANAGED, &vertexBuffer, NULL)))
        return E_FAIL;
    if (FAILED(vertexBuffer->Lock(0, vertexBufferBytes, &data, 0)))
        return E_FAIL;
    memcpy(data, g_Vertices, sizeof(g_Vertices));
    vertexBuffer->Unlock();

    indexBufferBytes = sizeof(wIndices);
    if (FAILED(device->CreateIndexBuffer(indexBufferBytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indexBuffer, NULL)))
        return E_FAIL;
    if (FAILED(indexBuffer->Lock(0, indexBufferBytes, &data, 0)))
        return E_FAIL;
    memcpy(data, wIndices, sizeof(wIndices));
    indexBuffer->Unlock();

    FLOAT aspect = (FLOAT)backBufferDesc.Width / (FLOAT)backBufferDesc.Height;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, aspect, 1.0f, 100.0f);
    D3DXVECTOR3 eye(0.0f, 1.0f, -4.0f);
    D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);

    LPD3DXBUFFER pVS = NULL;
    LPD3DXBUFFER pErrors = NULL;
    DWORD flags = 0;
#ifdef DEBUG_BUILD
    flags |= D3DXSHADER_DEBUG;
#endif
    HRESULT hr = D3DXAssembleShaderFromFileA("Shader\\diffuse.vsh", NULL, NULL, flags, &pVS, &pErrors);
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
    SaveShaderTokens("Shader\\diffuse.bin", pVS);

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

    device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Both faces of the turning square are drawn.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    device->SetVertexShaderConstantF(11, fLightPosition, 1);
    device->SetVertexShaderConstantF(14, fMatColor, 1);
    return S_OK;
}

HRESULT CMyD3DApplication::AdvanceScene()
{
    D3DXMatrixRotationY(&world, appSeconds * 1.5f);

    // The shader's m4x4 takes one matrix column per register, hence the
    // transpose of the row-vector product.
    D3DXMATRIX worldViewProjection = world * view * projection;
    D3DXMATRIX matTemp;
    D3DXMatrixTranspose(&matTemp, &worldViewProjection);
    device->SetVertexShaderConstantF(0, (const FLOAT*)&matTemp, 4);

    // The inverse as it is stored: the shader's m3x3 against these rows
    // multiplies the normal by the inverse's transpose.
    D3DXMATRIX matWorldInverse;
    D3DXMatrixInverse(&matWorldInverse, NULL, &world);
    device->SetVertexShaderConstantF(4, (const FLOAT*)&matWorldInverse, 3);
    return S_OK;
}

HRESULT CMyD3DApplication::DrawScene()
{
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000080, 1.0f, 0);
    if (FAILED(device->BeginScene()))
        return S_OK;

    // The font leaves its own stream and format behind, so every frame binds
    // the square's again.
    device->SetStreamSource(0, vertexBuffer, 0, sizeof(PositionNormalVertex));
    device->SetVertexDeclaration(vertexDeclaration);
    device->SetVertexShader(vertexShader);
    device->SetIndices(indexBuffer);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);

    font->DrawScreenText(2, 0, 0xFFFFFF00, frameText, 0);
    font->DrawScreenText(2, 20, 0xFFFFFF00, deviceText, 0);

    device->EndScene();
    return S_OK;
}

HRESULT CMyD3DApplication::ReleaseVideoResources()
{
    font->ReleaseDrawResources();
    if (vertexBuffer != NULL)
    {
        vertexBuffer->Release();
        vertexBuffer = NULL;
    }
    if (indexBuffer != NULL)
    {
        indexBuffer->Release();
        indexBuffer = NULL;
    }
    if (vertexDeclaration != NULL)
    {
        vertexDeclaration->Release();
        vertexDeclaration = NULL;
    }
    if (vertexShader != NULL)
    {
        vertexShader->Release();
        vertexShader = NULL;
    }
    return S_OK;
}

// A failed start may skip ReleaseVideoResources: whatever is still held goes
// here, before the device.
HRESULT CMyD3DApplication::DestroyDeviceResources()
{
    font->UnbindDevice();
    if (vertexBuffer != NULL)
    {
        vertexBuffer->Release();
        vertexBuffer = NULL;
    }
    if (indexBuffer != NULL)
    {
        indexBuffer->Release();
        indexBuffer = NULL;
    }
    if (vertexDeclaration != NULL)
    {
        vertexDeclaration->Release();
        vertexDeclaration = NULL;
    }
    if (vertexShader != NULL)
    {
        vertexShader->Release();
        vertexShader = NULL;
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
    return S_OK;
}
