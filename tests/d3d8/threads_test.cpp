// A second thread rebuilds a dynamic vertex buffer while the device's thread draws it, as
// the network handler rebuilds screen texts during frames.
#include <atomic>
#include <cstdlib>
#include <thread>

#include "d3d8_fixture.h"

namespace {

// Read while this file's static objects are made, as the game's are: one of those starts
// the sound device's thread, which reads the environment as it starts, so the layer's
// settings for the driver's threads must be in it before then.
const bool g_bThreadCountSetForStaticObjects = std::getenv("LP_NUM_THREADS") != nullptr;

TEST(DriverThreads, TheirSettingsAreInTheEnvironmentBeforeStaticObjectsAreMade) {
  EXPECT_TRUE(g_bThreadCountSetForStaticObjects);
  EXPECT_NE(std::getenv("LP_NUM_THREADS"), nullptr);
}

class ThreadTest : public DeviceTest {};

TEST_F(ThreadTest, AnotherThreadLocksADynamicBufferWhileFramesDrawIt) {
  IDirect3DVertexBuffer8* vb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(6 * sizeof(ScreenVertex), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                                        D3DPOOL_DEFAULT, &vb),
            D3D_OK);
  const D3DCOLOR palette[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  auto fill = [&](D3DCOLOR colour) {
    BYTE* p = nullptr;
    if (vb->Lock(0, 0, &p, D3DLOCK_DISCARD) != D3D_OK) return false;
    const std::vector<ScreenVertex> quad = Quad(100, 100, 300, 300, colour);
    std::memcpy(p, quad.data(), 6 * sizeof(ScreenVertex));
    return vb->Unlock() == D3D_OK;
  };
  ASSERT_TRUE(fill(palette[0]));

  std::atomic<bool> stop{false};
  std::atomic<int> rebuilds{0}, failures{0};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      if (!fill(palette[i % 3])) failures.fetch_add(1);
      rebuilds.fetch_add(1);
    }
  });
  for (int frame = 0; frame < 60 || rebuilds.load() < 20; ++frame) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    device_->BeginScene();
    PlainStates();
    device_->SetVertexShader(kScreenFVF);
    device_->SetStreamSource(0, vb, sizeof(ScreenVertex));
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    device_->EndScene();
    PresentAndRead();
    // Each rebuild is whole: the quad shows one colour of the palette, the same at both ends.
    const Rgba a = Pixel(110, 110), b = Pixel(290, 290);
    EXPECT_EQ(a.r + a.g + a.b, 255) << "frame " << frame;
    EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << "frame " << frame;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(failures.load(), 0);
  device_->SetStreamSource(0, nullptr, 0);
  EXPECT_EQ(vb->Release(), 0u);
}

}  // namespace
