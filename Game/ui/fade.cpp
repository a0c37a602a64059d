// The fade overlay.
#include "ui/fade.h"

#include "app/gameapp.h"
#include "ui/font.h"

// Runs a single fade held in globals: StartFade sets the clock, length, colour and direction,
// UpdateFadeTimer moves the clock, and DrawFade turns it into an alpha for six vertices and draws
// them as two blended triangles. CreateFadeQuad must have made the buffer first, or nothing is
// drawn. Neither UpdateFadeTimer nor DrawFade tests for a clock of 0, so callers decide whether a
// fade is running.
float g_fFadeTime;
float g_fFadeDuration;
D3DXCOLOR g_FadeColour;
BYTE g_bFadeRising;
IDirect3DVertexBuffer8* g_pFadeVB;

namespace {

constexpr UINT kFadeBytes = 6 * sizeof(ScreenVertex);

template <class Fill>
void WithFadeVertices(IDirect3DVertexBuffer8* buffer, Fill fill) {
  ScreenVertex* v = nullptr;
  if (!buffer || FAILED(buffer->Lock(0, kFadeBytes, reinterpret_cast<BYTE**>(&v), 0)) || !v) return;
  fill(v);
  buffer->Unlock();
}

void StartFade(float start, float duration, BYTE rising) {
  g_fFadeTime = start;
  // The duration must be above 0, because SetFadeAlpha divides by it.
  g_fFadeDuration = duration;
  g_FadeColour = D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f);
  g_bFadeRising = rising;
}

}  // namespace

void CreateFadeQuad() {
  g_fFadeTime = 0.0f;
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  if (!device) return;
  if (g_pFadeVB) ReleaseFadeQuad();
  if (FAILED(device->CreateVertexBuffer(kFadeBytes, 0, SCREENVERTEX_FVF, D3DPOOL_MANAGED, &g_pFadeVB))) {
    g_pFadeVB = nullptr;
    return;
  }
  WithFadeVertices(g_pFadeVB, [](ScreenVertex* v) {
    const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    // Positions and colour are placeholders: ResetFadeQuadRect sets the corners and SetFadeAlpha
    // the colour before drawing.
    for (int i = 0; i < 6; ++i) v[i] = {0, 0, 0.0f, 1.0f, 0xC8000000, uv[i][0], uv[i][1]};
  });
  ResetFadeQuadRect();
}

void ReleaseFadeQuad() {
  if (g_pFadeVB) g_pFadeVB->Release();
  g_pFadeVB = nullptr;
}

void StartFadeIn(float start, float duration) { StartFade(start, duration, 0); }
void StartFadeOut(float start, float duration) { StartFade(start, duration, 1); }

void SetFadeQuadRect(float x0, float y0, float x1, float y1) {
  WithFadeVertices(g_pFadeVB, [&](ScreenVertex* v) {
    // The corner order must match the texture coordinates in CreateFadeQuad.
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 6; ++i) {
      v[i].x = corners[i][0];
      v[i].y = corners[i][1];
      v[i].z = 0.0f;
    }
  });
}

void ResetFadeQuadRect() { SetFadeQuadRect(0.0f, 0.0f, 800.0f, 600.0f); }

void UpdateFadeTimer() {
  g_fFadeTime += g_GameApp.m_fFrameDelta;
  if (g_fFadeTime > g_fFadeDuration) g_fFadeTime = 0.0f;
}

void SetFadeAlpha(const D3DXCOLOR& colour, float time, float duration, IDirect3DVertexBuffer8* buffer) {
  // At 0.5 s of 2 s with full colour alpha, a rising fade gives 0.25 and a falling one 0.75,
  // stored as 0xBF000000 for black.
  float a = g_bFadeRising ? (time / duration) * colour.a : ((duration - time) / duration) * colour.a;
  if (a > 1.0f) a = 1.0f;
  const DWORD argb = D3DXCOLOR(colour.r, colour.g, colour.b, a);
  WithFadeVertices(buffer, [&](ScreenVertex* v) {
    for (int i = 0; i < 6; ++i) v[i].colour = argb;
  });
}

void DrawFade() {
  IDirect3DDevice8* d = g_GameApp.m_pDevice;
  if (!g_pFadeVB || !d) return;
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  SetFadeAlpha(g_FadeColour, g_fFadeTime, g_fFadeDuration, g_pFadeVB);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetVertexShader(SCREENVERTEX_FVF);
  d->SetStreamSource(0, g_pFadeVB, sizeof(ScreenVertex));
  d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
  // These are fixed values, not the ones found on entry, so later drawing starts from blending off
  // and texture arguments.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}
