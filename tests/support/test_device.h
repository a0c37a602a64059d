// The device most rendering tests draw on: 800 x 600, windowed, X8R8G8B8 with a
// 24-bit depth and 8-bit stencil buffer.
#pragma once

#include <d3d8.h>

inline D3DPRESENT_PARAMETERS WindowedPresentParameters() {
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 800;
  pp.BackBufferHeight = 600;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  return pp;
}
