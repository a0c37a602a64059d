// Render state shared by the scene: the blend modes with their memory, the light table
// with its one directional light, and fog.
#pragma once

#include <windows.h>
#include <d3d8.h>
#include <d3dx8math.h>

enum { BLEND_OFF = 0, BLEND_ALPHA = 1, BLEND_ADDITIVE = 2 };

constexpr int MAX_LIGHTS = 50;

extern int g_nBlendMode;  // the mode last applied

extern D3DLIGHT8 g_aLights[MAX_LIGHTS];
extern int g_abLightUsed[MAX_LIGHTS];
extern int g_abLightEnabled[MAX_LIGHTS];
extern int g_nLightCount;
extern int g_nPointLights;
extern DWORD g_dwAmbient;
extern int g_bLightSwayUp;

extern int g_bFogOn;
extern D3DCOLOR g_dwFogColour;
extern DWORD g_dwFogMode;
extern float g_fFogStart, g_fFogEnd, g_fFogDensity;
extern int g_bTableFog;
extern int g_bWFogCaps;
extern int g_bRangeFogCaps;
extern float g_fFogNear, g_fFogFar;

// Constant vectors of the shader kinds, laid before start-up.
extern D3DXVECTOR4 g_vShaderConsts;
extern D3DXVECTOR4 g_vShaderGrey;

// Switches the device between opaque drawing, alpha blending with an alpha test and
// additive blending; a request for the mode last applied sends nothing to the device.
void SetBlendMode(IDirect3DDevice8* device, const D3DCAPS8* caps, int mode);
// The light table back to the one directional light 0, lighting on, ambient 0.
void ResetLights();
// The fog states of the current fog values (the scene pass calls it while fog is on).
void ApplyFog();
// The float's bit pattern, for float render states.
DWORD FloatBits(float value);

// Never called by the game: the fog set-up, the fog switch, point lights and the sway.
void InitFog();
void ToggleFog();
int AddPointLight(float x, float y, float z, float range, int unused);
void RemovePointLight(int slot);
void SwayLight();
