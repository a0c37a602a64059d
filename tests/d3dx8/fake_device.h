// A Direct3D 8 device on the CPU for the utility library's tests: textures, vertex
// and index buffers are plain memory, the draw calls are recorded, the capabilities
// and the texture formats it accepts are set by the test.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include <d3d8.h>

namespace fake {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Supplies the three IUnknown methods for a fake whose Base is one of the Direct3D interfaces, so
// the classes below implement only what is specific to them. Objects whose count can reach zero
// must come from new, because the last Release deletes them.
template <class Base>
class Counted : public Base {
 public:
  // No other interface can be reached through a fake: the out pointer is cleared and the count
  // stays as it was. ppv is written without a check, so it must not be null.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is taken once from the atomic decrement and kept in a local. Reading refs_
    // again would be wrong both when another thread changes it in between and after delete this,
    // when the member no longer exists.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // Lets a test check the balance of AddRef and Release without changing the count.
  ULONG Refs() const { return refs_; }

 private:
  // Starts at 1, the creator's own reference: after new the Create calls hand the object out with
  // no AddRef, and one Release destroys it.
  std::atomic<ULONG> refs_{1};
};

// Sizes rows and texel offsets in Texture. Every format not listed counts as 2 bytes, which fits
// the 16-bit formats such as R5G6B5; a format of another size needs a case of its own, or both the
// allocation and Texel would use the wrong width.
inline UINT BytesPerTexel(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: return 4;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_L8: case D3DFMT_A8: case D3DFMT_P8: return 1;
    default: return 2;
  }
}

