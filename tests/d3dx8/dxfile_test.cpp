// The .x file objects: the frame tree as data objects, frame matrices, meshes made from
// nested mesh objects, template blocks, and damaged files failing cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <d3dx8.h>
#include <dxfile.h>

#include "fake_device.h"
#include "temp_files.h"

namespace {

// Exercises the .x file objects and the mesh loader that reads them, with one small tree as the
// main input. The fixture owns the file object; Open writes text to a temporary file and starts an
// enumeration over it, from which GetNextDataObject gives the top-level objects and Children the
// levels below. Objects obtained this way hold references that the test must give back, in groups
// through ReleaseAll. Single objects also go to D3DXLoadMeshFromXof together with a fake device.
// Output pointers are often preset to a non-null dummy to show that a failing call clears them.
const std::string kTree = R"(xof 0302txt 0032
template Frame { <7A11F001-5E1E-4C0D-9A11-F11E00000001> [...] }
Material Red { 1.0;0.0;0.0;1.0;; 5.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
Frame Outer {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,20,30,1;; }
  Frame Inner {
    FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1;; }
    Mesh Tri {
      3; 0;0;0;, 1;0;0;, 0;1;0;;
      1; 3;0,1,2;;
      MeshMaterialList { 1; 1; 0;; { Red } }
    }
  }
}
)";

struct DxFileTest : ::testing::Test {
  TempFiles files{"dxfile"};
  IDirectXFile* dx = nullptr;
  void SetUp() override { ASSERT_EQ(DXFILE_OK, DirectXFileCreate(&dx)); }
  void TearDown() override { dx->Release(); }

  // Failures are only recorded here, as a fatal ASSERT cannot be used in a function that returns a
  // value; callers therefore test for null. Each call writes the same file name, f.x.
  IDirectXFileEnumObject* Open(const std::string& text) {
    IDirectXFileEnumObject* e = nullptr;
    const std::string path = files.Write("f.x", text);
    EXPECT_EQ(DXFILE_OK, dx->CreateEnumObject(const_cast<char*>(path.c_str()), DXFILELOAD_FROMFILE, &e));
    return e;
  }
  // Asks for the size first, then for the text. The size counts the terminating NUL, so "Red"
  // gives 4, and an unnamed object must still give 1, or pop_back would act on an empty string.
  static std::string Name(IDirectXFileObject* o) {
    DWORD size = 0;
    EXPECT_EQ(DXFILE_OK, o->GetName(nullptr, &size));
    std::string name(size, '?');
    EXPECT_EQ(DXFILE_OK, o->GetName(name.data(), &size));
    name.pop_back();  // the NUL
    return name;
  }
  static const GUID& Type(IDirectXFileData* d) {
    const GUID* type = nullptr;
    EXPECT_EQ(DXFILE_OK, d->GetType(&type));
    return *type;
  }
  // The children of a data object, in order, as data objects.
  static std::vector<IDirectXFileData*> Children(IDirectXFileData* d) {
    std::vector<IDirectXFileData*> out;
    IDirectXFileObject* o = nullptr;
    while (d->GetNextObject(&o) == DXFILE_OK) {
      // QueryInterface adds a reference of its own, so after o is released the one in c remains
      // and passes to the caller.
      IDirectXFileData* c = nullptr;
      EXPECT_EQ(S_OK, o->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&c)));
      o->Release();
      out.push_back(c);
    }
    // After the last child o still holds a pointer that was already released, so null here proves
    // that the call which ends the list clears it.
    EXPECT_EQ(nullptr, o);
    return out;
  }
  // Copies the 16 floats, so the result does not depend on the object staying alive. A size other
  // than 64 bytes gives an empty vector.
  static std::vector<float> Matrix(IDirectXFileData* d) {
    DWORD size = 0;
    void* data = nullptr;
    EXPECT_EQ(DXFILE_OK, d->GetData(nullptr, &size, &data));
    EXPECT_EQ(64u, size);
    if (size != 64) return {};
    const float* m = static_cast<const float*>(data);
    return std::vector<float>(m, m + 16);
  }
  static void ReleaseAll(const std::vector<IDirectXFileData*>& v) {
    for (auto* d : v) d->Release();
  }
};

