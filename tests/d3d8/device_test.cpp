// The Direct3D object and device: enumeration of virtual adapters, device creation and
// reset, lost devices, reference counts and argument checks.
#include <functional>
#include <string>

#include "d3d8_fixture.h"

namespace {

// Needs no device of its own, just the reset afterwards, so that adapters and failures injected by
// one test do not reach the next.
struct Enumeration : ::testing::Test {
  void TearDown() override { D3D8Hook_ResetAll(); }
};

TEST_F(Enumeration, Direct3DCreateRefusesOtherVersionsAndAnInjectedFailure) {
  EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION + 1), nullptr);
  // The injected failure stays in force until it is switched off, hence the matching call with
  // false before the real creation.
  D3D8Hook_FailDirect3DCreate(true);
  EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), nullptr);
  D3D8Hook_FailDirect3DCreate(false);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  EXPECT_EQ(d3d->AddRef(), 2u);
  EXPECT_EQ(d3d->Release(), 1u);
  EXPECT_EQ(d3d->Release(), 0u);
}

// What the start-up enumeration asks, for several adapter configurations.
TEST_F(Enumeration, AnswersFollowTheVirtualAdapters) {
  D3D8HookAdapter twoFormats = D3D8Hook_DefaultAdapter();
  D3D8HookAdapter halOnlyNoTnl = D3D8Hook_DefaultAdapter();
  // Keeps the first device of the list, the HAL one, so that asking this adapter for the reference
  // device must fail.
  halOnlyNoTnl.devices.resize(1);
  // A pure device depends on hardware transform and lighting, so both flags go together.
  halOnlyNoTnl.devices[0].caps.DevCaps &= ~(DWORD)(D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE);
  halOnlyNoTnl.devices[0].caps.VertexShaderVersion = 0;
  halOnlyNoTnl.displayFormats = {D3DFMT_X8R8G8B8};
  halOnlyNoTnl.depthFormats = {D3DFMT_D16, D3DFMT_D24S8};
  // D24S8 stays in depthFormats but is listed as unmatched, which separates "the format exists"
  // from "it works with this render target".
  halOnlyNoTnl.unmatchedDepthFormats = {D3DFMT_D24S8};
  D3D8HookAdapter refOnly = D3D8Hook_DefaultAdapter();
  // Removes the HAL entry at the front and leaves the reference device alone.
  refOnly.devices.erase(refOnly.devices.begin());
  refOnly.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}};

  struct Case {
    std::string name;
    std::vector<D3D8HookAdapter> adapters;
    // The checks return void because gtest's ASSERT macros contain a plain return.
    std::function<void(IDirect3D8*)> check;
  };
  const Case cases[] = {
      {"default adapter",
       {},
       [](IDirect3D8* d3d) {
         ASSERT_EQ(d3d->GetAdapterCount(), 1u);
         D3DADAPTER_IDENTIFIER8 id;
         ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
         EXPECT_GT(std::strlen(id.Description), 0u);
         D3DDISPLAYMODE desktop;
         ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
         EXPECT_EQ(desktop.Format, D3DFMT_X8R8G8B8);
         // Both colour depths must offer 800 x 600, so the flags are collected over the whole mode
         // list; the order of the modes does not matter.
         bool found565 = false, found888 = false;
         for (UINT i = 0; i < d3d->GetAdapterModeCount(0); ++i) {
           D3DDISPLAYMODE m;
           ASSERT_EQ(d3d->EnumAdapterModes(0, i, &m), D3D_OK);
           found565 |= m.Width == 800 && m.Height == 600 && m.Format == D3DFMT_R5G6B5;
           found888 |= m.Width == 800 && m.Height == 600 && m.Format == D3DFMT_X8R8G8B8;
         }
         EXPECT_TRUE(found565 && found888);
         for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
           D3DCAPS8 caps;
           ASSERT_EQ(d3d->GetDeviceCaps(0, type, &caps), D3D_OK);
           EXPECT_EQ(caps.DeviceType, type);
           EXPECT_TRUE(caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED);
           EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
           EXPECT_GE(caps.VertexShaderVersion, D3DVS_VERSION(1, 0));
           EXPECT_GE(caps.MaxTextureWidth, 1024u);
           EXPECT_GT(caps.MaxTextureBlendStages, 1u);
           EXPECT_TRUE(caps.AlphaCmpCaps & D3DPCMPCAPS_GREATEREQUAL);
           EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_WFOG);
           EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_FOGRANGE);
           // The pure-device flag is the one capability here that differs between the two types:
           // set for HAL, clear for the reference device.
           EXPECT_EQ((caps.DevCaps & D3DDEVCAPS_PUREDEVICE) != 0, type == D3DDEVTYPE_HAL);
           for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
             EXPECT_EQ(d3d->CheckDeviceType(0, type, f, f, FALSE), D3D_OK);
           EXPECT_EQ(d3d->CheckDeviceType(0, type, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3D_OK);
           EXPECT_EQ(d3d->CheckDeviceType(0, type, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE), D3DERR_NOTAVAILABLE)
               << "windowed only on the desktop format";
           for (D3DFORMAT depth : {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32}) {
             // Availability of a depth format and its match with a render target are two separate
             // questions, and a usable format has to pass both.
             EXPECT_EQ(d3d->CheckDeviceFormat(0, type, D3DFMT_R5G6B5, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth),
                       D3D_OK);
             EXPECT_EQ(d3d->CheckDepthStencilMatch(0, type, D3DFMT_R5G6B5, D3DFMT_R5G6B5, depth), D3D_OK);
           }
           for (D3DFORMAT depth : {D3DFMT_D15S1, D3DFMT_D24X4S4})
             EXPECT_EQ(d3d->CheckDeviceFormat(0, type, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth),
                       D3DERR_NOTAVAILABLE);
         }
       }},
      {"second adapter: HAL without transform, one format, unmatched D24S8",
       {twoFormats, halOnlyNoTnl},
       [](IDirect3D8* d3d) {
         ASSERT_EQ(d3d->GetAdapterCount(), 2u);
         D3DCAPS8 caps;
         EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
         ASSERT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3D_OK);
         EXPECT_EQ(caps.AdapterOrdinal, 1u);
         EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
         EXPECT_EQ(d3d->CheckDeviceType(1, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3DERR_NOTAVAILABLE);
         EXPECT_EQ(d3d->CheckDeviceType(1, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE),
                   D3DERR_NOTAVAILABLE);
         // D24S8 passes this test and fails the match below, while D16 passes the match; code that
         // asked just the first question would pick an unusable format.
         EXPECT_EQ(d3d->CheckDeviceFormat(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                          D3DFMT_D24S8),
                   D3D_OK);
         EXPECT_EQ(d3d->CheckDepthStencilMatch(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8),
                   D3DERR_NOTAVAILABLE);
         EXPECT_EQ(d3d->CheckDepthStencilMatch(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16),
                   D3D_OK);
         // Hardware vertex processing needs hardware transform and lighting.
         D3DPRESENT_PARAMETERS pp = DeviceTest::WindowedParameters();
         // D16 matches on this adapter, so the refusal below is not down to the depth format.
         pp.AutoDepthStencilFormat = D3DFMT_D16;
         IDirect3DDevice8* device = nullptr;
         EXPECT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
                   D3DERR_INVALIDCALL);
         // A failed creation must not leave a pointer behind that a caller might release.
         EXPECT_EQ(device, nullptr);
       }},
      {"reference device only, no 800 x 600 mode",
       {refOnly},
       [](IDirect3D8* d3d) {
         D3DCAPS8 caps;
         EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
         ASSERT_EQ(d3d->GetAdapterModeCount(0), 1u);
         D3DDISPLAYMODE m;
         // With a single mode the valid index is 0, so 1 is the first one past the end.
         EXPECT_EQ(d3d->EnumAdapterModes(0, 1, &m), D3DERR_INVALIDCALL);
         ASSERT_EQ(d3d->EnumAdapterModes(0, 0, &m), D3D_OK);
         EXPECT_EQ(m.Width, 1024u);
         // Full screen needs a listed mode.
         D3DPRESENT_PARAMETERS pp = DeviceTest::WindowedParameters();
         pp.Windowed = FALSE;
         IDirect3DDevice8* device = nullptr;
         // A non-null window gets past the focus window check, so the missing mode is what is
         // tested: the parameters ask for 800 x 600 and this adapter lists 1024 x 768 alone. The
         // call has to be refused before the handle is used, as it names no real window.
         EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, (HWND)0x1, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
                   D3DERR_INVALIDCALL);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty list, as in the first case, selects the default adapter. The adapters are set
    // before the object is created.
    D3D8Hook_SetAdapters(c.adapters);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // An ASSERT that fails inside the check returns from the lambda alone, so the object is still
    // released and the next configuration still runs.
    c.check(d3d);
    EXPECT_EQ(d3d->Release(), 0u);
  }
}

