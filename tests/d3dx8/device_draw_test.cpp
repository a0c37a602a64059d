// Meshes and textures of the utility library drawn by the Direct3D layer, checked on
// read-back pixels at points projected with the library's own matrices.
#include <cmath>
#include <filesystem>
#include <fstream>

#include <d3dx8.h>

#include "d3d8_fixture.h"
#include "image_files.h"
#include "temp_files.h"
#include "xfiles.h"

namespace {

class D3DXDrawTest : public DeviceTest {
 public:
  std::string Write(const std::string& name, const std::string& bytes) { return files_.Write(name, bytes); }

  // The camera: 5 units in front of the xy plane, looking along +z.
  void Camera() {
    D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view_, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj_, D3DX_PI / 4, 4.0f / 3.0f, 1.0f, 100.0f);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    device_->SetTransform(D3DTS_WORLD, &world);
    device_->SetTransform(D3DTS_VIEW, &view_);
    device_->SetTransform(D3DTS_PROJECTION, &proj_);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_ZENABLE, FALSE);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  }
  Rgba At(float x, float y, float z) {
    D3DXMATRIX vp = view_ * proj_;
    D3DXVECTOR3 p(x, y, z), s;
    D3DXVec3TransformCoord(&s, &p, &vp);
    return Pixel(int((s.x + 1) / 2 * 800), int((1 - s.y) / 2 * 600));
  }

  TempFiles files_{"d3dxdraw"};
  D3DXMATRIX view_, proj_;
};

TEST_F(D3DXDrawTest, GameWriterMeshDrawsWithItsWinding) {
  // A clockwise quad (seen from the camera): drawn with the default culling of
  // counter-clockwise faces only when the file's winding is kept.
  std::vector<xfiles::Vertex> v = {
      {-1, -1, 0, 0, 0, -1, 0, 1}, {-1, 1, 0, 0, 0, -1, 0, 0}, {1, 1, 0, 0, 0, -1, 1, 0}, {1, -1, 0, 0, 0, -1, 1, 1}};
  ID3DXMesh* mesh = nullptr;
  ASSERT_EQ(D3D_OK, D3DXLoadMeshFromX(Write("quad.x", xfiles::GameWriterLayout(v, {0, 1, 2, 0, 2, 3})).c_str(),
                                      D3DXMESH_SYSTEMMEM, device_, nullptr, nullptr, nullptr, &mesh));
  ID3DXMesh* onDevice = nullptr;
  ASSERT_EQ(D3D_OK, mesh->CloneMeshFVF(0, mesh->GetFVF(), device_, &onDevice));
  Camera();
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device_->BeginScene();
  ASSERT_EQ(D3D_OK, onDevice->DrawSubset(0));
  device_->EndScene();
  PresentAndRead();
  ExpectNear(At(0, 0, 0), {255, 255, 255}, 0, "centre");
  ExpectNear(At(0.9f, -0.9f, 0), {255, 255, 255}, 0, "inside a corner");
  ExpectNear(At(1.2f, 0, 0), {0, 0, 0}, 0, "outside");
  onDevice->Release();
  mesh->Release();
}

TEST_F(D3DXDrawTest, SubsetZeroDrawsOnlyTheFirstMaterialsFaces) {
  // Material 1 holds the triangle on the left, material 0 the triangle on the right.
  std::string file =
      "xof 0302txt 0032\nMesh {\n 6;\n -2;-1;0;, -2;1;0;, -1;-1;0;, 1;-1;0;, 1;1;0;, 2;-1;0;;\n"
      " 2;\n 3;0,1,2;, 3;3,4,5;;\n MeshMaterialList { 2; 2; 1, 0;;\n"
      "  Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }\n  Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }\n}\n";
  ID3DXMesh* mesh = nullptr;
  ASSERT_EQ(D3D_OK, D3DXLoadMeshFromX(Write("two.x", file).c_str(), D3DXMESH_MANAGED, device_, nullptr, nullptr,
                                      nullptr, &mesh));
  Camera();
  for (DWORD subset : {0u, 1u}) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device_->BeginScene();
    ASSERT_EQ(D3D_OK, mesh->DrawSubset(subset));
    device_->EndScene();
    PresentAndRead();
    const int right = subset == 0 ? 255 : 0, left = 255 - right;
    ExpectNear(At(1.3f, -0.5f, 0), {right, right, right}, 0, "right triangle");
    ExpectNear(At(-1.7f, -0.5f, 0), {left, left, left}, 0, "left triangle");
  }
  mesh->Release();
}

TEST_F(D3DXDrawTest, TextureFromFileOnTheDevice) {
  // A 100 x 60 picture, red on the left half, blue on the right, green in the bottom row.
  imagefiles::Picture pic{100, 60, {}};
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) pic.argb.push_back(y == 59 ? 0xFF00FF00u : x < 50 ? 0xFFFF0000u : 0xFF0000FFu);
  auto bytes = imagefiles::Tga(pic, {.depth = 24, .rle = true});
  std::string path = Write("pic.tga", std::string(bytes.begin(), bytes.end()));
  IDirect3DTexture8* tex = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileExA(device_, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                 D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE,
                                                 0, nullptr, nullptr, &tex));
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(D3D_OK, tex->GetLevelDesc(0, &desc));
  EXPECT_EQ(128u, desc.Width);
  EXPECT_EQ(64u, desc.Height);
  // Drawn texel for pixel onto a 128 x 64 screen rectangle, moved by half a pixel so
  // that each pixel centre meets a texel centre.
  PlainStates();
  device_->SetTexture(0, tex);
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device_->BeginScene();
  ASSERT_EQ(D3D_OK, DrawScreen(Quad(-0.5f, -0.5f, 127.5f, 63.5f, 0xFFFFFFFF)));
  device_->EndScene();
  PresentAndRead();
  ExpectNear(Pixel(10, 10), {255, 0, 0}, 0, "left half");
  ExpectNear(Pixel(90, 30), {0, 0, 255}, 0, "right half");
  ExpectNear(Pixel(20, 59), {0, 255, 0}, 0, "bottom row of the picture");
  ExpectNear(Pixel(20, 60), {0, 0, 0}, 0, "below the picture: not written");
  device_->SetTexture(0, nullptr);
  tex->Release();
}

}  // namespace
