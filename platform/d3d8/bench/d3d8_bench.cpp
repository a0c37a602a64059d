// Frame-rate benchmark of the Direct3D layer at 800 x 600: an empty frame, 300 textured
// pre-transformed quads (the screen elements' load), and 13 lit textured meshes of a few
// hundred triangles (a table scene). Prints frames per second and the ratio to the empty
// frame. Run with SDL_VIDEODRIVER=offscreen on a machine without a display.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <d3d8.h>

namespace {

// Each scene is a callable handed to one timing loop, which clears, draws and presents until its
// time is up. The texture and all vertex and index buffers are filled once before any timing, so a
// measured frame holds just state changes, draw calls and presentation. The empty scene supplies
// the divisor of both printed ratios. Render states persist on the device from scene to scene, so
// the quad scene switches blending and alpha test off when it ends, and the mesh scene turns
// lighting and the depth test on again for itself.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
// Field order and size must agree with the vertex format code 0x112 given to the buffer and to
// SetVertexShader; a new field needs a new code as well.
struct MeshVertex {
  float x, y, z, nx, ny, nz, u, v;
};

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}

double Measure(IDirect3DDevice8* device, const std::function<void()>& draw, double seconds) {
  using Clock = std::chrono::steady_clock;
  int frames = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  // Both conditions must be met, so a slow device still gets ten frames: at 2 frames a second and
  // a 3 second limit the loop runs about 5 seconds and still returns 2.
  while (elapsed < seconds || frames < 10) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.f, 0);
    device->BeginScene();
    draw();
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    ++frames;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return frames / elapsed;
}

IDirect3DTexture8* MakeTexture(IDirect3DDevice8* device) {
  IDirect3DTexture8* tex = nullptr;
  if (device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex) != D3D_OK) return nullptr;
  D3DLOCKED_RECT lr;
  tex->LockRect(0, &lr, nullptr, 0);
  // Bit 3 of x ^ y flips every eight texels along either axis, which gives a checkerboard: (0,0)
  // and (8,8) take the second colour, (8,0) the first. The second has alpha 0xC0, so blending in
  // the quad scene really mixes. Rows are stepped by Pitch, which may exceed 64 * 4 bytes.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
          ((x ^ y) & 8) ? 0xFFE0C080 : 0xC0406080;
  tex->UnlockRect(0);
  return tex;
}

}  // namespace

