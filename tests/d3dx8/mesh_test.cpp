// Meshes from .x files on a CPU device: what loads, what subset 0 draws, clones,
// locks, normals, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <d3dx8.h>

#include "fake_device.h"
#include "temp_files.h"
#include "xfiles.h"

namespace {

namespace fs = std::filesystem;

// Writes .x text to temporary files, loads it with D3DXLoadMeshFromX and checks the mesh in two
// ways: by reading vertices and indices through its locks, and by looking at the draws and buffers
// the fake device recorded. The fixture owns one device reference for the length of a test and
// gives it up in TearDown, so a test must release its meshes and buffers before it ends. Later
// tests clone a mesh onto a second device, and feed in damaged text to check the error code, the
// cleared output pointer and the reported fault offset.
struct MeshTest : ::testing::Test {
  fake::Device* device = new fake::Device;
  TempFiles files{"d3dxmesh"};
  // Bound to a value from files, so it has to be declared after it: members are initialised in
  // order of declaration.
  const fs::path& dir = files.Dir();
  void TearDown() override { device->Release(); }
  std::string Write(const std::string& name, const std::string& text) { return files.Write(name, text); }
  // The corners of every face as read back through the locks.
  static std::vector<xfiles::Vertex> Corners(ID3DXMesh* mesh) {
    // Reads 16-bit indices and whole xfiles::Vertex records, so it suits a mesh loaded without
    // D3DXMESH_32BIT whose format is position, normal and one pair of texture coordinates.
    BYTE *v = nullptr, *i = nullptr;
    EXPECT_EQ(D3D_OK, mesh->LockVertexBuffer(D3DLOCK_READONLY, &v));
    EXPECT_EQ(D3D_OK, mesh->LockIndexBuffer(D3DLOCK_READONLY, &i));
    std::vector<xfiles::Vertex> out;
    for (DWORD k = 0; k < mesh->GetNumFaces() * 3; ++k) {
      uint16_t index;
      // Copied out rather than cast, as the lock gives plain bytes.
      std::memcpy(&index, i + k * 2, 2);
      // Checked before the index is used to find a vertex; a failure is recorded but does not stop
      // the loop.
      EXPECT_LT(index, mesh->GetNumVertices());
      xfiles::Vertex c{};
      std::memcpy(&c, v + size_t(index) * sizeof(xfiles::Vertex), sizeof c);
      out.push_back(c);
    }
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    return out;
  }
};

void ExpectVertex(const xfiles::Vertex& want, const xfiles::Vertex& got, const std::string& where) {
  // Walks the vertex as eight floats in a row from x: position, normal, then texture coordinates.
  const float* a = &want.x;
  const float* b = &got.x;
  for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(a[k], b[k]) << where << " component " << k;
}

TEST_F(MeshTest, GameWriterLayoutLoadsWithTheFilesOwnData) {
  // A quad in the xy plane, each vertex with its own normal and texture coordinates.
  std::vector<xfiles::Vertex> v = {
      {-1, -1, 0, 0, 0, -1, 0, 1},
      {-1, 1, 0, 0.6f, 0, -0.8f, 0, 0},
      {1, 1, 0, 0, 0.6f, -0.8f, 1, 0},
      {1, -1, 0, -0.6f, 0, -0.8f, 1, 1},
  };
  // Two triangles fanned from corner 0, both using vertices 0 and 2.
  std::vector<int> idx = {0, 1, 2, 0, 2, 3};
  std::string path = Write("quad.x", xfiles::GameWriterLayout(v, idx));
  ID3DXMesh* mesh = nullptr;
  ID3DXBuffer *materials = nullptr, *adjacency = nullptr;
  DWORD count = 0;
  ASSERT_EQ(D3D_OK, D3DXLoadMeshFromX(path.c_str(), D3DXMESH_SYSTEMMEM, device, &adjacency, &materials, &count, &mesh));
  EXPECT_EQ(DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1), mesh->GetFVF());
  ASSERT_EQ(2u, mesh->GetNumFaces());
  // Four and not six: corners that agree in all their data stay one vertex.
  EXPECT_EQ(4u, mesh->GetNumVertices());
  // Every corner in the file's order (the winding) with its own position, normal and texture coordinates.
  std::vector<xfiles::Vertex> corners = Corners(mesh);
  // Compares by corner and not by vertex number, so the loader may reorder vertices but not the
  // winding.
  for (size_t k = 0; k < idx.size(); ++k) ExpectVertex(v[idx[k]], corners[k], "corner " + std::to_string(k));

