// Blend modes, lights and fog.
#include "scene/renderstate.h"

#include <cstring>

#include "app/gameapp.h"
#include "appclock.h"
#include "scene/options_link.h"
#include "scene/shaders.h"

// Holds the device's blend, light and fog settings in globals and sends them on as render states.
// Light 0 is the directional light, and point lights start as copies of it, so ResetLights has to
// fill it before AddPointLight is used. For fog, InitFog picks the values, ToggleFog flips the
// switch and ApplyFog sends the values to the device.
int g_nBlendMode = BLEND_OFF;

D3DLIGHT8 g_aLights[MAX_LIGHTS];
int g_abLightUsed[MAX_LIGHTS];
int g_abLightEnabled[MAX_LIGHTS];
int g_nLightCount = 1;
int g_nPointLights = 0;
DWORD g_dwAmbient = 0;
int g_bLightSwayUp = 1;

int g_bFogOn = 0;
D3DCOLOR g_dwFogColour = 0;
DWORD g_dwFogMode = 0;
float g_fFogStart = 0.0f, g_fFogEnd = 0.0f, g_fFogDensity = 0.0f;
int g_bTableFog = 0;
int g_bWFogCaps = 0;
int g_bRangeFogCaps = 0;
float g_fFogNear = 1.0f, g_fFogFar = 2000.0f;

D3DXVECTOR4 g_vShaderConsts(0.0f, 0.5f, 1.0f, -1.0f);
D3DXVECTOR4 g_vShaderGrey(0.5f, 0.5f, 0.5f, 0.0f);

DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void SetBlendMode(IDirect3DDevice8* device, const D3DCAPS8* caps, int mode) {
  if (mode == g_nBlendMode) return;
  g_nBlendMode = mode;
  if (!device) return;
  switch (mode) {
    case BLEND_ALPHA:
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      // The alpha test drops pixels with alpha below 8 of 255. Without caps, or without this
      // comparison, its state stays as it was.
      if (caps && (caps->AlphaCmpCaps & D3DPCMPCAPS_GREATEREQUAL)) {
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHAREF, 8);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
      }
      break;
    // Source and destination are added at full weight. The alpha test is not touched, so it stays
    // as the previous mode left it.
    case BLEND_ADDITIVE:
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
      break;
    default:
      device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      break;
  }
}

// The table is filled even without a device; only the device calls are skipped.
void ResetLights() {
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  for (int slot = 0; slot < MAX_LIGHTS; ++slot) {
    g_abLightUsed[slot] = 0;
    if (device) device->LightEnable(slot, FALSE);
  }
  g_nPointLights = 0;
  g_nLightCount = 1;
  D3DLIGHT8& light = g_aLights[0];
  // Clearing the whole struct first leaves the position, range and attenuation at zero, and point
  // lights inherit these when they copy light 0.
  std::memset(&light, 0, sizeof light);
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {0.91f, 0.91f, 0.91f, 0.91f};
  light.Ambient = {0.7f, 0.7f, 0.7f, 0.7f};
  light.Direction = {0.5f, -0.5f, -0.5f};
  if (device) device->SetLight(0, &light);
  g_abLightUsed[0] = 1;
  g_abLightEnabled[0] = 1;
  if (device) {
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
  }
  g_dwAmbient = 0;
  if (device) device->SetRenderState(D3DRS_AMBIENT, g_dwAmbient);
}

// Does not look at g_bFogOn, so the caller decides whether fog is wanted.
void ApplyFog() {
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  if (!device) return;
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGCOLOR, g_dwFogColour);
  device->SetRenderState(D3DRS_FOGSTART, FloatBits(g_fFogStart));
  device->SetRenderState(D3DRS_FOGEND, FloatBits(g_fFogEnd));
  device->SetRenderState(D3DRS_FOGDENSITY, FloatBits(g_fFogDensity));
  // Vertex fog and table fog exclude each other: the mode not in use is set to D3DFOG_NONE. Range
  // fog is set only on the vertex path.
  if (g_bTableFog == 0) {
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, g_dwFogMode);
    device->SetRenderState(D3DRS_RANGEFOGENABLE, g_bRangeFogCaps);
  } else {
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    device->SetRenderState(D3DRS_FOGTABLEMODE, g_dwFogMode);
  }
}