int main() {
  setenv("GAME_NO_FRAME_PACING", "1", 0);  // frames as fast as the device draws them
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (!d3d) {
    std::fprintf(stderr, "no Direct3D\n");
    return 1;
  }
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 800;
  pp.BackBufferHeight = 600;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  // The clear in Measure names the depth buffer and the mesh scene tests against it, so the device
  // has to create one.
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  IDirect3DDevice8* device = nullptr;
  // No window handle is given, which CreateDevice accepts for windowed parameters but refuses for
  // full screen.
  if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                        &pp, &device) != D3D_OK) {
    std::fprintf(stderr, "no device\n");
    return 1;
  }
  IDirect3DTexture8* tex = MakeTexture(device);

  // 300 quads, each in its own dynamic buffer as the screen elements keep them.
  std::vector<IDirect3DVertexBuffer8*> quads(300);
  for (int i = 0; i < 300; ++i) {
    device->CreateVertexBuffer(6 * sizeof(ScreenVertex), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                               &quads[i]);
    // Twenty columns of 40 pixels and fifteen rows fill 800 x 600; quad 45 lands in column 5, row
    // 2, at (199.5, 79.5). The half pixel lines texels up with pixels, because Direct3D 8 puts
    // pixel centres at whole coordinates.
    const float x = (float)(i % 20) * 40 - 0.5f, y = (float)(i / 20) * 40 - 0.5f, s = 36;
    const ScreenVertex v[6] = {{x, y + s, 0.9f, 1, 0xFFFFFFFF, 0, 1}, {x, y, 0.9f, 1, 0xFFFFFFFF, 0, 0},
                               {x + s, y + s, 0.9f, 1, 0xFFFFFFFF, 1, 1}, {x + s, y + s, 0.9f, 1, 0xFFFFFFFF, 1, 1},
                               {x, y, 0.9f, 1, 0xFFFFFFFF, 0, 0}, {x + s, y, 0.9f, 1, 0xFFFFFFFF, 1, 0}};
    BYTE* p = nullptr;
    quads[i]->Lock(0, 0, &p, D3DLOCK_DISCARD);
    std::memcpy(p, v, sizeof v);
    quads[i]->Unlock();
  }

  // A mesh of 16 x 12 cells (384 triangles) on a sphere.
  const int cols = 16, rows = 12;
  std::vector<MeshVertex> vertices;
  std::vector<uint16_t> indices;
  // The inclusive bounds make 13 x 17 = 221 vertices. The last column repeats the positions of the
  // first, since the seam needs u = 1 on one side and u = 0 on the other.
  for (int r = 0; r <= rows; ++r)
    for (int c = 0; c <= cols; ++c) {
      const float th = 3.14159f * r / rows, ph = 2 * 3.14159f * c / cols;
      const float nx = std::sin(th) * std::cos(ph), ny = std::cos(th), nz = std::sin(th) * std::sin(ph);
      vertices.push_back({nx * 10, ny * 10, nz * 10, nx, ny, nz, (float)c / cols, (float)r / rows});
    }
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      // Each row holds cols + 1 vertices, so cell r = 1, c = 2 has corners 19, 20, 36 and 37. Both
      // triangles run clockwise seen from outside the sphere, which keeps them from being culled
      // as back faces.
      const uint16_t a = (uint16_t)(r * (cols + 1) + c), b = (uint16_t)(a + 1), d = (uint16_t)(a + cols + 1),
                     e = (uint16_t)(d + 1);
      indices.insert(indices.end(), {a, b, d, b, e, d});
    }
  IDirect3DVertexBuffer8* meshVb = nullptr;
  IDirect3DIndexBuffer8* meshIb = nullptr;
  device->CreateVertexBuffer((UINT)(vertices.size() * sizeof(MeshVertex)), D3DUSAGE_WRITEONLY, 0x112,
                             D3DPOOL_MANAGED, &meshVb);
  device->CreateIndexBuffer((UINT)(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &meshIb);
  BYTE* p = nullptr;
  meshVb->Lock(0, 0, &p, 0);
  std::memcpy(p, vertices.data(), vertices.size() * sizeof(MeshVertex));
  meshVb->Unlock();
  meshIb->Lock(0, 0, &p, 0);
  std::memcpy(p, indices.data(), indices.size() * 2);
  meshIb->Unlock();

  D3DMATRIX view = Identity(), projection{};
  view._43 = 120;
  // A 45 degree vertical field shows about 49.7 units above and below the centre at distance 120,
  // and 66.3 to each side. The grid of spheres reaches 32 and 54, so no part of it is clipped.
  const float ys = 1.f / std::tan(3.14159f / 8), zn = 1, zf = 1000;
  projection._11 = ys * 600 / 800, projection._22 = ys, projection._33 = zf / (zf - zn), projection._34 = 1,
  projection._43 = -zn * zf / (zf - zn);
  D3DLIGHT8 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {0.91f, 0.91f, 0.91f, 0.91f};
  light.Ambient = {0.7f, 0.7f, 0.7f, 0.7f};
  light.Direction = {0.5f, -0.5f, -0.5f};
  D3DMATERIAL8 material{};
  material.Diffuse = material.Ambient = {0.8f, 0.7f, 0.6f, 1.f};

  const double seconds = 3.0;
  const double empty = Measure(device, [] {}, seconds);
  const double sprites = Measure(device, [&] {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Texture alpha is 0xC0 or 0xFF and vertex alpha is full, so every texel passes the reference
    // of 8: the test adds its cost without discarding anything.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, 8);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetTexture(0, tex);
    device->SetVertexShader(0x144);
    for (IDirect3DVertexBuffer8* vb : quads) {
      device->SetStreamSource(0, vb, sizeof(ScreenVertex));
      device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    }
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  }, seconds);
  const double meshes = Measure(device, [&] {
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetMaterial(&material);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTexture(0, tex);
    // The filters stay set after this scene, so timing it before the quads would change how those
    // are sampled.
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetVertexShader(0x112);
    device->SetStreamSource(0, meshVb, sizeof(MeshVertex));
    device->SetIndices(meshIb, 0);
    for (int i = 0; i < 13; ++i) {
      D3DMATRIX world = Identity();
      // Sphere 7 is column 2, row 1 and sits at the origin; a spacing of 22 leaves 2 units between
      // spheres of radius 10.
      world._41 = (float)(i % 5) * 22 - 44;
      world._42 = (float)(i / 5) * 22 - 22;
      device->SetTransform(D3DTS_WORLD, &world);
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)vertices.size(), 0, (UINT)indices.size() / 3);
    }
  }, seconds);

  std::printf("empty frame:                 %8.1f fps\n", empty);
  std::printf("300 textured screen quads:   %8.1f fps  (%.2f of the empty frame)\n", sprites, sprites / empty);
  std::printf("13 lit textured meshes (%zu triangles each): %8.1f fps  (%.2f of the empty frame)\n",
              indices.size() / 3, meshes, meshes / empty);

  // Unbinding comes first so that the device has none of these resources bound when they are
  // released; the device and the Direct3D object go last.
  device->SetStreamSource(0, nullptr, 0);
  device->SetIndices(nullptr, 0);
  device->SetTexture(0, nullptr);
  for (IDirect3DVertexBuffer8* vb : quads) vb->Release();
  meshVb->Release();
  meshIb->Release();
  if (tex) tex->Release();
  device->Release();
  d3d->Release();
  return 0;
}
