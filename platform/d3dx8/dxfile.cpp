// The .x file objects over the checked text reader: a file is read and parsed whole when
// it is opened; its data objects are views of the parsed tree, which they keep alive.
#include <dxfile.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "d3dx8_internal.h"
#include "xfile.h"

namespace d3dx {
namespace {

// An opened file: its text and the objects parsed from it, which point into the text.
struct XDocument {
  // Must not change or move once parsed, as the objects in `top` refer to it. CreateEnumObject
  // fills it first and afterwards shares the document as const.
  std::vector<char> text;
  std::vector<std::unique_ptr<XObject>> top;
};

// What a data object is over: the object and the file that holds it.
struct XDataObject {
  // Keeps `object`, a plain pointer into the document's tree, valid even after the file and
  // enumerator objects have been released.
  std::shared_ptr<const XDocument> doc;
  const XObject* object;
};

// The reference counting shared by the three COM classes below. The count starts at 1, so the
// methods that create an object with `new` return it without calling AddRef.
template <class Interface>
class Counted : public Interface {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

struct TypeName {
  const char* name;
  const GUID* type;
};
// Matched against the template name of a parsed object by GetType.
constexpr TypeName kTypes[] = {
    {"Header", &TID_DXFILEHeader},
    {"Frame", &TID_D3DRMFrame},
    {"FrameTransformMatrix", &TID_D3DRMFrameTransformMatrix},
    {"Mesh", &TID_D3DRMMesh},
    {"MeshNormals", &TID_D3DRMMeshNormals},
    {"MeshTextureCoords", &TID_D3DRMMeshTextureCoords},
    {"MeshVertexColors", &TID_D3DRMMeshVertexColors},
    {"MeshMaterialList", &TID_D3DRMMeshMaterialList},
    {"Material", &TID_D3DRMMaterial},
    {"TextureFilename", &TID_D3DRMTextureFilename},
};
// What GetType reports for a template that is not in the table.
constexpr GUID kNoType = GUID_NULL;

class FileData final : public Counted<IDirectXFileData>, public XDataObject {
 public:
  FileData(std::shared_ptr<const XDocument> doc, const XObject* object) : XDataObject{std::move(doc), object} {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectXFileObject || riid == IID_IDirectXFileData) {
      AddRef();
      *ppv = static_cast<IDirectXFileData*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  // Can be called twice: a null buffer yields the size, terminating zero included, so "Body" needs
  // 5. A buffer that is too small is refused with *size unchanged. An unnamed object succeeds with
  // an empty string of size 1.
  HRESULT STDMETHODCALLTYPE GetName(LPSTR buffer, LPDWORD size) override {
    if (!size) return DXFILEERR_BADVALUE;
    const DWORD needed = DWORD(object->name.size() + 1);
    if (!buffer) {
      *size = needed;
      return DXFILE_OK;
    }
    if (*size < needed) return DXFILEERR_BADVALUE;
    if (!object->name.empty()) std::memcpy(buffer, object->name.data(), object->name.size());
    buffer[needed - 1] = '\0';
    *size = needed;
    return DXFILE_OK;
  }

  // Serves the matrix of a FrameTransformMatrix and nothing else; any other object type or member
  // name gives DXFILEERR_NOTFOUND. A null member stands for the whole object, which is the same 16
  // floats (64 bytes).
  HRESULT STDMETHODCALLTYPE GetData(LPCSTR member, DWORD* size, void** data) override {
    if (!size || !data) return DXFILEERR_BADVALUE;
    *size = 0;
    *data = nullptr;
    if (object->type != "FrameTransformMatrix" || (member && std::strcmp(member, "frameMatrix") != 0))
      return DXFILEERR_NOTFOUND;
    // Filled on the first successful call and then left alone, so the pointer handed out stays
    // valid for as long as this object lives.
    if (matrix_.empty()) {
      for (const XItem& i : object->items)
        if (i.kind == XItem::Number && matrix_.size() < 16) matrix_.push_back(float(i.number));
      if (matrix_.size() < 16) {
        // A partial matrix must not stay behind: the next call would find it non-empty and return
        // it as complete.
        matrix_.clear();
        return DXFILEERR_BADARRAYSIZE;
      }
    }
    *size = DWORD(matrix_.size() * sizeof(float));
    *data = matrix_.data();
    return DXFILE_OK;
  }

  // An unknown template is not an error: the call succeeds with the null GUID. The pointers refer
  // to constants, so the caller has nothing to free.
  HRESULT STDMETHODCALLTYPE GetType(const GUID** type) override {
    if (!type) return DXFILEERR_BADVALUE;
    *type = &kNoType;
    for (const TypeName& t : kTypes)
      if (object->type == t.name) *type = t.type;
    return DXFILE_OK;
  }

  // Walks the object's items with next_, passing over numbers and other plain values, and returns
  // one child per call. There is no way back to the start. Each child is a new FileData with its
  // own position, sharing the document.
  HRESULT STDMETHODCALLTYPE GetNextObject(LPDIRECTXFILEOBJECT* child) override {
    if (!child) return DXFILEERR_BADVALUE;
    *child = nullptr;
    while (next_ < object->items.size()) {
      const XItem& i = object->items[next_++];
      if (i.kind != XItem::Child) continue;
      *child = new FileData(doc, i.child.get());
      return DXFILE_OK;
    }
    return DXFILEERR_NOMOREOBJECTS;
  }

 private:
  size_t next_ = 0;
  std::vector<float> matrix_;
};

class EnumObject final : public Counted<IDirectXFileEnumObject> {
 public:
  explicit EnumObject(std::shared_ptr<const XDocument> doc) : doc_(std::move(doc)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IDirectXFileEnumObject) {
      AddRef();
      *ppv = this;
      return S_OK;
    }
    return QueryUnknown(this, riid, ppv);
  }