TEST_F(Enumeration, AFailedHardwareDeviceLeavesTheReferenceDevice) {
  // The failure is tied to the HAL type, so the reference device created further down is not
  // affected. TearDown clears it.
  D3D8Hook_FailCreateDevice(D3DDEVTYPE_HAL, D3DERR_OUTOFVIDEOMEMORY);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS pp = DeviceTest::WindowedParameters();
  IDirect3DDevice8* device = nullptr;
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(device, nullptr);
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
            D3D_OK);
  D3DCAPS8 caps;
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
  EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
}

// Adds nothing to the fixture but a suite name of its own; each test gets a fresh device with a
// count of 1.
class DeviceLifecycle : public DeviceTest {};

TEST_F(DeviceLifecycle, ReleaseReturnsTheReferencesLeft) {
  EXPECT_EQ(device_->AddRef(), 2u);
  EXPECT_EQ(device_->Release(), 1u);
  IDirect3DTexture8* tex = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &tex), D3D_OK);
  // Zero levels asks for the full chain, 8, 4, 2 and 1 pixels wide, which makes four.
  EXPECT_EQ(tex->GetLevelCount(), 4u);
  // One reference from the test, one from the texture and the one just added make 3.
  EXPECT_EQ(device_->AddRef(), 3u) << "a resource holds its device";
  EXPECT_EQ(device_->Release(), 2u);
  IDirect3DSurface8* level = nullptr;
  ASSERT_EQ(tex->GetSurfaceLevel(1, &level), D3D_OK);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(level->GetDesc(&desc), D3D_OK);
  // Level 1 is half the size of the 8 pixel top level.
  EXPECT_EQ(desc.Width, 4u);
  EXPECT_EQ(level->Release(), 1u) << "a level shares its texture's count";
  // A bound texture released by the application goes on working until it is unbound.
  device_->SetTexture(0, tex);
  // The count shown is the application's own; the texture stage keeps the object alive without
  // appearing in it.
  EXPECT_EQ(tex->Release(), 0u);
  // The device was at 2 with the texture counted. Reaching 2 after an AddRef shows that the
  // texture gave up its device reference when its own count hit zero, although it is still bound.
  EXPECT_EQ(device_->AddRef(), 2u);
  EXPECT_EQ(device_->Release(), 1u);
  IDirect3DBaseTexture8* bound = nullptr;
  // GetTexture hands out a counted reference, taking the texture from 0 back to 1, so it has to be
  // released again.
  ASSERT_EQ(device_->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, tex);
  EXPECT_EQ(bound->Release(), 0u);
  // Unbinding drops the last hold on the texture; neither tex nor bound may be used after this.
  EXPECT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
}

