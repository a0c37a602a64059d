// The device: argument checks, the state it keeps, state blocks, resources, lost devices
// and reset. Drawing and presentation are in render.cpp.
#include "device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace d3d8gl {

using Lock = std::lock_guard<std::recursive_mutex>;

// Render states are stored as DWORDs, so a float-valued state has to keep its bit pattern: 1.0f is
// stored as 0x3F800000, not as the integer 1. Copying through memcpy avoids the undefined
// behaviour of reading a float through a DWORD pointer.
static DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

static D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.f;
  return m;
}

// SetRenderState and GetRenderState use the state number directly as an index into renderStates_,
// so this test is also their bounds check. A state added here must fit in that array. The default
// branch covers runs of consecutive enum values.
static bool ValidRenderState(DWORD s) {
  switch (s) {
    case D3DRS_ZENABLE: case D3DRS_FILLMODE: case D3DRS_SHADEMODE: case D3DRS_LINEPATTERN:
    case D3DRS_ZWRITEENABLE: case D3DRS_ALPHATESTENABLE: case D3DRS_LASTPIXEL: case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND: case D3DRS_CULLMODE: case D3DRS_ZFUNC: case D3DRS_ALPHAREF: case D3DRS_ALPHAFUNC:
    case D3DRS_DITHERENABLE: case D3DRS_ALPHABLENDENABLE: case D3DRS_FOGENABLE: case D3DRS_SPECULARENABLE:
    case D3DRS_ZVISIBLE: case D3DRS_FOGCOLOR: case D3DRS_FOGTABLEMODE: case D3DRS_FOGSTART: case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY: case D3DRS_EDGEANTIALIAS: case D3DRS_ZBIAS: case D3DRS_RANGEFOGENABLE:
    case D3DRS_CLIPPING: case D3DRS_LIGHTING: case D3DRS_AMBIENT: case D3DRS_FOGVERTEXMODE:
    case D3DRS_COLORVERTEX: case D3DRS_LOCALVIEWER: case D3DRS_NORMALIZENORMALS:
      return true;
    default:
      return (s >= D3DRS_STENCILENABLE && s <= D3DRS_TEXTUREFACTOR) || (s >= D3DRS_WRAP0 && s <= D3DRS_WRAP7) ||
             (s >= D3DRS_DIFFUSEMATERIALSOURCE && s <= D3DRS_EMISSIVEMATERIALSOURCE) ||
             (s >= D3DRS_VERTEXBLEND && s <= D3DRS_COLORWRITEENABLE) || (s >= D3DRS_TWEENFACTOR && s <= D3DRS_NORMALORDER);
  }
}

// SetTextureStageState and GetTextureStageState index stageStates_ with the type once it passes
// here. The value 12 is a hole in the enumeration, between D3DTSS_TEXCOORDINDEX (11) and
// D3DTSS_ADDRESSU (13), so the range test alone would let it through.
static bool ValidStageState(DWORD t) { return t >= D3DTSS_COLOROP && t <= D3DTSS_RESULTARG && t != 12; }

// Separates the states that describe sampling from those that describe texture combining.
// ApplyStageState marks the stage's sampler dirty for the former and leaves it alone for the
// latter.
static bool IsSamplerState(DWORD t) {
  return t == D3DTSS_ADDRESSU || t == D3DTSS_ADDRESSV || t == D3DTSS_ADDRESSW || t == D3DTSS_BORDERCOLOR ||
         t == D3DTSS_MAGFILTER || t == D3DTSS_MINFILTER || t == D3DTSS_MIPFILTER || t == D3DTSS_MIPMAPLODBIAS ||
         t == D3DTSS_MAXMIPLEVEL || t == D3DTSS_MAXANISOTROPY;
}

// The range 256 to 511 holds the 256 world matrices used for vertex blending. D3DTS_WORLD is 256,
// the first of them; ApplyTransform gives that one its own member and files 257 and up in
// otherTransforms_.
static bool ValidTransform(DWORD t) {
  return t == D3DTS_VIEW || t == D3DTS_PROJECTION || (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7) ||
         (t >= 256 && t < 512);
}

// The device holds a reference on its Direct3D object from here until the end of the destructor,
// so d3d_ can be used by every method in between. The constructing thread is recorded as the
// device's thread.
Device::Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior, const D3DCAPS8& caps)
    : d3d_(d3d), adapter_(adapter), type_(type), focus_(focus), behavior_(behavior), caps_(caps),
      thread_(std::this_thread::get_id()) {
  d3d_->AddRef();
}

// Texture and buffer references held by the bindings, the finished state blocks and a block still
// being recorded are given back first, while the GL side still exists; DestroyGl comes after them.
// The inner scope lets go of the lock before the window and the Direct3D reference are dropped.
Device::~Device() {
  {
    Lock lock(mutex_);
    UnbindAll();
    for (auto& [token, block] : stateBlocks_) ReleaseStateBlock(*block);
    stateBlocks_.clear();
    if (recording_) ReleaseStateBlock(*recording_);
    recording_.reset();
    DestroyGl();
  }
  // SDL expects window calls on the thread that owns the window, hence the thread test.
  if (ownWindow_ && OnDeviceThread()) SDL_DestroyWindow(ownWindow_);
  d3d_->Release();
}

