// The text .x reader (its three layouts, faces, normals, extents) and the writer.
#include <gmock/gmock.h>

#include "scene_fixture.h"

namespace {

using ::testing::HasSubstr;

// A plain-layout triangle mesh as text.
const std::string kTriangle = PlainX({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {0, 1, 2});

struct ParseResult {
  int result;
  std::string messages;
};

class TextXTest : public SceneTest {
 protected:
  ParseResult Parse(const std::string& text, int slot = 0) {
    WriteTestFile("m.x", text);
    ::testing::internal::CaptureStderr();
    const int result = g_GameApp.m_apMeshes[slot]->ParseTextX("m.x");
    return {result, ::testing::internal::GetCapturedStderr()};
  }
  CD3DFile_Mesh& Mesh(int slot = 0) { return *g_GameApp.m_apMeshes[slot]; }
};

// The layout is told by "LWS2X" starting within the first 51 bytes, else by "PolyTrans"
// anywhere. The two marked layouts need two "Header"s, and the PolyTrans one looks for
// its own words, so a plain body with one Header shows which layout was taken.
TEST_F(TextXTest, LayoutIsToldByTheMarkers) {
  const std::string body = kTriangle.substr(std::string("xof 0302txt 0032\n").size());
  struct Case {
    const char* what;
    std::string text;
    int result;
    const char* message;
  } cases[] = {
      {"LWS2X at offset 50", "xof 0302txt 0032\n" + std::string(33, ' ') + "LWS2X\n" + body, 0,
       "Failed to find 2nd Header in m.x"},
      {"LWS2X at offset 51", "xof 0302txt 0032\n" + std::string(34, ' ') + "LWS2X\n" + body, 1, ""},
      {"PolyTrans", "xof 0302txt 0032 PolyTrans\n" + body, 0, "Failed to find 2nd Header in m.x"},
      {"PolyTrans with two Headers but none of its words", "xof 0302txt 0032 PolyTrans Header\n" + body, 0,
       "Failed to find Coords in m.x"},
      {"both markers: LWS2X wins", "xof LWS2X Header PolyTrans\n" + body, 1, ""},
      {"no Header in a marked file", "LWS2X\nMesh {\n 0;\n}\n", 0, "Failed to find Header in m.x"},
      {"no Mesh", "xof 0302txt 0032\nHeader {\n}\n", 0, "Failed to find Mesh in m.x"},
  };
  for (const Case& c : cases) {
    const ParseResult r = Parse(c.text);
    EXPECT_EQ(r.result, c.result) << c.what;
    if (c.message[0]) { EXPECT_THAT(r.messages, HasSubstr(c.message)) << c.what; }
  }
}

TEST_F(TextXTest, ReadsPositionsTextureCoordinatesFacesAndExtents) {
  ASSERT_EQ(Parse(kTriangle).result, 1);
  CD3DFile_Mesh& m = Mesh();
  for (int l = 0; l < 3; ++l) {
    ASSERT_EQ(m.m_nLodVertexCount[l], 3);
    ASSERT_EQ(m.m_nLodIndexCount[l], 3);
    EXPECT_FLOAT_EQ(m.m_pLodVertices[l][1].y, 5.0f) << "level " << l << " copies level 0";
  }
  EXPECT_FLOAT_EQ(m.m_pLodVertices[0][2].z, 9.0f);
  EXPECT_FLOAT_EQ(m.m_pLodVertices[0][0].tu, 0.5f);
  EXPECT_EQ(m.m_pLodIndices[0][2], 2);
  EXPECT_FLOAT_EQ(m.m_pLodVertices[0][0].ny, 1.0f);
  // Every position is positive, yet the box keeps the origin.
  EXPECT_EQ(m.m_vExtentMin, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(m.m_vExtentMax, D3DXVECTOR3(7, 8, 9));
}

TEST_F(TextXTest, MissingNormalsFailAfterTheArraysAreMade) {
  std::string text = kTriangle;
  text.replace(text.find("MeshNormals {"), 13, "MeshNormals{");
  const ParseResult r = Parse(text);
  EXPECT_EQ(r.result, 0);
  EXPECT_THAT(r.messages, HasSubstr("Failed to find normals in m.x"));
  CD3DFile_Mesh& m = Mesh();
  EXPECT_EQ(m.m_nLodVertexCount[0], 3);
  EXPECT_EQ(m.m_nLodIndexCount[0], 3);
  EXPECT_FLOAT_EQ(m.m_pLodVertices[0][1].x, 4.0f);
  EXPECT_EQ(m.m_pLodIndices[0][1], 0) << "the faces are not read";
}

TEST_F(TextXTest, AQuadrilateralFaceIsReadAsATriangleAndShiftsTheFaces) {
  std::string text = PlainX({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
  const size_t faces = text.find("3;0,1,2;,");
  text.replace(faces, 9, "4;0,1,2,3;,");
  const ParseResult r = Parse(text);
  EXPECT_EQ(r.result, 1);
  EXPECT_THAT(r.messages, HasSubstr("Warning: non triangle in m.x"));
  const WORD* ix = Mesh().m_pLodIndices[0];
  // The second face starts at the fourth corner: count 3, then an empty number, then
  // the next face's count and first corner.
  EXPECT_EQ(std::vector<WORD>(ix, ix + 6), (std::vector<WORD>{0, 1, 2, 0, 3, 0}));
}

TEST_F(TextXTest, NormalsGoToCornersThroughTheNormalFaces) {
  // Two triangles; the normal list is in another order than the vertices, and the
  // normal faces name them; vertex 3 is used by no face.
  std::string text =
      "xof 0302txt 0032\nMesh {\n 4;\n0;0;0;,\n1;0;0;,\n0;1;0;,\n5;5;5;;\n 2;\n3;0,1,2;,\n3;2,1,0;;\n"
      "MeshNormals {\n 3;\n1;0;0;,\n0;1;0;,\n0;0;1;;\n 2;\n3;2,1,0;,\n3;0,0,1;;\n}\n"
      "MeshTextureCoords {\n 4;\n0;0;,\n1;0;,\n0;1;,\n1;1;;\n}\n}\n";
  ASSERT_EQ(Parse(text).result, 1);
  const Vertex3D* v = Mesh().m_pLodVertices[0];
  // The second face (2, 1, 0) with normals (0, 0, 1) gives the last word on each vertex.
  EXPECT_EQ(D3DXVECTOR3(v[2].nx, v[2].ny, v[2].nz), D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(D3DXVECTOR3(v[1].nx, v[1].ny, v[1].nz), D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(D3DXVECTOR3(v[0].nx, v[0].ny, v[0].nz), D3DXVECTOR3(0, 1, 0));
  EXPECT_EQ(D3DXVECTOR3(v[3].nx, v[3].ny, v[3].nz), D3DXVECTOR3(0, 0, -1));
}

TEST_F(TextXTest, CountsSkipASignAndCornersPastTheVerticesBecomeEmptyFaces) {
  std::string text = kTriangle;
  text.replace(text.find(" 3;\n"), 4, " -3;\n");
  text.replace(text.find("3;0,1,2;;"), 9, "3;0,1,9;;");
  ASSERT_EQ(Parse(text).result, 1);
  EXPECT_EQ(Mesh().m_nLodVertexCount[0], 3);
  const WORD* ix = Mesh().m_pLodIndices[0];
  EXPECT_EQ(std::vector<WORD>(ix, ix + 3), (std::vector<WORD>{0, 0, 0}));
}

TEST_F(TextXTest, WriterOutputReadsBackTheSameArrays) {
  std::string text =
      "xof 0302txt 0032\nMesh {\n 4;\n-1.5;0;2;,\n1;0.25;0;,\n0;1;-3;,\n2;2;2;;\n 2;\n3;0,1,2;,\n3;1,3,2;;\n"
      "MeshNormals {\n 2;\n0;0;-1;,\n0;1;0;;\n 2;\n3;0,0,0;,\n3;1,1,1;;\n}\n"
      "MeshTextureCoords {\n 4;\n0;0;,\n1;0;,\n0.125;1;,\n1;1;;\n}\n}\n";
  ASSERT_EQ(Parse(text).result, 1);
  ASSERT_EQ(SaveMeshAsX("saved.x", 0), 1);
  FILE* f = std::fopen("saved.x", "rb");
  ASSERT_NE(f, nullptr);
  char head[64] = {};
  ASSERT_GT(std::fread(head, 1, sizeof head - 1, f), 20u);
  std::fclose(f);
  EXPECT_EQ(std::string(head).substr(0, 24), "xof 0302txt 0032\r\nHeader") << "lines end in CR LF";
  ASSERT_EQ(g_GameApp.m_apMeshes[1]->ParseTextX("saved.x"), 1);
  const CD3DFile_Mesh &a = Mesh(0), &b = Mesh(1);
  ASSERT_EQ(b.m_nLodVertexCount[0], 4);
  ASSERT_EQ(b.m_nLodIndexCount[0], 6);
  for (int i = 0; i < 4; ++i) {
    const Vertex3D &va = a.m_pLodVertices[0][i], &vb = b.m_pLodVertices[0][i];
    EXPECT_EQ(std::vector<float>({va.x, va.y, va.z, va.nx, va.ny, va.nz, va.tu, va.tv}),
              std::vector<float>({vb.x, vb.y, vb.z, vb.nx, vb.ny, vb.nz, vb.tu, vb.tv}))
        << "vertex " << i;
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a.m_pLodIndices[0][i], b.m_pLodIndices[0][i]);
  // The utility library reads the writer's file too.
  g_GameApp.m_nMeshesLoaded = 2;
  EXPECT_EQ(g_GameApp.m_apMeshes[2]->LoadFromXFile(spy_, "saved.x"), 0);
}

TEST_F(TextXTest, AFailedReadLeavesNoEarlierTrianglesOverNewVertices) {
  ASSERT_EQ(Parse(PlainX({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 1, 3, 2})).result, 1);
  std::string small = kTriangle;
  small.replace(small.find("MeshTextureCoords"), 17, "MeshTextureCoordz");
  const ParseResult r = Parse(small);
  EXPECT_EQ(r.result, 0);
  EXPECT_THAT(r.messages, HasSubstr("Failed to find Coords in m.x"));
  EXPECT_EQ(Mesh().m_nLodVertexCount[0], 3);
  EXPECT_EQ(Mesh().m_nLodIndexCount[0], 0);
  EXPECT_EQ(Mesh().m_pLodIndices[0], nullptr);
}

}  // namespace
