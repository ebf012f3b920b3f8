// Velpin202: Velpin102's turning green square, built twice. The debug build
// (DEBUG_BUILD) assembles "Shader\basic.vsh" and saves the assembled token
// stream as "Shader\basic.bin"; the release build assembles nothing and hands
// the saved tokens straight to the device. Both redo this at every device
// creation and reset. Without the token file the release build runs with no
// shader at all, through fixed-function vertex processing.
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
#ifdef DEBUG_BUILD
    HRESULT hr = D3DXAssembleShaderFromFileA("Shader\\basic.vsh", NULL, NULL, D3DXSHADER_DEBUG, &pVS, &pErrors);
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
    SaveShaderTokens("Shader\\basic.bin", pVS);
#else
    HRESULT hr = LoadShaderTokens("Shader\\basic.bin", &pVS);
    if (hr == S_FALSE)
    {
        // No token file: the program runs on without a shader, and the
        // next reset looks for the file again.
        OutputDebugStringA("Read VertexShader Error.. \r\n");
        return S_FALSE;
    }
    if (FAILED(hr))
        return hr;
#endif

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
