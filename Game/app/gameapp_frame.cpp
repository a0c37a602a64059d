// One frame's drawing, in its fixed order, and the scene viewport.
#include "app/gameapp.h"

#include "scene/camera.h"
#include "ui/elements.h"
#include "ui/fade.h"
#include "ui/screens.h"

BYTE g_bReadPointerAgain;

HRESULT CGameApp::DrawFrame() {
  m_nDrawCalls = 0;
  m_nTrianglesDrawn = 0;
  // A screen switch is under way or the program is closing: present an untouched frame.
  if (!g_bScreenReady) return S_OK;
  if (g_bReadPointerAgain) {
    UpdateMousePosition();
    ShowChosenCursor();
    g_bReadPointerAgain = 0;
  }
  if (g_bRedrawSprites) {
    RedrawVisibleSprites();
    g_bRedrawSprites = 0;
  }
  SetSceneViewport(0);
  m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (m_bStencilAvailable ? D3DCLEAR_STENCIL : 0),
                   g_dwClearColor, 1.0f, 0);
  D3DXMatrixPerspectiveFovLH(&m_matProjection, g_fFieldOfView, g_fAspect, 1.0f, g_fFarPlane);
  m_pDevice->SetTransform(D3DTS_PROJECTION, &m_matProjection);
  D3DXMatrixLookAtLH(&m_matView, &g_vEye, &g_vLookAt, &g_vUp);
  m_pDevice->SetTransform(D3DTS_VIEW, &m_matView);
  if (FAILED(m_pDevice->BeginScene())) return S_OK;

  if (g_bScene3D) {
    DrawScene();
    DrawSprites3D();
  }
  CallRenderHook();
  DrawSprites2D();
  if (g_fFadeTime > 0.0f) DrawFade();
  if (g_bDebugMarker && m_apFonts[2]) {
    m_apFonts[2]->m_dwTextColour = 0xFFFFFF00;
    m_apFonts[2]->m_dwShadowColour = 0xFF000000;
    m_apFonts[2]->DrawShadowedText(4.0f, 2.0f, m_szStatsLine);
  }
  // In full screen the software cursor is drawn last; in a window the system's serves.
  if (!m_bWindowedMode) {
    UpdateMousePosition();
    CSprite* cursor = m_apCursorSprites[m_nCurrentCursor];
    if (cursor && cursor->m_bVisible) cursor->Draw();
  }
  m_pDevice->EndScene();
  return S_OK;
}

void CGameApp::SetSceneViewport(int mode) {
  g_Viewport.X = 0;
  g_Viewport.Y = 0;
  g_Viewport.Height = 600;
  g_Viewport.MinZ = 0.0f;
  g_Viewport.MaxZ = 1.0f;
  const float width = static_cast<float>(m_BackBufferDesc.Width);
  const float height = static_cast<float>(m_BackBufferDesc.Height);
  if (mode == 1) {
    g_Viewport.Width = 608;
    g_fAspect = (width - 192.0f) / height;
  } else {
    g_Viewport.Width = m_BackBufferDesc.Width;
    g_fAspect = width / height;
  }
  if (m_pDevice) m_pDevice->SetViewport(&g_Viewport);
}