TEST_F(DxFileTest, TopObjectsFramesAndMatricesComeInFileOrder) {
  IDirectXFileEnumObject* e = Open(kTree);
  ASSERT_NE(nullptr, e);
  IDirectXFileData* red = nullptr;
  IDirectXFileData* outer = nullptr;
  ASSERT_EQ(DXFILE_OK, e->GetNextDataObject(&red));  // templates are not data
  ASSERT_EQ(DXFILE_OK, e->GetNextDataObject(&outer));
  IDirectXFileData* none = reinterpret_cast<IDirectXFileData*>(1);
  EXPECT_EQ(DXFILEERR_NOMOREOBJECTS, e->GetNextDataObject(&none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(TID_D3DRMMaterial, Type(red));
  EXPECT_EQ("Red", Name(red));
  EXPECT_EQ(TID_D3DRMFrame, Type(outer));
  EXPECT_EQ("Outer", Name(outer));

  // A name buffer one byte short is refused untouched.
  char shortBuffer[5] = "xxxx";
  // "Outer" needs 6 bytes with its NUL and the buffer has 5.
  DWORD size = sizeof shortBuffer;
  EXPECT_EQ(DXFILEERR_BADVALUE, outer->GetName(shortBuffer, &size));
  EXPECT_STREQ("xxxx", shortBuffer);

  const auto outerKids = Children(outer);
  ASSERT_EQ(2u, outerKids.size());
  EXPECT_EQ(TID_D3DRMFrameTransformMatrix, Type(outerKids[0]));
  EXPECT_EQ("", Name(outerKids[0]));
  const auto m = Matrix(outerKids[0]);
  ASSERT_EQ(16u, m.size());
  EXPECT_EQ((std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1}), m);
  DWORD bytes = 0;
  void* data = nullptr;
  // A null member name asks for all the data, as in Matrix; a given name must match a member. The
  // frame itself has only children and no data, so for it even the null name finds nothing.
  EXPECT_EQ(DXFILE_OK, outerKids[0]->GetData("frameMatrix", &bytes, &data));
  EXPECT_EQ(DXFILEERR_NOTFOUND, outerKids[0]->GetData("other", &bytes, &data));
  EXPECT_EQ(DXFILEERR_NOTFOUND, outer->GetData(nullptr, &bytes, &data));

  EXPECT_EQ(TID_D3DRMFrame, Type(outerKids[1]));
  EXPECT_EQ("Inner", Name(outerKids[1]));
  const auto innerKids = Children(outerKids[1]);
  ASSERT_EQ(2u, innerKids.size());
  EXPECT_EQ(2.0f, Matrix(innerKids[0])[0]);
  EXPECT_EQ(TID_D3DRMMesh, Type(innerKids[1]));
  EXPECT_EQ("Tri", Name(innerKids[1]));
  // The mesh's own parts are children too.
  const auto meshKids = Children(innerKids[1]);
  ASSERT_EQ(1u, meshKids.size());
  EXPECT_EQ(TID_D3DRMMeshMaterialList, Type(meshKids[0]));

  // Objects outlive the enumeration and the file object that made them.
  e->Release();
  ReleaseAll(meshKids);
  ReleaseAll(outerKids);
  // The enumerator and the frame Inner have been released by now; Tri must live on through its own
  // reference.
  EXPECT_EQ("Tri", Name(innerKids[1]));
  ReleaseAll(innerKids);
  red->Release();
  outer->Release();
}

TEST_F(DxFileTest, NestedMeshLoadsWithoutItsFrameTransformAndWithItsReferencedMaterial) {
  IDirectXFileEnumObject* e = Open(kTree);
  ASSERT_NE(nullptr, e);
  IDirectXFileData *red = nullptr, *outer = nullptr;
  e->GetNextDataObject(&red);
  e->GetNextDataObject(&outer);
  auto outerKids = Children(outer);
  auto innerKids = Children(outerKids[1]);
  auto* device = new fake::Device;

  ID3DXMesh* mesh = nullptr;
  ID3DXBuffer* materials = nullptr;
  DWORD count = 0;
  ASSERT_EQ(D3D_OK, D3DXLoadMeshFromXof(innerKids[1], D3DXMESH_SYSTEMMEM, device, nullptr, &materials, &count, &mesh));
  EXPECT_EQ(1u, mesh->GetNumFaces());
  EXPECT_EQ(3u, mesh->GetNumVertices());
  BYTE* v = nullptr;
  ASSERT_EQ(D3D_OK, mesh->LockVertexBuffer(D3DLOCK_READONLY, &v));
  float second[3];
  // The stride is 12 bytes, three floats, so offset 12 is the second vertex, (1, 0, 0). With both
  // frame matrices applied it would be (12, 20, 30).
  std::memcpy(second, v + 12, 12);  // position only: no normals or texture coordinates
  mesh->UnlockVertexBuffer();
  EXPECT_EQ(1.0f, second[0]);  // neither scaled by 2 nor moved by (10, 20, 30)
  EXPECT_EQ(0.0f, second[1]);
  ASSERT_EQ(1u, count);
  ASSERT_NE(nullptr, materials);
  // Red lies outside the mesh, which names it in braces; its colour here shows that the reference
  // was followed.
  const auto* m = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
  EXPECT_EQ(1.0f, m->MatD3D.Diffuse.r);
  EXPECT_EQ(0.0f, m->MatD3D.Diffuse.g);
  materials->Release();
  mesh->Release();

  // Only a mesh object makes a mesh.
  mesh = reinterpret_cast<ID3DXMesh*>(1);
  EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXLoadMeshFromXof(outer, 0, device, nullptr, nullptr, nullptr, &mesh));
  EXPECT_EQ(nullptr, mesh);
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXLoadMeshFromXof(nullptr, 0, device, nullptr, nullptr, nullptr, &mesh));

  device->Release();
  ReleaseAll(innerKids);
  ReleaseAll(outerKids);
  red->Release();
  outer->Release();
  e->Release();
}