  ASSERT_EQ(1u, count);
  ASSERT_NE(nullptr, materials);
  // The buffer holds an array of D3DXMATERIAL, count entries long; the caller releases it.
  const D3DXMATERIAL& m = *static_cast<D3DXMATERIAL*>(materials->GetBufferPointer());
  EXPECT_FLOAT_EQ(1.0f, m.MatD3D.Diffuse.r);
  EXPECT_FLOAT_EQ(1.0f, m.MatD3D.Diffuse.a);
  EXPECT_FLOAT_EQ(6.0f, m.MatD3D.Power);
  EXPECT_FLOAT_EQ(0.5f, m.MatD3D.Specular.g);
  EXPECT_FLOAT_EQ(0.023529f, m.MatD3D.Emissive.b);
  EXPECT_EQ(nullptr, m.pTextureFilename);
  materials->Release();

  // The two triangles share the edge 0-2.
  ASSERT_NE(nullptr, adjacency);
  // One entry for each of the three edges of the two faces.
  ASSERT_EQ(6 * sizeof(DWORD), adjacency->GetBufferSize());
  const DWORD* adj = static_cast<DWORD*>(adjacency->GetBufferPointer());
  // Entry k of a face stands for the edge from corner k to the next. In face 0, 1, 2 the shared
  // edge is 2 to 0, the third entry, which names face 1; in face 0, 2, 3 it is 0 to 2, the first
  // entry, which names face 0. 0xFFFFFFFF means no neighbour.
  EXPECT_EQ((std::vector<DWORD>{0xFFFFFFFF, 0xFFFFFFFF, 1, 0, 0xFFFFFFFF, 0xFFFFFFFF}), std::vector<DWORD>(adj, adj + 6));
  adjacency->Release();

  // Drawing subset 0 puts the vertices and indices on the device and draws both triangles.
  ASSERT_EQ(D3D_OK, mesh->DrawSubset(0));
  ASSERT_EQ(1u, device->draws.size());
  const fake::Device::Draw& d = device->draws[0];
  EXPECT_EQ(D3DPT_TRIANGLELIST, d.type);
  // 0x112 is the mesh's vertex format, position 0x002, normal 0x010 and one texture set 0x100,
  // passed as the shader handle in the Direct3D 8 way.
  EXPECT_EQ(DWORD(0x112), d.shader);
  // 12 bytes of position, 12 of normal and 8 of texture coordinates.
  EXPECT_EQ(32u, d.stride);
  EXPECT_EQ(0u, d.startIndex);
  EXPECT_EQ(2u, d.primCount);
  EXPECT_EQ(0u, d.minIndex);
  EXPECT_EQ(4u, d.numVertices);
  ASSERT_EQ(1u, device->indexBuffers.size());
  EXPECT_EQ(D3DFMT_INDEX16, device->indexBuffers[0]->format);
  EXPECT_EQ(0, device->indexBuffers[0]->locks);
  // A count of zero shows that neither the draw nor the locks kept a reference to the mesh.
  EXPECT_EQ(0u, mesh->Release());
}