// Switching off reaches the device at once; switching on only changes the flag, and the states
// follow with the next ApplyFog.
void ToggleFog() {
  g_bFogOn = g_bFogOn ? 0 : 1;
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  if (g_bFogOn == 0 && device) {
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  }
}

void InitFog() {
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  D3DCAPS8 caps;
  if (!device || FAILED(device->GetDeviceCaps(&caps))) return;
  g_bWFogCaps = (caps.RasterCaps & D3DPRASTERCAPS_WFOG) ? 1 : 0;
  g_bRangeFogCaps = (caps.RasterCaps & D3DPRASTERCAPS_FOGRANGE) ? 1 : 0;
  g_dwFogColour = 0x00526BA5;
  g_dwFogMode = D3DFOG_LINEAR;
  g_fFogDensity = 1.0f;
  g_bTableFog = 1;
  // With near 1 and far 2000, fog starts at 1 + 1999 * 0.41 = 820.59 and is full at 1740.13.
  g_fFogStart = g_fFogNear + (g_fFogFar - g_fFogNear) * 0.41f;
  g_fFogEnd = g_fFogNear + (g_fFogFar - g_fFogNear) * 0.87f;
  // Table fog without W-fog works on depth fractions.
  if (g_bWFogCaps == 0 && g_bTableFog == 1) {
    g_fFogStart = 0.41f;
    g_fFogEnd = 0.87f;
  }
  // g_bFogOn is set here to the opposite of the wanted state, because the ToggleFog below flips
  // it: modes 0 and 1 end with fog on, other modes with fog off.
  switch (SceneOptions().m_nFogMode) {
    case 0:
      g_bTableFog = 1;
      g_bFogOn = 0;
      break;
    case 1:
      g_bTableFog = 0;
      g_bFogOn = 0;
      break;
    default:
      g_bFogOn = 1;
      break;
  }
  ToggleFog();
}

// Takes the first free slot from 1 up and returns it, or MAX_LIGHTS when the table is full.
int AddPointLight(float x, float y, float z, float range, int) {
  int slot = 1;
  while (slot < MAX_LIGHTS && g_abLightUsed[slot]) ++slot;
  if (slot >= MAX_LIGHTS) return MAX_LIGHTS;
  D3DLIGHT8& light = g_aLights[slot];
  light = g_aLights[0];
  light.Type = D3DLIGHT_POINT;
  light.Position = {x, y + 5.0f, z};
  light.Range = range;
  light.Attenuation0 = 1.0f;
  g_abLightUsed[slot] = 1;
  // Reads the count before it is raised, so light 0 is left out: the first point light gives 1
  // point light and 2 lights.
  g_nPointLights = g_nLightCount;
  g_nLightCount += 1;
  g_abLightEnabled[slot] = 1;
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  if (g_bShaderLighting == 0) {
    if (device) {
      device->SetLight(slot, &light);
      device->LightEnable(slot, TRUE);
    }
  } else {
    AssignShaderLight(slot);
  }
  return slot;
}

// Call it once for each slot AddPointLight returned, as both counts fall on each call. Slot 0, the
// directional light, is refused.
void RemovePointLight(int slot) {
  if (slot < 1 || slot > MAX_LIGHTS - 1) return;
  IDirect3DDevice8* device = g_GameApp.m_pDevice;
  if (g_bShaderLighting == 0 && device) device->LightEnable(slot, FALSE);
  g_abLightUsed[slot] = 0;
  g_abLightEnabled[slot] = 0;
  g_nLightCount -= 1;
  if (g_nPointLights > 0) g_nPointLights -= 1;
}

void SwayLight() {
  // Extreme frame factors are skipped, so one very long frame cannot throw the direction far past
  // its limits.
  if (!g_abLightEnabled[0] || g_fFrameFactor < 0.01f || g_fFrameFactor > 100.0f) return;
  D3DLIGHT8& light = g_aLights[0];
  if (light.Direction.z >= 1.0f) g_bLightSwayUp = 0;
  if (light.Direction.z <= -1.0f) g_bLightSwayUp = 1;
  // At a frame factor of 1, z needs about 100 calls to go from -0.5 to 1.0. The limits are checked
  // before the step, so z may pass them by one step before it turns back.
  light.Direction.z += (g_bLightSwayUp ? 0.015f : -0.015f) * g_fFrameFactor;
  if (g_GameApp.m_pDevice) g_GameApp.m_pDevice->SetLight(0, &light);
}