TEST_F(DxFileTest, DamagedFilesFailCleanly) {
  struct Case {
    // The header is 16 bytes, so "xof 0302" stops halfway. Trouble in the header gives BADFILETYPE
    // and trouble in the body PARSEERROR, and both come from CreateEnumObject, before any object
    // is asked for.
    const char* what;
    std::string text;
    HRESULT result;
  } cases[] = {
      {"not a .x file", "hello there, this is no mesh", DXFILEERR_BADFILETYPE},
      {"binary", "xof 0302bin 0032\x01\x00", DXFILEERR_BADFILETYPE},
      {"too short for a header", "xof 0302", DXFILEERR_BADFILETYPE},
      {"unclosed frame", "xof 0302txt 0032\nFrame A { Frame B { }", DXFILEERR_PARSEERROR},
      {"damaged reference", "xof 0302txt 0032\nFrame A { { B C D } }", DXFILEERR_PARSEERROR},
  };
  for (const Case& c : cases) {
    const std::string path = files.Write("bad.x", c.text);
    IDirectXFileEnumObject* e = reinterpret_cast<IDirectXFileEnumObject*>(1);
    EXPECT_EQ(c.result, dx->CreateEnumObject(const_cast<char*>(path.c_str()), DXFILELOAD_FROMFILE, &e)) << c.what;
    EXPECT_EQ(nullptr, e) << c.what;
  }
  IDirectXFileEnumObject* e = nullptr;
  const std::string missing = (files.Dir() / "missing.x").string();
  EXPECT_EQ(DXFILEERR_FILENOTFOUND, dx->CreateEnumObject(const_cast<char*>(missing.c_str()), DXFILELOAD_FROMFILE, &e));
  const std::string good = files.Write("good.x", kTree);
  EXPECT_EQ(DXFILEERR_BADVALUE, dx->CreateEnumObject(const_cast<char*>(good.c_str()), 2, &e));
  EXPECT_EQ(nullptr, e);

  // A short frame matrix has no data; a mesh whose face names a vertex it lacks makes no mesh.
  e = Open("xof 0302txt 0032\nFrame A { FrameTransformMatrix { 1,0,0,0, 0,1,0,0; } "
           "Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,3;; } }\n");
  // The braces are well formed, so the file opens and its objects enumerate; the errors appear
  // only when the matrix data or the mesh is asked for.
  ASSERT_NE(nullptr, e);
  IDirectXFileData* frame = nullptr;
  ASSERT_EQ(DXFILE_OK, e->GetNextDataObject(&frame));
  auto kids = Children(frame);
  ASSERT_EQ(2u, kids.size());
  // Junk values, to show that the failure resets both. The matrix has eight numbers and needs
  // sixteen.
  DWORD size = 1;
  void* data = &size;
  EXPECT_EQ(DXFILEERR_BADARRAYSIZE, kids[0]->GetData(nullptr, &size, &data));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(nullptr, data);
  auto* device = new fake::Device;
  ID3DXMesh* mesh = nullptr;
  // Three vertices allow the indices 0 to 2, and the face names 3.
  EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXLoadMeshFromXof(kids[1], 0, device, nullptr, nullptr, nullptr, &mesh));
  EXPECT_EQ(nullptr, mesh);
  device->Release();
  ReleaseAll(kids);
  frame->Release();
  e->Release();
}

