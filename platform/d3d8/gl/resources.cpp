// Vertex and index buffers, textures and surfaces. Every lock hands out a CPU copy; the
// unlock commits it, and the drawing thread uploads committed changes before it draws.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "device.h"

namespace d3d8gl {

// ---------------------------------------------------------------------------------------
// Reference counting
ResourceBase::ResourceBase(Device* device, D3DPOOL pool) : device_(device), pool_(pool) {
  // The matching device release is in ReleaseExternal, not in the destructor: a resource holds its
  // device only while callers hold the resource, so one kept alive by internal references does not
  // keep the device alive.
  device_->AddRef();
  device_->ResourceCreated(pool_);
}

ResourceBase::~ResourceBase() = default;

ULONG ResourceBase::AddRefExternal() {
  std::lock_guard<std::recursive_mutex> lock(device_->mutex());
  if (external_++ == 0) {
    // A resource that the device state kept alive is handed out again.
    device_->AddRef();
    // Both steps undo what ReleaseExternal did when the external count fell to zero, so the device
    // reference and the pool accounting stay paired over repeated drops and revivals.
    device_->ResourceCreated(pool_);
  }
  return external_;
}

// Drops one caller reference. At zero the resource gives up its device reference and is deleted,
// unless internal references remain; then ReleaseInternal deletes it when the last of those goes.
// A call with the count already at zero changes nothing and returns 0.
ULONG ResourceBase::ReleaseExternal() {
  // The member is gone after "delete this", but the device is still needed for the final Release,
  // hence the local copy.
  Device* device = device_;
  bool destroy = false;
  ULONG left;
  {
    std::lock_guard<std::recursive_mutex> lock(device->mutex());
    if (external_ == 0) return 0;
    left = --external_;
    if (left == 0) {
      device->ResourceReleased(pool_);
      destroy = internal_ == 0;
    }
  }
  // The guard's scope has ended here because the mutex belongs to the device, and the Release
  // below may drop the device's last reference. The delete comes first since derived destructors
  // queue GL names on the device.
  if (left == 0) {
    if (destroy) delete this;
    device->Release();
  }
  return left;
}

void ResourceBase::AddRefInternal() { ++internal_; }

// Deletes the object once both counts are zero. The device is not released here, because
// ReleaseExternal already did that when the external count ran out.
void ResourceBase::ReleaseInternal() {
  if (internal_ > 0 && --internal_ == 0 && external_ == 0) delete this;
}

// ---------------------------------------------------------------------------------------
// Linear memory
static constexpr DWORD kBufferLockFlags =
    D3DLOCK_READONLY | D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE;

// Hands out a pointer into staging, not into data, so an upload reading data does not see
// half-written changes. Locks may nest, and each needs its own Unlock.
HRESULT LinearMemory::Lock(UINT offset, UINT size, BYTE** out, DWORD flags) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const UINT length = (UINT)data.size();
  // Rejecting offset >= length also rules out locking an empty buffer and keeps the subtractions
  // below from wrapping around.
  if ((flags & ~kBufferLockFlags) || offset >= length) return D3DERR_INVALIDCALL;
  // Size 0 means the rest of the buffer: with length 100 and offset 40 it becomes 60.
  if (size == 0) size = length - offset;
  // Comparing with the remaining length avoids computing offset + size, which could overflow a
  // UINT.
  if (size > length - offset) return D3DERR_INVALIDCALL;
  if (lockCount == 0) {
    if (staging.size() != length) staging.resize(length);
    // Without DISCARD the range is refreshed first, since Unlock writes the whole range back and
    // bytes the caller left alone must keep their values. With DISCARD such bytes end up as
    // whatever staging held.
    if (!(flags & D3DLOCK_DISCARD)) std::memcpy(staging.data() + offset, data.data() + offset, size);
    lockBegin = offset;
    lockEnd = offset + size;
  } else {
    lockBegin = std::min(lockBegin, offset);
    lockEnd = std::max(lockEnd, offset + size);
  }
  ++lockCount;
  *out = staging.data() + offset;
  return D3D_OK;
}