TEST_F(MeshTest, SubsetZeroIsTheFirstMaterialsFacesAndFramesApply) {
  // The same scene with and without template declarations must give the same mesh.
  for (bool templates : {false, true}) {
    SCOPED_TRACE(templates ? "with templates" : "without templates");
    // The device outlives a round of the loop, and the counts below start from zero.
    device->draws.clear();
    std::string path = Write("frames.x", xfiles::FramesAndMaterials(templates));
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* materials = nullptr;
    DWORD count = 0;
    ASSERT_EQ(D3D_OK, D3DXLoadMeshFromX(path.c_str(), D3DXMESH_SYSTEMMEM, device, nullptr, &materials, &count, &mesh));
    ASSERT_EQ(2u, count);
    const D3DXMATERIAL* m = static_cast<D3DXMATERIAL*>(materials->GetBufferPointer());
    EXPECT_FLOAT_EQ(1.0f, m[0].MatD3D.Diffuse.r);
    EXPECT_EQ(nullptr, m[0].pTextureFilename);
    EXPECT_FLOAT_EQ(1.0f, m[1].MatD3D.Diffuse.g);
    // Half alpha on the second material shows that the fourth diffuse value is read and not set to
    // 1.
    EXPECT_FLOAT_EQ(0.5f, m[1].MatD3D.Diffuse.a);
    ASSERT_NE(nullptr, m[1].pTextureFilename);
    EXPECT_STREQ("grass.jpg", m[1].pTextureFilename);
    materials->Release();

    // The four-cornered face became a fan of two triangles: four faces in all.
    ASSERT_EQ(4u, mesh->GetNumFaces());
    ASSERT_EQ(D3D_OK, mesh->DrawSubset(0));
    ASSERT_EQ(1u, device->draws.size());
    EXPECT_EQ(2u, device->draws[0].primCount);  // the quad's two triangles only
    // Those faces hold the quad's corners, scaled by 2 and then moved by (10, 0, 0).
    BYTE *v = nullptr, *i = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &v);
    mesh->LockIndexBuffer(D3DLOCK_READONLY, &i);
    const UINT stride = 12;  // positions only: the file has no normals or coordinates
    EXPECT_EQ(DWORD(D3DFVF_XYZ), mesh->GetFVF());
    // The quad's corners as x and y before the frames apply. Scaling comes first: x of 3 becomes 2
    // * 3 + 10 = 16. Moving first would give 26.
    const float quad[4][2] = {{3, 0}, {3, 1}, {4, 1}, {4, 0}};
    // Corners in the order the fan draws them, so the check covers the winding as well as the
    // positions.
    const int fan[6] = {0, 1, 2, 0, 2, 3};
    for (UINT k = 0; k < 6; ++k) {
      uint16_t index;
      // Starts at the index the draw began with, since subset 0 need not lie at the front of the
      // index buffer.
      std::memcpy(&index, i + (device->draws[0].startIndex + k) * 2, 2);
      float p[3];
      std::memcpy(p, v + index * stride, 12);
      EXPECT_FLOAT_EQ(10 + 2 * quad[fan[k]][0], p[0]) << k;
      EXPECT_FLOAT_EQ(2 * quad[fan[k]][1], p[1]) << k;
    }
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    ASSERT_EQ(D3D_OK, mesh->DrawSubset(1));
    // Draws add up on the device, so this one is the second entry.
    EXPECT_EQ(2u, device->draws[1].primCount);
    EXPECT_EQ(D3D_OK, mesh->DrawSubset(7));  // no such material: nothing drawn
    EXPECT_EQ(2u, device->draws.size());
    mesh->Release();
  }
}

