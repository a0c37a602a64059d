// Shared declarations of the OpenGL backend of the Direct3D 8 layer.
#pragma once

#include <epoxy/gl.h>

#include <SDL.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "d3d8.h"
#include "d3d8_hooks.h"

namespace d3d8gl {

constexpr DWORD kMaxStages = 8;
constexpr DWORD kMaxStreams = 8;
constexpr DWORD kMaxVertexShaderConst = 96;
constexpr DWORD kMaxActiveLights = 64;
constexpr DWORD kMaxTextureSize = 2048;
constexpr DWORD kMaxRenderState = 174;
constexpr DWORD kMaxStageState = 29;

class Device;
class Direct3D;

// ---------------------------------------------------------------------------------------
// Formats
struct TextureFormatInfo {
  UINT bytesPerPixel = 0;
  GLenum internalFormat = 0, format = 0, type = 0;
};
// The layout of a texture or image-surface format, or nullptr for one that is not offered.
const TextureFormatInfo* TextureFormat(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);
bool DepthFormatHasStencil(D3DFORMAT format);
bool IsBackBufferFormat(D3DFORMAT format);

// ---------------------------------------------------------------------------------------
// Adapter configuration shared by the Direct3D objects and the hooks.
struct Config {
  std::vector<D3D8HookAdapter> adapters;  // empty: the default adapter
  bool failCreate = false;
  HRESULT failCreateHal = S_OK, failCreateRef = S_OK;
  HRESULT failReset = S_OK;
};
std::mutex& ConfigMutex();
Config& GlobalConfig();  // under ConfigMutex

// ---------------------------------------------------------------------------------------
// Reference counting shared by the resources. The external count is the COM count the
// application holds; while it is above zero the resource holds a reference on its device.
// The internal count is held by the device state and state blocks that refer to the
// resource, so that a released resource still bound is destroyed once it is unbound.
class ResourceBase {
 public:
  ResourceBase(Device* device, D3DPOOL pool);
  virtual ~ResourceBase();
  ResourceBase(const ResourceBase&) = delete;
  ResourceBase& operator=(const ResourceBase&) = delete;

  ULONG AddRefExternal();
  ULONG ReleaseExternal();
  void AddRefInternal();   // under the device mutex
  void ReleaseInternal();  // under the device mutex; may destroy the object

  Device* device() const { return device_; }
  D3DPOOL pool() const { return pool_; }

 protected:
  Device* device_;
  D3DPOOL pool_;

 private:
  ULONG external_ = 1;
  ULONG internal_ = 0;
};

// Linear memory of a vertex or index buffer: the committed copy that the drawing thread
// uploads, and the copy handed out by Lock, committed by Unlock.
struct LinearMemory {
  std::vector<uint8_t> data, staging;
  int lockCount = 0;
  UINT lockBegin = 0, lockEnd = 0;
  bool dirty = true;
  UINT dirtyBegin = 0, dirtyEnd = 0;
  GLuint glName = 0;
  UINT glSize = 0;
  uint64_t version = 0;  // counts the changes committed by Unlock
  HRESULT Lock(UINT offset, UINT size, BYTE** out, DWORD flags);
  HRESULT Unlock();
};

// What vertex and index buffers share: the reference counts, the memory and its locks.
template <class Interface>
class Buffer : public Interface, public ResourceBase {
 public:
  Buffer(Device* device, UINT length, DWORD usage, D3DPOOL pool);
  ~Buffer() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefExternal(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseExternal(); }
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** ppDevice) override;
  HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, BYTE** ppbData, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Unlock() override;

  UINT length() const { return length_; }
  LinearMemory& memory() { return mem_; }

 protected:
  UINT length_;
  DWORD usage_;
  LinearMemory mem_;
};

class VertexBuffer final : public Buffer<IDirect3DVertexBuffer8> {
 public:
  VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
      : Buffer(device, length, usage, pool), fvf_(fvf) {}
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

 private:
  DWORD fvf_;
};

class IndexBuffer final : public Buffer<IDirect3DIndexBuffer8> {
 public:
  IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
      : Buffer(device, length, usage, pool), format_(format) {}
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT STDMETHODCALLTYPE GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;

  UINT indexSize() const { return format_ == D3DFMT_INDEX32 ? 4 : 2; }
  // The highest index among `count` from `start`. A mesh draws the same ranges frame
  // after frame: the answers for the last few are kept until the indices change.
  uint32_t HighestIndex(UINT start, UINT count);

 private:
  struct RangeAnswer {
    UINT start = 0, count = 0;
    uint32_t highest = 0;
    uint64_t version = ~0ull;
  };
  D3DFORMAT format_;
  std::array<RangeAnswer, 8> answers_{};
  size_t nextAnswer_ = 0;
};

// One level of pixels in its own format, row by row with no padding.
struct PixelLevel {
  UINT width = 0, height = 0, pitch = 0;
  std::vector<uint8_t> data, staging;
  bool locked = false;
  RECT lockRect{};
  bool dirty = true;
};
// Lock and unlock of a rectangle of a level; the bytes per pixel come from the format.
HRESULT LockLevel(PixelLevel& level, UINT bytesPerPixel, D3DLOCKED_RECT* out, const RECT* rect);
HRESULT UnlockLevel(PixelLevel& level, UINT bytesPerPixel);

class Texture;