  // Hands out the top-level objects in file order, one per call; nested ones are reached through
  // FileData::GetNextObject.
  HRESULT STDMETHODCALLTYPE GetNextDataObject(LPDIRECTXFILEDATA* data) override {
    if (!data) return DXFILEERR_BADVALUE;
    *data = nullptr;
    if (next_ >= doc_->top.size()) return DXFILEERR_NOMOREOBJECTS;
    *data = new FileData(doc_, doc_->top[next_++].get());
    return DXFILE_OK;
  }

 private:
  std::shared_ptr<const XDocument> doc_;
  size_t next_ = 0;
};

class File final : public Counted<IDirectXFile> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IDirectXFile) {
      AddRef();
      *ppv = this;
      return S_OK;
    }
    return QueryUnknown(this, riid, ppv);
  }

  HRESULT STDMETHODCALLTYPE CreateEnumObject(LPVOID source, DXFILELOADOPTIONS options,
                                             LPDIRECTXFILEENUMOBJECT* out) override {
    if (!out) return DXFILEERR_BADVALUE;
    *out = nullptr;
    if (!source || options != DXFILELOAD_FROMFILE) return DXFILEERR_BADVALUE;
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(static_cast<const char*>(source), &bytes)) return DXFILEERR_FILENOTFOUND;
    // The text has to be in its final place before parsing, because the parsed objects point into
    // it. On a failed parse the document is freed when this method returns.
    auto doc = std::make_shared<XDocument>();
    doc->text.assign(bytes.begin(), bytes.end());
    std::string error;
    switch (ParseXObjects(std::string_view(doc->text.data(), doc->text.size()), &doc->top, &error)) {
      case XParse::Ok: break;
      case XParse::NotX:
      case XParse::Unsupported: return DXFILEERR_BADFILETYPE;
      case XParse::Damaged: return DXFILEERR_PARSEERROR;
    }
    *out = new EnumObject(std::move(doc));
    return DXFILE_OK;
  }

  // Only checks the templates; neither form is stored, so registering them does not change how
  // later files are parsed.
  HRESULT STDMETHODCALLTYPE RegisterTemplates(LPVOID data, DWORD size) override {
    if (!data) return DXFILEERR_BADVALUE;
    // The library's own binary block is recognised by its bytes. The size is compared first, which
    // keeps memcmp within both blocks.
    if (size == D3DRM_XTEMPLATE_BYTES && std::memcmp(data, D3DRM_XTEMPLATES, size) == 0) return DXFILE_OK;
    // Text: a file that parses and holds nothing but templates.
    std::vector<std::unique_ptr<XObject>> top;
    std::string error;
    if (ParseXObjects(std::string_view(static_cast<const char*>(data), size), &top, &error) != XParse::Ok ||
        !top.empty())
      return DXFILEERR_BADVALUE;
    return DXFILE_OK;
  }
};

}  // namespace

}  // namespace d3dx

HRESULT WINAPI DirectXFileCreate(LPDIRECTXFILE* lplpDirectXFile) {
  if (!lplpDirectXFile) return DXFILEERR_BADVALUE;
  *lplpDirectXFile = new d3dx::File();
  return DXFILE_OK;
}

HRESULT WINAPI D3DXLoadMeshFromXof(LPDIRECTXFILEDATA pXofObjMesh, DWORD Options, IDirect3DDevice8* pDevice,
                                   LPD3DXBUFFER* ppAdjacency, LPD3DXBUFFER* ppMaterials, DWORD* pNumMaterials,
                                   LPD3DXMESH* ppMesh) {
  if (ppMesh) *ppMesh = nullptr;
  // The cast gives null for a null pointer and for an IDirectXFileData that is not a FileData, and
  // both are refused below.
  const auto* data = dynamic_cast<const d3dx::FileData*>(pXofObjMesh);
  if (!data || !pDevice || !ppMesh) return D3DERR_INVALIDCALL;
  if (data->object->type != "Mesh") return D3DXERR_INVALIDDATA;
  // The mesh alone, as a file of its own with the named materials it may refer to, read
  // by the same reader as any mesh file: no frame transform applies to it.
  std::string text = "xof 0302txt 0032\n";
  // Only named materials at the top level are copied, in front of the mesh, so that its references
  // by name find them. Each is the object's original text, with a newline to keep it apart from
  // the next.
  for (const auto& top : data->doc->top)
    if (top->type == "Material" && !top->name.empty()) text.append(top->source).append("\n");
  text.append(data->object->source);
  return d3dx::LoadMeshFromMemory(text.data(), text.size(), Options, pDevice, ppAdjacency, ppMaterials,
                                  pNumMaterials, ppMesh);
}
