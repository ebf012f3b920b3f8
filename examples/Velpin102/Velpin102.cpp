// Velpin102: a green square turning about the vertical axis in front of a
// fixed camera. The vertex shader's source text lives in this file and is
// assembled every time the device is created or reset; the shader moves each
// corner by world x view x projection (c4 to c7) and colours it with c8.
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <string.h>

#include "d3dapp.h"
#include "atlas_font.h"
#include "shader_files.h"

// One corner of the quad: a position only (D3DFVF_XYZ, 12 bytes).
struct PositionVertex
{
    FLOAT x, y, z;
};

// QuadGeometry: a 2 x 2 square in the plane z = 0, two triangles.
static const PositionVertex Vertices[4] = {
    {-1.0f, -1.0f, 0.0f},
    {1.0f, -1.0f, 0.0f},
    {1.0f, 1.0f, 0.0f},
    {-1.0f, 1.0f, 0.0f},
};
static const WORD wIndices[6] = {0, 1, 2, 0, 2, 3};

// The shader, one instruction a line. The program fills c4 to c7 with the
// transposed world x view x projection matrix every frame and c8 with the
// colour once per device.
static const char BasicShaderSource[] =
    "vs_1_1\t\t\t\t// this is a version 1.1 vertex shader\n"
    "dcl_position v0\t\t\t// the vertex position arrives in v0\n"
    "mov\tr0, v0\t\t\t// keep a copy of the position in r0\n"
    "m4x4\tr1, v0, c4\t\t// r1 = position x (world x view x projection)\n"
    "mov\toPos, r1\t\t// the transformed position is the output position\n"
    "mov\toD0, c8\t\t\t// every vertex gets the colour held in c8\n";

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
    IDirect3DVertexBuffer9* vertexBuffer;
    DWORD vertexBufferBytes;
    IDirect3DIndexBuffer9* indexBuffer;
    DWORD indexBufferBytes;
};

CMyD3DApplication applicationInstance;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // A failed start (after its fatal box) must not look like a good run.
    if (FAILED(applicationInstance.Startup(instance)))
        return 1;
    return applicationInstance.RunLoop();
}

CMyD3DApplication::CMyD3DApplication()
{
    titleText = "Velpin";
    clientWidth = 800;
    clientHeight = 600;
    wantDepthBuffer = TRUE;
    font = new CAtlasFont("Arial", 12, FontStyleBold);
    vertexShader = NULL;
    vertexBuffer = NULL;
    vertexBufferBytes = 0;
    indexBuffer = NULL;
    indexBufferBytes = 0;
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

    void* data = NULL;
    vertexBufferBytes = sizeof(Vertices);
    if (FAILED(device->CreateVertexBuffer(vertexBufferBytes, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_MANAGED,
                                          &vertexBuffer, NULL)))
        return E_FAIL;
    if (FAILED(vertexBuffer->Lock(0, vertexBufferBytes, &data, 0)))
        return E_FAIL;
    memcpy(data, Vertices, sizeof(Vertices));
    vertexBuffer->Unlock();

    indexBufferBytes = sizeof(wIndices);
    if (FAILED(device->CreateIndexBuffer(indexBufferBytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indexBuffer, NULL)))
        return E_FAIL;
    if (FAILED(indexBuffer->Lock(0, indexBufferBytes, &data, 0)))
        return E_FAIL;
    memcpy(data, wIndices, sizeof(wIndices));
    indexBuffer->Unlock();
    return S_OK;
}

// Runs after every device creation and every reset: a reset loses the shader,
// the constants and the render states.
HRESULT CMyD3DApplication::AcquireVideoResources()
{
    font->AcquireDrawResources();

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
    HRESULT hr = D3DXAssembleShader(BasicShaderSource, sizeof(BasicShaderSource) - 1, NULL, NULL, flags, &pVS,
                                    &pErrors);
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

    const FLOAT fMaterial[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    device->SetVertexShaderConstantF(8, fMaterial, 1);

    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Both faces of the turning quad are drawn.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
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
    device->SetVertexShaderConstantF(4, (const FLOAT*)&matTemp, 4);
    return S_OK;
}

HRESULT CMyD3DApplication::DrawScene()
{
    device->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000080, 1.0f, 0);
    if (FAILED(device->BeginScene()))
        return S_OK;

    // The font leaves its own stream, format and indices behind, so every
    // frame binds the quad's again.
    device->SetStreamSource(0, vertexBuffer, 0, sizeof(PositionVertex));
    device->SetFVF(D3DFVF_XYZ);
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
    if (vertexShader != NULL)
    {
        vertexShader->Release();
        vertexShader = NULL;
    }
    return S_OK;
}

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