HRESULT LinearMemory::Unlock() {
  if (lockCount == 0) return D3DERR_INVALIDCALL;
  // Nothing reaches data until the last nested lock is closed.
  if (--lockCount == 0 && lockEnd > lockBegin) {
    std::memcpy(data.data() + lockBegin, staging.data() + lockBegin, lockEnd - lockBegin);
    // The new version makes answers cached by IndexBuffer::HighestIndex for older contents stop
    // matching.
    ++version;
    if (!dirty) {
      dirtyBegin = lockBegin;
      dirtyEnd = lockEnd;
    } else {
      // Commits not yet uploaded merge into one range: 0-16 and then 64-80 give 0-80. The gap is
      // sent as well, which is harmless because data holds valid bytes there.
      dirtyBegin = std::min(dirtyBegin, lockBegin);
      dirtyEnd = std::max(dirtyEnd, lockEnd);
    }
    dirty = true;
  }
  return D3D_OK;
}

// Shared QueryInterface for buffers and textures; `own` is the class's most derived interface.
// Success adds a reference that the caller must release.
template <class Self>
static HRESULT ResourceQuery(Self* self, REFIID riid, const IID& own, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DResource8 || riid == own) {
    *ppv = self;
    self->AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// The returned pointer carries its own reference, which the caller must release.
static HRESULT DeviceOf(Device* device, IDirect3DDevice8** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  device->AddRef();
  *ppDevice = device;
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Vertex and index buffers
template <class Interface>
Buffer<Interface>::Buffer(Device* device, UINT length, DWORD usage, D3DPOOL pool)
    : ResourceBase(device, pool), length_(length), usage_(usage) {
  mem_.data.assign(length, 0);
  mem_.dirtyEnd = length;
}

template <class Interface>
Buffer<Interface>::~Buffer() {
  // GL calls need a current context, which the thread dropping the last reference may lack, so the
  // name is queued on the device instead of being deleted here.
  if (mem_.glName) device_->QueueDeleteBuffer(mem_.glName);
}

template <class Interface>
HRESULT Buffer<Interface>::QueryInterface(REFIID riid, void** ppv) {
  const IID& own = std::is_same_v<Interface, IDirect3DVertexBuffer8> ? IID_IDirect3DVertexBuffer8
                                                                      : IID_IDirect3DIndexBuffer8;
  return ResourceQuery(this, riid, own, ppv);
}

template <class Interface>
HRESULT Buffer<Interface>::GetDevice(IDirect3DDevice8** ppDevice) {
  return DeviceOf(device_, ppDevice);
}

template <class Interface>
HRESULT Buffer<Interface>::Lock(UINT offset, UINT size, BYTE** ppbData, DWORD flags) {
  std::lock_guard<std::recursive_mutex> lock(device_->mutex());
  return mem_.Lock(offset, size, ppbData, flags);
}

template <class Interface>
HRESULT Buffer<Interface>::Unlock() {
  std::lock_guard<std::recursive_mutex> lock(device_->mutex());
  return mem_.Unlock();
}

// The member definitions live in this source file, so both variants are instantiated here for
// other files to link against.
template class Buffer<IDirect3DVertexBuffer8>;
template class Buffer<IDirect3DIndexBuffer8>;

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
  if (!pDesc) return D3DERR_INVALIDCALL;
  *pDesc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage_, pool_, length_, fvf_};
  return D3D_OK;
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* pDesc) {
  if (!pDesc) return D3DERR_INVALIDCALL;
  *pDesc = {format_, D3DRTYPE_INDEXBUFFER, usage_, pool_, length_};
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Pixel levels
static constexpr DWORD kRectLockFlags = D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_DISCARD;

// Rows are packed without padding: a level 5 pixels wide at 2 bytes each has a pitch of 10. The
// cast keeps the total size from being multiplied in 32 bits on 64-bit builds.
static void InitLevel(PixelLevel& level, UINT width, UINT height, UINT bytesPerPixel) {
  level.width = width;
  level.height = height;
  level.pitch = width * bytesPerPixel;
  level.data.assign((size_t)level.pitch * height, 0);
}

// Copies a rectangle between two buffers of identical layout, using the same offset in both. With
// pitch 32 and 4 bytes per pixel, left 2 and top 1 start at byte 40. Right and bottom are
// exclusive.
static void CopyRect(uint8_t* dst, const uint8_t* src, UINT pitch, const RECT& r, UINT bpp) {
  const size_t rowBytes = (size_t)(r.right - r.left) * bpp;
  for (LONG y = r.top; y < r.bottom; ++y) {
    const size_t at = (size_t)y * pitch + (size_t)r.left * bpp;
    std::memcpy(dst + at, src + at, rowBytes);
  }
}

HRESULT LockLevel(PixelLevel& level, UINT bpp, D3DLOCKED_RECT* out, const RECT* rect) {
  // Unlike a buffer, a level takes one lock at a time; a second attempt fails until UnlockLevel.
  if (!out || level.locked) return D3DERR_INVALIDCALL;
  RECT r{0, 0, (LONG)level.width, (LONG)level.height};
  if (rect) {
    // Empty, inverted and out-of-bounds rectangles are refused, as CopyRect does no checks of its
    // own.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        rect->right > (LONG)level.width || rect->bottom > (LONG)level.height)
      return D3DERR_INVALIDCALL;
    r = *rect;
  }
  if (level.staging.size() != level.data.size()) level.staging.resize(level.data.size());
  // The lock flags do not reach this function, so the old pixels are copied even for DISCARD, and
  // those the caller leaves alone survive the commit.
  CopyRect(level.staging.data(), level.data.data(), level.pitch, r, bpp);
  level.locked = true;
  level.lockRect = r;
  out->Pitch = (INT)level.pitch;
  // The pointer addresses the rectangle's top left pixel, while the pitch is that of the full
  // level, so callers must step rows by Pitch and not by the rectangle's width.
  out->pBits = level.staging.data() + (size_t)r.top * level.pitch + (size_t)r.left * bpp;
  return D3D_OK;
}

HRESULT UnlockLevel(PixelLevel& level, UINT bpp) {
  if (!level.locked) return D3DERR_INVALIDCALL;
  CopyRect(level.data.data(), level.staging.data(), level.pitch, level.lockRect, bpp);
  level.locked = false;
  // The flag covers the whole level even when a small rectangle was locked; Texture::Upload then
  // resends the entire level.
  level.dirty = true;
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Surfaces
Surface::Surface(Device* device, Kind kind, UINT width, UINT height, D3DFORMAT format)
    : device_(device), kind_(kind), format_(format) {
  // A standalone surface holds its own device reference, returned in Release.
  device_->AddRef();
  SetSize(width, height, format);
}

// A texture's level surface owns neither pixels nor a device reference. It forwards locks,
// descriptions and reference counting to the texture, which creates and deletes it.
Surface::Surface(Texture* texture, UINT level)
    : device_(texture->device()), kind_(Kind::TextureLevel), texture_(texture), level_(level) {}

Surface::~Surface() = default;

void Surface::SetSize(UINT width, UINT height, D3DFORMAT format) {
  format_ = format;
  const TextureFormatInfo* fi = TextureFormat(format);
  // Pixel memory exists just for images of a known format. Other surfaces record their size alone,
  // so Pixels returns an empty vector for them. Resizing an image clears it to zero.
  if (kind_ == Kind::Image && fi) {
    InitLevel(pixels_, width, height, fi->bytesPerPixel);
  } else {
    pixels_.width = width;
    pixels_.height = height;
  }
}

HRESULT Surface::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DSurface8) {
    *ppv = static_cast<IDirect3DSurface8*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG Surface::AddRef() {
  // Level surface and texture share one count, so holding the surface keeps the texture, and with
  // it the pixels, alive.
  if (texture_) return texture_->AddRef();
  std::lock_guard<std::recursive_mutex> lock(device_->mutex());
  return ++refs_;
}

ULONG Surface::Release() {
  if (texture_) return texture_->Release();
  Device* device = device_;
  ULONG left;
  {
    std::lock_guard<std::recursive_mutex> lock(device->mutex());
    if (refs_ == 0) return 0;
    left = --refs_;
  }
  // As with resources, the mutex is free again and the object is gone before the device reference
  // is dropped, since that may destroy the device.
  if (left == 0) {
    delete this;
    device->Release();
  }
  return left;
}

HRESULT Surface::GetDevice(IDirect3DDevice8** ppDevice) { return DeviceOf(device_, ppDevice); }

HRESULT Surface::GetDesc(D3DSURFACE_DESC* pDesc) {
  if (!pDesc) return D3DERR_INVALIDCALL;
  if (texture_) return texture_->GetLevelDesc(level_, pDesc);
  std::lock_guard<std::recursive_mutex> lock(device_->mutex());
  const bool backBuffer = kind_ == Kind::BackBuffer;
  const TextureFormatInfo* fi = TextureFormat(format_);
  // Formats without a table entry are counted as 4 bytes per pixel, so a 640x480 surface reports
  // 1228800 bytes.
  const UINT bpp = fi ? fi->bytesPerPixel : 4;
  *pDesc = {format_,
            D3DRTYPE_SURFACE,
            backBuffer ? (DWORD)D3DUSAGE_RENDERTARGET : 0u,
            backBuffer ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM,
            pixels_.width * pixels_.height * bpp,
            D3DMULTISAMPLE_NONE,
            pixels_.width,
            pixels_.height};
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags) {
  if (texture_) return texture_->LockRect(level_, pLockedRect, pRect, flags);
  std::lock_guard<std::recursive_mutex> lock(device_->mutex());
  const TextureFormatInfo* fi = TextureFormat(format_);
  // Back buffers have no CPU copy to hand out, so locking them fails.
  if (kind_ != Kind::Image || !fi || (flags & ~kRectLockFlags)) return D3DERR_INVALIDCALL;
  return LockLevel(pixels_, fi->bytesPerPixel, pLockedRect, pRect);
}

HRESULT Surface::UnlockRect() {
  if (texture_) return texture_->UnlockRect(level_);
  std::lock_guard<std::recursive_mutex> lock(device_->mutex());
  const TextureFormatInfo* fi = TextureFormat(format_);
  if (kind_ != Kind::Image || !fi) return D3DERR_INVALIDCALL;
  return UnlockLevel(pixels_, fi->bytesPerPixel);
}

// Returns a copy, so the caller can work on it after the mutex is released. It holds committed
// pixels; writes under an open lock are not included. All three out pointers must be valid.
std::vector<uint8_t> Surface::Pixels(UINT* width, UINT* height, D3DFORMAT* format) {
  std::lock_guard<std::recursive_mutex> lock(device_->mutex());
  if (texture_) {
    const PixelLevel& l = texture_->levels_[level_];
    *width = l.width;
    *height = l.height;
    *format = texture_->format_;
    return l.data;
  }
  *width = pixels_.width;
  *height = pixels_.height;
  *format = format_;
  return pixels_.data;
}

// ---------------------------------------------------------------------------------------
// Textures
Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : ResourceBase(device, pool), usage_(usage), format_(format) {
  // The format must be one that TextureFormat knows, as the result is used unchecked; the caller
  // has to verify this beforehand.
  const UINT bpp = TextureFormat(format)->bytesPerPixel;
  levels_.resize(levels);
  for (UINT i = 0; i < levels; ++i) {
    // Each dimension halves per level but stops at 1: for 8x2, level 2 is 2x1, although 2 >> 2 is
    // 0.
    InitLevel(levels_[i], std::max(1u, width >> i), std::max(1u, height >> i), bpp);
    surfaces_.push_back(new Surface(this, i));
  }
}

Texture::~Texture() {
  for (Surface* s : surfaces_) delete s;
  if (glName_) device_->QueueDeleteTexture(glName_);
}

HRESULT Texture::QueryInterface(REFIID riid, void** ppv) {
  // The base texture interface is the one ResourceQuery does not cover. A null ppv falls through
  // to it and gives E_POINTER.
  if (ppv && riid == IID_IDirect3DBaseTexture8) {
    *ppv = static_cast<IDirect3DBaseTexture8*>(this);
    AddRef();
    return S_OK;
  }
  return ResourceQuery(this, riid, IID_IDirect3DTexture8, ppv);
}

HRESULT Texture::GetDevice(IDirect3DDevice8** ppDevice) { return DeviceOf(device_, ppDevice); }

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc) {
  if (!pDesc || level >= levels_.size()) return D3DERR_INVALIDCALL;
  const PixelLevel& l = levels_[level];
  *pDesc = {format_, D3DRTYPE_SURFACE, usage_, pool_, (UINT)l.data.size(), D3DMULTISAMPLE_NONE, l.width, l.height};
  return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface8** ppSurfaceLevel) {
  if (!ppSurfaceLevel) return D3DERR_INVALIDCALL;
  *ppSurfaceLevel = nullptr;
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  // The reference goes to the texture, which is also where the surface's Release sends it back.
  // Repeated calls return the same surface object.
  AddRef();
  *ppSurfaceLevel = surfaces_[level];
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags) {
  std::lock_guard<std::recursive_mutex> lock(device_->mutex());
  // Textures of the default pool live in video memory only and cannot be locked.
  if (level >= levels_.size() || pool_ == D3DPOOL_DEFAULT || (flags & ~kRectLockFlags)) return D3DERR_INVALIDCALL;
  return LockLevel(levels_[level], TextureFormat(format_)->bytesPerPixel, pLockedRect, pRect);
}

HRESULT Texture::UnlockRect(UINT level) {
  std::lock_guard<std::recursive_mutex> lock(device_->mutex());
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return UnlockLevel(levels_[level], TextureFormat(format_)->bytesPerPixel);
}

// Finds the largest index in a range of the committed data; an empty range gives 0. The range must
// lie inside the buffer, since it is not checked here. A scan is linear in count, so recent
// results are kept and reused while version, start and count all match.
uint32_t IndexBuffer::HighestIndex(UINT start, UINT count) {
  const LinearMemory& m = memory();
  for (const RangeAnswer& a : answers_)
    if (a.version == m.version && a.start == start && a.count == count) return a.highest;
  const UINT size = indexSize();
  const uint8_t* data = m.data.data() + (size_t)start * size;
  uint32_t highest = 0;
  if (size == 2) {
    for (UINT i = 0; i < count; ++i) {
      uint16_t v;
      std::memcpy(&v, data + 2 * i, 2);
      highest = std::max<uint32_t>(highest, v);
    }
  } else {
    for (UINT i = 0; i < count; ++i) {
      uint32_t v;
      std::memcpy(&v, data + 4 * i, 4);
      highest = std::max(highest, v);
    }
  }
  // The slots are overwritten in turn, so the oldest answer is the one replaced.
  answers_[nextAnswer_] = {start, count, highest, m.version};
  nextAnswer_ = (nextAnswer_ + 1) % answers_.size();
  return highest;
}

// Uses the same condition as Upload's early return, without making GL calls; a texture with no GL
// name yet counts as pending.
bool Texture::UploadPending() const {
  return glName_ == 0 || std::any_of(levels_.begin(), levels_.end(), [](const PixelLevel& l) { return l.dirty; });
}

// Brings the GL texture up to date from the committed levels and returns its name. It needs a
// current GL context. `bound` reports whether the GL_TEXTURE_2D binding of the active unit was
// changed, so a caller tracking bindings can correct its record.
GLuint Texture::Upload(bool* bound) {
  const TextureFormatInfo* fi = TextureFormat(format_);
  const bool create = glName_ == 0;
  *bound = false;
  if (!create && std::none_of(levels_.begin(), levels_.end(), [](const PixelLevel& l) { return l.dirty; }))
    return glName_;
  *bound = true;
  if (create) {
    glGenTextures(1, &glName_);
    glBindTexture(GL_TEXTURE_2D, glName_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // OpenGL otherwise expects a mip chain down to 1x1 and treats a shorter one as incomplete when
    // sampling with mipmaps. Three levels give a maximum of 2.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, (GLint)levels_.size() - 1);
  } else {
    glBindTexture(GL_TEXTURE_2D, glName_);
  }
  for (UINT i = 0; i < levels_.size(); ++i) {
    PixelLevel& l = levels_[i];
    // The first upload defines storage for every level, dirty or not; later ones replace the
    // contents of changed levels within that storage.
    if (create)
      glTexImage2D(GL_TEXTURE_2D, (GLint)i, (GLint)fi->internalFormat, (GLsizei)l.width, (GLsizei)l.height, 0,
                   fi->format, fi->type, l.data.data());
    else if (l.dirty)
      glTexSubImage2D(GL_TEXTURE_2D, (GLint)i, 0, 0, (GLsizei)l.width, (GLsizei)l.height, fi->format, fi->type,
                      l.data.data());
    l.dirty = false;
  }
  return glName_;
}

}  // namespace d3d8gl
