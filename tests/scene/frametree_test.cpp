// The frame tree read from an .x file (names, matrices, search, drawing down the tree),
// the mesh loader from a data object, and the scene routine with its two fixed pairs.
#include <vector>

#include "scene/frametree.h"
#include "scene_fixture.h"

namespace {

// A triangle mesh of `faces` faces with one material of the given red.
std::string MeshObject(const char* name, int faces, float red) {
  // The four vertices are the same for any face count, and vertex 3 is never used by a face. Only
  // the number of faces tells one mesh from another at draw time.
  std::string s = std::string("Mesh ") + name + " {\n 4; 0;0;0;, 1;0;0;, 0;1;0;, 1;1;0;;\n " + std::to_string(faces) +
                  ";\n";
  // List items are parted by a comma and the last one closes the list with a second semicolon. Two
  // faces give "3;0,1,2;," and then "3;0,1,2;;".
  for (int f = 0; f < faces; ++f) s += f + 1 < faces ? " 3;0,1,2;,\n" : " 3;0,1,2;;\n";
  // std::to_string writes six decimals, so 0.25 becomes 0.250000 and the reds used here survive
  // the trip through text exactly. The material holds diffuse, power, specular and emissive, with
  // no ambient of its own.
  s += " MeshMaterialList { 1; 1; 0;; Material { " + std::to_string(red) + ";0.5;0.0;1.0;; 4.0; 0;0;0;; 0;0;0;; } }\n}\n";
  return s;
}

// Arm sits inside Body: the first closing brace after ArmMesh ends Arm and the next ends Body.
// Translations are in the fourth row, so Body moves by (1, 2, 3) and Arm scales by 2 and moves 5
// along y.
const std::string kTwoFrames = "xof 0302txt 0032\n"
                               "Frame Body {\n"
                               " FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 1,2,3,1;; }\n" +
                               MeshObject("BodyMesh", 1, 0.25f) +
                               " Frame Arm {\n"
                               "  FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 0,5,0,1;; }\n" +
                               MeshObject("ArmMesh", 2, 0.75f) + " }\n}\n";

// Records the world matrix in force at every indexed draw.
class TransformSpy : public SpyDevice {
 public:
  using SpyDevice::SpyDevice;
  // The matrix is held by value, because the next SetTransform overwrites the spy's current one.
  // The triangle count tells which mesh was drawn: 1 for BodyMesh, 2 for ArmMesh.
  struct Draw {
    D3DXMATRIX world;
    UINT triangles;
  };
  std::vector<Draw> draws;

  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE s, CONST D3DMATRIX* m) override {
    // View, projection and other states pass by unrecorded, so they can't replace the world matrix
    // that the next draw is logged with.
    if (s == D3DTS_WORLD) world_ = *m;
    return SpyDevice::SetTransform(s, m);
  }
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE t, UINT mi, UINT nv, UINT si, UINT n) override {
    // Draws are logged in call order, which lets the test check that a parent is drawn before its
    // child.
    draws.push_back({world_, n});
    return SpyDevice::DrawIndexedPrimitive(t, mi, nv, si, n);
  }

 private:
  // Holds no set value until the first D3DTS_WORLD call, so a recorded draw relies on a world
  // matrix having been set before it.
  D3DXMATRIX world_;
};

// Counts through the matrix row by row: element 13 is row 3, column 1, which is _42, the y
// translation. The failure text gives this number.
void ExpectMatrix(const D3DXMATRIX& want, const D3DXMATRIX& got, const char* what) {
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(want.m[i / 4][i % 4], got.m[i / 4][i % 4]) << what << " element " << i;
}

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

using FrameTreeTest = SceneTest;