// A texture whose levels are separate byte arrays. LockRect hands out a pointer straight into a
// level, so what the library writes is at once visible to Texel, even before UnlockRect.
class Texture final : public Counted<IDirect3DTexture8> {
 public:
  // The bits array holds pitch * height bytes, padding included. The locks member counts the locks
  // still open, so a test can check that it is back at 0.
  struct Level {
    UINT width, height;
    INT pitch;
    std::vector<BYTE> bits;
    int locks = 0;
  };
  Texture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
      : format(format), usage(usage), pool(pool) {
    for (UINT i = 0; i < levels; ++i) {
      // Each level halves the one before and stops at 1 on each side: 8 x 2 with four levels gives
      // 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
      UINT lw = std::max(1u, w >> i), lh = std::max(1u, h >> i);
      // A pitch wider than the row, so that readers that ignore it are caught.
      INT pitch = INT(lw * BytesPerTexel(format) + 8);
      // this-> is needed because the parameter levels, a count, hides the member of the same name.
      // Every byte starts as 0xEE, so a texel nobody wrote reads back as 0xEEEEEEEE in a 4-byte
      // format rather than as a plausible black.
      this->levels.push_back({lw, lh, pitch, std::vector<BYTE>(size_t(pitch) * lh, 0xEE)});
    }
  }
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** ppDevice) override { return E_NOTIMPL; }
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD STDMETHODCALLTYPE GetLevelCount() override { return DWORD(levels.size()); }
  HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override {
    // Levels count from 0, so a texture of four levels answers 0 to 3. Fields not set below stay
    // zero from the clearing of the whole structure.
    if (Level >= levels.size()) return D3DERR_INVALIDCALL;
    *pDesc = {};
    pDesc->Format = format;
    pDesc->Type = D3DRTYPE_SURFACE;
    pDesc->Usage = usage;
    pDesc->Pool = pool;
    pDesc->Width = levels[Level].width;
    pDesc->Height = levels[Level].height;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT, IDirect3DSurface8**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRect(UINT Level, D3DLOCKED_RECT* r, CONST RECT* pRect, DWORD) override {
    // Only whole-level locks are served; a rectangle is refused, as is everything while failLocks
    // is set. A refused lock leaves both the count and the caller's structure alone.
    if (Level >= levels.size() || pRect || failLocks) return D3DERR_INVALIDCALL;
    // Locks nest: a second lock of the same level succeeds and needs its own UnlockRect.
    ++levels[Level].locks;
    r->Pitch = levels[Level].pitch;
    r->pBits = levels[Level].bits.data();
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE UnlockRect(UINT Level) override {
    // An unlock without a matching lock is an error, so the count never goes below zero and an
    // unbalanced caller sees a failure.
    if (Level >= levels.size() || levels[Level].locks == 0) return D3DERR_INVALIDCALL;
    --levels[Level].locks;
    return D3D_OK;
  }
  // The texel at (x, y) of a level, as stored.
  uint32_t Texel(UINT level, UINT x, UINT y) const {
    const Level& l = levels[level];
    // Starts from zero because the copy below fills only the texel's own bytes: on a little-endian
    // machine a 2-byte texel lands in the low 16 bits and the rest stays 0.
    uint32_t v = 0;
    // Rows are stepped by the pitch, not the width. For a 2-byte format 8 texels wide the pitch is
    // 8 * 2 + 8 = 24, so texel (3, 2) starts at byte 2 * 24 + 3 * 2 = 54. Level and coordinates
    // are not checked and must be in range.
    std::memcpy(&v, &l.bits[size_t(y) * l.pitch + x * BytesPerTexel(format)], BytesPerTexel(format));
    return v;
  }

  D3DFORMAT format;
  DWORD usage;
  D3DPOOL pool;
  std::vector<Level> levels;
  // Set by a test to make every later LockRect fail, which exercises the caller's error path after
  // a texture was created.
  bool failLocks = false;
};

// One body for vertex and index buffers, which differ in their interface and description types;
// the two aliases below name them. The contents start as zeros.
template <class Interface, class Desc>
class Buffer final : public Counted<Interface> {
 public:
  Buffer(UINT length, DWORD usage, DWORD fvf, D3DFORMAT format, D3DPOOL pool) : bytes(length), fvf(fvf), format(format), usage(usage), pool(pool) {}
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8**) override { return E_NOTIMPL; }
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, BYTE** data, DWORD) override {
    // An offset equal to the length passes and gives a pointer to the end, with nothing to write
    // there. The size is not looked at, so the caller must itself stay within the buffer.
    if (offset > bytes.size()) return D3DERR_INVALIDCALL;
    *data = bytes.data() + offset;
    ++locks;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE Unlock() override {
    if (locks == 0) return D3DERR_INVALIDCALL;
    --locks;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDesc(Desc* d) override {
    *d = {};
    // Only fields that both description types have may be set here, since the template is compiled
    // for each of them. A test that wants the vertex format reads the fvf member.
    d->Size = UINT(bytes.size());
    d->Format = format;
    d->Usage = usage;
    d->Pool = pool;
    return D3D_OK;
  }
  std::vector<BYTE> bytes;
  DWORD fvf;
  D3DFORMAT format;
  DWORD usage;
  D3DPOOL pool;
  int locks = 0;
};
using VertexBuffer = Buffer<IDirect3DVertexBuffer8, D3DVERTEXBUFFER_DESC>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer8, D3DINDEXBUFFER_DESC>;

// Answers CheckDeviceFormat from a list of texture formats.
class Direct3D final : public Counted<IDirect3D8> {
 public:
  // Device::CreateTexture consults this same list, so removing a format here makes both the query
  // and the creation refuse it.
  std::vector<D3DFORMAT> textureFormats{D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5,
                                        D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4};
  UINT STDMETHODCALLTYPE GetAdapterCount() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER8*) override { return E_NOTIMPL; }
  UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT) override { return 0; }
  HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT, UINT, D3DDISPLAYMODE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT, D3DDISPLAYMODE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT Adapter, D3DDEVTYPE, D3DFORMAT AdapterFormat, DWORD,
                                              D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override {
    // The adapter format must be the one Device::GetDisplayMode reports, so a caller that asks
    // with some other format gets an invalid call rather than a plain "not available".
    if (Adapter != 0 || AdapterFormat != D3DFMT_X8R8G8B8 || RType != D3DRTYPE_TEXTURE) return D3DERR_INVALIDCALL;
    return std::count(textureFormats.begin(), textureFormats.end(), CheckFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS8*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice8**) override { return E_NOTIMPL; }
};

// Keeps the last shader, stream and indices set, and copies them into a Draw at each indexed draw
// call. Tests change caps, failCreate and d3d->textureFormats to steer the library, then inspect
// the lists of what was made and drawn.
class Device final : public Counted<IDirect3DDevice8> {
 public:
  // The arguments of one draw call with the state bound at that moment. The buffer pointers hold
  // no reference, so they may be followed only while the buffers live.
  struct Draw {
    D3DPRIMITIVETYPE type;
    UINT minIndex, numVertices, startIndex, primCount;
    DWORD shader;
    IDirect3DVertexBuffer8* stream;
    UINT stride;
    IDirect3DIndexBuffer8* indices;
  };

  Device() {
    caps.DeviceType = D3DDEVTYPE_HAL;
    // These limits are only reported. CreateTexture does not enforce them: a 100 x 60 request is
    // made at that size, so a test can see whether the library rounded it up itself.
    caps.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_MIPMAP;
    caps.MaxTextureWidth = caps.MaxTextureHeight = 2048;
  }
  // Gives up the reference the device got from new. If a caller of GetDirect3D still holds one,
  // the object outlives the device.
  ~Device() override { d3d->Release(); }

