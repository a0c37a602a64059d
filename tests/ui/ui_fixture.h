// The application object's screen interface on a recording device: the three fonts made
// from the run directory's font files, every element empty, a known palette.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/gameapp.h"
#include "recording_device.h"
#include "ui/elements.h"
#include "ui/screens.h"
#include "ui/sprite_passes.h"

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override { Attach(2048); }
  void TearDown() override { Detach(); }

  // Puts a new recording device with the given texture limit under the application.
  void Attach(DWORD maxTexture) {
    device_ = new rec::Device;
    device_->caps.MaxTextureWidth = device_->caps.MaxTextureHeight = maxTexture;
    g_GameApp.m_pDevice = device_;
    g_GameApp.m_DeviceCaps = device_->caps;
    g_GameApp.m_bWindowedMode = 0;
    static const char* const kFonts[3] = {"interface\\Font1E.tga", "interface\\Font1F.tga", "interface\\Font1G.tga"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(g_GameApp.m_apFonts[i]->CreateDeviceResources(device_, &g_GameApp.m_DeviceCaps, kFonts[i], i), S_OK)
          << "run the tests in the run directory: " << kFonts[i];
      ASSERT_EQ(g_GameApp.m_apFonts[i]->ResetDeviceResources(), S_OK);
    }
    g_Palette = {};
    SetPaletteWhite();
    g_nMouseX = g_nMouseY = -1;
  }

  void Detach() {
    HideAllSprites();
    for (CSprite* s : g_GameApp.m_apSprites) *s = CSprite();
    for (CSprite* s : g_GameApp.m_apCursorSprites) s->Release();
    for (CTextureFont* f : g_GameApp.m_apFonts) {
      f->LoseDeviceResources();
      f->FreeDeviceResources();
    }
    g_GameApp.m_pDevice = nullptr;
    device_->Release();
    device_ = nullptr;
  }

  CSprite& Element(int id) { return *g_GameApp.m_apSprites[id]; }
  CTextureFont& Font(int i) { return *g_GameApp.m_apFonts[i]; }

  rec::Device* device_ = nullptr;
};

inline std::string RectText(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}
