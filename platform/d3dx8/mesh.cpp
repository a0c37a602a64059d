// Meshes: the object, its device buffers and subsets, vertex-format conversion,
// normals, and the .x loader.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "d3dx8_internal.h"
#include "xfile.h"

namespace d3dx {
namespace {

// Where each component of a vertex format sits; size 0 for a format we cannot lay out.
struct FvfLayout {
  // Assigned last, so an early return leaves it 0 even when positionBytes or some offsets are
  // already set. Callers test this field, not the others.
  UINT size = 0;
  UINT positionBytes = 0;
  // Byte offsets from the start of the vertex. -1 marks a component the format lacks.
  int normal = -1, psize = -1, diffuse = -1, specular = -1;
  int tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  UINT texBytes[8] = {};

  explicit FvfLayout(DWORD fvf) {
    // The top sixteen bits are let through because they hold the texture set sizes, two bits for
    // each set.
    const DWORD known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                        D3DFVF_TEXCOUNT_MASK | D3DFVF_LASTBETA_UBYTE4 | 0xFFFF0000u;
    if (fvf & ~known) return;
    switch (fvf & D3DFVF_POSITION_MASK) {
      case D3DFVF_XYZ: positionBytes = 12; break;
      case D3DFVF_XYZRHW: positionBytes = 16; break;
      case D3DFVF_XYZB1: case D3DFVF_XYZB2: case D3DFVF_XYZB3: case D3DFVF_XYZB4: case D3DFVF_XYZB5:
        positionBytes = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZ) / 2);
        break;
      default: return;  // a mesh needs a position
    }
    UINT at = positionBytes;
    // The order of these lines is the order of the components in memory. XYZ with a normal, a
    // diffuse colour and one plain texture set puts them at 12, 24 and 28 and gives a size of 36.
    if (fvf & D3DFVF_NORMAL) normal = int(at), at += 12;
    if (fvf & D3DFVF_PSIZE) psize = int(at), at += 4;
    if (fvf & D3DFVF_DIFFUSE) diffuse = int(at), at += 4;
    if (fvf & D3DFVF_SPECULAR) specular = int(at), at += 4;
    UINT count = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field is four bits wide and can name up to 15 sets, but tex and texBytes have room
    // for 8.
    if (count > 8) return;
    for (UINT i = 0; i < count; ++i) {
      static constexpr UINT kFloats[4] = {2, 3, 4, 1};  // by the two format bits of set i
      tex[i] = int(at);
      // Set 0 has its code in bits 16-17, set 1 in bits 18-19. Code 0 stands for two floats, so a
      // format that leaves these bits clear gets 8 bytes per set.
      texBytes[i] = 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
      at += texBytes[i];
    }
    size = at;
  }
};

// Copies a component only when both formats have it. In a clone the destination starts zeroed, so
// a component missing from the source stays zero.
void CopyPart(BYTE* dst, int dstAt, const BYTE* src, int srcAt, UINT bytes) {
  if (dstAt >= 0 && srcAt >= 0) std::memcpy(dst + dstAt, src + srcAt, bytes);
}

