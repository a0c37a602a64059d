// A device on a hidden window for the Direct3D layer's tests, and small helpers to draw
// and read back.
#pragma once

#include "../support/test_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <d3d8.h>
#include <d3d8_hooks.h>

// Channels are kept as int, so a difference between two of them can be negative without wrapping.
struct Rgba {
  int r = 0, g = 0, b = 0, a = 255;
};

// XYZRHW | DIFFUSE | TEX1: a pre-transformed screen vertex.
struct ScreenVertex {
  // The order has to follow the format code below, since the device finds each field by offset: 16
  // bytes of position, 4 of colour and 8 of texture coordinates, 28 in all.
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
constexpr DWORD kScreenFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// XYZ | NORMAL | TEX1: the mesh vertex.
struct MeshVertex {
  float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD kMeshFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// Direct3D 8 takes float-valued states as a DWORD with the same bits, so a numeric cast would be
// wrong: 1.0f must arrive as 0x3F800000, not 1.
inline DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

class DeviceTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Starts from default hooks even if an earlier test left a failure or other adapters set.
    D3D8Hook_ResetAll();
    d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    pp_ = WindowedParameters();
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp_, &device_),
              D3D_OK);
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT in SetUp failed, so either pointer can still be null.
    if (device_) {
      // Resources hold a reference on their device, so a count other than 0 means the test leaked
      // one.
      EXPECT_EQ(device_->Release(), 0u);
    }
    if (d3d_) d3d_->Release();
    D3D8Hook_ResetAll();
  }

  static D3DPRESENT_PARAMETERS WindowedParameters() { return WindowedPresentParameters(); }

  // States for drawing pre-transformed geometry in its vertex colour.
  void PlainStates() {
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_ZENABLE, FALSE);
    // Selecting argument 2, set to the diffuse colour below, keeps any bound texture out of the
    // result.
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  }

  // A rectangle of two triangles in screen pixels, wound clockwise.
  static std::vector<ScreenVertex> Quad(float x0, float y0, float x1, float y1, D3DCOLOR c, float z = 0.5f,
                                        float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    return {{x0, y0, z, 1, c, u0, v0}, {x1, y0, z, 1, c, u1, v0}, {x1, y1, z, 1, c, u1, v1},
            {x0, y0, z, 1, c, u0, v0}, {x1, y1, z, 1, c, u1, v1}, {x0, y1, z, 1, c, u0, v1}};
  }

  HRESULT DrawScreen(const std::vector<ScreenVertex>& v) {
    device_->SetVertexShader(kScreenFVF);
    // Takes whole triangles, three vertices each; a remainder of one or two is dropped by the
    // division.
    return device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)v.size() / 3, v.data(), sizeof(ScreenVertex));
  }

  // Presents and keeps the frame for Pixel().
  void PresentAndRead() {
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    UINT w = 0, h = 0;
    ASSERT_TRUE(D3D8Hook_ReadPresentedFrame(device_, frame_, &w, &h));
    // Pixel() relies on this fixed size for its offsets.
    ASSERT_EQ(w, 800u);
    ASSERT_EQ(h, 600u);
  }

  Rgba Pixel(int x, int y) const {
    // Four bytes a pixel, 800 pixels a row: (10, 2) starts at (2 * 800 + 10) * 4 = 6440.
    // PresentAndRead() must have filled the frame, and the coordinates are not range-checked.
    const uint8_t* p = &frame_[((size_t)y * 800 + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  IDirect3D8* d3d_ = nullptr;
  IDirect3DDevice8* device_ = nullptr;
  D3DPRESENT_PARAMETERS pp_{};
  std::vector<uint8_t> frame_;
};

// Alpha is left out of the comparison.
inline void ExpectNear(const Rgba& got, const Rgba& want, int tolerance, const char* what) {
  EXPECT_NEAR(got.r, want.r, tolerance) << what;
  EXPECT_NEAR(got.g, want.g, tolerance) << what;
  EXPECT_NEAR(got.b, want.b, tolerance) << what;
}
