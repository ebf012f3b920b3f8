// State blocks: recording without applying, Capture and Apply over exactly
// the recorded states, and the predefined sets.
#include "d3d9_fixture.h"

using namespace d3d9test;

namespace {

// A failed read is reported with EXPECT rather than ASSERT, so the calling test carries on.
// Starting from 0 gives a fixed value to compare when nothing was written.
DWORD Rs(IDirect3DDevice9* dev, D3DRENDERSTATETYPE s) {
  DWORD v = 0;
  EXPECT_EQ(dev->GetRenderState(s, &v), D3D_OK);
  return v;
}

DWORD Ss(IDirect3DDevice9* dev, DWORD sampler, D3DSAMPLERSTATETYPE s) {
  DWORD v = 0;
  EXPECT_EQ(dev->GetSamplerState(sampler, s, &v), D3D_OK);
  return v;
}

TEST_F(DeviceTest, RecordingDoesNotApplyAndApplyRestoresOnlyTheRecordedStates) {
  IDirect3DTexture9* atlas = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &atlas, nullptr), D3D_OK);

  ASSERT_EQ(dev->BeginStateBlock(), D3D_OK);
  // Recordings do not nest. The refused call must leave the first recording open, because the sets
  // below and EndStateBlock still depend on it.
  EXPECT_EQ(dev->BeginStateBlock(), D3DERR_INVALIDCALL);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHAREF, 0x08);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);  // the last value recorded wins
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetTexture(0, atlas);
  // These flags are 0x004, 0x040 and 0x100, which add up to the 0x144 read back after Apply.
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  IDirect3DStateBlock9* block = nullptr;
  ASSERT_EQ(dev->EndStateBlock(&block), D3D_OK);
  ASSERT_NE(block, nullptr);

  // Nothing reached the device.
  EXPECT_EQ(Rs(dev, D3DRS_ALPHATESTENABLE), DWORD{FALSE});
  // The recorded values differ from the defaults expected here. If a set had leaked through during
  // recording, one of these reads would show it.
  EXPECT_EQ(Rs(dev, D3DRS_ALPHAFUNC), DWORD{D3DCMP_ALWAYS});
  EXPECT_EQ(Rs(dev, D3DRS_CULLMODE), DWORD{D3DCULL_CCW});
  EXPECT_EQ(Ss(dev, 0, D3DSAMP_MINFILTER), DWORD{D3DTEXF_POINT});
  IDirect3DBaseTexture9* bound = nullptr;
  dev->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);
  // Starts at 1 so that a GetFVF which writes nothing cannot pass for the expected 0.
  DWORD fvf = 1;
  dev->GetFVF(&fvf);
  EXPECT_EQ(fvf, 0u);
  // The recorded texture counts neither on the program nor the device.
  EXPECT_EQ(atlas->Release(), 0u);

  // Changed between recording and Apply, so a block that restored more than it recorded would
  // overwrite it. The read after Apply must still give D3DZB_FALSE.
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);  // not in the block
  ASSERT_EQ(block->Apply(), D3D_OK);
  EXPECT_EQ(Rs(dev, D3DRS_ALPHATESTENABLE), DWORD{TRUE});
  EXPECT_EQ(Rs(dev, D3DRS_ALPHAREF), 8u);
  EXPECT_EQ(Rs(dev, D3DRS_ALPHAFUNC), DWORD{D3DCMP_GREATEREQUAL});
  EXPECT_EQ(Rs(dev, D3DRS_CULLMODE), DWORD{D3DCULL_CW});
  EXPECT_EQ(Ss(dev, 0, D3DSAMP_MAGFILTER), DWORD{D3DTEXF_LINEAR});
  EXPECT_EQ(Rs(dev, D3DRS_ZENABLE), DWORD{D3DZB_FALSE});
  dev->GetFVF(&fvf);
  EXPECT_EQ(fvf, 0x144u);
  // GetTexture adds a reference for the caller, so each successful read of a bound texture here is
  // paired with a Release.
  ASSERT_EQ(dev->GetTexture(0, &bound), D3D_OK);
  EXPECT_NE(bound, nullptr);
  bound->Release();

  // Capture takes the device's current values of the same states only.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  // Fog was never recorded. It is TRUE during Capture and FALSE before the next Apply, so reading
  // TRUE afterwards would mean Capture had widened the block's set of states.
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  // Replaces the recorded values: cull mode goes from CW to NONE and the min filter from LINEAR to
  // POINT. The texture is captured again too, since the earlier Apply left it bound.
  ASSERT_EQ(block->Capture(), D3D_OK);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
  // With the binding gone and the test's own reference already released, the block is what keeps
  // the texture alive until Apply binds it again.
  dev->SetTexture(0, nullptr);
  ASSERT_EQ(block->Apply(), D3D_OK);
  EXPECT_EQ(Rs(dev, D3DRS_CULLMODE), DWORD{D3DCULL_NONE});
  EXPECT_EQ(Ss(dev, 0, D3DSAMP_MINFILTER), DWORD{D3DTEXF_POINT});
  EXPECT_EQ(Rs(dev, D3DRS_FOGENABLE), DWORD{FALSE});
  ASSERT_EQ(dev->GetTexture(0, &bound), D3D_OK);
  ASSERT_NE(bound, nullptr);  // still the captured texture
  bound->Release();

  EXPECT_EQ(block->Release(), 0u);
  dev->SetTexture(0, nullptr);  // the last binding goes: the texture is freed
}

