// The fade overlay: one black rectangle drawn over the finished frame with an alpha that
// follows the fade clock, so that a picture emerges from black.
#pragma once

#include <windows.h>
#include <d3d8.h>
#include <d3dx8math.h>

extern float g_fFadeTime;      // the fade clock in seconds; a fade runs while it is above 0
extern float g_fFadeDuration;
extern D3DXCOLOR g_FadeColour;
extern BYTE g_bFadeRising;     // 1: alpha rises from 0 to full; 0: falls from full to 0
extern IDirect3DVertexBuffer8* g_pFadeVB;

// Device-reset step: ends a running fade and makes the full-screen quad.
void CreateFadeQuad();
// Device-lose step.
void ReleaseFadeQuad();
// A falling fade from black; start must be above 0 for it to run.
void StartFadeIn(float start, float duration);
// A rising fade (nothing starts one).
void StartFadeOut(float start, float duration);
void SetFadeQuadRect(float x0, float y0, float x1, float y1);
void ResetFadeQuadRect();
// Advances the clock by the frame's measured delta; past the duration the fade is over.
void UpdateFadeTimer();
// The overlay's alpha for the clock written into the buffer's six colours.
void SetFadeAlpha(const D3DXCOLOR& colour, float time, float duration, IDirect3DVertexBuffer8* buffer);
void DrawFade();