TEST_F(DxFileTest, TemplateBlocks) {
  ASSERT_GT(D3DRM_XTEMPLATE_BYTES, 16u);
  EXPECT_EQ(0, std::memcmp(D3DRM_XTEMPLATES, "xof 0302bin 0032", 16));
  EXPECT_EQ(DXFILE_OK, dx->RegisterTemplates(const_cast<BYTE*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES));
  // The same bytes at another address must be accepted too, so acceptance cannot rest on the
  // pointer.
  std::vector<BYTE> copy(D3DRM_XTEMPLATES, D3DRM_XTEMPLATES + D3DRM_XTEMPLATE_BYTES);
  EXPECT_EQ(DXFILE_OK, dx->RegisterTemplates(copy.data(), DWORD(copy.size())));
  // The frame template's GUID, encoded after its name, is the frame type's.
  const BYTE frameName[] = {5, 0, 0, 0, 'F', 'r', 'a', 'm', 'e'};  // length, then the letters
  auto at = std::search(copy.begin(), copy.end(), std::begin(frameName), std::end(frameName));
  ASSERT_NE(copy.end(), at);
  const size_t guid = size_t(at - copy.begin()) + sizeof frameName + 2 + 2;  // past '{' and the GUID token
  ASSERT_LE(guid + 16, copy.size());
  GUID frameGuid;
  // Copied field by field with memcpy, since the offset in the byte vector need not be aligned for
  // a GUID.
  std::memcpy(&frameGuid.Data1, &copy[guid], 4);
  std::memcpy(&frameGuid.Data2, &copy[guid + 4], 2);
  std::memcpy(&frameGuid.Data3, &copy[guid + 6], 2);
  std::memcpy(frameGuid.Data4, &copy[guid + 8], 8);
  EXPECT_EQ(TID_D3DRMFrame, frameGuid);

  // Registration takes templates only: a data object gets its block refused even though the text
  // is well formed. Losing just the final byte spoils the standard block. Damaged text gives
  // BADVALUE here, where CreateEnumObject gives PARSEERROR.
  struct Case {
    const char* what;
    std::string block;
    HRESULT result;
  } cases[] = {
      {"text templates", "xof 0302txt 0032\ntemplate Thing { <01234567-89AB-CDEF-0123-456789ABCDEF> DWORD n; }\n",
       DXFILE_OK},
      {"text with a data object", "xof 0302txt 0032\nFrame A { }\n", DXFILEERR_BADVALUE},
      {"damaged text", "xof 0302txt 0032\ntemplate Thing { DWORD n;\n", DXFILEERR_BADVALUE},
      {"a cut standard block", std::string(copy.begin(), copy.end() - 1), DXFILEERR_BADVALUE},
      {"rubbish", "rubbish", DXFILEERR_BADVALUE},
  };
  for (Case& c : cases) EXPECT_EQ(c.result, dx->RegisterTemplates(c.block.data(), DWORD(c.block.size()))) << c.what;
  EXPECT_EQ(DXFILEERR_BADVALUE, dx->RegisterTemplates(nullptr, 10));
}

}  // namespace