class Surface final : public IDirect3DSurface8 {
 public:
  enum class Kind { Image, BackBuffer, TextureLevel };
  // An image surface or the back buffer: its own reference count and device reference.
  Surface(Device* device, Kind kind, UINT width, UINT height, D3DFORMAT format);
  // A level of a texture: shares the texture's reference count.
  Surface(Texture* texture, UINT level);
  ~Surface() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** ppDevice) override;
  HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* pDesc) override;
  HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect() override;

  Kind kind() const { return kind_; }
  void SetSize(UINT width, UINT height, D3DFORMAT format);
  // A copy of the committed pixels of an image surface (for the device cursor).
  std::vector<uint8_t> Pixels(UINT* width, UINT* height, D3DFORMAT* format);

 private:
  Device* device_;
  Kind kind_;
  Texture* texture_ = nullptr;
  UINT level_ = 0;
  D3DFORMAT format_ = D3DFMT_UNKNOWN;
  PixelLevel pixels_;
  ULONG refs_ = 1;
};

class Texture final : public IDirect3DTexture8, public ResourceBase {
 public:
  Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~Texture() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefExternal(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseExternal(); }
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** ppDevice) override;
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD STDMETHODCALLTYPE GetLevelCount() override { return (DWORD)levels_.size(); }
  HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc) override;
  HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface8** ppSurfaceLevel) override;
  HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                                     DWORD flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override;

  // Uploads the levels changed since the last upload, binding the texture to the active
  // unit when it does (*bound); drawing thread only.
  GLuint Upload(bool* bound);
  // True when the next Upload has work to do.
  bool UploadPending() const;
  GLuint name() const { return glName_; }
  D3DFORMAT format() const { return format_; }

 private:
  friend class Surface;
  DWORD usage_;
  D3DFORMAT format_;
  std::vector<PixelLevel> levels_;
  std::vector<Surface*> surfaces_;
  GLuint glName_ = 0;
};

// ---------------------------------------------------------------------------------------
// Vertex layouts: where each input of the pipeline is read from.
enum VertexInput : int {
  kInPosition = 0,
  kInNormal = 1,
  kInDiffuse = 2,
  kInSpecular = 3,
  kInTexCoord0 = 4,  // .. kInTexCoord0 + 7
  kInputCount = 12,
};
constexpr int kShaderInputCount = 16;  // v0-v15 of a vertex shader
struct VertexElement {
  int input = -1;  // pipeline input, or -1 for data the fixed-function pipeline does not read
  int reg = -1;    // vertex-shader input register of a declaration
  UINT stream = 0, offset = 0;
  GLint components = 0;  // GL_BGRA for colours
  GLenum type = GL_FLOAT;
  GLboolean normalized = GL_FALSE;
  UINT size = 0;  // bytes
};
struct VertexLayout {
  std::vector<VertexElement> elements;
  bool pretransformed = false;
  UINT streamSize[kMaxStreams] = {};  // bytes of one vertex per stream
  bool has(int input) const {
    for (const VertexElement& e : elements)
      if (e.input == input) return true;
    return false;
  }
  int texCoordSets() const {
    int n = 0;
    for (const VertexElement& e : elements)
      if (e.input >= kInTexCoord0 && e.input - kInTexCoord0 + 1 > n) n = e.input - kInTexCoord0 + 1;
    return n;
  }
};
// Layout of a flexible vertex format; false when the code is not a valid format.
bool LayoutFromFVF(DWORD fvf, VertexLayout* out);
UINT FVFVertexSize(DWORD fvf);
// Layout of a vertex-shader declaration; false when the tokens are malformed.
bool LayoutFromDeclaration(const DWORD* tokens, VertexLayout* out);

// ---------------------------------------------------------------------------------------
// The Direct3D object.
class Direct3D final : public IDirect3D8 {
 public:
  explicit Direct3D(std::vector<D3D8HookAdapter> adapters);
  ~Direct3D() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  UINT STDMETHODCALLTYPE GetAdapterCount() override;
  HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* pId) override;
  UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter) override;
  HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* pMode) override;
  HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* pMode) override;
  HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                            D3DFORMAT backBufferFormat, BOOL windowed) override;
  HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                              D3DRESOURCETYPE rtype, D3DFORMAT checkFormat) override;
  HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                   D3DFORMAT renderTargetFormat,
                                                   D3DFORMAT depthStencilFormat) override;
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* pCaps) override;
  HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND hFocusWindow, DWORD behaviorFlags,
                                         D3DPRESENT_PARAMETERS* pp, IDirect3DDevice8** ppDevice) override;

  // The adapter's device of the type, or nullptr.
  const D3D8HookDevice* FindDevice(UINT adapter, D3DDEVTYPE type) const;
  const D3D8HookAdapter* Adapter(UINT adapter) const {
    return adapter < adapters_.size() ? &adapters_[adapter] : nullptr;
  }
  // Validates presentation parameters for the adapter and device type.
  HRESULT CheckPresentParameters(UINT adapter, D3DDEVTYPE type, const D3DPRESENT_PARAMETERS& pp) const;

 private:
  std::mutex mutex_;
  ULONG refs_ = 1;
  std::vector<D3D8HookAdapter> adapters_;
};

// The SDL window of a window handle, or nullptr.
SDL_Window* WindowOfHandle(HWND hwnd);

}  // namespace d3d8gl