TEST_F(MeshTest, FileVariants) {
  // 0064 announces 64-bit floats, which in a text file must make no difference to how numbers are
  // read.
  const std::string head = "xof 0302txt 0064\n";
  // The shared body of most cases: three vertices and one face, left open so that a case can add
  // child objects before the closing brace.
  const std::string tri = "3; 0;0;0;, 0;1;0;, 1;0;0;; 1; 3;0,1,2;;";
  struct Case {
    const char* what;
    std::string body;
    // Expected results. The split case has 6 vertices from 4: vertices 1 and 2 are used by both
    // faces with different normals and are doubled, while 0 and 3 are not.
    DWORD faces, vertices, materials, fvf;
  } cases[] = {
      {"bare mesh, comments, 64-bit floats", "// a comment\nMesh {" + tri + "} # another\n", 1, 3, 0, D3DFVF_XYZ},
      {"normals in another order than the vertices",
       "Mesh {" + tri + " MeshNormals { 3; 1;0;0;, 0;1;0;, 0;0;1;; 1; 3;2,0,1;; } }", 1, 3, 0, D3DFVF_XYZ | D3DFVF_NORMAL},
      {"a vertex with two normals is split",
       "Mesh { 4; 0;0;0;, 0;1;0;, 1;0;0;, 1;1;0;; 2; 3;0,1,2;, 3;2,1,3;;"
       " MeshNormals { 2; 0;0;-1;, 0;0;1;; 2; 3;0,0,0;, 3;1,1,1;; } }",
       2, 6, 0, D3DFVF_XYZ | D3DFVF_NORMAL},
      {"colours and a named mesh in a frame",
       "Frame F { Mesh M {" + tri + " MeshVertexColors { 3; 0;1;0;0;1;, 1;0;1;0;1;, 2;0;0;1;0.5;; } } }", 1, 3, 0,
       D3DFVF_XYZ | D3DFVF_DIFFUSE},
      {"a second mesh without materials gets a white one",
       "Mesh {" + tri + " MeshMaterialList { 1; 1; 0;; Material { 1;0;0;1;; 1; 0;0;0;; 0;0;0;; } } } Mesh {" + tri + "}",
       2, 6, 2, D3DFVF_XYZ},
      {"unknown objects are passed over", "Header { 1; 0; 1; } AnimTicksPerSecond { 30; } Mesh {" + tri + "}", 1, 3, 0,
       D3DFVF_XYZ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* materials = nullptr;
    // Starts at a value no case expects, so a loader that leaves the count alone when there are no
    // materials is caught.
    DWORD count = 99;
    ASSERT_EQ(D3D_OK, D3DXLoadMeshFromX(Write("v.x", head + c.body).c_str(), D3DXMESH_SYSTEMMEM, device, nullptr,
                                        &materials, &count, &mesh));
    EXPECT_EQ(c.faces, mesh->GetNumFaces());
    EXPECT_EQ(c.vertices, mesh->GetNumVertices());
    EXPECT_EQ(c.materials, count);
    EXPECT_EQ(c.fvf, mesh->GetFVF());
    if (c.fvf & D3DFVF_NORMAL) {
      // Each corner carries the normal its normal face names.
      BYTE *v = nullptr, *i = nullptr;
      mesh->LockVertexBuffer(D3DLOCK_READONLY, &v);
      mesh->LockIndexBuffer(D3DLOCK_READONLY, &i);
      uint16_t first;
      std::memcpy(&first, i, 2);
      float n[3];
      // The vertex is 24 bytes here, position then normal, so the normal starts at byte 12.
      std::memcpy(n, v + first * 24 + 12, 12);
      // The vertex count tells the two cases with normals apart: 3 for the reordered one, 6 for
      // the split one.
      if (c.vertices == 3) EXPECT_EQ(1.0f, n[2]);   // corner 0 of the face names normal 2: (0, 0, 1)
      else EXPECT_EQ(-1.0f, n[2]);                   // the first face's normal 0
      mesh->UnlockIndexBuffer();
      mesh->UnlockVertexBuffer();
    }
    // Without materials the buffer pointer must be null, not an empty buffer.
    EXPECT_EQ(count != 0, materials != nullptr);
    if (materials) {
      const D3DXMATERIAL* m = static_cast<D3DXMATERIAL*>(materials->GetBufferPointer());
      // In the two-mesh case the file's own material is red with no green, so green of 1 cannot
      // come from it.
      EXPECT_FLOAT_EQ(1.0f, m[count - 1].MatD3D.Diffuse.g);  // the white default comes last
      materials->Release();
    }
    mesh->Release();
  }
}

TEST_F(MeshTest, CloneLocksAndNormals) {
  // The normals are zero in the file, so the values checked below can come from D3DXComputeNormals
  // alone.
  std::vector<xfiles::Vertex> v = {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 1, 0}};
  std::string path = Write("tri.x", xfiles::GameWriterLayout(v, {0, 1, 2}));
  ID3DXMesh* mesh = nullptr;
  // Adjacency, materials and count are all optional and may be null.
  ASSERT_EQ(D3D_OK, D3DXLoadMeshFromX(path.c_str(), D3DXMESH_SYSTEMMEM, device, nullptr, nullptr, nullptr, &mesh));

  // Clockwise seen from -z: the normals face -z.
  ASSERT_EQ(D3D_OK, D3DXComputeNormals(mesh, nullptr));
  // The edges (0, 1, 0) and (1, 0, 0) have the cross product (0, 0, -1).
  for (const xfiles::Vertex& c : Corners(mesh)) {
    EXPECT_FLOAT_EQ(0.0f, c.nx);
    EXPECT_FLOAT_EQ(-1.0f, c.nz);
  }

  // The device copy keeps the format, gets 32-bit indices when asked, and draws on its own device.
  fake::Device* other = new fake::Device;
  ID3DXMesh* clone = nullptr;
  // The clone belongs to the device given here, not to the one its source was loaded on.
  ASSERT_EQ(D3D_OK, mesh->CloneMeshFVF(D3DXMESH_32BIT, mesh->GetFVF(), other, &clone));
  ASSERT_EQ(D3D_OK, clone->DrawSubset(0));
  // The source's device must see nothing of the clone's draw.
  EXPECT_TRUE(device->draws.empty());
  ASSERT_EQ(1u, other->draws.size());
  EXPECT_EQ(D3DFMT_INDEX32, other->indexBuffers[0]->format);
  // A write through the lock reaches the device buffer at the next draw.
  BYTE* data = nullptr;
  ASSERT_EQ(D3D_OK, clone->LockVertexBuffer(0, &data));
  float moved = 5.0f;
  // The first four bytes are x of vertex 0.
  std::memcpy(data, &moved, 4);
  clone->UnlockVertexBuffer();
  ASSERT_EQ(D3D_OK, clone->DrawSubset(0));
  float seen;
  // Still buffer 0: the write must reach the buffer made for the first draw.
  std::memcpy(&seen, other->vertexBuffers[0]->bytes.data(), 4);
  EXPECT_EQ(5.0f, seen);
  // The lock was already given back above, so a second unlock is refused.
  EXPECT_EQ(D3DERR_INVALIDCALL, clone->UnlockVertexBuffer());
  // So do new indices, with the vertex range of the draw following them.
  ASSERT_EQ(D3D_OK, clone->LockIndexBuffer(0, &data));
  // 32-bit values, because the clone was made with D3DXMESH_32BIT. With all three indices at 2,
  // the range of the draw shrinks to minimum 2 and one vertex.
  const uint32_t two[3] = {2, 2, 2};
  std::memcpy(data, two, sizeof two);
  clone->UnlockIndexBuffer();
  ASSERT_EQ(D3D_OK, clone->DrawSubset(0));
  EXPECT_EQ(2u, other->draws.back().minIndex);
  EXPECT_EQ(1u, other->draws.back().numVertices);
  EXPECT_EQ(0, std::memcmp(other->indexBuffers[0]->bytes.data(), two, sizeof two));

  // Another format: positions and texture coordinates kept, a new colour zero, normals gone.
  ID3DXMesh* coloured = nullptr;
  // The new vertex has 12 bytes of position, 4 of colour and 8 of texture coordinates, 24 in all.
  ASSERT_EQ(D3D_OK, mesh->CloneMeshFVF(0, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, device, &coloured));
  BYTE* c = nullptr;
  coloured->LockVertexBuffer(D3DLOCK_READONLY, &c);
  float row[6];
  std::memcpy(row, c + 2 * 24, 24);  // vertex 2: x y z colour u v
  coloured->UnlockVertexBuffer();
  EXPECT_EQ(1.0f, row[0]);
  DWORD colour;
  // The colour is a DWORD among floats, so its bits are copied and not converted.
  std::memcpy(&colour, &row[3], 4);
  EXPECT_EQ(0u, colour);
  EXPECT_EQ(1.0f, row[4]);
  // This format has nowhere to store a normal, so the call is refused.
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXComputeNormals(coloured, nullptr));
  // A non-null start value shows that the refused call itself clears the pointer. The format asked
  // for has no position.
  ID3DXMesh* refused = reinterpret_cast<ID3DXMesh*>(1);
  EXPECT_EQ(D3DERR_INVALIDCALL, mesh->CloneMeshFVF(0, D3DFVF_NORMAL, device, &refused));
  EXPECT_EQ(nullptr, refused);

  clone->Release();
  coloured->Release();
  other->Release();  // the clone's buffers and reference are gone by now
  mesh->Release();
}