TEST_F(FrameTreeTest, TwoNestedFramesNamesMatricesSearchAndDrawing) {
  WriteTestFile("xdata\\arm.x", kTwoFrames);
  // This frame is made by the test and not read from the file. The file's top-level frames become
  // its children, so Body is expected at m_pChild.
  CD3DFile_Frame root("root");
  ASSERT_EQ(S_OK, root.LoadFromXFile(spy_, "xdata\\arm.x"));

  CD3DFile_Frame* body = root.m_pChild;
  ASSERT_NE(nullptr, body);
  EXPECT_STREQ("Body", body->m_szName);
  EXPECT_EQ(nullptr, body->m_pNext);
  // Both meshes in the file belong to frames, so none is left over for the root itself.
  EXPECT_EQ(nullptr, root.m_pMesh);
  ExpectMatrix(Translation(1, 2, 3), body->m_mat, "Body");
  CD3DFile_Frame* arm = body->m_pChild;
  ASSERT_NE(nullptr, arm);
  EXPECT_STREQ("Arm", arm->m_szName);
  EXPECT_FLOAT_EQ(2.0f, arm->m_mat._11);
  EXPECT_FLOAT_EQ(5.0f, arm->m_mat._42);

  // Meshes take their object's name and only their first material, ambient from diffuse.
  ASSERT_NE(nullptr, body->m_pMesh);
  ASSERT_NE(nullptr, arm->m_pMesh);
  EXPECT_STREQ("BodyMesh", body->m_pMesh->m_szName);
  EXPECT_EQ(0u, arm->m_pMesh->m_nSourceKind);
  ASSERT_EQ(1u, arm->m_pMesh->m_nMaterialCount);
  EXPECT_FLOAT_EQ(0.75f, arm->m_pMesh->m_pMaterialList[0].Diffuse.r);
  // The text gives no ambient colour, so 0.75 here can only have come from the diffuse red that
  // MeshObject wrote.
  EXPECT_FLOAT_EQ(0.75f, arm->m_pMesh->m_pMaterialList[0].Ambient.r);
  EXPECT_FLOAT_EQ(0.5f, arm->m_pMesh->m_pMaterialList[0].Ambient.g);

  EXPECT_EQ(&root, root.FindFrame("root"));
  EXPECT_EQ(arm, root.FindFrame("Arm"));
  EXPECT_EQ(body, root.FindFrame("Body"));
  EXPECT_EQ(nullptr, root.FindFrame("Leg"));
  EXPECT_EQ(nullptr, arm->FindFrame("Body"));  // a subtree does not search upwards
  EXPECT_EQ(arm->m_pMesh, root.FindMesh("ArmMesh"));
  EXPECT_EQ(body->m_pMesh, root.FindMesh("BodyMesh"));
  // "Arm" is a frame's name. The mesh search compares mesh names only, so it must not answer with
  // the mesh that hangs on that frame.
  EXPECT_EQ(nullptr, root.FindMesh("Arm"));

  // Drawing needs the device copies; the arm is drawn under its parent's matrix.
  TransformSpy device(real_);
  // No device copies have been made yet, so the whole tree must draw nothing instead of failing.
  root.Render(&device);
  EXPECT_TRUE(device.draws.empty());
  root.ResetDeviceResources(&device);
  const D3DXMATRIX parent = Translation(0, 0, 10);
  root.Render(&device, &parent);
  ASSERT_EQ(2u, device.draws.size());
  EXPECT_EQ(1u, device.draws[0].triangles);
  // Vectors are rows in Direct3D, so the frame's own matrix stands on the left and its parent's on
  // the right. Body ends at (1, 2, 3 + 10) = (1, 2, 13).
  ExpectMatrix(body->m_mat * parent, device.draws[0].world, "body world");
  EXPECT_EQ(2u, device.draws[1].triangles);
  ExpectMatrix(arm->m_mat * body->m_mat * parent, device.draws[1].world, "arm world");
  EXPECT_FLOAT_EQ(2.0f, device.draws[1].world._11);
  EXPECT_FLOAT_EQ(7.0f, device.draws[1].world._42);  // 5 + 2

  // Only the device copies go. The frames and their meshes stay in the tree, which is why arm can
  // still be followed below.
  root.LoseDeviceResources();
  device.draws.clear();
  root.Render(&device);
  EXPECT_TRUE(device.draws.empty());
  EXPECT_EQ(nullptr, arm->m_pMesh->m_pDeviceMesh);
}

