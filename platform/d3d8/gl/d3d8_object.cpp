// The Direct3D object: virtual adapters, their modes, formats and capabilities, and device
// creation; the hooks that configure them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "device.h"

#include <win32_sdl.h>

namespace d3d8gl {

// Mesa's software rasteriser takes one thread per processor unless told otherwise. On the
// game's frames eight threads draw fastest (fewer leave pixels waiting, more cost more in
// waking and joining them than they draw), so eight is the count when the user has set none.
// Mesa's OpenGL command thread is turned on as well: the calls of a frame are queued and
// run (vertex processing, binning, waking the rasteriser) on a thread of Mesa's own, so the
// game's thread goes on with its next frame meanwhile. The library reads both once, when
// the window's OpenGL starts. Settings the user made stay.
// The settings are made before any of the program's static objects, since one of them
// opens the sound device, whose thread reads the environment as it starts, and adding a
// variable moves the environment under a reader on another thread.
#if defined(__SANITIZE_ADDRESS__)
#define GAME_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in an #if of its own because a preprocessor without __has_feature could
// not parse the call, even behind a defined() check in the same condition.
#define GAME_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef GAME_ADDRESS_SANITIZER
// The leak checker's scan at exit faults on a process that ran Mesa's command thread, so
// builds with the address sanitizer leave the thread off.
constexpr bool kCommandThread = false;
#else
constexpr bool kCommandThread = true;
#endif
// Constructors with lower priority numbers run earlier and those up to 100 are reserved for the
// implementation, so 101 is the earliest a program may ask for. It precedes ordinary static
// objects, which have no priority.
__attribute__((constructor(101))) void ChooseDriverThreads() {
  // hardware_concurrency may return 0 when the count is unknown, and the lower bound turns that
  // into 1. So 0 gives one thread, 4 gives four and 32 gives eight.
  const unsigned units = std::max(1u, std::thread::hardware_concurrency());
  const std::string count = std::to_string(std::min(8u, units));
  setenv("LP_NUM_THREADS", count.c_str(), 0);  // 0: a value the user set stays
  // Any mesa_glthread value the user set, even one that turns the thread off, skips the whole
  // block, so MESA_DEBUG is then left alone too.
  if (kCommandThread && !getenv("mesa_glthread")) {
    setenv("mesa_glthread", "true", 1);
    // Mesa tells on standard error that an option came from the environment; that line
    // would sit among the game's own reports of missing files. A MESA_DEBUG the user set
    // stays, and with it the notice.
    setenv("MESA_DEBUG", "silent", 0);
  }
}

// ---------------------------------------------------------------------------------------
// Formats
const TextureFormatInfo* TextureFormat(D3DFORMAT format) {
  // GL_BGRA with the _REV types reads a texel as one little-endian word with alpha in the top
  // bits, just as Direct3D lays it out: 0x80FF0000 is red with alpha 0x80. The X formats go into
  // internal formats without alpha, so their unused bits are dropped and alpha samples as one. The
  // entries are static, so the returned pointers stay valid.
  static const TextureFormatInfo kR5G6B5{2, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
  static const TextureFormatInfo kA8R8G8B8{4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
  static const TextureFormatInfo kX8R8G8B8{4, GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
  static const TextureFormatInfo kA1R5G5B5{2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
  static const TextureFormatInfo kX1R5G5B5{2, GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
  static const TextureFormatInfo kA4R4G4B4{2, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
  static const TextureFormatInfo kX4R4G4B4{2, GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
  switch (format) {
    case D3DFMT_R5G6B5: return &kR5G6B5;
    case D3DFMT_A8R8G8B8: return &kA8R8G8B8;
    case D3DFMT_X8R8G8B8: return &kX8R8G8B8;
    case D3DFMT_A1R5G5B5: return &kA1R5G5B5;
    case D3DFMT_X1R5G5B5: return &kX1R5G5B5;
    case D3DFMT_A4R4G4B4: return &kA4R4G4B4;
    case D3DFMT_X4R4G4B4: return &kX4R4G4B4;
    // Null is the answer for an unsupported format, and CheckDeviceFormat turns it into
    // D3DERR_NOTAVAILABLE.
    default: return nullptr;
  }
}

// This says only that a format is a depth format at all; whether an adapter offers it is decided
// by its depthFormats list, and CheckPresentParameters asks for both.
bool IsDepthFormat(D3DFORMAT f) {
  return f == D3DFMT_D16 || f == D3DFMT_D16_LOCKABLE || f == D3DFMT_D24S8 || f == D3DFMT_D24X8 ||
         f == D3DFMT_D24X4S4 || f == D3DFMT_D15S1 || f == D3DFMT_D32;
}
bool DepthFormatHasStencil(D3DFORMAT f) { return f == D3DFMT_D24S8 || f == D3DFMT_D24X4S4 || f == D3DFMT_D15S1; }
bool IsBackBufferFormat(D3DFORMAT f) {
  return f == D3DFMT_R5G6B5 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_X1R5G5B5 ||
         f == D3DFMT_A1R5G5B5;
}

// A back-buffer format that may be used on a display format.
static bool BackBufferFits(D3DFORMAT display, D3DFORMAT backBuffer) {
  // Equal formats pass here even if they cannot serve as a back buffer, which is why
  // CheckDeviceType also asks IsBackBufferFormat. Otherwise just the alpha twin of the same layout
  // fits: an X8R8G8B8 display takes A8R8G8B8 but not R5G6B5.
  if (display == backBuffer) return true;
  if (display == D3DFMT_X8R8G8B8) return backBuffer == D3DFMT_A8R8G8B8;
  if (display == D3DFMT_X1R5G5B5) return backBuffer == D3DFMT_A1R5G5B5;
  return false;
}

// ---------------------------------------------------------------------------------------
// Configuration
std::mutex& ConfigMutex() {
  // A function-local static is built on first use, so the mutex is ready even for a caller that
  // runs during static initialisation.
  static std::mutex m;
  return m;
}
// The reference carries no lock of its own: hold ConfigMutex for as long as it is read or written,
// as the hooks below do.
Config& GlobalConfig() {
  static Config c;
  return c;
}

SDL_Window* WindowOfHandle(HWND hwnd) { return hwnd ? Win32SdlGetWindow(hwnd) : nullptr; }

}  // namespace d3d8gl

using namespace d3d8gl;

// The structure starts zeroed, so a capability not set below is reported as absent. Applications
// choose their rendering paths from these bits, and CreateDevice checks DevCaps against the
// behaviour flags it is given.
D3DCAPS8 D3D8Hook_DefaultCaps(D3DDEVTYPE type) {
  D3DCAPS8 c{};
  c.DeviceType = type;
  c.Caps = 0;
  c.Caps2 = D3DCAPS2_CANRENDERWINDOWED | D3DCAPS2_CANMANAGERESOURCE;
  c.Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD;
  c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  c.CursorCaps = D3DCURSORCAPS_COLOR;
  c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
              D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
              D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
              D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
  // With this bit on HAL alone, CreateDevice refuses D3DCREATE_PUREDEVICE on the reference device
  // made from these defaults.
  if (type == D3DDEVTYPE_HAL) c.DevCaps |= D3DDEVCAPS_PUREDEVICE;
  c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                        D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP;
  c.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                 D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ZBIAS | D3DPRASTERCAPS_FOGRANGE |
                 D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG | D3DPRASTERCAPS_COLORPERSPECTIVE;
  c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
  c.SrcBlendCaps = c.DestBlendCaps = 0x1FFF;
  c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                D3DPSHADECAPS_FOGGOURAUD;
  // POW2 without its conditional companion tells applications to keep texture sides to powers of
  // two. SQUAREONLY is absent, so the sides may differ.
  c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
  c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                        D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                         D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV;
  c.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
  c.MaxTextureWidth = c.MaxTextureHeight = kMaxTextureSize;
  c.MaxTextureRepeat = 8192;
  c.MaxTextureAspectRatio = kMaxTextureSize;
  // One means no anisotropic filtering, in line with the filter bits above, which do not offer it.
  c.MaxAnisotropy = 1;
  c.MaxVertexW = 1e10f;
  c.GuardBandLeft = c.GuardBandTop = -8192.f;
  c.GuardBandRight = c.GuardBandBottom = 8192.f;
  c.StencilCaps = 0xFF;
  c.FVFCaps = kMaxStages;
  c.TextureOpCaps = 0xFFFF;  // DISABLE to BLENDCURRENTALPHA
  c.MaxTextureBlendStages = kMaxStages;
  c.MaxSimultaneousTextures = kMaxStages;
  c.VertexProcessingCaps = D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                           D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
  c.MaxActiveLights = kMaxActiveLights;
  c.MaxPointSize = 1.0f;
  c.MaxPrimitiveCount = 0xFFFFF;
  c.MaxVertexIndex = 0xFFFFFF;
  c.MaxStreams = kMaxStreams;
  c.MaxStreamStride = 255;
  c.VertexShaderVersion = D3DVS_VERSION(1, 1);
  c.MaxVertexShaderConst = kMaxVertexShaderConst;
  // Version 0 reports that there are no pixel shaders, which leads applications to the fixed
  // texture stages, while vertex shaders are offered at 1.1.
  c.PixelShaderVersion = 0;
  c.MaxPixelShaderValue = 0.f;
  return c;
}

D3D8HookAdapter D3D8Hook_DefaultAdapter() {
  D3D8HookAdapter a;
  std::snprintf(a.identifier.Driver, sizeof a.identifier.Driver, "%s", "opengl");
  std::snprintf(a.identifier.Description, sizeof a.identifier.Description, "%s", "OpenGL display adapter");
  a.identifier.DriverVersion.QuadPart = 0x0001000000000000LL;
  a.identifier.DeviceIdentifier = GUID{0x4f70656e, 0x474c, 0x0001, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
  a.identifier.WHQLLevel = 1;
  // This mode stands when SDL video is not running or gives no usable desktop mode. The format is
  // kept in either case; the query below replaces just size and refresh rate.
  a.desktopMode = {800, 600, 60, D3DFMT_X8R8G8B8};
  SDL_DisplayMode dm;
  // The hook can be called before Direct3DCreate8 has started video, hence the SDL_WasInit test.
  // SDL reports a refresh rate of 0 when it is unknown, and then 60 remains.
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &dm) == 0 && dm.w > 0 && dm.h > 0) {
    a.desktopMode.Width = (UINT)dm.w;
    a.desktopMode.Height = (UINT)dm.h;
    if (dm.refresh_rate > 0) a.desktopMode.RefreshRate = (UINT)dm.refresh_rate;
  }
  // The layer renders every mode into a target of its own and scales it to the desktop,
  // so these modes exist whatever the monitor offers.
  const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}};
  // Three sizes in two formats make six modes, all at the desktop's refresh rate.
  for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
    for (const auto& s : sizes) a.modes.push_back({s[0], s[1], a.desktopMode.RefreshRate, f});
  // The desktop's own mode has to be in the list, since full-screen parameters are checked against
  // it. A 1920 x 1080 desktop adds a seventh entry, while an 800 x 600 one is already there and is
  // not doubled.
  bool listed = false;
  for (const D3DDISPLAYMODE& m : a.modes)
    listed |= m.Width == a.desktopMode.Width && m.Height == a.desktopMode.Height && m.Format == a.desktopMode.Format;
  if (!listed) a.modes.push_back(a.desktopMode);
  a.displayFormats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
  a.depthFormats = {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32};
  // No software device is listed, so asking about D3DDEVTYPE_SW on this adapter yields
  // D3DERR_NOTAVAILABLE rather than D3DERR_INVALIDCALL.
  a.devices = {{D3DDEVTYPE_HAL, D3D8Hook_DefaultCaps(D3DDEVTYPE_HAL)},
               {D3DDEVTYPE_REF, D3D8Hook_DefaultCaps(D3DDEVTYPE_REF)}};
  return a;
}

// The list takes effect at the next Direct3DCreate8; objects already made keep their own copy. An
// empty list brings back the default adapter.
void D3D8Hook_SetAdapters(const std::vector<D3D8HookAdapter>& adapters) {
  std::lock_guard<std::mutex> lock(ConfigMutex());
  GlobalConfig().adapters = adapters;
}
void D3D8Hook_FailDirect3DCreate(bool fail) {
  std::lock_guard<std::mutex> lock(ConfigMutex());
  GlobalConfig().failCreate = fail;
}
// CreateDevice acts on the stored code only if it is a failure, so passing D3D_OK switches the
// injection off. Every type other than REF is stored in the HAL slot.
void D3D8Hook_FailCreateDevice(D3DDEVTYPE type, HRESULT hr) {
  std::lock_guard<std::mutex> lock(ConfigMutex());
  (type == D3DDEVTYPE_REF ? GlobalConfig().failCreateRef : GlobalConfig().failCreateHal) = hr;
}
void D3D8Hook_FailReset(HRESULT hr) {
  std::lock_guard<std::mutex> lock(ConfigMutex());
  GlobalConfig().failReset = hr;
}
// A fresh Config clears the adapter list and the injected failures in one step, so a test that
// calls this leaves nothing behind for the next.
void D3D8Hook_ResetAll() {
  std::lock_guard<std::mutex> lock(ConfigMutex());
  GlobalConfig() = Config{};
}
// The cast is unchecked, here and in the two hooks below, so the pointer must be a device created
// by this layer. Null is tolerated.
void D3D8Hook_ForceDeviceLost(IDirect3DDevice8* device, bool lost) {
  if (device) static_cast<Device*>(device)->ForceLost(lost);
}
bool D3D8Hook_ReadPresentedFrame(IDirect3DDevice8* device, std::vector<uint8_t>& rgba, UINT* width, UINT* height) {
  return device && static_cast<Device*>(device)->ReadPresentedFrame(rgba, width, height);
}
bool D3D8Hook_DrawsIntoWindow(IDirect3DDevice8* device) {
  return device && static_cast<Device*>(device)->DrawsIntoWindow();
}

IDirect3D8* WINAPI Direct3DCreate8(UINT SDKVersion) {
  if (SDKVersion != D3D_SDK_VERSION) return nullptr;
  // The settings are copied under the lock and the lock is let go before SDL starts, so no other
  // thread waits on the hooks during video start-up, and later hook calls cannot alter this
  // object's adapters.
  std::vector<D3D8HookAdapter> adapters;
  {
    std::lock_guard<std::mutex> lock(ConfigMutex());
    if (GlobalConfig().failCreate) return nullptr;
    adapters = GlobalConfig().adapters;
  }
  // The video subsystem and the OpenGL library are loaded once and kept for the process:
  // letting them go with the last window would unload the OpenGL driver, and the next
  // device would load it again.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // SIGINT and SIGTERM keep their meaning
  // The static initialiser runs once per process and its result is remembered: after a failure,
  // later calls return null without trying again. The hint above has to come first, because SDL
  // reads it while initialising.
  static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
  if (!video) {
    std::fprintf(stderr, "Direct3DCreate8: no video: %s\n", SDL_GetError());
    return nullptr;
  }
  // The default adapter is built only now because its desktop size can be queried only once video
  // is running.
  if (adapters.empty()) adapters.push_back(D3D8Hook_DefaultAdapter());
  return new Direct3D(std::move(adapters));
}

namespace d3d8gl {

// Type and ordinal in the capabilities are overwritten from the device's place in the lists, so a
// hook may pass the same description twice and still get ordinals 0 and 1.
Direct3D::Direct3D(std::vector<D3D8HookAdapter> adapters) : adapters_(std::move(adapters)) {
  for (UINT i = 0; i < adapters_.size(); ++i)
    for (D3D8HookDevice& d : adapters_[i].devices) {
      d.caps.DeviceType = d.type;
      d.caps.AdapterOrdinal = i;
    }
}

Direct3D::~Direct3D() = default;

// A successful query adds a reference that the caller must release; an unknown interface sets the
// output to null and adds none.
HRESULT Direct3D::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3D8) {
    *ppv = static_cast<IDirect3D8*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG Direct3D::AddRef() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ++refs_;
}

// The inner block ends the lock before the delete, since the mutex is a member and would otherwise
// be destroyed while held. The count goes into a local because refs_ no longer exists when the
// function returns.
ULONG Direct3D::Release() {
  ULONG left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left = --refs_;
  }
  if (left == 0) delete this;
  return left;
}

UINT Direct3D::GetAdapterCount() { return (UINT)adapters_.size(); }

// Flag bits other than D3DENUM_NO_WHQL_LEVEL make the call fail. With that flag the caller gets
// level 0 in its copy, and the adapter's stored value is unchanged.
HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* pId) {
  const D3D8HookAdapter* a = Adapter(adapter);
  if (!a || !pId || (flags & ~(DWORD)D3DENUM_NO_WHQL_LEVEL)) return D3DERR_INVALIDCALL;
  *pId = a->identifier;
  if (flags & D3DENUM_NO_WHQL_LEVEL) pId->WHQLLevel = 0;
  return D3D_OK;
}

// An unknown adapter has 0 modes, so an enumeration loop simply ends. The count covers all formats
// together, and EnumAdapterModes takes indices below it.
UINT Direct3D::GetAdapterModeCount(UINT adapter) {
  const D3D8HookAdapter* a = Adapter(adapter);
  return a ? (UINT)a->modes.size() : 0;
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* pMode) {
  const D3D8HookAdapter* a = Adapter(adapter);
  if (!a || !pMode || mode >= a->modes.size()) return D3DERR_INVALIDCALL;
  *pMode = a->modes[mode];
  return D3D_OK;
}

// The answer is the desktop mode stored with the adapter, not a new query of the display.
HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* pMode) {
  const D3D8HookAdapter* a = Adapter(adapter);
  if (!a || !pMode) return D3DERR_INVALIDCALL;
  *pMode = a->desktopMode;
  return D3D_OK;
}

// Null means either an unknown adapter or a type the adapter lacks. Callers check the adapter
// beforehand to tell D3DERR_INVALIDCALL from D3DERR_NOTAVAILABLE. The pointer leads into
// adapters_, so it must not outlive this object.
const D3D8HookDevice* Direct3D::FindDevice(UINT adapter, D3DDEVTYPE type) const {
  const D3D8HookAdapter* a = Adapter(adapter);
  if (!a) return nullptr;
  for (const D3D8HookDevice& d : a->devices)
    if (d.type == type) return &d;
  return nullptr;
}

// This separates a meaningless type value, an invalid call, from a real type the adapter merely
// lacks, which is reported as not available.
static bool ValidDeviceType(D3DDEVTYPE type) {
  return type == D3DDEVTYPE_HAL || type == D3DDEVTYPE_REF || type == D3DDEVTYPE_SW;
}

static bool Listed(const std::vector<D3DFORMAT>& list, D3DFORMAT f) {
  return std::find(list.begin(), list.end(), f) != list.end();
}

HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                  D3DFORMAT backBufferFormat, BOOL windowed) {
  const D3D8HookAdapter* a = Adapter(adapter);
  if (!a || !ValidDeviceType(type)) return D3DERR_INVALIDCALL;
  if (!FindDevice(adapter, type)) return D3DERR_NOTAVAILABLE;
  if (!Listed(a->displayFormats, displayFormat)) return D3DERR_NOTAVAILABLE;
  // A window shares the desktop's format: on an X8R8G8B8 desktop an R5G6B5 display format is
  // refused for windowed use, though full screen may have it.
  if (windowed && displayFormat != a->desktopMode.Format) return D3DERR_NOTAVAILABLE;
  if (!IsBackBufferFormat(backBufferFormat) || !BackBufferFits(displayFormat, backBufferFormat))
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE rtype, D3DFORMAT checkFormat) {
  const D3D8HookAdapter* a = Adapter(adapter);
  if (!a || !ValidDeviceType(type)) return D3DERR_INVALIDCALL;
  if (!FindDevice(adapter, type) || !Listed(a->displayFormats, adapterFormat)) return D3DERR_NOTAVAILABLE;
  // Depth usage is tested first, then render-target usage, and each is granted to plain surfaces
  // only, so a texture asked for as a render target is refused. Other usage bits have no influence
  // on the result.
  if (usage & D3DUSAGE_DEPTHSTENCIL) {
    return (rtype == D3DRTYPE_SURFACE && Listed(a->depthFormats, checkFormat)) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  if (usage & D3DUSAGE_RENDERTARGET) {
    return (rtype == D3DRTYPE_SURFACE && IsBackBufferFormat(checkFormat)) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  switch (rtype) {
    case D3DRTYPE_SURFACE:
    case D3DRTYPE_TEXTURE: return TextureFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_VERTEXBUFFER: return checkFormat == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_INDEXBUFFER:
      return (checkFormat == D3DFMT_INDEX16 || checkFormat == D3DFMT_INDEX32) ? D3D_OK : D3DERR_NOTAVAILABLE;
    default: return D3DERR_NOTAVAILABLE;
  }
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) {
  const D3D8HookAdapter* a = Adapter(adapter);
  if (!a || !ValidDeviceType(type)) return D3DERR_INVALIDCALL;
  if (!FindDevice(adapter, type) || !Listed(a->displayFormats, adapterFormat)) return D3DERR_NOTAVAILABLE;
  // A format in unmatchedDepthFormats passes CheckDeviceFormat if it is also in depthFormats, yet
  // fails here with every render target. That lets a test imitate an adapter on which the two
  // answers differ.
  if (!IsBackBufferFormat(renderTargetFormat) || !Listed(a->depthFormats, depthStencilFormat) ||
      Listed(a->unmatchedDepthFormats, depthStencilFormat))
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* pCaps) {
  if (!Adapter(adapter) || !pCaps || !ValidDeviceType(type)) return D3DERR_INVALIDCALL;
  const D3D8HookDevice* d = FindDevice(adapter, type);
  if (!d) return D3DERR_NOTAVAILABLE;
  *pCaps = d->caps;
  return D3D_OK;
}

HRESULT Direct3D::CheckPresentParameters(UINT adapter, D3DDEVTYPE type, const D3DPRESENT_PARAMETERS& pp) const {
  const D3D8HookAdapter* a = Adapter(adapter);
  if (!a) return D3DERR_INVALIDCALL;
  // A count of 0 passes; nothing is written back, as the parameters are const here.
  if (pp.BackBufferCount > 3) return D3DERR_INVALIDCALL;
  // The range test relies on the four swap effects having consecutive values from 1, so a zeroed
  // structure is refused.
  if (pp.SwapEffect < D3DSWAPEFFECT_DISCARD || pp.SwapEffect > D3DSWAPEFFECT_COPY_VSYNC) return D3DERR_INVALIDCALL;
  if ((pp.SwapEffect == D3DSWAPEFFECT_COPY || pp.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC) && pp.BackBufferCount > 1)
    return D3DERR_INVALIDCALL;
  if (pp.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
  if (pp.Flags & ~(DWORD)D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) return D3DERR_INVALIDCALL;
  if (pp.BackBufferWidth > 4096 || pp.BackBufferHeight > 4096) return D3DERR_INVALIDCALL;
  if (pp.Windowed) {
    // A window shows the back buffer on the desktop, so it takes the desktop's format.
    if (pp.BackBufferFormat != D3DFMT_UNKNOWN && !BackBufferFits(a->desktopMode.Format, pp.BackBufferFormat))
      return D3DERR_INVALIDCALL;
    if (pp.FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
  } else {
    bool found = false;
    // Full screen needs a listed mode of exactly this size. The refresh rate is not compared, and
    // D3DFMT_UNKNOWN, allowed in a window, matches none of the default modes. A request for 800 x
    // 600 in A8R8G8B8 is met by the X8R8G8B8 mode.
    for (const D3DDISPLAYMODE& m : a->modes)
      found |= m.Width == pp.BackBufferWidth && m.Height == pp.BackBufferHeight &&
               BackBufferFits(m.Format, pp.BackBufferFormat);
    if (!found) return D3DERR_INVALIDCALL;
  }
  // The depth format is looked at only when a depth buffer is requested, so it may hold anything
  // otherwise.
  if (pp.EnableAutoDepthStencil) {
    if (!IsDepthFormat(pp.AutoDepthStencilFormat) || !Listed(a->depthFormats, pp.AutoDepthStencilFormat) ||
        Listed(a->unmatchedDepthFormats, pp.AutoDepthStencilFormat))
      return D3DERR_INVALIDCALL;
  }
  (void)type;
  return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND hFocusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* pp, IDirect3DDevice8** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  *ppDevice = nullptr;
  if (!pp || !Adapter(adapter) || !ValidDeviceType(type)) return D3DERR_INVALIDCALL;
  const D3D8HookDevice* d = FindDevice(adapter, type);
  if (!d) return D3DERR_NOTAVAILABLE;
  {
    std::lock_guard<std::mutex> lock(ConfigMutex());
    // An injected failure is returned before the flags and presentation parameters are examined,
    // but after the adapter and type checks, whose errors take precedence.
    HRESULT injected = type == D3DDEVTYPE_REF ? GlobalConfig().failCreateRef : GlobalConfig().failCreateHal;
    if (FAILED(injected)) return injected;
  }
  // Exactly one kind of vertex processing, and what it needs of the device.
  const DWORD vp = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                    D3DCREATE_MIXED_VERTEXPROCESSING);
  // Comparing with single flags rejects both none and several: software together with hardware
  // equals none of the three values.
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      vp != D3DCREATE_MIXED_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !(d->caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
    return D3DERR_INVALIDCALL;
  // A pure device needs hardware vertex processing and the matching capability; mixed processing
  // is not enough.
  if ((behaviorFlags & D3DCREATE_PUREDEVICE) &&
      (vp != D3DCREATE_HARDWARE_VERTEXPROCESSING || !(d->caps.DevCaps & D3DDEVCAPS_PUREDEVICE)))
    return D3DERR_INVALIDCALL;
  if (!pp->Windowed && !hFocusWindow) return D3DERR_INVALIDCALL;
  HRESULT hr = CheckPresentParameters(adapter, type, *pp);
  if (FAILED(hr)) return hr;

  // Construction and set-up are separate steps, so a failed Initialise can report its code. The
  // unfinished device is then given up through Release, and the caller's pointer, cleared at the
  // start, stays null.
  Device* device = new Device(this, adapter, type, hFocusWindow, behaviorFlags, d->caps);
  hr = device->Initialise(*pp);
  if (FAILED(hr)) {
    device->Release();
    return hr;
  }
  *ppDevice = device;
  return D3D_OK;
}

}  // namespace d3d8gl
