// The utility library's reference-counted byte buffer, the whole-file read and the
// record of where the last file it could not read was damaged.
#include "d3dx8_internal.h"

#include <atomic>
#include <new>

#include "jpeg_reader.h"

namespace d3dx {
namespace {

// Keeps a byte vector behind a COM-style object, and holds one file-fault offset per thread that
// D3DXGetLastFileFault turns into an HRESULT. Both MakeBuffer overloads and D3DXCreateBuffer end
// in the same constructor, so every buffer starts with one reference that its creator must
// release.
class Buffer final : public ID3DXBuffer {
 public:
  explicit Buffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return QueryUnknown(this, riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The new count goes into a local because the members no longer exist after the delete; the
  // atomic decrement lets only one caller see zero.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
  DWORD STDMETHODCALLTYPE GetBufferSize() override { return DWORD(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace

ID3DXBuffer* MakeBuffer(std::vector<uint8_t> bytes) { return new (std::nothrow) Buffer(std::move(bytes)); }

ID3DXBuffer* MakeBuffer(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  return MakeBuffer(std::vector<uint8_t>(p, p + size));
}

bool ReadFileBytes(const char* name, std::vector<uint8_t>* bytes) { return jpegread::ReadWholeFile(name, bytes); }

namespace {
// One slot per thread, so a load on one thread neither clears nor overwrites the fault another is
// about to ask for.
thread_local size_t t_fileFault = kNoFaultOffset;
}  // namespace

void ForgetFileFault() { t_fileFault = kNoFaultOffset; }
void RecordFileFault(size_t offset) { t_fileFault = offset; }

}  // namespace d3dx

HRESULT WINAPI D3DXGetLastFileFault(DWORD* pOffset) {
  if (!pOffset) return D3DERR_INVALIDCALL;
  // An offset too large for a DWORD fails like no fault at all, rather than being truncated;
  // *pOffset is then left unwritten.
  if (d3dx::t_fileFault == d3dx::kNoFaultOffset || d3dx::t_fileFault > 0xFFFFFFFFu) return E_FAIL;
  *pOffset = DWORD(d3dx::t_fileFault);
  return S_OK;
}

HRESULT WINAPI D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer) {
  if (!ppBuffer) return D3DERR_INVALIDCALL;
  *ppBuffer = d3dx::MakeBuffer(std::vector<uint8_t>(NumBytes, 0));
  return *ppBuffer ? S_OK : E_OUTOFMEMORY;
}