// A mesh outside any frame goes to the root. A frame has room for one mesh, so a second one is put
// into a new child frame whose matrix must be the identity, or the mesh would move.
TEST_F(FrameTreeTest, TopLevelMeshesAndSecondMeshesOfAFrame) {
  WriteTestFile("m.x", "xof 0302txt 0032\n" + MeshObject("Loose", 1, 1.0f) + "Frame F {\n" + MeshObject("First", 1, 1.0f) +
                           MeshObject("Second", 3, 1.0f) + "}\n");
  CD3DFile_Frame root("root");
  ASSERT_EQ(S_OK, root.LoadFromXFile(spy_, "m.x"));
  ASSERT_NE(nullptr, root.m_pMesh);
  EXPECT_STREQ("Loose", root.m_pMesh->m_szName);
  CD3DFile_Frame* f = root.FindFrame("F");
  ASSERT_NE(nullptr, f);
  EXPECT_STREQ("First", f->m_pMesh->m_szName);
  ASSERT_NE(nullptr, f->m_pChild);
  EXPECT_EQ(f->m_pChild->m_pMesh, root.FindMesh("Second"));
  ExpectMatrix(Translation(0, 0, 0), f->m_pChild->m_mat, "holder frame");
}

// A failed load must take back what it had already built. The last case checks this with a good
// mesh that is read before the damage is met.
TEST_F(FrameTreeTest, DamagedFilesLeaveNoTree) {
  // Each text breaks one rule: a matrix has 3 of its 16 numbers, or a face names vertex 9 where
  // only 0 to 2 exist.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"unclosed frame", "xof 0302txt 0032\nFrame A { Frame B {\n"},
      {"short matrix", "xof 0302txt 0032\nFrame A { FrameTransformMatrix { 1,0,0; } }\n"},
      {"face past the vertices", "xof 0302txt 0032\nFrame A { Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,9;; } }\n"},
      {"binary", "xof 0302bin 0032\x01\x02\x03\x04"},
      {"a good mesh, then a damaged frame", "xof 0302txt 0032\n" + MeshObject("Good", 1, 1.0f) +
                                                "Frame A { FrameTransformMatrix { 1; } }\n"},
  };
  for (const Case& c : cases) {
    WriteTestFile("bad.x", c.text);
    // A new root for each case keeps a tree left by one failure from being blamed on the next.
    CD3DFile_Frame root("root");
    EXPECT_TRUE(FAILED(root.LoadFromXFile(spy_, "bad.x"))) << c.what;
    EXPECT_EQ(nullptr, root.m_pChild) << c.what;
    EXPECT_EQ(nullptr, root.m_pMesh) << c.what;
  }
  CD3DFile_Frame root("root");
  EXPECT_TRUE(FAILED(root.LoadFromXFile(spy_, "missing.x")));
}

TEST_F(FrameTreeTest, FixedPairsGoIntoTheFirstFreeObjectAndSetTheUserFlag) {
  // MAX_SCENE_OBJECTS is the answer for "no object added", one past the last valid index.
  EXPECT_EQ(MAX_SCENE_OBJECTS, AddFixedMeshObject(0));  // nothing loaded yet
  const int puck = AddMesh("xdata\\puck.x", QuadX());
  const int mallet = AddMesh("xdata\\mallet.x", QuadX());
  ASSERT_LT(mallet, MAX_MESHES);
  // 7 is neither of the values the routine writes, so it shows whether the puck's flag was
  // touched.
  GetMesh(puck)->m_bUserFlag = 7;
  // Taking object 0 by hand forces the search for a free object on to 1.
  g_GameApp.m_aObjects[0].m_bInUse = 1;

  // The argument picks the pair, 1 for the mallet and 0 for the puck, and the same value ends up
  // in that mesh's user flag.
  const int first = AddFixedMeshObject(1);
  EXPECT_EQ(1, first);
  EXPECT_EQ(mallet, g_GameApp.m_aObjects[first].m_nMesh);
  EXPECT_STREQ("textures\\mallet.jpg", g_GameApp.m_aObjects[first].m_szTextureName);
  EXPECT_EQ(1u, GetMesh(mallet)->m_bUserFlag);
  EXPECT_EQ(7u, GetMesh(puck)->m_bUserFlag);

  const int second = AddFixedMeshObject(0);
  EXPECT_EQ(2, second);
  EXPECT_EQ(puck, g_GameApp.m_aObjects[second].m_nMesh);
  // The 7 is overwritten only now that the puck's own pair is added, and the mallet's flag keeps
  // its 1.
  EXPECT_EQ(0u, GetMesh(puck)->m_bUserFlag);
  EXPECT_EQ(1u, GetMesh(mallet)->m_bUserFlag);
}

}  // namespace
