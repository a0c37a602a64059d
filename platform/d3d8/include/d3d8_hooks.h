// Test hooks of the Direct3D 8 layer: virtual adapter configurations, injected failures,
// a forced lost device and the read-back of the last presented frame. Game code never
// includes this header.
#pragma once

#include <cstdint>
#include <vector>

#include "d3d8.h"

// One device type of a virtual adapter.
struct D3D8HookDevice {
  D3DDEVTYPE type = D3DDEVTYPE_HAL;
  D3DCAPS8 caps{};  // DeviceType and AdapterOrdinal are filled in by the layer
};

// One virtual adapter. CheckDeviceType accepts a display format that is listed in
// `displayFormats` (the desktop format for windowed rendering); CheckDeviceFormat accepts
// the depth formats in `depthFormats`, and CheckDepthStencilMatch those of them that are
// not in `unmatchedDepthFormats`.
struct D3D8HookAdapter {
  D3DADAPTER_IDENTIFIER8 identifier{};
  D3DDISPLAYMODE desktopMode{};
  std::vector<D3DDISPLAYMODE> modes;
  std::vector<D3DFORMAT> displayFormats;
  std::vector<D3DFORMAT> depthFormats;
  std::vector<D3DFORMAT> unmatchedDepthFormats;
  std::vector<D3D8HookDevice> devices;
};

// The configuration used when no test has set one: one adapter with the desktop mode,
// 640 x 480, 800 x 600 and 1024 x 768 in R5G6B5 and X8R8G8B8, HAL and REF devices, and the
// depth formats D16, D24S8, D24X8 and D32.
D3D8HookAdapter D3D8Hook_DefaultAdapter();
// The capabilities the layer reports for a device type of the default adapter.
D3DCAPS8 D3D8Hook_DefaultCaps(D3DDEVTYPE type);

// Replaces the adapters seen by Direct3D objects created from now on; an empty list
// restores the default configuration.
void D3D8Hook_SetAdapters(const std::vector<D3D8HookAdapter>& adapters);

// Injected failures: Direct3DCreate8 returns null; CreateDevice for the device type, or
// Reset, returns the given code (S_OK clears the injection).
void D3D8Hook_FailDirect3DCreate(bool fail);
void D3D8Hook_FailCreateDevice(D3DDEVTYPE type, HRESULT hr);
void D3D8Hook_FailReset(HRESULT hr);
// Clears every injected failure and restores the default adapters.
void D3D8Hook_ResetAll();

// Forces the device lost (as a minimised full-screen window would) or lets it come back;
// once back, it reports D3DERR_DEVICENOTRESET until it is reset.
void D3D8Hook_ForceDeviceLost(IDirect3DDevice8* device, bool lost);

// The last frame Present showed, top row first, 4 bytes per pixel (R, G, B, A). False when
// nothing was presented yet or when called off the thread that created the device.
bool D3D8Hook_ReadPresentedFrame(IDirect3DDevice8* device, std::vector<uint8_t>& rgba, UINT* width,
                                 UINT* height);

// Whether the device draws its frames straight into its window's framebuffer (a back buffer
// of the window's size) rather than into its own target, which presenting copies over.
bool D3D8Hook_DrawsIntoWindow(IDirect3DDevice8* device);
