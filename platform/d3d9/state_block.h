// IDirect3DStateBlock9: a set of states with their values. Blocks recorded
// with BeginStateBlock/EndStateBlock hold exactly the states set in between;
// CreateStateBlock fills the ALL, PIXELSTATE or VERTEXSTATE set. Capture reads
// the device's current values of the block's states, Apply sets them.
// Recorded objects are held as device bindings.
#pragma once

#include <d3d9.h>

#include "d3d9/device_state.h"
#include "d3d9/resources.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <utility>
#include <vector>

namespace velpin::d3d9 {

// A small map kept as a vector: blocks hold few states, and Capture/Apply
// walk them in order.
template <typename V>
class StateList {
 public:
  // Replaces the value under an existing key or appends a new pair, so a key occurs at most once.
  // The plain assignment releases nothing: for pointer values the caller must settle bindings
  // first.
  void Set(DWORD key, const V& value) {
    for (auto& e : items_)
      if (e.first == key) {
        e.second = value;
        return;
      }
    items_.emplace_back(key, value);
  }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  bool empty() const { return items_.empty(); }

 private:
  // Ordered by when a key was first set, not by key; overwriting keeps the position. Apply calls
  // the device's setters in this order.
  std::vector<std::pair<DWORD, V>> items_;
};

// List-held states belong to the block when their key is present, single states when their has
// flag is set. Values without key or flag are ignored by Capture and Apply.
class StateBlock final : public IDirect3DStateBlock9, public DeviceObject {
 public:
  explicit StateBlock(Device* device);
  ~StateBlock() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return AddProgramRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseProgramRef(); }
  // Reference counting and the way back to the device come from DeviceObject.
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** out) override { return GetDeviceRef(out); }
  HRESULT STDMETHODCALLTYPE Capture() override;
  HRESULT STDMETHODCALLTYPE Apply() override;

  // Adds the states of a CreateStateBlock type; Capture then fills them.
  void Select(D3DSTATEBLOCKTYPE type);

  void RecordRenderState(DWORD state, DWORD value) { render_.Set(state, value); }
  // Packs two numbers into one key, which needs type below 64: stage 2 with type 11 gives 139.
  // Capture and Apply split it with / 64 and % 64.
  void RecordStageState(DWORD stage, DWORD type, DWORD value) { stage_.Set(stage * 64 + type, value); }
  // Same packing with 16, so type must stay below 16: sampler 3 with type 5 gives 53.
  void RecordSamplerState(DWORD sampler, DWORD type, DWORD value) { sampler_.Set(sampler * 16 + type, value); }
  void RecordTexture(DWORD stage, Texture* texture);
  void RecordStream(UINT stream, const StreamSource& source);
  void RecordStreamFrequency(UINT stream, UINT frequency) { frequency_.Set(stream, frequency); }
  void RecordIndices(IndexBuffer* indices);
  void RecordDeclaration(VertexDeclaration* declaration, DWORD fvf);
  void RecordVertexShader(VertexShader* shader);
  // Takes no shader, because the block just notes that the slot was set; Apply then sets null.
  void RecordPixelShader() { hasPixelShader_ = true; }
  void RecordVsConstantsF(UINT start, const float* data, UINT count);
  void RecordVsConstantsI(UINT start, const int* data, UINT count);
  void RecordVsConstantsB(UINT start, const BOOL* data, UINT count);
  void RecordPsConstantsF(UINT start, const float* data, UINT count);
  void RecordPsConstantsI(UINT start, const int* data, UINT count);
  void RecordPsConstantsB(UINT start, const BOOL* data, UINT count);
  void RecordTransform(DWORD state, const D3DMATRIX& m) { transforms_.Set(state, m); }
  void RecordViewport(const D3DVIEWPORT9& v) {
    hasViewport_ = true;
    viewport_ = v;
  }
  void RecordMaterial(const D3DMATERIAL9& m) {
    hasMaterial_ = true;
    material_ = m;
  }
  void RecordLight(DWORD index, const D3DLIGHT9& light);
  void RecordLightEnable(DWORD index, BOOL enable);
  void RecordClipPlane(DWORD index, const float* plane);
  void RecordScissor(const RECT& r) {
    hasScissor_ = true;
    scissor_ = r;
  }

 private:
  // SetLight and LightEnable are separate calls, so each half has its own flag. A block that
  // recorded just LightEnable(3, TRUE) switches light 3 on and leaves its parameters alone.
  struct LightRecord {
    bool hasLight = false;
    D3DLIGHT9 light{};
    bool hasEnable = false;
    BOOL enable = FALSE;
  };
  template <typename T>
  static void Rebind(T*& slot, T* object) {
    // Rebinding the same object changes nothing, so the counts stay untouched.
    if (slot == object) return;
    // The new object is bound before the old one is released, so it stays alive even if the old
    // one held the last reference to it.
    if (object) object->Bind();
    if (slot) slot->Unbind();
    slot = object;
  }

  StateList<DWORD> render_;
  StateList<DWORD> stage_;
  StateList<DWORD> sampler_;
  // Each non-null pointer here carries one binding, as do the buffers in streams_ and the single
  // object pointers below.
  StateList<Texture*> textures_;
  StateList<StreamSource> streams_;
  // Apart from streams_, since a recorded block may hold a stream's frequency without its buffer,
  // or the reverse.
  StateList<UINT> frequency_;
  bool hasIndices_ = false;
  IndexBuffer* indices_ = nullptr;
  bool hasDeclaration_ = false;
  VertexDeclaration* declaration_ = nullptr;
  // Zero when the declaration did not come from an FVF code.
  DWORD fvf_ = 0;
  bool hasVertexShader_ = false;
  VertexShader* vertexShader_ = nullptr;
  bool hasPixelShader_ = false;
  StateList<std::array<float, 4>> vsF_;
  StateList<std::array<int, 4>> vsI_;
  StateList<BOOL> vsB_;
  StateList<std::array<float, 4>> psF_;
  StateList<std::array<int, 4>> psI_;
  StateList<BOOL> psB_;
  StateList<D3DMATRIX> transforms_;
  bool hasViewport_ = false;
  D3DVIEWPORT9 viewport_{};
  bool hasMaterial_ = false;
  D3DMATERIAL9 material_{};
  StateList<LightRecord> lights_;
  StateList<std::array<float, 4>> clipPlanes_;
  bool hasScissor_ = false;
  RECT scissor_{};
};

}  // namespace velpin::d3d9
