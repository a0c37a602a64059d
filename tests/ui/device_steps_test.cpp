// Elements through the device steps: a reset builds every element's content again in its
// new buffer (hidden ones and the highlight's colours included), and on a device that
// replaces the old one the elements that held content are made again as they were, while
// the ones a screen released stay empty.
#include <vector>

#include "ui_fixture.h"

namespace {

class DeviceStepsTest : public UiTest {
 protected:
  // What an element's buffer holds of its content.
  static std::vector<BYTE> Content(const CSprite& s) {
    const auto* vb = static_cast<rec::VertexBuffer*>(s.m_pVB);
    if (!vb) return {};
    const size_t n = size_t(s.m_nTriangles) * 3 * sizeof(ScreenVertex);
    return std::vector<BYTE>(vb->bytes.begin(), vb->bytes.begin() + std::min(n, vb->bytes.size()));
  }

  // Four elements of the kinds the screens make: a highlighted item, a plain text, a
  // hidden text and a picture with its own texture.
  void MakeScreen() {
    SetPaletteGreen();
    SpritePrintText(70, 200, 202, 0, "Start Game", 0);
    SpriteHighlight(70);
    SpritePrintTextPlain(71, 200, 237, 1, "plain", 0);
    SpritePrintText(37, 400, 570, 0, "OTHER PLAYER", 1);
    SpriteHide(37);
    g_nSpriteTexWidth = g_nSpriteTexHeight = 256;
    SpriteCreateImage(321, 402, 205, 168, 8, "interface\\controls.tga", MakeRect(2, 134, 170, 142), 0);
    SetPaletteWhite();  // the palette moves on; the elements keep what they were built in
    for (int id : kIds) ASSERT_GT(Element(id).m_nTriangles, 0u) << id;
  }

  static constexpr int kIds[4] = {70, 71, 37, 321};
};

TEST_F(DeviceStepsTest, AResetBuildsEveryElementAgainAsItWas) {
  MakeScreen();
  std::vector<BYTE> before[4];
  for (int i = 0; i < 4; ++i) before[i] = Content(Element(kIds[i]));
  for (int id : kIds) Element(id).LoseDeviceResources();
  for (int id : kIds) {
    ASSERT_EQ(Element(id).ResetDeviceResources(), S_OK);
    EXPECT_NE(Element(id).m_pVB, nullptr);
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Content(Element(kIds[i])), before[i]) << kIds[i];
  EXPECT_FALSE(Element(37).m_bVisible);
  EXPECT_EQ(Element(70).m_rcScreen.left, 200);
}

TEST_F(DeviceStepsTest, AReplacedDeviceMakesTheElementsAgainAndLeavesReleasedOnesEmpty) {
  MakeScreen();
  SpritePrintText(72, 200, 272, 0, "released", 0);
  Element(72).Release();  // as a screen switch or the popup's close leaves it
  std::vector<BYTE> before[4];
  RECT rects[4];
  for (int i = 0; i < 4; ++i) {
    before[i] = Content(Element(kIds[i]));
    rects[i] = Element(kIds[i]).m_rcScreen;
  }

  // The framework's order: lose and free everything, then a new device.
  for (CSprite* s : g_GameApp.m_apSprites) s->LoseDeviceResources();
  for (CSprite* s : g_GameApp.m_apSprites) s->FreeDeviceResources();
  rec::Device* old = device_;
  for (CTextureFont* f : g_GameApp.m_apFonts) {
    f->LoseDeviceResources();
    f->FreeDeviceResources();
  }
  Attach(2048);
  ASSERT_NE(device_, old);
  old->Release();
  for (CSprite* s : g_GameApp.m_apSprites) ASSERT_EQ(s->Remake(device_, &g_GameApp.m_DeviceCaps), S_OK);

  for (int i = 0; i < 4; ++i) {
    const CSprite& s = Element(kIds[i]);
    EXPECT_EQ(s.m_pDevice, device_) << kIds[i];
    EXPECT_EQ(Content(s), before[i]) << kIds[i];
    EXPECT_EQ(RectText(s.m_rcScreen), RectText(rects[i])) << kIds[i];
  }
  EXPECT_EQ(Element(70).m_pFontTexture, Font(0).m_pTexture);
  EXPECT_EQ(Element(71).m_pFontTexture, Font(1).m_pTexture);
  EXPECT_NE(Element(321).m_pTexture, nullptr);
  EXPECT_TRUE(Element(70).m_bClickable);
  EXPECT_FALSE(Element(37).m_bVisible);
  EXPECT_EQ(Element(72).m_pDevice, nullptr);
  EXPECT_EQ(Element(0).m_pDevice, nullptr);  // never made
}

}  // namespace