HRESULT Device::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DDevice8) {
    *ppv = static_cast<IDirect3DDevice8*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG Device::AddRef() {
  Lock lock(mutex_);
  return ++refs_;
}

ULONG Device::Release() {
  ULONG left;
  {
    // The lock must end before "delete this": the guard unlocks a mutex that is a member of this
    // object, and would otherwise touch it after it was destroyed. The result is kept in a local
    // for the same reason, since refs_ is gone by the time the function returns.
    Lock lock(mutex_);
    // An extra Release on a count of zero returns 0 instead of wrapping the count round or
    // deleting a second time.
    if (refs_ == 0) return 0;
    left = --refs_;
  }
  if (left == 0) delete this;
  return left;
}

// Keeps the count of live default-pool resources, which Reset requires to be zero. Managed and
// system-memory resources are not counted, because they may outlive a reset. Each call needs one
// matching ResourceReleased with the same pool.
void Device::ResourceCreated(D3DPOOL pool) {
  Lock lock(mutex_);
  if (pool == D3DPOOL_DEFAULT) ++defaultPoolResources_;
}

void Device::ResourceReleased(D3DPOOL pool) {
  Lock lock(mutex_);
  if (pool == D3DPOOL_DEFAULT) --defaultPoolResources_;
}

// GL names can be deleted only with the context current, and a buffer may be released on a thread
// where it is not. The name is therefore parked in a list; Reset, for one, empties the lists
// through FlushDeletes after MakeCurrent.
void Device::QueueDeleteBuffer(GLuint name) {
  Lock lock(mutex_);
  deleteBuffers_.push_back(name);
}

void Device::QueueDeleteTexture(GLuint name) {
  Lock lock(mutex_);
  deleteTextures_.push_back(name);
}

// ---------------------------------------------------------------------------------------
// Default states
void Device::ResetStates() {
  // Zero is the intended default for every state not assigned below, so alpha blending, alpha
  // testing, fog and stencil start switched off. The function reads pp_ for the depth test and the
  // viewport, so pp_ has to hold the new parameters before it is called.
  std::memset(renderStates_, 0, sizeof renderStates_);
  DWORD* rs = renderStates_;
  // Depth testing starts on only if the device was given an automatic depth buffer.
  rs[D3DRS_ZENABLE] = pp_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGSTART] = FloatBits(0.f);
  rs[D3DRS_FOGEND] = FloatBits(1.f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.f);
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_SOFTWAREVERTEXPROCESSING] = (behavior_ & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
  rs[D3DRS_POINTSIZE] = FloatBits(1.f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(0.f);
  rs[D3DRS_POINTSCALE_A] = FloatBits(1.f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  rs[D3DRS_PATCHSEGMENTS] = FloatBits(1.f);
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.f);
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_POSITIONORDER] = 3;
  rs[D3DRS_NORMALORDER] = 1;

  for (DWORD s = 0; s < kMaxStages; ++s) {
    DWORD* t = stageStates_[s];
    std::memset(t, 0, sizeof stageStates_[s]);
    // Stage 0 starts by multiplying the texture with the incoming colour and taking alpha from the
    // texture; the later stages start disabled, so a single texture works without further setup.
    t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    // Each stage reads the coordinate set of its own number by default: stage 2 uses set 2.
    t[D3DTSS_TEXCOORDINDEX] = s;
    t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = t[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
    t[D3DTSS_MAGFILTER] = t[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    t[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
    t[D3DTSS_MAXANISOTROPY] = 1;
    // These values are written directly, without ApplyStageState, so the sampler has to be marked
    // by hand or it would keep the settings from before the reset.
    samplerDirty_[s] = true;
  }
  world_ = view_ = projection_ = Identity();
  otherTransforms_.clear();
  viewport_ = {0, 0, pp_.BackBufferWidth, pp_.BackBufferHeight, 0.f, 1.f};
  material_ = D3DMATERIAL8{};
  // Both light containers are cleared together: enabledLights_ must list exactly the lights whose
  // slot is marked enabled.
  lights_.clear();
  enabledLights_.clear();
  // Zero means that nothing is selected, and CurrentLayout returns nullptr until SetVertexShader
  // is called. Created shaders and state blocks are not touched here, so their handles and tokens
  // outlive a reset.
  vertexShader_ = 0;
  std::memset(shaderConstants_, 0, sizeof shaderConstants_);
  inScene_ = false;
  TouchAllUniforms();
}

// ---------------------------------------------------------------------------------------
// State changes shared by the setters and the state blocks.
void Device::ApplyRenderState(DWORD state, DWORD value) {
  // Setting a state to the value it already has costs nothing further; in particular it does not
  // cause uniforms to be sent again.
  if (renderStates_[state] == value) return;
  renderStates_[state] = value;
  switch (state) {
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_FOGCOLOR:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_ALPHAREF: TouchUniforms(kUniformStates); break;
    case D3DRS_AMBIENT: TouchUniforms(kUniformMaterial); break;
    default: break;  // read when a draw picks its program and sets the fixed state
  }
}

// Stage and type are used as indexes without a check, so callers must have validated them. The
// setter does this before recording as well, which is why values replayed from a state block need
// no second test.
void Device::ApplyStageState(DWORD stage, DWORD type, DWORD value) {
  if (stageStates_[stage][type] == value) return;
  stageStates_[stage][type] = value;
  if (IsSamplerState(type)) samplerDirty_[stage] = true;
}

// The new texture gains its reference before the old one loses its own, and the slot is updated in
// between, so textures_ does not point at an object that the release may have destroyed. These
// internal references belong to the device's bindings and are separate from the AddRef that
// GetTexture does for the application.
void Device::ApplyTexture(DWORD stage, Texture* texture) {
  if (textures_[stage] == texture) return;
  if (texture) texture->AddRefInternal();
  Texture* old = textures_[stage];
  textures_[stage] = texture;
  if (old) old->ReleaseInternal();
}

void Device::ApplyStream(UINT stream, VertexBuffer* buffer, UINT stride) {
  StreamBinding& b = streams_[stream];
  // The stride is stored before the early return, so binding the same buffer again with another
  // stride still takes effect.
  b.stride = stride;
  if (b.buffer == buffer) return;
  if (buffer) buffer->AddRefInternal();
  VertexBuffer* old = b.buffer;
  b.buffer = buffer;
  if (old) old->ReleaseInternal();
}

void Device::ApplyIndices(IndexBuffer* buffer, UINT base) {
  // As with the stride of a stream, the base vertex may change while the buffer stays the same, so
  // it is stored ahead of the comparison.
  baseVertex_ = base;
  if (indices_ == buffer) return;
  if (buffer) buffer->AddRefInternal();
  IndexBuffer* old = indices_;
  indices_ = buffer;
  if (old) old->ReleaseInternal();
}

void Device::ApplyLight(DWORD index, const D3DLIGHT8& light) {
  // Indexing creates the slot when the light is new. An existing slot keeps its enabled flag, so a
  // light that is on can be edited without being enabled again.
  lights_[index].light = light;
  TouchUniforms(kUniformLights);
}

// Keeps two records in step: the flag in the light's slot and the list of enabled indexes, which
// is in the order the lights were enabled. A disable call for an unknown index also creates the
// default light, so GetLight succeeds for it afterwards.
HRESULT Device::ApplyLightEnable(DWORD index, BOOL enable) {
  auto it = lights_.find(index);
  if (it == lights_.end()) {
    // Enabling a light never set gives it the default light: white, directional, along +z.
    LightSlot slot;
    slot.light.Type = D3DLIGHT_DIRECTIONAL;
    slot.light.Diffuse = {1.f, 1.f, 1.f, 0.f};
    slot.light.Direction = {0.f, 0.f, 1.f};
    it = lights_.emplace(index, slot).first;
  }
  // Leaving early when nothing changes keeps an index from being listed twice. It also guarantees
  // that the erase below finds its element; erasing the end iterator would be undefined behaviour.
  if (it->second.enabled == (enable != FALSE)) return D3D_OK;
  if (enable) {
    // The limit applies to lights enabled at once, not to lights defined. With MaxActiveLights at
    // 8, a ninth enable fails until another light is disabled, whatever the index numbers are.
    if (enabledLights_.size() >= caps_.MaxActiveLights) return D3DERR_INVALIDCALL;
    enabledLights_.push_back(index);
  } else {
    enabledLights_.erase(std::find(enabledLights_.begin(), enabledLights_.end(), index));
  }
  it->second.enabled = enable != FALSE;
  TouchUniforms(kUniformLights);
  return D3D_OK;
}

void Device::ApplyTransform(DWORD state, const D3DMATRIX& m) {
  // Returns whether the matrix changed, so that uniforms are marked only when needed. The
  // comparison is bytewise: 0.0 and -0.0 count as different, which costs at most one unneeded
  // upload.
  auto set = [&](D3DMATRIX& to) {
    if (std::memcmp(&to, &m, sizeof m) == 0) return false;
    to = m;
    return true;
  };
  if (state == D3DTS_WORLD) {
    if (set(world_)) TouchUniforms(kUniformWorldView);
  } else if (state == D3DTS_VIEW) {
    // A new view matrix also marks the light uniforms, whereas a new world matrix leaves them as
    // they are.
    if (set(view_)) {
      TouchUniforms(kUniformWorldView);
      TouchUniforms(kUniformLights);
    }
  } else if (state == D3DTS_PROJECTION) {
    if (set(projection_)) TouchUniforms(kUniformProjection);
  } else {
    otherTransforms_[state] = m;  // not read by the generated programs
  }
}

// Goes through the Apply functions instead of clearing the arrays, because they give back the
// internal reference held by each slot. The destructor and Reset both depend on that.
void Device::UnbindAll() {
  for (DWORD s = 0; s < kMaxStages; ++s) ApplyTexture(s, nullptr);
  for (UINT s = 0; s < kMaxStreams; ++s) ApplyStream(s, nullptr, 0);
  ApplyIndices(nullptr, 0);
}

// A block owns one internal reference for each non-null texture, vertex buffer and index buffer in
// it. Emptying the block afterwards drops the stale pointers, so a second call on it would release
// nothing.
void Device::ReleaseStateBlock(StateBlock& block) {
  for (auto& [stage, texture] : block.textures)
    if (texture) texture->ReleaseInternal();
  for (auto& [stream, binding] : block.streams)
    if (binding.buffer) binding.buffer->ReleaseInternal();
  if (block.indices && block.indices->first) block.indices->first->ReleaseInternal();
  block = StateBlock{};
}

// ---------------------------------------------------------------------------------------
// Simple queries
HRESULT Device::GetDirect3D(IDirect3D8** ppD3D8) {
  if (!ppD3D8) return D3DERR_INVALIDCALL;
  d3d_->AddRef();
  *ppD3D8 = d3d_;
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS8* pCaps) {
  if (!pCaps) return D3DERR_INVALIDCALL;
  *pCaps = caps_;
  return D3D_OK;
}

HRESULT Device::GetDisplayMode(D3DDISPLAYMODE* pMode) {
  if (!pMode) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  // In a window the desktop's mode is the one on screen, so the adapter is asked; in full screen
  // the mode is the one given at creation or at the last reset.
  if (pp_.Windowed) return d3d_->GetAdapterDisplayMode(adapter_, pMode);
  *pMode = {pp_.BackBufferWidth, pp_.BackBufferHeight, pp_.FullScreen_RefreshRateInHz, pp_.BackBufferFormat};
  return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = {adapter_, type_, focus_, behavior_};
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Cursor
HRESULT Device::SetCursorProperties(UINT x, UINT y, IDirect3DSurface8* pCursorBitmap) {
  if (!pCursorBitmap) return D3DERR_INVALIDCALL;
  Surface* s = static_cast<Surface*>(pCursorBitmap);
  UINT w = 0, h = 0;
  D3DFORMAT f = D3DFMT_UNKNOWN;
  // Pixels returns the image by value and the cursor keeps that copy, so the surface itself need
  // not be retained. The call is made before the device lock is taken.
  std::vector<uint8_t> pixels = s->Pixels(&w, &h, &f);
  // The hot spot must lie inside the image: for a 32 by 32 cursor, 0 to 31 is accepted on each
  // axis and 32 is refused. Nothing is stored until all the tests pass, so a failed call keeps the
  // previous cursor.
  if (f != D3DFMT_A8R8G8B8 || x >= w || y >= h || pixels.empty()) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  cursorPixels_ = std::move(pixels);
  cursorWidth_ = w;
  cursorHeight_ = h;
  cursorHotX_ = x;
  cursorHotY_ = y;
  return D3D_OK;
}

BOOL Device::ShowCursor(BOOL bShow) {
  Lock lock(mutex_);
  const BOOL was = cursorShown_ ? TRUE : FALSE;
  cursorShown_ = bShow != FALSE;
  return was;
}

// ---------------------------------------------------------------------------------------
// Lost device and reset
void Device::ForceLost(bool lost) {
  Lock lock(mutex_);
  forcedLost_ = lost;
  UpdateLostState();
}

// Moves the device between its three states and returns the matching result code. Ok becomes Lost
// when the window goes away, Lost becomes NotReset when it is back, and NotReset persists until
// Reset succeeds or the device is lost again. It expects mutex_ to be held, as its callers here
// do.
HRESULT Device::UpdateLostState() {
  bool lostNow = forcedLost_;
  // Only a full-screen device on a window it does not own can be lost through the window; in the
  // other cases forcedLost_ alone decides.
  if (!pp_.Windowed && window_ && window_ != ownWindow_) {
    const Uint32 flags = SDL_GetWindowFlags(window_);
    const bool focus = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    // This stays set until Reset clears it, so once the window has had the focus, every later
    // check without it counts as a loss.
    if (focus) hadFocus_ = true;
    // A window that never had the focus (as under a headless video driver) only loses the
    // device by being minimised.
    lostNow |= (flags & SDL_WINDOW_MINIMIZED) != 0 || (hadFocus_ && !focus);
  }
  if (lostNow) coop_ = Coop::Lost;
  else if (coop_ == Coop::Lost) coop_ = Coop::NotReset;
  switch (coop_) {
    case Coop::Ok: return D3D_OK;
    case Coop::Lost: return D3DERR_DEVICELOST;
    default: return D3DERR_DEVICENOTRESET;
  }
}

HRESULT Device::TestCooperativeLevel() {
  Lock lock(mutex_);
  return UpdateLostState();
}

// The parameters are checked and completed in a local copy before the device changes, so a refusal
// up to that point leaves bindings, states and render target as they were. Several of the refusals
// do move the device to NotReset. On success the completed values are also written back to the
// caller.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pp) {
  if (!pp) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  if (!OnDeviceThread() || recording_) return D3DERR_INVALIDCALL;
  // A device waiting in NotReset passes this test; only one that is still lost is turned away.
  if (UpdateLostState() == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
  HRESULT injected;
  {
    // The configuration has its own mutex. The setting is copied out and that mutex is dropped at
    // once, so it is not held during the rest of the reset.
    std::lock_guard<std::mutex> config(ConfigMutex());
    injected = GlobalConfig().failReset;
  }
  // A failed reset leaves the device waiting for a reset that succeeds.
  if (FAILED(injected)) {
    coop_ = Coop::NotReset;
    return injected;
  }
  // Default-pool resources do not survive a reset, so the application has to release all of its
  // own first.
  if (defaultPoolResources_ > 0) {
    coop_ = Coop::NotReset;
    return D3DERR_INVALIDCALL;
  }
  if (!pp->Windowed && !focus_) return D3DERR_INVALIDCALL;
  HRESULT hr = d3d_->CheckPresentParameters(adapter_, type_, *pp);
  if (FAILED(hr)) {
    coop_ = Coop::NotReset;
    return hr;
  }
  D3DPRESENT_PARAMETERS filled = *pp;
  // A count of zero is a request for the default, one back buffer. GetBackBuffer relies on the
  // completed count, since it compares its index with it.
  if (filled.BackBufferCount == 0) filled.BackBufferCount = 1;
  if (filled.Windowed && filled.BackBufferFormat == D3DFMT_UNKNOWN) {
    D3DDISPLAYMODE desktop{};
    d3d_->GetAdapterDisplayMode(adapter_, &desktop);
    filled.BackBufferFormat = desktop.Format;
  }
  if (filled.BackBufferWidth == 0 || filled.BackBufferHeight == 0) {
    // Missing dimensions are filled in one by one from the window. A request of 0 by 480 on a 1024
    // by 768 window becomes 1024 by 480. Without a window from the application, 800 by 600 is
    // used.
    int w = 800, h = 600;
    if (window_ && window_ != ownWindow_) SDL_GetWindowSize(window_, &w, &h);
    if (filled.BackBufferWidth == 0) filled.BackBufferWidth = (UINT)w;
    if (filled.BackBufferHeight == 0) filled.BackBufferHeight = (UINT)h;
  }
  UnbindAll();
  // The new parameters have to be in place before ResetStates, which takes the viewport size and
  // the depth default from them.
  pp_ = filled;
  *pp = filled;
  ResetStates();
  // The context must be current first, because deleting the queued names and replacing the render
  // target are GL work.
  MakeCurrent();
  FlushDeletes();
  DestroyTarget();
  if (!CreateTarget()) return D3DERR_NOTAVAILABLE;
  ApplyWindowMode();
  presented_ = false;
  ChooseDrawTarget();
  // The focus history starts afresh, so a window that has not yet received the focus after the
  // mode change is not taken for one that lost it.
  hadFocus_ = false;
  coop_ = Coop::Ok;
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Resources
static constexpr DWORD kBufferUsage = D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DONOTCLIP |
                                      D3DUSAGE_POINTS | D3DUSAGE_RTPATCHES | D3DUSAGE_NPATCHES | D3DUSAGE_DYNAMIC;
// 256 << 20 is 268,435,456 bytes, or 256 MiB. A longer request is reported as a lack of video
// memory, not as a bad argument.
static constexpr UINT kMaxBufferLength = 256u << 20;

static bool ValidPool(D3DPOOL pool) {
  return pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED || pool == D3DPOOL_SYSTEMMEM;
}

template <class T, class... Args>
static HRESULT Construct(T** out, Args&&... args) {
  // Keeps an allocation failure from leaving a COM method as a C++ exception. The output is
  // assigned only after construction succeeds, so on failure the caller's pointer keeps the
  // nullptr it was initialised with, and that is what the application receives.
  try {
    *out = new T(std::forward<Args>(args)...);
    return D3D_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer8** ppVertexBuffer) {
  if (!ppVertexBuffer) return D3DERR_INVALIDCALL;
  *ppVertexBuffer = nullptr;
  if (length == 0 || (usage & ~kBufferUsage) || !ValidPool(pool)) return D3DERR_INVALIDCALL;
  // Dynamic usage and the managed pool exclude each other under the Direct3D 8 rules;
  // CreateIndexBuffer applies the same test.
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  // A vertex format of zero is allowed and leaves the layout to the shader declaration. Otherwise
  // the buffer must hold at least one whole vertex: position plus diffuse colour takes 16 bytes,
  // so a length of 12 is refused.
  if (fvf != 0) {
    const UINT size = FVFVertexSize(fvf);
    if (size == 0 || length < size) return D3DERR_INVALIDCALL;
  }
  if (length > kMaxBufferLength) return D3DERR_OUTOFVIDEOMEMORY;
  VertexBuffer* vb = nullptr;
  HRESULT hr = Construct(&vb, this, length, usage, fvf, pool);
  *ppVertexBuffer = vb;
  return hr;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer8** ppIndexBuffer) {
  if (!ppIndexBuffer) return D3DERR_INVALIDCALL;
  *ppIndexBuffer = nullptr;
  if (length == 0 || (usage & ~kBufferUsage) || !ValidPool(pool)) return D3DERR_INVALIDCALL;
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  if (length > kMaxBufferLength) return D3DERR_OUTOFVIDEOMEMORY;
  IndexBuffer* ib = nullptr;
  HRESULT hr = Construct(&ib, this, length, usage, format, pool);
  *ppIndexBuffer = ib;
  return hr;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture8** ppTexture) {
  if (!ppTexture) return D3DERR_INVALIDCALL;
  *ppTexture = nullptr;
  if (width == 0 || height == 0 || width > caps_.MaxTextureWidth || height > caps_.MaxTextureHeight)
    return D3DERR_INVALIDCALL;
  // No usage flag is accepted for textures, so a request for a render target fails here.
  if (usage != 0 || !ValidPool(pool) || !TextureFormat(format)) return D3DERR_INVALIDCALL;
  // Counts the mip levels down to 1 by 1, following the larger side. For 256 by 64, 256 >> 8 is
  // still 1 and 256 >> 9 is 0, so the loop stops at 9 levels.
  UINT chain = 1;
  while ((std::max(width, height) >> chain) > 0) ++chain;
  // Zero asks for the full chain. An explicit count may be shorter than the chain but not longer.
  if (levels == 0) levels = chain;
  if (levels > chain) return D3DERR_INVALIDCALL;
  Texture* t = nullptr;
  HRESULT hr = Construct(&t, this, width, height, levels, usage, format, pool);
  *ppTexture = t;
  return hr;
}

HRESULT Device::CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** ppSurface) {
  if (!ppSurface) return D3DERR_INVALIDCALL;
  *ppSurface = nullptr;
  if (width == 0 || height == 0 || width > 4096 || height > 4096 || !TextureFormat(format))
    return D3DERR_INVALIDCALL;
  Surface* s = nullptr;
  HRESULT hr = Construct(&s, this, Surface::Kind::Image, width, height, format);
  *ppSurface = s;
  return hr;
}

HRESULT Device::GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** ppBackBuffer) {
  if (!ppBackBuffer) return D3DERR_INVALIDCALL;
  *ppBackBuffer = nullptr;
  Lock lock(mutex_);
  if (backBuffer >= pp_.BackBufferCount || type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
  // A new Surface object is made for each call, so two calls return different pointers. The index
  // is checked but not handed on to the surface.
  Surface* s = nullptr;
  HRESULT hr = Construct(&s, this, Surface::Kind::BackBuffer, pp_.BackBufferWidth, pp_.BackBufferHeight,
                         pp_.BackBufferFormat);
  *ppBackBuffer = s;
  return hr;
}

// ---------------------------------------------------------------------------------------
// Scene
HRESULT Device::BeginScene() {
  Lock lock(mutex_);
  // Scenes do not nest: a second BeginScene without an EndScene fails and leaves the first scene
  // open. ResetStates closes an open scene.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  Lock lock(mutex_);
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Transforms, viewport, material, lights
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* pMatrix) {
  if (!pMatrix || !ValidTransform(state)) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  // While a block is being recorded, the setters write to it and leave the live state alone. The
  // getters go on reading the live state, so a value just recorded is not what they return.
  if (recording_) recording_->transforms[state] = *pMatrix;
  else ApplyTransform(state, *pMatrix);
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* pMatrix) {
  if (!pMatrix || !ValidTransform(state)) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  if (state == D3DTS_WORLD) *pMatrix = world_;
  else if (state == D3DTS_VIEW) *pMatrix = view_;
  else if (state == D3DTS_PROJECTION) *pMatrix = projection_;
  else {
    // A matrix that was never set reads as identity, without an entry being added for it.
    auto it = otherTransforms_.find(state);
    *pMatrix = it == otherTransforms_.end() ? Identity() : it->second;
  }
  return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* v) {
  if (!v) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  // The origin is tested first, so the unsigned subtractions cannot wrap, and subtracting avoids
  // the overflow that X + Width could have. On an 800-wide back buffer, X = 700 leaves 100 pixels,
  // so a width of 200 is refused.
  if (v->Width == 0 || v->Height == 0 || v->X >= pp_.BackBufferWidth || v->Y >= pp_.BackBufferHeight ||
      v->Width > pp_.BackBufferWidth - v->X || v->Height > pp_.BackBufferHeight - v->Y)
    return D3DERR_INVALIDCALL;
  // Written as a negated condition so that a NaN depth, for which every comparison is false, is
  // refused too.
  if (!(v->MinZ >= 0.f && v->MaxZ <= 1.f && v->MinZ <= v->MaxZ)) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->viewport = *v;
  } else {
    if (std::memcmp(&viewport_, v, sizeof *v) != 0) TouchUniforms(kUniformScreen);
    viewport_ = *v;
  }
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* pViewport) {
  if (!pViewport) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  *pViewport = viewport_;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* pMaterial) {
  if (!pMaterial) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  if (recording_) {
    recording_->material = *pMaterial;
  } else {
    material_ = *pMaterial;
    TouchUniforms(kUniformMaterial);
  }
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL8* pMaterial) {
  if (!pMaterial) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  *pMaterial = material_;
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT8* l) {
  if (!l) return D3DERR_INVALIDCALL;
  if (l->Type != D3DLIGHT_POINT && l->Type != D3DLIGHT_SPOT && l->Type != D3DLIGHT_DIRECTIONAL)
    return D3DERR_INVALIDCALL;
  // The negated form refuses a NaN range as well as a negative one. Directional lights have no
  // range, so theirs is not looked at.
  if (l->Type != D3DLIGHT_DIRECTIONAL && !(l->Range >= 0.f)) return D3DERR_INVALIDCALL;
  // Spot and directional lights need a direction, and a zero vector has none. Point lights skip
  // the test.
  if (l->Type != D3DLIGHT_POINT &&
      !(l->Direction.x != 0.f || l->Direction.y != 0.f || l->Direction.z != 0.f))
    return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  if (recording_) recording_->lights[index] = *l;
  else ApplyLight(index, *l);
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT8* pLight) {
  if (!pLight) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  auto it = lights_.find(index);
  if (it == lights_.end()) return D3DERR_INVALIDCALL;
  *pLight = it->second.light;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  Lock lock(mutex_);
  if (recording_) {
    // Only the request is recorded here. Whether the light exists or the limit on active lights is
    // reached is settled when the block is applied.
    recording_->lightEnables[index] = enable;
    return D3D_OK;
  }
  return ApplyLightEnable(index, enable);
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* pEnable) {
  if (!pEnable) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  auto it = lights_.find(index);
  if (it == lights_.end()) return D3DERR_INVALIDCALL;
  *pEnable = it->second.enabled ? TRUE : FALSE;
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Render and texture-stage states
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (!ValidRenderState(state)) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  if (recording_) recording_->renderStates[state] = value;
  else ApplyRenderState(state, value);
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* pValue) {
  if (!pValue || !ValidRenderState(state)) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  *pValue = renderStates_[state];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= kMaxStages || !ValidStageState(type)) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  if (recording_) recording_->stageStates[{stage, (DWORD)type}] = value;
  else ApplyStageState(stage, type, value);
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* pValue) {
  if (!pValue || stage >= kMaxStages || !ValidStageState(type)) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  *pValue = stageStates_[stage][type];
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* pTexture) {
  if (stage >= kMaxStages) return D3DERR_INVALIDCALL;
  Texture* texture = static_cast<Texture*>(pTexture);
  // A texture belongs to the device that created it, so one from another device is refused before
  // any reference is taken.
  if (texture && texture->device() != this) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  if (recording_) {
    // The first recording for a stage adds an entry; a later one replaces its texture and gives
    // back the reference held on the old one. Taking the new reference first matters when both are
    // the same object. A null texture is recorded too, so that applying the block unbinds the
    // stage.
    auto [it, added] = recording_->textures.emplace(stage, nullptr);
    if (texture) texture->AddRefInternal();
    if (!added && it->second) it->second->ReleaseInternal();
    it->second = texture;
  } else {
    ApplyTexture(stage, texture);
  }
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture8** ppTexture) {
  if (!ppTexture || stage >= kMaxStages) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  *ppTexture = textures_[stage];
  // The caller receives its own public reference and has to release it. An empty stage returns
  // success with a null pointer.
  if (textures_[stage]) textures_[stage]->AddRef();
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Streams, indices, shaders
HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* pStreamData, UINT stride) {
  if (stream >= kMaxStreams || stride > caps_.MaxStreamStride) return D3DERR_INVALIDCALL;
  VertexBuffer* vb = static_cast<VertexBuffer*>(pStreamData);
  if (vb && vb->device() != this) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  if (recording_) {
    // Follows the same replacement order as a recorded texture: reference the new buffer, release
    // the old one, then store buffer and stride together.
    auto [it, added] = recording_->streams.emplace(stream, StreamBinding{});
    if (vb) vb->AddRefInternal();
    if (!added && it->second.buffer) it->second.buffer->ReleaseInternal();
    it->second = {vb, stride};
  } else {
    ApplyStream(stream, vb, stride);
  }
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT baseVertexIndex) {
  IndexBuffer* ib = static_cast<IndexBuffer*>(pIndexData);
  if (ib && ib->device() != this) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  if (recording_) {
    if (ib) ib->AddRefInternal();
    if (recording_->indices && recording_->indices->first) recording_->indices->first->ReleaseInternal();
    recording_->indices = std::make_pair(ib, baseVertexIndex);
  } else {
    ApplyIndices(ib, baseVertexIndex);
  }
  return D3D_OK;
}

// Handles of vertex shaders have the low bit set, which no vertex format has.
static DWORD ShaderHandle(size_t index) { return (DWORD)(index << 1) | 1u; }
static size_t ShaderIndex(DWORD handle) { return handle >> 1; }

HRESULT Device::CreateVertexShader(const DWORD* pDeclaration, const DWORD* pFunction, DWORD* pHandle, DWORD usage) {
  if (!pHandle || !pDeclaration || (usage & ~(DWORD)D3DUSAGE_SOFTWAREPROCESSING)) return D3DERR_INVALIDCALL;
  // The shader is built completely in a local object before the lock is taken. A bad declaration
  // or function therefore uses up no slot and no serial number.
  auto shader = std::make_unique<VertexShader>();
  if (!LayoutFromDeclaration(pDeclaration, &shader->layout) ||
      !CheckDeclaration(pDeclaration, shader->layout, &shader->constants))
    return D3DERR_INVALIDCALL;
  // A declaration alone feeds the fixed-function pipeline, which needs a position.
  if (pFunction ? !TranslateVertexShader(pFunction, kMaxShaderTokens, &shader->code)
                : !shader->layout.has(kInPosition))
    return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  // The first free slot is reused, so the handle of a deleted shader can come back for a new one.
  // If slot 1 is the lowest free slot, the new handle is 3 again.
  size_t index = 0;
  while (index < shaders_.size() && shaders_[index]) ++index;
  if (index == shaders_.size()) shaders_.emplace_back();
  shader->program = pFunction != nullptr;
  // The serial tells apart shaders that had the same handle at different times. The program cache
  // is keyed by it, so a new shader in a reused slot does not pick up its predecessor's programs.
  shader->serial = nextShaderSerial_++;
  shaders_[index] = std::move(shader);
  *pHandle = ShaderHandle(index);
  return D3D_OK;
}

HRESULT Device::SetVertexShader(DWORD handle) {
  Lock lock(mutex_);
  if (handle & 1u) {
    const size_t index = ShaderIndex(handle);
    // A handle is accepted only while its slot is filled. For a vertex format, a successful
    // FvfLayout call serves as the test and leaves the layout cached for CurrentLayout.
    if (index >= shaders_.size() || !shaders_[index]) return D3DERR_INVALIDCALL;
  } else if (handle != 0 && !FvfLayout(handle)) {
    return D3DERR_INVALIDCALL;
  }
  if (recording_) {
    recording_->vertexShader = handle;
    return D3D_OK;
  }
  vertexShader_ = handle;
  if (handle & 1u) {
    // Constants embedded in the declaration are loaded when the shader is selected and overwrite
    // whatever those registers held. Each register is four floats, hence 16 bytes.
    for (const DeclaredConstant& c : shaders_[ShaderIndex(handle)]->constants)
      std::memcpy(shaderConstants_[c.reg], c.value, 16);
    TouchUniforms(kUniformConstants);
  }
  return D3D_OK;
}

HRESULT Device::GetVertexShader(DWORD* pHandle) {
  if (!pHandle) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  *pHandle = vertexShader_;
  return D3D_OK;
}

HRESULT Device::DeleteVertexShader(DWORD handle) {
  Lock lock(mutex_);
  const size_t index = ShaderIndex(handle);
  if (!(handle & 1u) || index >= shaders_.size() || !shaders_[index]) return D3DERR_INVALIDCALL;
  // Its programs go from the cache; the names are deleted on the drawing thread.
  const uint64_t serial = shaders_[index]->serial;
  // This pointer may refer to one of the programs erased below, so it is dropped before the loop.
  lastProgram_ = nullptr;
  for (auto it = programs_.begin(); it != programs_.end();) {
    if (it->first.shaderSerial != serial) {
      ++it;
      continue;
    }
    // Only the GL name outlives the cache entry; a name of zero means there is nothing to delete.
    if (it->second->name) deletePrograms_.push_back(it->second->name);
    it = programs_.erase(it);
  }
  // The slot is emptied but stays in the vector, because removing it would shift the indexes, and
  // so the handles, of all later shaders.
  shaders_[index].reset();
  // Without this, a shader created later in the same slot would become the selected one unasked.
  if (vertexShader_ == handle) vertexShader_ = 0;
  return D3D_OK;
}

HRESULT Device::SetVertexShaderConstant(DWORD reg, const void* pConstantData, DWORD count) {
  // Testing reg first keeps the subtraction from wrapping, and the form avoids overflow in reg +
  // count. With a limit of 96, register 94 takes at most two constants. A count of zero is
  // accepted and writes nothing.
  if (!pConstantData || reg >= kMaxVertexShaderConst || count > kMaxVertexShaderConst - reg)
    return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  const float* f = static_cast<const float*>(pConstantData);
  for (DWORD i = 0; i < count; ++i) {
    // Recording creates entries for just the registers named, so applying the block leaves the
    // others unchanged.
    if (recording_) std::memcpy(recording_->shaderConstants[reg + i].data(), f + 4 * i, 16);
    else std::memcpy(shaderConstants_[reg + i], f + 4 * i, 16);
  }
  if (!recording_) TouchUniforms(kUniformConstants);
  return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* pFunction, DWORD* pHandle) {
  // The device reports no pixel-shader version, so every program is refused.
  if (pHandle) *pHandle = 0;
  (void)pFunction;
  return D3DERR_INVALIDCALL;
}

// Gives the vertex layout for the current selection, from the shader's declaration or from the
// vertex format. It returns nullptr when nothing is selected or the layout cannot be found, so
// callers have to test the result.
const VertexLayout* Device::CurrentLayout() {
  if (vertexShader_ & 1u) {
    const size_t index = ShaderIndex(vertexShader_);
    return index < shaders_.size() && shaders_[index] ? &shaders_[index]->layout : nullptr;
  }
  if (vertexShader_ == 0) return nullptr;
  return FvfLayout(vertexShader_);
}

// Each valid format is parsed once and then served from the cache. Formats that cannot be parsed
// are not cached, so they fail afresh on each call.
const VertexLayout* Device::FvfLayout(DWORD fvf) {
  auto found = fvfLayouts_.find(fvf);
  if (found != fvfLayouts_.end()) return &found->second;
  VertexLayout layout;
  if (!LayoutFromFVF(fvf, &layout)) return nullptr;
  return &fvfLayouts_.emplace(fvf, std::move(layout)).first->second;
}

// The bound vertex shader when it has a program, else nullptr.
const VertexShader* Device::CurrentProgramShader() const {
  if (!(vertexShader_ & 1u)) return nullptr;
  const size_t index = ShaderIndex(vertexShader_);
  if (index >= shaders_.size() || !shaders_[index] || !shaders_[index]->program) return nullptr;
  return shaders_[index].get();
}

// ---------------------------------------------------------------------------------------
// State blocks
HRESULT Device::BeginStateBlock() {
  Lock lock(mutex_);
  if (recording_) return D3DERR_INVALIDCALL;
  // A non-null recording_ is what sends the setters to the block. Until EndStateBlock, a second
  // BeginStateBlock, Reset, and applying, capturing or deleting a block are all refused.
  recording_ = std::make_unique<StateBlock>();
  return D3D_OK;
}

HRESULT Device::EndStateBlock(DWORD* pToken) {
  if (!pToken) return D3DERR_INVALIDCALL;
  Lock lock(mutex_);
  if (!recording_) return D3DERR_INVALIDCALL;
  const DWORD token = nextStateBlock_++;
  // The move hands over the block with the references it holds and leaves recording_ null, which
  // ends the recording.
  stateBlocks_[token] = std::move(recording_);
  *pToken = token;
  return D3D_OK;
}

HRESULT Device::ApplyStateBlock(DWORD token) {
  Lock lock(mutex_);
  auto found = stateBlocks_.find(token);
  if (recording_ || found == stateBlocks_.end()) return D3DERR_INVALIDCALL;
  // Values go through the same Apply functions as the setters, so unchanged ones are skipped and
  // the right uniforms are marked. The bindings take references of their own while the block keeps
  // its own, so it can be applied again or deleted later.
  const StateBlock& b = *found->second;
  for (const auto& [state, value] : b.renderStates) ApplyRenderState(state, value);
  for (const auto& [key, value] : b.stageStates) ApplyStageState(key.first, key.second, value);
  for (const auto& [stage, texture] : b.textures) ApplyTexture(stage, texture);
  for (const auto& [state, matrix] : b.transforms) ApplyTransform(state, matrix);
  if (b.viewport) {
    if (std::memcmp(&viewport_, &*b.viewport, sizeof viewport_) != 0) TouchUniforms(kUniformScreen);
    viewport_ = *b.viewport;
  }
  if (b.material) {
    material_ = *b.material;
    TouchUniforms(kUniformMaterial);
  }
  for (const auto& [index, light] : b.lights) ApplyLight(index, light);
  for (const auto& [index, enable] : b.lightEnables) ApplyLightEnable(index, enable);
  if (b.vertexShader) vertexShader_ = *b.vertexShader;
  for (const auto& [stream, binding] : b.streams) ApplyStream(stream, binding.buffer, binding.stride);
  if (b.indices) ApplyIndices(b.indices->first, b.indices->second);
  for (const auto& [reg, value] : b.shaderConstants) std::memcpy(shaderConstants_[reg], value.data(), 16);
  if (!b.shaderConstants.empty()) TouchUniforms(kUniformConstants);
  return D3D_OK;
}

HRESULT Device::CaptureStateBlock(DWORD token) {
  Lock lock(mutex_);
  auto found = stateBlocks_.find(token);
  if (recording_ || found == stateBlocks_.end()) return D3DERR_INVALIDCALL;
  // Capturing refreshes the values of the entries the block already has and adds none. A block
  // recorded with only a texture for stage 0 still holds just that after a capture.
  StateBlock& b = *found->second;
  for (auto& [state, value] : b.renderStates) value = renderStates_[state];
  for (auto& [key, value] : b.stageStates) value = stageStates_[key.first][key.second];
  for (auto& [stage, texture] : b.textures) {
    Texture* now = textures_[stage];
    // The live texture may be the one already in the block; referencing it before the release
    // keeps its count from reaching zero in between.
    if (now) now->AddRefInternal();
    if (texture) texture->ReleaseInternal();
    texture = now;
  }
  // GetTransform takes mutex_ again, which works because the mutex is recursive. It also supplies
  // identity for matrices that were never set.
  for (auto& [state, matrix] : b.transforms) GetTransform((D3DTRANSFORMSTATETYPE)state, &matrix);
  if (b.viewport) b.viewport = viewport_;
  if (b.material) b.material = material_;
  for (auto& [index, light] : b.lights) {
    auto it = lights_.find(index);
    // A light that is no longer defined, for example after a reset, keeps the value stored in the
    // block.
    if (it != lights_.end()) light = it->second.light;
  }
  for (auto& [index, enable] : b.lightEnables) {
    auto it = lights_.find(index);
    // An undefined light is captured as disabled.
    enable = it != lights_.end() && it->second.enabled ? TRUE : FALSE;
  }
  if (b.vertexShader) b.vertexShader = vertexShader_;
  for (auto& [stream, binding] : b.streams) {
    VertexBuffer* now = streams_[stream].buffer;
    if (now) now->AddRefInternal();
    if (binding.buffer) binding.buffer->ReleaseInternal();
    binding = {now, streams_[stream].stride};
  }
  if (b.indices) {
    if (indices_) indices_->AddRefInternal();
    if (b.indices->first) b.indices->first->ReleaseInternal();
    b.indices = std::make_pair(indices_, baseVertex_);
  }
  for (auto& [reg, value] : b.shaderConstants) std::memcpy(value.data(), shaderConstants_[reg], 16);
  return D3D_OK;
}

HRESULT Device::DeleteStateBlock(DWORD token) {
  Lock lock(mutex_);
  auto found = stateBlocks_.find(token);
  if (recording_ || found == stateBlocks_.end()) return D3DERR_INVALIDCALL;
  // The references have to be given back before the entry is erased, since this is the step that
  // releases them explicitly.
  ReleaseStateBlock(*found->second);
  stateBlocks_.erase(found);
  return D3D_OK;
}

}  // namespace d3d8gl