TEST_F(DeviceLifecycle, ResetFailsWhileADefaultPoolResourceLivesAndManagedOnesSurvive) {
  IDirect3DVertexBuffer8* dynamicVb = nullptr;
  // Room for 1800 vertices of 28 bytes. The default pool is what matters here: such a resource
  // blocks a reset until it is released.
  ASSERT_EQ(device_->CreateVertexBuffer(1800 * 28, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                        &dynamicVb),
            D3D_OK);
  IDirect3DVertexBuffer8* managedVb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &managedVb), D3D_OK);
  IDirect3DTexture8* managedTex = nullptr;
  ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managedTex), D3D_OK);
  BYTE* p;
  ASSERT_EQ(managedVb->Lock(0, 0, &p, 0), D3D_OK);
  std::memset(p, 0x5A, 64);
  managedVb->Unlock();
  D3DLOCKED_RECT lr;
  ASSERT_EQ(managedTex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // In a 2 x 2 texture of 32-bit texels, index 3 is the last texel as long as a row is 8 bytes
  // with no padding. The read after the reset uses the same index.
  static_cast<uint32_t*>(lr.pBits)[3] = 0x12345678;
  managedTex->UnlockRect(0);

  D3DPRESENT_PARAMETERS pp = WindowedParameters();
  // The dynamic buffer is still alive, so the reset is refused.
  EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL);
  // A refused reset is not harmless: the device now reports that it needs one, and keeps doing so
  // until a reset succeeds.
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(dynamicVb->Release(), 0u);
  // With the default-pool buffer gone, the same parameters are accepted.
  ASSERT_EQ(device_->Reset(&pp), D3D_OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);

  ASSERT_EQ(managedVb->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
  // First and last byte, so a copy that was cut short would show as well.
  EXPECT_EQ(p[0], 0x5A);
  EXPECT_EQ(p[63], 0x5A);
  managedVb->Unlock();
  ASSERT_EQ(managedTex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(static_cast<uint32_t*>(lr.pBits)[3], 0x12345678u);
  managedTex->UnlockRect(0);
  DWORD lighting = 0;
  device_->GetRenderState(D3DRS_LIGHTING, &lighting);
  EXPECT_EQ(lighting, (DWORD)TRUE) << "reset restores the default states";
  EXPECT_EQ(managedVb->Release(), 0u);
  EXPECT_EQ(managedTex->Release(), 0u);

  D3D8Hook_FailReset(E_FAIL);
  EXPECT_EQ(device_->Reset(&pp), E_FAIL);
  // S_OK switches the injected failure off; the reset after it shows that the device recovers from
  // a failed attempt.
  D3D8Hook_FailReset(S_OK);
  EXPECT_EQ(device_->Reset(&pp), D3D_OK);
}

TEST_F(DeviceLifecycle, LostDeviceSequence) {
  // Puts the device in the lost state by hand, as switching away from a full-screen program would.
  D3D8Hook_ForceDeviceLost(device_, true);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS pp = WindowedParameters();
  // A lost device cannot be reset yet; the caller has to poll TestCooperativeLevel until it
  // answers D3DERR_DEVICENOTRESET.
  EXPECT_EQ(device_->Reset(&pp), D3DERR_DEVICELOST);
  // Drawing while lost succeeds and does nothing.
  EXPECT_EQ(device_->BeginScene(), D3D_OK);
  // A frame loop may therefore run on without checking its drawing calls; the loss shows up at
  // Present.
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0), D3D_OK);
  EXPECT_EQ(device_->EndScene(), D3D_OK);
  D3D8Hook_ForceDeviceLost(device_, false);
  // The end of the loss does not bring the device back by itself, it just makes a reset possible.
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // Present goes on reporting the loss until the reset, so it cannot tell the two states apart;
  // TestCooperativeLevel can.
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  ASSERT_EQ(device_->Reset(&pp), D3D_OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceLifecycle, ResetChecksItsParametersAndTheBackBufferFollowsIt) {
  D3DPRESENT_PARAMETERS full = WindowedParameters();
  // SetUp created the device with a null focus window, which is enough for a window but not for
  // full screen.
  full.Windowed = FALSE;
  full.BackBufferFormat = D3DFMT_R5G6B5;
  full.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  EXPECT_EQ(device_->Reset(&full), D3DERR_INVALIDCALL) << "full screen wants a focus window";
  D3DPRESENT_PARAMETERS pp = WindowedParameters();
  // The refused attempt above must not prevent a later reset with good parameters.
  ASSERT_EQ(device_->Reset(&pp), D3D_OK);
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Width, 800u);
  EXPECT_EQ(desc.Height, 600u);
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  // The device keeps the back buffer alive itself; the reference from GetBackBuffer was the one
  // being counted.
  EXPECT_EQ(back->Release(), 0u);
}

