// A Direct3D 8 device on the CPU that records what the screen interface asks of it:
// textures and vertex buffers are plain memory, and every state-block operation, texture
// change and draw call is logged in order, each draw with a copy of the vertices it drew.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <d3d8.h>

#include "ui/font.h"

namespace rec {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

template <class Base>
class Counted : public Base {
 public:
  // Clears the result and refuses whichever interface is asked for, so no caller can gain a second
  // reference this way.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 1, so whoever calls new already holds a reference and owes one Release without a
  // prior AddRef.
  std::atomic<ULONG> refs_{1};
};

class Texture final : public Counted<IDirect3DTexture8> {
 public:
  // Storage is four bytes per pixel whatever the format, matching the pitch LockRect reports: 64
  // by 32 gives 8192 bytes. Widening w first makes the product a size_t calculation.
  Texture(UINT w, UINT h, D3DFORMAT f) : width(w), height(h), format(f), bits(size_t(w) * h * 4) {}
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8**) override { return E_NOTIMPL; }
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD STDMETHODCALLTYPE GetLevelCount() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* d) override {
    // There is a single level, as GetLevelCount says, so only level 0 has a description.
    if (level) return D3DERR_INVALIDCALL;
    *d = {};
    d->Format = format;
    d->Type = D3DRTYPE_SURFACE;
    d->Pool = D3DPOOL_MANAGED;
    d->Width = width;
    d->Height = height;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT, IDirect3DSurface8**) override { return E_NOTIMPL; }
  // Only the whole of level 0 can be locked; a sub-rectangle is refused. The pointer leads
  // straight into bits, so writes take effect at once and UnlockRect has nothing to copy back.
  HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* r, CONST RECT* rect, DWORD) override {
    if (level || rect) return D3DERR_INVALIDCALL;
    r->Pitch = INT(width * 4);
    r->pBits = bits.data();
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE UnlockRect(UINT) override { return D3D_OK; }
  UINT width, height;
  D3DFORMAT format;
  std::vector<BYTE> bits;
};

class VertexBuffer final : public Counted<IDirect3DVertexBuffer8> {
 public:
  VertexBuffer(UINT length, DWORD usage, D3DPOOL pool) : bytes(length), usage(usage), pool(pool) {}
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8**) override { return E_NOTIMPL; }
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  // Hands out a pointer into the stored bytes without clearing them, whatever the flags say, so
  // data from an earlier lock stays until overwritten. An offset equal to the buffer's length
  // still passes the check; a larger one fails and logs no flags.
  HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override {
    if (offset > bytes.size()) return D3DERR_INVALIDCALL;
    *data = bytes.data() + offset;
    lockFlags.push_back(flags);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE Unlock() override { return D3D_OK; }
  HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* d) override {
    *d = {};
    d->Size = UINT(bytes.size());
    d->Usage = usage;
    d->Pool = pool;
    return D3D_OK;
  }
  std::vector<BYTE> bytes;
  DWORD usage;
  D3DPOOL pool;
  // One entry for each successful Lock, in call order, so a test can check how the buffer was
  // locked.
  std::vector<DWORD> lockFlags;
};

class Direct3D final : public Counted<IDirect3D8> {
 public:
  UINT STDMETHODCALLTYPE GetAdapterCount() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER8*) override { return E_NOTIMPL; }
  UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT) override { return 0; }
  HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT, UINT, D3DDISPLAYMODE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT, D3DDISPLAYMODE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override { return E_NOTIMPL; }
  // Judges by the last format alone; adapter, device type, usage and resource type play no part.
  // The accepted formats are all 16 or 32 bit RGB layouts, so a depth or compressed format gets
  // D3DERR_NOTAVAILABLE.
  HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE,
                                              D3DFORMAT f) override {
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_A4R4G4B4 ||
                   f == D3DFMT_A1R5G5B5 || f == D3DFMT_X1R5G5B5
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
  }
  HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS8*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                                         IDirect3DDevice8**) override {
    return E_NOTIMPL;
  }
};