TEST_F(MeshTest, DamagedFilesTellTheByteTheirReaderGaveUpAt) {
  std::vector<xfiles::Vertex> v = {{0, 0, 0, 0, 0, -1, 0, 0}, {0, 1, 0, 0, 0, -1, 0, 1}, {1, 0, 0, 0, 0, -1, 1, 0}};
  const std::string good = xfiles::GameWriterLayout(v, {0, 1, 2});
  std::string badIndex = good;
  // The replacement is as long as the text it replaces, so offsets in the rest of the file stay
  // put.
  badIndex.replace(badIndex.find("3;0,1,2;;"), 9, "3;0,1,9;;");
  const std::string cut = good.substr(0, good.size() - 8);
  struct Case {
    const char* what;
    std::string text;
    // Byte where the reader must say it stopped. In the float-size case 12 is where 0016 starts,
    // after the 4 bytes of xof and the 8 of version and format. In the token case 24 is the start
    // of 1e999, a number too large to hold. A cut file is placed at its end.
    size_t offset;
  } cases[] = {
      {"cut before the end", cut, cut.size()},
      {"not a mesh file", "hello world, and more of it", 0},
      {"a text float size of neither kind", "xof 0302txt 0016 Mesh {}", 12},
      {"a damaged token", "xof 0302txt 0032 Mesh { 1e999; }", 24},
      // A face past the vertices is a fault of the mesh's values: placed at the mesh.
      {"face index past the vertices", badIndex, badIndex.find("Mesh ")},
  };
  for (const Case& c : cases) {
    ID3DXMesh* mesh = nullptr;
    EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXLoadMeshFromX(Write("bad.x", c.text).c_str(), D3DXMESH_SYSTEMMEM, device,
                                                     nullptr, nullptr, nullptr, &mesh))
        << c.what;
    DWORD offset = 0;
    // The offset is read straight after its load, because the next load replaces the record.
    EXPECT_EQ(S_OK, D3DXGetLastFileFault(&offset)) << c.what;
    EXPECT_EQ(offset, c.offset) << c.what;
  }
  ID3DXMesh* mesh = nullptr;
  ASSERT_EQ(D3D_OK, D3DXLoadMeshFromX(Write("ok.x", good).c_str(), D3DXMESH_SYSTEMMEM, device, nullptr, nullptr,
                                      nullptr, &mesh));
  mesh->Release();
  DWORD offset = 0;
  // A good load clears the fault of the one before it, and then there is nothing to report.
  EXPECT_EQ(E_FAIL, D3DXGetLastFileFault(&offset));
}