TEST_F(DeviceLifecycle, VertexShaderHandlesAreDistinctFromFormats) {
  // Position and colour read from stream 0, a valid declaration used for both creations below, so
  // the function alone decides the outcome.
  const DWORD declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3),
                               D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR), D3DVSD_END()};
  // Holds a version token and one more token, with no instructions between them, and is refused as
  // a vertex shader.
  const DWORD function[] = {D3DVS_VERSION(1, 1), 0x0000FFFF};
  DWORD handle = 0;
  EXPECT_TRUE(FAILED(device_->CreateVertexShader(declaration, function, &handle, 0)));
  // A null function is legal: the declaration then feeds the fixed-function pipeline.
  ASSERT_EQ(device_->CreateVertexShader(declaration, nullptr, &handle, 0), D3D_OK);
  // Format codes leave bit 0 clear, so an odd value is how SetVertexShader can tell a handle from
  // a format.
  EXPECT_EQ(handle & 1u, 1u);
  EXPECT_EQ(device_->SetVertexShader(handle), D3D_OK);
  EXPECT_EQ(device_->DeleteVertexShader(handle), D3D_OK);
  // A deleted handle must be forgotten at once, for setting as well as for a second deletion.
  EXPECT_EQ(device_->SetVertexShader(handle), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->DeleteVertexShader(handle), D3DERR_INVALIDCALL);
  DWORD pixelShader = 0;
  // The tokens start with a vertex shader version, which is no valid start for a pixel shader.
  EXPECT_EQ(device_->CreatePixelShader(function, &pixelShader), D3DERR_INVALIDCALL);
}