// One logged device call.
struct Event {
  // Tells which of the other fields count: token for the four state-block kinds, texture for
  // kSetTexture, primitives and vertices for kDraw. The unused ones keep their defaults.
  enum Kind { kCapture, kApply, kRecord, kDelete, kSetTexture, kDraw } kind = kDraw;
  DWORD token = 0;                    // state block
  // Held without a reference: it identifies the texture for comparison but does not keep it alive.
  IDirect3DBaseTexture8* texture = nullptr;
  UINT primitives = 0;
  std::vector<ScreenVertex> vertices;  // a draw of pre-transformed vertices
};

class Device final : public Counted<IDirect3DDevice8> {
 public:
  // Capabilities not set here stay zero from the field's initialiser. The 2048 limit is also the
  // one CreateTexture enforces, so a test that lowers caps changes both the report and the
  // behaviour.
  Device() {
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.TextureCaps = D3DPTEXTURECAPS_POW2;
    caps.MaxTextureWidth = caps.MaxTextureHeight = 2048;
  }
  // Gives back the reference that came with new in the d3d field. A caller that still holds one
  // from GetDirect3D keeps that object alive beyond the device.
  ~Device() override { d3d->Release(); }

  // Serves the events that need no vertices; DrawPrimitive builds its own event because it also
  // copies vertex data.
  void Log(Event::Kind kind, DWORD token, IDirect3DBaseTexture8* texture = nullptr) {
    Event e;
    e.kind = kind;
    e.token = token;
    e.texture = texture;
    events.push_back(std::move(e));
  }
  int Count(Event::Kind kind) const {
    return int(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.kind == kind; }));
  }
  // The pointers lead into the events vector, so a later logged call may reallocate it and leave
  // them dangling. Collect them after the calls being examined, and again after more calls.
  std::vector<const Event*> Of(Event::Kind kind) const {
    std::vector<const Event*> out;
    for (const Event& e : events)
      if (e.kind == kind) out.push_back(&e);
    return out;
  }

  D3DCAPS8 caps{};
  Direct3D* d3d = new Direct3D;
  std::vector<Event> events;
  // An entry dangles once its buffer's last reference is released, so look only at buffers known
  // to be alive.
  std::vector<VertexBuffer*> buffers;  // every buffer made (not owned)
  // Set by a test to make CreateVertexBuffer fail; a failed call adds nothing to buffers.
  bool failBuffers = false;
  // Kept without AddRef, so the buffer must outlive the draws that use it.
  IDirect3DVertexBuffer8* stream = nullptr;
  UINT stride = 0;
  // Counts up from 1, so 0 is not handed out as a token and stays free for events without a state
  // block.
  DWORD nextToken = 1;
  bool recording = false;

  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D8** pp) override {
    // The extra reference belongs to the caller, who must release it; the device keeps its own.
    d3d->AddRef();
    *pp = d3d;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS8* p) override {
    *p = caps;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* m) override {
    *m = {800, 600, 60, D3DFMT_X8R8G8B8};
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) override {
    *p = {0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING};
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT w, UINT h, UINT levels, DWORD, D3DFORMAT f, D3DPOOL,
                                          IDirect3DTexture8** pp) override {
    // Uses the limits in caps: with the initial values a width of 2048 passes and 2049 fails, as
    // does a zero side.
    if (!w || !h || w > caps.MaxTextureWidth || h > caps.MaxTextureHeight) return D3DERR_INVALIDCALL;
    *pp = new Texture(w, h, f);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD, D3DPOOL pool,
                                               IDirect3DVertexBuffer8** pp) override {
    if (failBuffers) return E_OUTOFMEMORY;
    auto* b = new VertexBuffer(length, usage, pool);
    // The list and the caller share one pointer but only the caller holds a reference, so
    // releasing it there frees the buffer.
    buffers.push_back(b);
    *pp = b;
    return D3D_OK;
  }
  // Leaves no event itself; the kRecord event appears when EndStateBlock assigns the token.
  HRESULT STDMETHODCALLTYPE BeginStateBlock() override {
    recording = true;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE EndStateBlock(DWORD* token) override {
    recording = false;
    *token = nextToken++;
    Log(Event::kRecord, *token);
    return D3D_OK;
  }
  // Only the call is logged. The device stores no render state, so there is nothing to put back.
  HRESULT STDMETHODCALLTYPE ApplyStateBlock(DWORD token) override {
    Log(Event::kApply, token);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CaptureStateBlock(DWORD token) override {
    Log(Event::kCapture, token);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE DeleteStateBlock(DWORD token) override {
    Log(Event::kDelete, token);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override {
    // Setting a texture while a block is recorded defines the block rather than changing what is
    // drawn, so it is left out. A null texture on stage 0 is logged too, which shows when
    // texturing was switched off.
    if (!recording && stage == 0) Log(Event::kSetTexture, 0, texture);
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetVertexShader(DWORD) override { return D3D_OK; }
  // The stream number is ignored, so the latest call decides what the next draw reads.
  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT, IDirect3DVertexBuffer8* vb, UINT s) override {
    stream = vb;
    stride = s;
    return D3D_OK;
  }
  // Treats the primitives as separate triangles of three vertices, whatever type is passed. The
  // draw is logged even when no vertices can be copied, with primitives still holding the
  // requested count.
  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE, UINT start, UINT count) override {
    Event e;
    e.kind = Event::kDraw;
    e.primitives = count;
    // The stride tells screen vertices from other layouts; with another stride the bytes would be
    // misread, so vertices stays empty. The cast relies on stream coming from this device's
    // CreateVertexBuffer.
    if (auto* vb = static_cast<VertexBuffer*>(stream); vb && stride == sizeof(ScreenVertex)) {
      // Limits the copy to what the buffer holds. With room for 12 vertices, a draw of 4 triangles
      // from vertex 6 asks for 12 but copies 12 - 6 = 6.
      const size_t n = std::min<size_t>(size_t(count) * 3, vb->bytes.size() / stride - start);
      e.vertices.resize(n);
      // Copied at the moment of the draw, because the same buffer may be locked and refilled
      // before the test looks at the event.
      std::memcpy(e.vertices.data(), vb->bytes.data() + size_t(start) * stride, n * stride);
    }
    events.push_back(std::move(e));
    return D3D_OK;
  }
  // This and the next three setters report success and drop their values, so drawing code runs on
  // but a test cannot see the states it chose.
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return D3D_OK; }
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return D3D_OK; }
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE, CONST D3DMATRIX*) override { return D3D_OK; }
  HRESULT STDMETHODCALLTYPE SetViewport(CONST D3DVIEWPORT8*) override { return D3D_OK; }

  // From here to the end of the class the calls do no work and leave output arguments untouched.
  // Code under test that starts to need one sees E_NOTIMPL, or FALSE from ShowCursor, until a real
  // body is written.
  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT, UINT, IDirect3DSurface8*) override { return E_NOTIMPL; }
  BOOL STDMETHODCALLTYPE ShowCursor(BOOL) override { return FALSE; }
  HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Present(CONST RECT*, CONST RECT*, HWND, CONST void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface8**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer8**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateImageSurface(UINT, UINT, D3DFORMAT, IDirect3DSurface8**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BeginScene() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndScene() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clear(DWORD, CONST D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT8*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMaterial(CONST D3DMATERIAL8*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL8*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetLight(DWORD, CONST D3DLIGHT8*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLight(DWORD, D3DLIGHT8*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTexture(DWORD, IDirect3DBaseTexture8**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE, UINT, UINT, UINT, UINT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, CONST void*, UINT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateVertexShader(CONST DWORD*, CONST DWORD*, DWORD*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetVertexShader(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteVertexShader(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstant(DWORD, CONST void*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer8*, UINT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreatePixelShader(CONST DWORD*, DWORD*) override { return E_NOTIMPL; }
};

#pragma GCC diagnostic pop

}  // namespace rec