TEST_F(MeshTest, DamagedFilesFailWithACode) {
  std::vector<xfiles::Vertex> v = {{0, 0, 0, 0, 0, -1, 0, 0}, {0, 1, 0, 0, 0, -1, 0, 1}, {1, 0, 0, 0, 0, -1, 1, 0}};
  const std::string good = xfiles::GameWriterLayout(v, {0, 1, 2});
  std::string badIndex = good;
  badIndex.replace(badIndex.find("3;0,1,2;;"), 9, "3;0,1,9;;");
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not a mesh file", "hello world"},
      {"header only", "xof 0302txt 0032\n"},
      {"cut in the vertices", good.substr(0, good.find("MeshMaterialList") / 2)},
      {"cut before the end", good.substr(0, good.size() - 8)},
      {"face index past the vertices", badIndex},
      {"binary file", "xof 0302bin 0032garbage"},
      {"negative count", "xof 0302txt 0032 Mesh { -3; 0;0;0;; 1; 3;0,1,2;; }"},
      {"fractional count", "xof 0302txt 0032 Mesh { 2.5; 0;0;0;, 1;1;1;; 1; 3;0,1,1;; }"},
      {"count past the data", "xof 0302txt 0032 Mesh { 300000000; 0;0;0;; }"},
      {"a two-cornered face", "xof 0302txt 0032 Mesh { 3; 0;0;0;, 0;1;0;, 1;0;0;; 1; 2;0,1;; }"},
      {"no faces", "xof 0302txt 0032 Mesh { 3; 0;0;0;, 0;1;0;, 1;0;0;; 0;; }"},
      {"unknown material reference",
       "xof 0302txt 0032 Mesh { 3; 0;0;0;, 0;1;0;, 1;0;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 0;; {Nope} } }"},
      {"fewer materials than listed",
       "xof 0302txt 0032 Mesh { 3; 0;0;0;, 0;1;0;, 1;0;0;; 1; 3;0,1,2;; MeshMaterialList { 2; 1; 1;; } }"},
      {"face material past the list",
       "xof 0302txt 0032 Mesh { 3; 0;0;0;, 0;1;0;, 1;0;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 4;; "
       "Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } } }"},
      {"normal index past the normals",
       "xof 0302txt 0032 Mesh { 3; 0;0;0;, 0;1;0;, 1;0;0;; 1; 3;0,1,2;; MeshNormals { 1; 0;0;1;; 1; 3;0,0,1;; } }"},
      {"texture coordinates for fewer vertices",
       "xof 0302txt 0032 Mesh { 3; 0;0;0;, 0;1;0;, 1;0;0;; 1; 3;0,1,2;; MeshTextureCoords { 2; 0;0;, 1;1;; } }"},
      {"unterminated string", "xof 0302txt 0032 Material M { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { \"a.jpg; } }"},
      {"nested too deeply", "xof 0302txt 0032 " + std::string(2000, 'F').replace(0, 2000, [] {
         // The result replaces all 2000 filler letters, so the text is 200 opened frames and no
         // closing brace.
         std::string s;
         for (int i = 0; i < 200; ++i) s += "Frame { ";
         return s;
       }())},
  };
  for (const Case& c : cases) {
    // Starts as a non-null value so that the null check below proves the failing load cleared it.
    ID3DXMesh* mesh = reinterpret_cast<ID3DXMesh*>(1);
    HRESULT hr = D3DXLoadMeshFromX(Write("bad.x", c.text).c_str(), D3DXMESH_SYSTEMMEM, device, nullptr, nullptr, nullptr, &mesh);
    EXPECT_TRUE(FAILED(hr)) << c.what;
    EXPECT_EQ(nullptr, mesh) << c.what;
  }
  ID3DXMesh* mesh = nullptr;
  // A missing file has its own code, distinct from the one for damaged content.
  EXPECT_EQ(D3DERR_NOTFOUND, D3DXLoadMeshFromX((dir / "none.x").c_str(), 0, device, nullptr, nullptr, nullptr, &mesh));
  // The file is good, so the null device is what gets the call refused.
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXLoadMeshFromX(Write("ok.x", good).c_str(), 0, nullptr, nullptr, nullptr, nullptr, &mesh));
}

}  // namespace