// The three byte and attribute vectors are the master copy, and the device buffers are derived
// from them at draw time. Whoever creates a mesh fills the vectors before handing it out. Their
// sizes must not change later, since locked pointers and device buffers depend on them.
class Mesh final : public ID3DXMesh {
 public:
  // The stride must be the non-zero size of the vertex format, because GetNumVertices divides by
  // it. The mesh holds a reference on the device for its whole life.
  Mesh(IDirect3DDevice8* device, DWORD options, DWORD fvf, UINT stride)
      : device_(device), options_(options), fvf_(fvf), stride_(stride) {
    if (device_) device_->AddRef();
  }
  ~Mesh() override {
    ReleaseDeviceBuffers();
    if (device_) device_->Release();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override { return QueryUnknown(this, riid, ppv); }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the members are gone after the delete. The atomic
    // decrement lets just one caller see zero.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // The face count comes from the attributes, one entry per face, and not from the index bytes.
  // Indices32 sizes its result the same way, so both vectors have to describe the same faces.
  DWORD STDMETHODCALLTYPE GetNumFaces() override { return DWORD(attributes.size()); }
  DWORD STDMETHODCALLTYPE GetNumVertices() override { return DWORD(vertices.size() / stride_); }
  DWORD STDMETHODCALLTYPE GetFVF() override { return fvf_; }

  HRESULT STDMETHODCALLTYPE LockVertexBuffer(DWORD flags, BYTE** data) override {
    if (!data) return D3DERR_INVALIDCALL;
    *data = vertices.data();
    // Locks are counted, so they may nest, and read-only ones count too. Each needs its own
    // unlock.
    ++vertexLocks_;
    // Marked when the lock is taken, since writes through the pointer cannot be seen. The upload
    // itself waits for the next draw.
    if (!(flags & D3DLOCK_READONLY)) vertexDirty_ = true;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE UnlockVertexBuffer() override {
    if (vertexLocks_ == 0) return D3DERR_INVALIDCALL;
    --vertexLocks_;
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE LockIndexBuffer(DWORD flags, BYTE** data) override {
    if (!data) return D3DERR_INVALIDCALL;
    *data = indices.data();
    ++indexLocks_;
    if (!(flags & D3DLOCK_READONLY)) {
      indexDirty_ = true;
      // The cached runs hold the lowest index and vertex span of their faces, which new indices
      // would make stale.
      runs_.clear();
    }
    return D3D_OK;
  }
  HRESULT STDMETHODCALLTYPE UnlockIndexBuffer() override {
    if (indexLocks_ == 0) return D3DERR_INVALIDCALL;
    --indexLocks_;
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice8* device,
                                         LPD3DXMESH* out) override {
    if (!device || !out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    FvfLayout from(fvf_), to(fvf);
    if (to.size == 0) return D3DERR_INVALIDCALL;
    const size_t count = GetNumVertices();
    const bool wide = (options & D3DXMESH_32BIT) != 0;
    // 16-bit indices reach 0 to 65535, so exactly 65536 vertices still fit.
    if (!wide && count > 0x10000) return D3DXERR_INVALIDMESH;
    // The unique_ptr deletes the half-built copy, and so drops its device reference, if an
    // allocation below throws.
    std::unique_ptr<Mesh> copy(new Mesh(device, options, fvf, to.size));
    copy->vertices.assign(count * to.size, 0);
    for (size_t v = 0; v < count; ++v) {
      const BYTE* s = &vertices[v * stride_];
      BYTE* d = &copy->vertices[v * to.size];
      // The shorter position decides: going from XYZRHW to XYZ keeps 12 bytes and drops the last
      // float.
      std::memcpy(d, s, std::min(from.positionBytes, to.positionBytes));
      CopyPart(d, to.normal, s, from.normal, 12);
      CopyPart(d, to.psize, s, from.psize, 4);
      CopyPart(d, to.diffuse, s, from.diffuse, 4);
      CopyPart(d, to.specular, s, from.specular, 4);
      // A set cut from three floats to two keeps the first two, and a widened set has zeros in the
      // added floats. Where a format lacks the set, its offset of -1 stops the copy.
      for (int i = 0; i < 8; ++i) CopyPart(d, to.tex[i], s, from.tex[i], std::min(to.texBytes[i], from.texBytes[i]));
    }
    copy->attributes = attributes;
    // Indices pass through 32-bit values, so source and copy may differ in index size. SetIndices
    // stores them at the width of the copy's own options.
    copy->SetIndices(Indices32());
    *out = copy.release();
    return D3D_OK;
  }

  HRESULT STDMETHODCALLTYPE DrawSubset(DWORD attrib) override {
    if (!device_) return D3DERR_INVALIDCALL;
    // A mesh without faces succeeds here without creating device buffers.
    if (attributes.empty()) return D3D_OK;
    // Must come before the device calls below, which need both buffers to exist. The vertex
    // shader, stream and indices set here stay set on the device after the draw.
    HRESULT hr = UploadIfNeeded();
    if (FAILED(hr)) return hr;
    if (FAILED(hr = device_->SetVertexShader(fvf_))) return hr;
    if (FAILED(hr = device_->SetStreamSource(0, vertexBuffer_, stride_))) return hr;
    if (FAILED(hr = device_->SetIndices(indexBuffer_, 0))) return hr;
    // An attribute that no face has yields no runs, so the call draws nothing and still returns
    // D3D_OK.
    for (const Run& r : Runs(attrib)) {
      hr = device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, r.minIndex, r.numVertices, r.startIndex, r.faces);
      if (FAILED(hr)) return hr;
    }
    return D3D_OK;
  }

  // Indices of every face as 32-bit values, whatever is stored.
  std::vector<uint32_t> Indices32() const {
    std::vector<uint32_t> out(attributes.size() * 3);
    for (size_t i = 0; i < out.size(); ++i) {
      if (Wide()) {
        std::memcpy(&out[i], &indices[i * 4], 4);
      } else {
        uint16_t v;
        std::memcpy(&v, &indices[i * 2], 2);
        out[i] = v;
      }
    }
    return out;
  }
  void SetIndices(const std::vector<uint32_t>& idx) {
    indices.assign(idx.size() * (Wide() ? 4 : 2), 0);
    for (size_t i = 0; i < idx.size(); ++i) {
      if (Wide()) {
        std::memcpy(&indices[i * 4], &idx[i], 4);
      } else {
        // Keeps the low 16 bits. Indices below the vertex count survive this because the 16-bit
        // paths refuse more than 65536 vertices first.
        uint16_t v = uint16_t(idx[i]);
        std::memcpy(&indices[i * 2], &v, 2);
      }
    }
  }
  bool Wide() const { return (options_ & D3DXMESH_32BIT) != 0; }
  UINT Stride() const { return stride_; }

  std::vector<BYTE> vertices;
  std::vector<BYTE> indices;
  std::vector<DWORD> attributes;

 private:
  // A range of consecutive faces of one subset, as one draw call takes it.
  struct Run {
    // startIndex counts indices, not faces: a run that begins at face 4 has startIndex 12.
    UINT startIndex, faces, minIndex, numVertices;
  };

  // The runs of a subset, worked out at its first draw and kept until the indices change.
  const std::vector<Run>& Runs(DWORD attrib) {
    if (indexLocks_ > 0) runs_.clear();  // an open lock may still be writing
    auto found = runs_.find(attrib);
    if (found != runs_.end()) return found->second;
    // This inserts an entry at once, so a subset without faces is remembered as an empty list and
    // not searched for again.
    std::vector<Run>& runs = runs_[attrib];
    const std::vector<uint32_t> idx = Indices32();
    const size_t faces = attributes.size();
    // Gathers neighbouring faces of the subset into runs. For attributes 0 0 1 1 0 and subset 0 it
    // gives two: startIndex 0 with 2 faces, and startIndex 12 with 1 face.
    for (size_t f = 0; f < faces;) {
      if (attributes[f] != attrib) {
        ++f;
        continue;
      }
      size_t end = f;
      uint32_t lo = UINT32_MAX, hi = 0;
      for (; end < faces && attributes[end] == attrib; ++end)
        for (int k = 0; k < 3; ++k) {
          lo = std::min(lo, idx[end * 3 + k]);
          hi = std::max(hi, idx[end * 3 + k]);
        }
      // The vertex span counts both ends: lowest index 4 and highest 9 give 6 vertices.
      runs.push_back({UINT(f * 3), UINT(end - f), lo, hi - lo + 1});
      f = end;
    }
    return runs;
  }

  // Creates whichever buffers are missing, then refills those marked dirty. A flag is cleared only
  // after its fill succeeded, so a failed upload is tried again at the next draw.
  HRESULT UploadIfNeeded() {
    HRESULT hr;
    if (!vertexBuffer_) {
      if (FAILED(hr = device_->CreateVertexBuffer(UINT(vertices.size()), D3DUSAGE_WRITEONLY, fvf_, D3DPOOL_MANAGED,
                                                  &vertexBuffer_)))
        return hr;
      // A new buffer has no contents yet, so it must be filled whatever the flag said before.
      vertexDirty_ = true;
    }
    if (!indexBuffer_) {
      if (FAILED(hr = device_->CreateIndexBuffer(UINT(indices.size()), D3DUSAGE_WRITEONLY,
                                                 Wide() ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                                 &indexBuffer_)))
        return hr;
      indexDirty_ = true;
    }
    if (vertexDirty_) {
      if (FAILED(hr = Fill(vertexBuffer_, vertices))) return hr;
      vertexDirty_ = vertexLocks_ > 0;  // a lock still open may write more
    }
    if (indexDirty_) {
      if (FAILED(hr = Fill(indexBuffer_, indices))) return hr;
      indexDirty_ = indexLocks_ > 0;
    }
    return D3D_OK;
  }
  // Serves both buffer types. Offset and size 0 lock the whole buffer, which was created with the
  // size of this same vector, so the copy fits exactly.
  template <class Buffer>
  static HRESULT Fill(Buffer* buffer, const std::vector<BYTE>& bytes) {
    BYTE* p = nullptr;
    HRESULT hr = buffer->Lock(0, 0, &p, 0);
    if (FAILED(hr)) return hr;
    std::memcpy(p, bytes.data(), bytes.size());
    return buffer->Unlock();
  }
  void ReleaseDeviceBuffers() {
    if (vertexBuffer_) vertexBuffer_->Release();
    if (indexBuffer_) indexBuffer_->Release();
    vertexBuffer_ = nullptr;
    indexBuffer_ = nullptr;
  }

  // Starts at one, the reference that passes to the caller when the mesh is handed out.
  std::atomic<ULONG> refs_{1};
  IDirect3DDevice8* device_;
  DWORD options_, fvf_;
  UINT stride_;
  IDirect3DVertexBuffer8* vertexBuffer_ = nullptr;
  IDirect3DIndexBuffer8* indexBuffer_ = nullptr;
  bool vertexDirty_ = true, indexDirty_ = true;
  int vertexLocks_ = 0, indexLocks_ = 0;
  std::map<DWORD, std::vector<Run>> runs_;
};

// Finds neighbours by listing the faces on each edge, with edges named by corner position.
// Vertices repeated for a second normal or texture coordinate therefore do not break the surface
// apart. Each index must be below the vertex count, as rep is read with it directly.
std::vector<DWORD> Adjacency(const Mesh& mesh) {
  // Vertices at the same position (bit for bit, so that any value orders) count as one corner.
  const size_t count = mesh.vertices.size() / mesh.Stride();
  std::map<std::array<uint32_t, 3>, uint32_t> points;
  std::vector<uint32_t> rep(count);
  for (size_t v = 0; v < count; ++v) {
    std::array<uint32_t, 3> p;
    std::memcpy(p.data(), &mesh.vertices[v * mesh.Stride()], 12);
    // emplace keeps the first vertex stored for a position and returns it for later ones: if
    // vertices 0 and 5 coincide, both get 0. Comparing bits makes 0.0 and -0.0 different
    // positions.
    rep[v] = points.emplace(p, uint32_t(v)).first->second;
  }
  const std::vector<uint32_t> idx = mesh.Indices32();
  const size_t faces = idx.size() / 3;
  std::vector<DWORD> adjacency(faces * 3, 0xFFFFFFFFu);
  std::map<std::pair<uint32_t, uint32_t>, std::vector<std::pair<uint32_t, int>>> edges;
  for (size_t f = 0; f < faces; ++f)
    for (int e = 0; e < 3; ++e) {
      // Edge e runs from corner e to the next one, so edge 2 joins corners 2 and 0.
      uint32_t a = rep[idx[f * 3 + e]], b = rep[idx[f * 3 + (e + 1) % 3]];
      // The smaller corner goes first in the key, so two faces that run along an edge in opposite
      // directions meet in one entry.
      edges[{std::min(a, b), std::max(a, b)}].push_back({uint32_t(f), e});
    }
  for (const auto& [key, users] : edges)
    for (const auto& [f, e] : users)
      for (const auto& [g, unused] : users)
        if (g != f) {
          // Takes the first other face in face order. When faces 2, 5 and 7 share an edge, 2 gets
          // 5 while 5 and 7 both get 2, so the relation need not be mutual.
          adjacency[f * 3 + e] = g;
          break;
        }
  return adjacency;
}

}  // namespace

HRESULT LoadMeshFromMemory(const void* data, size_t size, DWORD options, IDirect3DDevice8* device,
                           LPD3DXBUFFER* ppAdjacency, LPD3DXBUFFER* ppMaterials, DWORD* pNumMaterials,
                           LPD3DXMESH* ppMesh) {
  // The outputs are cleared before the first check, so a failure does not leave old values in
  // them.
  if (ppAdjacency) *ppAdjacency = nullptr;
  if (ppMaterials) *ppMaterials = nullptr;
  if (pNumMaterials) *pNumMaterials = 0;
  if (ppMesh) *ppMesh = nullptr;
  if (!device || !ppMesh) return D3DERR_INVALIDCALL;
  if (!data || size == 0) {
    RecordFileFault(0);  // an empty file ends at its first byte
    return D3DXERR_INVALIDDATA;
  }

  XModel model;
  std::string error;
  size_t faultAt = kNoFaultOffset;
  if (!ReadXFile(static_cast<const uint8_t*>(data), size, &model, &error, &faultAt)) {
    RecordFileFault(faultAt);
    return D3DXERR_INVALIDDATA;
  }
  if (!(options & D3DXMESH_32BIT) && model.vertices.size() > 0x10000) return D3DXERR_INVALIDMESH;

  // The format holds just the components the file supplied, at most 12 + 12 + 4 + 8 = 36 bytes.
  // FvfLayout knows all of these, so the stride is not zero.
  const DWORD fvf = D3DFVF_XYZ | (model.hasNormals ? D3DFVF_NORMAL : 0) | (model.hasColours ? D3DFVF_DIFFUSE : 0) |
                    (model.hasTexCoords ? D3DFVF_TEX1 : 0);
  const FvfLayout layout(fvf);
  std::unique_ptr<Mesh> mesh(new Mesh(device, options, fvf, layout.size));
  mesh->vertices.assign(model.vertices.size() * layout.size, 0);
  for (size_t v = 0; v < model.vertices.size(); ++v) {
    const XVertex& x = model.vertices[v];
    BYTE* d = &mesh->vertices[v * layout.size];
    std::memcpy(d, x.position, 12);
    if (layout.normal >= 0) std::memcpy(d + layout.normal, x.normal, 12);
    if (layout.diffuse >= 0) std::memcpy(d + layout.diffuse, &x.colour, 4);
    if (layout.tex[0] >= 0) std::memcpy(d + layout.tex[0], x.tex, 8);
  }
  // Faces ordered by material, in file order within each.
  const size_t faceCount = model.attributes.size();
  std::vector<size_t> order(faceCount);
  for (size_t f = 0; f < faceCount; ++f) order[f] = f;
  // The sort has to be stable to keep file order within a material. Materials 1 0 1 0 give the
  // face order 1 3 0 2, and each subset becomes one run and one draw call.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return model.attributes[a] < model.attributes[b]; });
  std::vector<uint32_t> idx;
  idx.reserve(faceCount * 3);
  for (size_t f : order) {
    mesh->attributes.push_back(model.attributes[f]);
    // Attribute and indices are appended together, so entry n of both belongs to the same face
    // after sorting.
    idx.insert(idx.end(), &model.indices[f * 3], &model.indices[f * 3] + 3);
  }
  mesh->SetIndices(idx);
  const UINT materialCount = UINT(model.materials.size());

  if (ppMaterials && materialCount) {
    // The records, then the texture names they point to.
    std::vector<D3DXMATERIAL> records(materialCount);
    // One block holds everything: two materials, one of them with the texture a.bmp, need two
    // records plus 6 bytes for the name and its NUL.
    size_t bytes = materialCount * sizeof(D3DXMATERIAL);
    for (const XMaterial& m : model.materials)
      if (!m.texture.empty()) bytes += m.texture.size() + 1;
    ID3DXBuffer* buffer = MakeBuffer(std::vector<uint8_t>(bytes, 0));
    if (!buffer) return E_OUTOFMEMORY;
    BYTE* base = static_cast<BYTE*>(buffer->GetBufferPointer());
    size_t at = materialCount * sizeof(D3DXMATERIAL);
    for (UINT i = 0; i < materialCount; ++i) {
      const std::string& name = model.materials[i].texture;
      records[i].MatD3D = model.materials[i].material;
      records[i].pTextureFilename = nullptr;
      if (!name.empty()) {
        // The name pointers lead into this same buffer, so they are good only while the caller
        // holds it.
        records[i].pTextureFilename = reinterpret_cast<LPSTR>(base + at);
        std::memcpy(base + at, name.c_str(), name.size() + 1);
        at += name.size() + 1;
      }
    }
    if (materialCount) std::memcpy(base, records.data(), materialCount * sizeof(D3DXMATERIAL));
    *ppMaterials = buffer;
  }
  // Reported even when the caller did not ask for the material buffer.
  if (pNumMaterials) *pNumMaterials = materialCount;
  if (ppAdjacency) {
    // Worked out from the finished mesh, so the face numbers follow the order sorted by material,
    // not that of the file.
    std::vector<DWORD> adjacency = Adjacency(*mesh);
    *ppAdjacency = MakeBuffer(adjacency.data(), adjacency.size() * sizeof(DWORD));
  }
  *ppMesh = mesh.release();
  return D3D_OK;
}

}  // namespace d3dx

HRESULT WINAPI D3DXLoadMeshFromX(LPCSTR pFilename, DWORD Options, IDirect3DDevice8* pDevice,
                                 LPD3DXBUFFER* ppAdjacency, LPD3DXBUFFER* ppMaterials, DWORD* pNumMaterials,
                                 LPD3DXMESH* ppMesh) {
  if (ppMesh) *ppMesh = nullptr;
  if (!pFilename || !pDevice || !ppMesh) return D3DERR_INVALIDCALL;
  // Drops the record of an earlier call, so that D3DXGetLastFileFault cannot report it for this
  // one.
  d3dx::ForgetFileFault();
  std::vector<uint8_t> bytes;
  if (!d3dx::ReadFileBytes(pFilename, &bytes)) return D3DERR_NOTFOUND;
  return d3dx::LoadMeshFromMemory(bytes.data(), bytes.size(), Options, pDevice, ppAdjacency, ppMaterials,
                                  pNumMaterials, ppMesh);
}

// XYZ with a normal and one plain texture set gives 12 + 12 + 8 = 32.
UINT WINAPI D3DXGetFVFVertexSize(DWORD FVF) { return d3dx::FvfLayout(FVF).size; }

// Adds each face's normal to its three vertices, then normalises the sums. Sums are kept per
// vertex, not per position, so vertices repeated at one place keep separate normals.
HRESULT WINAPI D3DXComputeNormals(LPD3DXBASEMESH pMesh, const DWORD*) {
  if (!pMesh) return D3DERR_INVALIDCALL;
  const DWORD fvf = pMesh->GetFVF();
  d3dx::FvfLayout layout(fvf);
  if (!(fvf & D3DFVF_NORMAL) || layout.size == 0) return D3DERR_INVALIDCALL;
  const DWORD count = pMesh->GetNumVertices(), faces = pMesh->GetNumFaces();
  BYTE *v = nullptr, *ib = nullptr;
  // Locked for writing, which makes the mesh upload its vertices again at the next draw. The index
  // lock is read-only, so no index upload follows.
  HRESULT hr = pMesh->LockVertexBuffer(0, &v);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = pMesh->LockIndexBuffer(D3DLOCK_READONLY, &ib))) {
    // Gives the first lock back. A lock left open would make a Mesh refill its vertex buffer at
    // each draw.
    pMesh->UnlockVertexBuffer();
    return hr;
  }
  // Our meshes say by their index buffer's size whether indices are wide; the vertex
  // count decides for any other: 16-bit unless they could not address every vertex.
  auto* own = dynamic_cast<d3dx::Mesh*>(pMesh);
  // The count alone cannot tell for a Mesh, since a small one may also have been made with 32-bit
  // indices.
  const bool wide = own ? own->Wide() : count > 0x10000;
  auto index = [&](size_t i) -> uint32_t {
    if (wide) {
      uint32_t x;
      std::memcpy(&x, ib + i * 4, 4);
      return x;
    }
    uint16_t x;
    std::memcpy(&x, ib + i * 2, 2);
    return x;
  };
  auto position = [&](uint32_t i) {
    D3DXVECTOR3 p;
    std::memcpy(&p.x, v + size_t(i) * layout.size, 12);
    return p;
  };
  std::vector<D3DXVECTOR3> sums(count, D3DXVECTOR3(0, 0, 0));
  for (DWORD f = 0; f < faces; ++f) {
    uint32_t a = index(f * 3), b = index(f * 3 + 1), c = index(f * 3 + 2);
    // Indices can be rewritten through a lock, so a face that points past the vertices is left out
    // of the sums.
    if (a >= count || b >= count || c >= count) continue;
    D3DXVECTOR3 e1 = position(b) - position(a), e2 = position(c) - position(a), n;
    // The product is twice the face's area long, so larger faces weigh more. Corners (0,0,0),
    // (0,1,0), (1,0,0) give (0,0,-1), towards a viewer on the negative z side, who sees them
    // clockwise.
    D3DXVec3Cross(&n, &e1, &e2);
    sums[a] += n;
    sums[b] += n;
    sums[c] += n;
  }
  for (DWORD i = 0; i < count; ++i) {
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &sums[i]);
    // Each vertex is written, including those that no face uses, so their former normals are lost
    // too.
    std::memcpy(v + size_t(i) * layout.size + layout.normal, &n.x, 12);
  }
  pMesh->UnlockIndexBuffer();
  pMesh->UnlockVertexBuffer();
  return D3D_OK;
}