  D3DCAPS8 caps{};
  Direct3D* d3d = new Direct3D;
  std::vector<Draw> draws;
  std::vector<Texture*> textures;       // every texture made, in order (not owned)
  std::vector<VertexBuffer*> vertexBuffers;
  std::vector<IndexBuffer*> indexBuffers;
  HRESULT failCreate = D3D_OK;          // returned by the Create calls when set
  DWORD shader = 0;
  IDirect3DVertexBuffer8* stream = nullptr;
  UINT stride = 0;
  IDirect3DIndexBuffer8* indices = nullptr;

  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D8** pp) override {
    // The caller receives a reference of its own and must release it.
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
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                          D3DPOOL Pool, IDirect3DTexture8** pp) override {
    // Tested before the arguments, so the chosen error comes back even for a valid request, and
    // nothing is added to the list.
    if (failCreate != D3D_OK) return failCreate;
    // Zero levels is refused here, so the caller must work out the length of a full mip chain
    // itself.
    if (!Width || !Height || !Levels || std::count(d3d->textureFormats.begin(), d3d->textureFormats.end(), Format) == 0)
      return D3DERR_INVALIDCALL;
    auto* t = new Texture(Width, Height, Levels, Usage, Format, Pool);
    textures.push_back(t);
    *pp = t;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                               IDirect3DVertexBuffer8** pp) override {
    if (failCreate != D3D_OK) return failCreate;
    auto* b = new VertexBuffer(Length, Usage, FVF, D3DFMT_VERTEXDATA, Pool);
    vertexBuffers.push_back(b);
    *pp = b;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                              IDirect3DIndexBuffer8** pp) override {
    if (failCreate != D3D_OK) return failCreate;
    // An index buffer has no vertex format, hence the 0 for fvf.
    auto* b = new IndexBuffer(Length, Usage, 0, Format, Pool);
    indexBuffers.push_back(b);
    *pp = b;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetVertexShader(DWORD Handle) override {
    shader = Handle;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT n, IDirect3DVertexBuffer8* vb, UINT s) override {
    // Only stream 0 exists; another number leaves the current binding unchanged.
    if (n != 0) return D3DERR_INVALIDCALL;
    // Bound without AddRef, so Refs() of a buffer does not change when it is set on the device.
    stream = vb;
    stride = s;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer8* ib, UINT base) override {
    indices = ib;
    // Only a base of 0 is accepted, which is why Draw has no field for it.
    return base == 0 ? D3D_OK : D3DERR_INVALIDCALL;
  }
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE t, UINT minIndex, UINT n, UINT start,
                                                 UINT count) override {
    // The values go in by position and must follow the order of Draw's fields: most are UINT, so a
    // swapped pair would still compile. Later state changes do not alter an entry already
    // recorded.
    draws.push_back({t, minIndex, n, start, count, shader, stream, stride, indices});
    return D3D_OK;
  }

  // From here on the calls have no behaviour: they record nothing, leave out parameters untouched
  // and return E_NOTIMPL, or FALSE for ShowCursor. Library code that comes to depend on one of
  // them needs a real body here first.
  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface8* pCursorBitmap) override { return E_NOTIMPL; }
  BOOL STDMETHODCALLTYPE ShowCursor(BOOL bShow) override { return FALSE; }
  HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Present(CONST RECT* pSourceRect, CONST RECT* pDestRect, HWND hDestWindowOverride, CONST void* pDirtyRegion) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface8** ppBackBuffer) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateImageSurface(UINT Width, UINT Height, D3DFORMAT Format, IDirect3DSurface8** ppSurface) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BeginScene() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndScene() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clear(DWORD Count, CONST D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE State, CONST D3DMATRIX* pMatrix) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetViewport(CONST D3DVIEWPORT8* pViewport) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT8* pViewport) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMaterial(CONST D3DMATERIAL8* pMaterial) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL8* pMaterial) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetLight(DWORD Index, CONST D3DLIGHT8* pLight) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT8* pLight) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, BOOL Enable) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, BOOL* pEnable) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BeginStateBlock() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndStateBlock(DWORD* pToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ApplyStateBlock(DWORD Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CaptureStateBlock(DWORD Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteStateBlock(DWORD Token) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, CONST void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateVertexShader(CONST DWORD* pDeclaration, CONST DWORD* pFunction, DWORD* pHandle, DWORD Usage) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetVertexShader(DWORD* pHandle) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteVertexShader(DWORD Handle) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstant(DWORD Register, CONST void* pConstantData, DWORD ConstantCount) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreatePixelShader(CONST DWORD* pFunction, DWORD* pHandle) override { return E_NOTIMPL; }
};

#pragma GCC diagnostic pop

}  // namespace fake