TEST_F(DeviceTest, PredefinedStateBlocks) {
  // These values must be set before CreateStateBlock, which takes a snapshot of the current state
  // straight away, unlike the recording in the test above.
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  const float c[4] = {1, 2, 3, 4};
  dev->SetVertexShaderConstantF(3, c, 1);
  IDirect3DStateBlock9* all = nullptr;
  IDirect3DStateBlock9* pixel = nullptr;
  IDirect3DStateBlock9* vertex = nullptr;
  ASSERT_EQ(dev->CreateStateBlock(D3DSBT_ALL, &all), D3D_OK);
  ASSERT_EQ(dev->CreateStateBlock(D3DSBT_PIXELSTATE, &pixel), D3D_OK);
  ASSERT_EQ(dev->CreateStateBlock(D3DSBT_VERTEXSTATE, &vertex), D3D_OK);

  // Moves the snapshotted values away, so that each Apply below has a visible change to undo.
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  const float zero[4] = {};
  dev->SetVertexShaderConstantF(3, zero, 1);

  ASSERT_EQ(pixel->Apply(), D3D_OK);  // blending is pixel state, lighting is not
  EXPECT_EQ(Rs(dev, D3DRS_SRCBLEND), DWORD{D3DBLEND_SRCALPHA});
  EXPECT_EQ(Rs(dev, D3DRS_LIGHTING), DWORD{TRUE});
  ASSERT_EQ(vertex->Apply(), D3D_OK);
  EXPECT_EQ(Rs(dev, D3DRS_LIGHTING), DWORD{FALSE});
  float got[4];
  dev->GetVertexShaderConstantF(3, got, 1);
  // The third component of the constant was 3 at the snapshot and 0 just before Apply, so 3 can
  // only come from the vertex block.
  EXPECT_EQ(got[2], 3.0f);

  // The pixel and vertex blocks have already put both states back, so they are disturbed again
  // before the full block is tried.
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_LIGHTING, TRUE);
  ASSERT_EQ(all->Apply(), D3D_OK);
  EXPECT_EQ(Rs(dev, D3DRS_SRCBLEND), DWORD{D3DBLEND_SRCALPHA});
  EXPECT_EQ(Rs(dev, D3DRS_LIGHTING), DWORD{FALSE});
  D3DVIEWPORT9 vp;
  dev->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 64u);

  // Creating a block while recording is refused.
  ASSERT_EQ(dev->BeginStateBlock(), D3D_OK);
  IDirect3DStateBlock9* more = nullptr;
  EXPECT_EQ(dev->CreateStateBlock(D3DSBT_ALL, &more), D3DERR_INVALIDCALL);
  // Apply is refused during a recording too, even for a block that was made before it began.
  EXPECT_EQ(all->Apply(), D3DERR_INVALIDCALL);
  // An empty recording still ends in a real block, which the test owns and must release. Ending it
  // also takes the device out of recording mode.
  ASSERT_EQ(dev->EndStateBlock(&more), D3D_OK);
  more->Release();

  all->Release();
  pixel->Release();
  vertex->Release();
}

}  // namespace