// Every method checks its arguments instead of crashing.
TEST_F(DeviceLifecycle, BadArgumentsGiveInvalidCall) {
  IDirect3DVertexBuffer8* vb = nullptr;
  // Three vertices of 28 bytes make 84. The lock cases are measured against that: 100 bytes from
  // offset 60 would end at 160, and offset 84 is already one past the last byte.
  ASSERT_EQ(device_->CreateVertexBuffer(3 * sizeof(ScreenVertex), 0, kScreenFVF, D3DPOOL_MANAGED, &vb), D3D_OK);
  IDirect3DIndexBuffer8* ib = nullptr;
  // Six 16-bit indices, enough for two triangles.
  ASSERT_EQ(device_->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
  BYTE* p = nullptr;
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};  // index 3 is beyond the three vertices
  std::memcpy(p, indices, sizeof indices);
  ib->Unlock();
  IDirect3DTexture8* tex = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
  IDirect3DTexture8* defaultTex = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &defaultTex), D3D_OK);
  D3DLOCKED_RECT lr;
  D3DMATRIX m{};
  D3DLIGHT8 badLight{};
  // Light types run from 1 to 3, so 7 is none of them.
  badLight.Type = (D3DLIGHTTYPE)7;
  // One pixel wider than the 800 pixel target, the smallest excess that must be refused.
  D3DVIEWPORT8 wide{0, 0, 801, 600, 0.f, 1.f};
  // Eight floats fill two registers; starting at 95 they would need register 96, one beyond the
  // last. The DrawPrimitiveUP cases also pass this array as vertex data. It is 32 bytes, less than
  // a triangle needs, so those calls must be refused before any vertex is read.
  const float constants[8] = {};
  // The draw cases need an open scene, so that they fail for their own reason, and the nested
  // scene case needs one to collide with.
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // The draw cases below work with this 28-byte format, so it has to stay current while the table
  // runs.
  device_->SetVertexShader(kScreenFVF);

  // Nothing is called while the table is built; the loop below runs the entries in order on the
  // shared objects. Each entry should have a single fault, otherwise another check could produce
  // the same error and hide a missing one.
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"render state out of range", [&] { return device_->SetRenderState((D3DRENDERSTATETYPE)500, 0); }},
      {"render state gap", [&] { return device_->SetRenderState((D3DRENDERSTATETYPE)138, 0); }},
      {"stage beyond the last", [&] { return device_->SetTextureStageState(8, D3DTSS_COLOROP, 0); }},
      {"stage state out of range", [&] { return device_->SetTextureStageState(0, (D3DTEXTURESTAGESTATETYPE)99, 0); }},
      {"texture stage beyond the last", [&] { return device_->SetTexture(8, tex); }},
      {"null transform", [&] { return device_->SetTransform(D3DTS_WORLD, nullptr); }},
      {"unknown transform", [&] { return device_->SetTransform((D3DTRANSFORMSTATETYPE)1, &m); }},
      {"null material", [&] { return device_->SetMaterial(nullptr); }},
      {"light of no type", [&] { return device_->SetLight(0, &badLight); }},
      {"viewport beyond the target", [&] { return device_->SetViewport(&wide); }},
      {"stream beyond the last", [&] { return device_->SetStreamSource(8, vb, 28); }},
      {"shader constant register beyond the last", [&] { return device_->SetVertexShaderConstant(95, constants, 2); }},
      {"not a format", [&] { return device_->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_NORMAL); }},
      {"unknown shader handle", [&] { return device_->SetVertexShader(0x7FF1); }},
      {"null buffer out", [&] { return device_->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, nullptr); }},
      {"empty buffer", [&] {
         IDirect3DVertexBuffer8* b = nullptr;
         return device_->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &b);
       }},
      {"buffer shorter than a vertex", [&] {
         IDirect3DVertexBuffer8* b = nullptr;
         // 20 bytes cannot hold even one vertex of the 28-byte format.
         return device_->CreateVertexBuffer(20, 0, kScreenFVF, D3DPOOL_MANAGED, &b);
       }},
      {"index format", [&] {
         IDirect3DIndexBuffer8* b = nullptr;
         return device_->CreateIndexBuffer(64, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &b);
       }},
      {"texture format", [&] {
         IDirect3DTexture8* t = nullptr;
         return device_->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t);
       }},
      {"texture larger than the caps", [&] {
         IDirect3DTexture8* t = nullptr;
         return device_->CreateTexture(1u << 20, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &t);
       }},
      {"too many levels", [&] {
         IDirect3DTexture8* t = nullptr;
         // A 4 x 4 texture has three levels, 4, 2 and 1 pixels wide, so five cannot exist.
         return device_->CreateTexture(4, 4, 5, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &t);
       }},
      {"lock beyond the buffer", [&] { return vb->Lock(60, 100, &p, 0); }},
      {"lock at the end of the buffer", [&] { return vb->Lock(3 * sizeof(ScreenVertex), 0, &p, 0); }},
      {"lock without out pointer", [&] { return vb->Lock(0, 0, nullptr, 0); }},
      {"unlock without lock", [&] { return vb->Unlock(); }},
      {"lock of a level that does not exist", [&] { return tex->LockRect(1, &lr, nullptr, 0); }},
      {"lock rectangle outside", [&] {
         // Left 2, top 2, right 6, bottom 3: the rows fit, but the right edge passes the width of
         // 4.
         const RECT r{2, 2, 6, 3};
         return tex->LockRect(0, &lr, &r, 0);
       }},
      {"lock of a default-pool texture", [&] { return defaultTex->LockRect(0, &lr, nullptr, 0); }},
      {"draw beyond the vertex buffer", [&] {
         // Each draw case binds its own stream, so it does not depend on the entries before it.
         // One triangle from vertex 1 needs vertices 1 to 3, and the buffer ends at 2.
         device_->SetStreamSource(0, vb, sizeof(ScreenVertex));
         return device_->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1);
       }},
      {"indices beyond the index buffer", [&] {
         device_->SetStreamSource(0, vb, sizeof(ScreenVertex));
         device_->SetIndices(ib, 0);
         // Two triangles starting at index 3 need indices 3 to 8, but the buffer holds 0 to 5.
         return device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 3, 2);
       }},
      {"index beyond the vertices", [&] {
         device_->SetStreamSource(0, vb, sizeof(ScreenVertex));
         device_->SetIndices(ib, 0);
         // The six indices themselves fit; the fault is index 3, and the stated range of four
         // vertices, against a buffer of three.
         return device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2);
       }},
      {"base vertex beyond the vertices", [&] {
         device_->SetStreamSource(0, vb, sizeof(ScreenVertex));
         // The base is added to each index, so the first triangle 0, 1, 2 becomes 1, 2, 3 and
         // vertex 3 does not exist. Without the base the same triangle would be valid.
         device_->SetIndices(ib, 1);
         return device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1);
       }},
      {"unknown primitive", [&] { return device_->DrawPrimitiveUP((D3DPRIMITIVETYPE)9, 1, constants, 28); }},
      {"user data without pointer", [&] { return device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 28); }},
      {"user stride below the vertex", [&] { return device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, constants, 8); }},
      {"clear rectangles without pointer", [&] { return device_->Clear(2, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0); }},
      {"clear without flags", [&] { return device_->Clear(0, nullptr, 0, 0, 1.f, 0); }},
      {"clear depth out of range", [&] { return device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 2.f, 0); }},
      {"nested scene", [&] { return device_->BeginScene(); }},
      {"unknown state block", [&] { return device_->ApplyStateBlock(12345); }},
      {"end of a state block never begun", [&] {
         // No recording was started, so there is nothing to end and no token to return.
         DWORD t;
         return device_->EndStateBlock(&t);
       }},
      {"back buffer beyond the count", [&] {
         // Buffers are numbered from 0, so index 1 asks for a second back buffer.
         IDirect3DSurface8* s = nullptr;
         return device_->GetBackBuffer(1, D3DBACKBUFFER_TYPE_MONO, &s);
       }},
      {"null reset parameters", [&] { return device_->Reset(nullptr); }},
      {"null caps", [&] { return device_->GetDeviceCaps(nullptr); }},
      {"cursor from no surface", [&] { return device_->SetCursorProperties(0, 0, nullptr); }},
      {"adapter beyond the count", [&] {
         D3DCAPS8 caps;
         return d3d_->GetDeviceCaps(3, D3DDEVTYPE_HAL, &caps);
       }},
      {"adapter identifier flags", [&] {
         D3DADAPTER_IDENTIFIER8 id;
         return d3d_->GetAdapterIdentifier(0, 0x100, &id);
       }},
      {"device without parameters", [&] {
         IDirect3DDevice8* d = nullptr;
         return d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, nullptr, &d);
       }},
      {"two kinds of vertex processing", [&] {
         IDirect3DDevice8* d = nullptr;
         D3DPRESENT_PARAMETERS pp = WindowedParameters();
         // Software and hardware processing exclude each other; exactly one kind has to be named.
         return d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                   D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d);
       }},
      {"window in another format than the desktop", [&] {
         IDirect3DDevice8* d = nullptr;
         D3DPRESENT_PARAMETERS pp = WindowedParameters();
         // The desktop is X8R8G8B8, and a windowed back buffer has to use the same format.
         pp.BackBufferFormat = D3DFMT_R5G6B5;
         return d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &d);
       }},
      {"pure device with software processing", [&] {
         IDirect3DDevice8* d = nullptr;
         D3DPRESENT_PARAMETERS pp = WindowedParameters();
         // A pure device leaves vertex processing to the hardware, so the software flag
         // contradicts it.
         return d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                   D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &pp, &d);
       }},
  };
  // EXPECT rather than ASSERT, so one wrong answer does not hide the others; the name tells which
  // entry failed.
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), D3DERR_INVALIDCALL) << name;
  // Undoes the bindings left by the draw cases, so that the device no longer holds the buffers
  // when they are released.
  device_->SetIndices(nullptr, 0);
  device_->SetStreamSource(0, nullptr, 0);
  device_->SetTexture(0, nullptr);
  // Succeeds only if the scene opened before the table is still open, so none of the refused
  // calls, the nested BeginScene included, may have closed it.
  EXPECT_EQ(device_->EndScene(), D3D_OK);
  // The scene is closed now, so a second end has nothing to match.
  EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(vb->Release(), 0u);
  EXPECT_EQ(ib->Release(), 0u);
  EXPECT_EQ(tex->Release(), 0u);
  // Everything has to be released here: the fixture expects the device count to reach 0 in
  // TearDown.
  EXPECT_EQ(defaultTex->Release(), 0u);
}

}  // namespace
