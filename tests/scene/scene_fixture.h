// The scene engine's test fixture: a real device on a hidden window behind a spy that
// records the calls the engine makes, installed as the application's device; a private
// working folder for the files a test writes; and helpers that reset the pool and the
// object table between tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <d3d8.h>
#include <d3d8_hooks.h>

#include "app/gameapp.h"
#include "scene/camera.h"
#include "scene/mesh.h"
#include "scene/options_link.h"
#include "scene/scene.h"
#include "scene/sceneobject.h"
#include "ui/screens.h"
#include "table_scene.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Forwards every call to the real device and records the ones the tests look at.
class SpyDevice : public IDirect3DDevice8 {
 public:
  // The real device is borrowed: no reference is added, so it must outlive the spy.
  explicit SpyDevice(IDirect3DDevice8* real) : real_(real) {}

  // The calls in order with their values, including those that set a state to the value it already
  // has.
  std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
  // A null, which unbinds the stage, is recorded as well. The pointers hold no reference, so they
  // serve for comparison and may outlast their texture.
  std::vector<IDirect3DBaseTexture8*> textures;  // stage 0 only
  int drawIndexed = 0;
  // The sum of the primitive counts passed to DrawIndexedPrimitive, whatever the primitive type;
  // it equals triangles as long as the engine draws those.
  UINT trianglesIndexed = 0;
  DWORD rasterCapsMask = 0xFFFFFFFF;  // capability bits GetDeviceCaps lets through
  DWORD rasterCapsAdd = 0;            // and those it adds

  // Empties the log but leaves the capability masks, which are settings of a test and not records.
  void ClearLog() {
    states.clear();
    textures.clear();
    drawIndexed = 0;
    trianglesIndexed = 0;
  }
  // Counts how often a state was set, whatever the value; the comparison adds 0 or 1.
  int CountState(D3DRENDERSTATETYPE s) const {
    int n = 0;
    for (auto& e : states) n += e.first == s;
    return n;
  }
  IDirect3DDevice8* Real() { return real_; }

  // The interface handed out is the real device's, so calls made through it are not recorded.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override { return real_->QueryInterface(riid, ppv); }
  // Fixed counts: the fixture owns the spy and deletes it, so AddRef and Release in the engine
  // neither destroy it nor change the real device's count.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { return real_->TestCooperativeLevel(); }
  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D8** p) override { return real_->GetDirect3D(p); }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS8* caps) override {
    const HRESULT hr = real_->GetDeviceCaps(caps);
    // The mask is applied before the addition, so a bit named in both ends up set. By default the
    // mask is all ones and nothing is added, which leaves the real capabilities as they are.
    caps->RasterCaps = (caps->RasterCaps & rasterCapsMask) | rasterCapsAdd;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* m) override { return real_->GetDisplayMode(m); }
  HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) override {
    return real_->GetCreationParameters(p);
  }
  HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT x, UINT y, IDirect3DSurface8* s) override {
    return real_->SetCursorProperties(x, y, s);
  }
  BOOL STDMETHODCALLTYPE ShowCursor(BOOL b) override { return real_->ShowCursor(b); }
  HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* p) override { return real_->Reset(p); }
  HRESULT STDMETHODCALLTYPE Present(CONST RECT* a, CONST RECT* b, HWND w, CONST void* r) override {
    return real_->Present(a, b, w, r);
  }
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT i, D3DBACKBUFFER_TYPE t, IDirect3DSurface8** s) override {
    return real_->GetBackBuffer(i, t, s);
  }
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT w, UINT h, UINT l, DWORD u, D3DFORMAT f, D3DPOOL p,
                                          IDirect3DTexture8** t) override {
    return real_->CreateTexture(w, h, l, u, f, p, t);
  }
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT n, DWORD u, DWORD f, D3DPOOL p, IDirect3DVertexBuffer8** b) override {
    return real_->CreateVertexBuffer(n, u, f, p, b);
  }
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT n, DWORD u, D3DFORMAT f, D3DPOOL p, IDirect3DIndexBuffer8** b) override {
    return real_->CreateIndexBuffer(n, u, f, p, b);
  }
  HRESULT STDMETHODCALLTYPE CreateImageSurface(UINT w, UINT h, D3DFORMAT f, IDirect3DSurface8** s) override {
    return real_->CreateImageSurface(w, h, f, s);
  }
  HRESULT STDMETHODCALLTYPE BeginScene() override { return real_->BeginScene(); }
  HRESULT STDMETHODCALLTYPE EndScene() override { return real_->EndScene(); }
  HRESULT STDMETHODCALLTYPE Clear(DWORD n, CONST D3DRECT* r, DWORD f, D3DCOLOR c, float z, DWORD s) override {
    return real_->Clear(n, r, f, c, z, s);
  }
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE s, CONST D3DMATRIX* m) override {
    return real_->SetTransform(s, m);
  }
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override {
    return real_->GetTransform(s, m);
  }
  HRESULT STDMETHODCALLTYPE SetViewport(CONST D3DVIEWPORT8* v) override { return real_->SetViewport(v); }
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT8* v) override { return real_->GetViewport(v); }
  HRESULT STDMETHODCALLTYPE SetMaterial(CONST D3DMATERIAL8* m) override { return real_->SetMaterial(m); }
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL8* m) override { return real_->GetMaterial(m); }
  HRESULT STDMETHODCALLTYPE SetLight(DWORD i, CONST D3DLIGHT8* l) override { return real_->SetLight(i, l); }
  HRESULT STDMETHODCALLTYPE GetLight(DWORD i, D3DLIGHT8* l) override { return real_->GetLight(i, l); }
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD i, BOOL b) override { return real_->LightEnable(i, b); }
  HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD i, BOOL* b) override { return real_->GetLightEnable(i, b); }
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
    // Recorded before the call is forwarded, so a state the device rejects is in the log too.
    states.emplace_back(s, v);
    return real_->SetRenderState(s, v);
  }
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override {
    return real_->GetRenderState(s, v);
  }
  HRESULT STDMETHODCALLTYPE BeginStateBlock() override { return real_->BeginStateBlock(); }
  HRESULT STDMETHODCALLTYPE EndStateBlock(DWORD* t) override { return real_->EndStateBlock(t); }
  HRESULT STDMETHODCALLTYPE ApplyStateBlock(DWORD t) override { return real_->ApplyStateBlock(t); }
  HRESULT STDMETHODCALLTYPE CaptureStateBlock(DWORD t) override { return real_->CaptureStateBlock(t); }
  HRESULT STDMETHODCALLTYPE DeleteStateBlock(DWORD t) override { return real_->DeleteStateBlock(t); }
  HRESULT STDMETHODCALLTYPE GetTexture(DWORD s, IDirect3DBaseTexture8** t) override { return real_->GetTexture(s, t); }
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD s, IDirect3DBaseTexture8* t) override {
    if (s == 0) textures.push_back(t);
    return real_->SetTexture(s, t);
  }
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD* v) override {
    return real_->GetTextureStageState(s, t, v);
  }
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD v) override {
    return real_->SetTextureStageState(s, t, v);
  }
  // Plain and user-memory draws are passed on without being counted; the two draw counters speak
  // for indexed draws from buffers alone.
  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE t, UINT s, UINT n) override {
    return real_->DrawPrimitive(t, s, n);
  }
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE t, UINT mi, UINT nv, UINT si, UINT n) override {
    // The counters go up before the device answers, so they tell what the engine asked for, not
    // what was drawn.
    drawIndexed += 1;
    trianglesIndexed += n;
    return real_->DrawIndexedPrimitive(t, mi, nv, si, n);
  }
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE t, UINT n, CONST void* d, UINT s) override {
    return real_->DrawPrimitiveUP(t, n, d, s);
  }
  HRESULT STDMETHODCALLTYPE CreateVertexShader(CONST DWORD* d, CONST DWORD* f, DWORD* h, DWORD u) override {
    return real_->CreateVertexShader(d, f, h, u);
  }
  HRESULT STDMETHODCALLTYPE SetVertexShader(DWORD h) override { return real_->SetVertexShader(h); }
  HRESULT STDMETHODCALLTYPE GetVertexShader(DWORD* h) override { return real_->GetVertexShader(h); }
  HRESULT STDMETHODCALLTYPE DeleteVertexShader(DWORD h) override { return real_->DeleteVertexShader(h); }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstant(DWORD r, CONST void* d, DWORD n) override {
    return real_->SetVertexShaderConstant(r, d, n);
  }
  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT n, IDirect3DVertexBuffer8* b, UINT s) override {
    return real_->SetStreamSource(n, b, s);
  }
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer8* b, UINT v) override { return real_->SetIndices(b, v); }
  HRESULT STDMETHODCALLTYPE CreatePixelShader(CONST DWORD* f, DWORD* h) override {
    return real_->CreatePixelShader(f, h);
  }

 private:
  // Not owned; SceneTest releases it after deleting the spy.
  IDirect3DDevice8* real_;
};

#pragma GCC diagnostic pop

// Writes a file (the folders on its way are made); the name may use '\'.
inline void WriteTestFile(const std::string& name, const std::string& bytes) {
  // Works on a copy, as the caller's name may keep the backslashes the engine's own paths use.
  std::string path = name;
  for (char& c : path)
    if (c == '\\') c = '/';
  const std::filesystem::path p(path);
  // A bare file name has an empty parent, for which there is no folder to make.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  // A fatal check may only stand in a function returning void. It ends this helper and marks the
  // test failed, but the calling test carries on.
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A mesh file in the plain layout: the given positions, one texture pair and a normal per
// vertex (the given ones, else straight up), and triangles.
inline std::string PlainX(const std::vector<D3DXVECTOR3>& positions, const std::vector<int>& triangles,
                          const std::vector<D3DXVECTOR3>& normals = {}) {
  std::string s = "xof 0302txt 0032\nHeader {\n 1;\n 0;\n 1;\n}\nMesh {\n " + std::to_string(positions.size()) + ";\n";
  // One buffer serves the vertex, face and normal lines; the lambda below reaches it by reference,
  // and each line is appended before the next overwrites it.
  char line[128];
  for (size_t i = 0; i < positions.size(); ++i) {
    // List entries are parted by a comma and the last one is closed by a semicolon: two vertices
    // end in ";," and ";;".
    std::snprintf(line, sizeof line, "%f;%f;%f;%s\n", positions[i].x, positions[i].y, positions[i].z,
                  i + 1 < positions.size() ? "," : ";");
    s += line;
  }
  // Three indices make a face, and the division drops an incomplete rest: 7 indices give 2 faces.
  const size_t faces = triangles.size() / 3;
  // The same list is written twice, for the mesh and again under MeshNormals, so a corner takes
  // the normal with the index of its position.
  auto faceList = [&]() {
    std::string f = " " + std::to_string(faces) + ";\n";
    for (size_t k = 0; k < faces; ++k) {
      std::snprintf(line, sizeof line, "3;%d,%d,%d;%s\n", triangles[k * 3], triangles[k * 3 + 1], triangles[k * 3 + 2],
                    k + 1 < faces ? "," : ";");
      f += line;
    }
    return f;
  };
  s += faceList();
  // One material, and an index of 0 for each face, so the whole mesh falls under it.
  s += "MeshMaterialList {\n 1;\n " + std::to_string(faces) + ";\n";
  for (size_t k = 0; k < faces; ++k) s += k + 1 < faces ? " 0,\n" : " 0;;\n";
  s += "Material {\n 1.0;1.0;1.0;1.0;;\n6.0;\n 0.5;0.5;0.5;;\n 0.0;0.0;0.0;;\n }\n}\n";
  s += "MeshNormals {\n " + std::to_string(positions.size()) + ";\n";
  for (size_t i = 0; i < positions.size(); ++i) {
    // Normals may be fewer than positions; the vertices beyond the end of the list get the upward
    // one.
    const D3DXVECTOR3 n = i < normals.size() ? normals[i] : D3DXVECTOR3(0, 1, 0);
    std::snprintf(line, sizeof line, "%f;%f;%f;%s\n", n.x, n.y, n.z, i + 1 < positions.size() ? "," : ";");
    s += line;
  }
  s += faceList() + "}\n";
  s += "MeshTextureCoords {\n " + std::to_string(positions.size()) + ";\n";
  // Each vertex has the same pair, the middle of the texture, so a test that uses this text sees
  // no variation across a face.
  for (size_t i = 0; i < positions.size(); ++i) s += i + 1 < positions.size() ? "0.5;0.5;,\n" : "0.5;0.5;;\n";
  // The first brace closes the coordinates and the second the Mesh block, which was left open so
  // that materials, normals and coordinates lie inside it.
  s += "}\n}\n";
  return s;
}

// A unit quad in the xy plane centred on the origin, as the textured quads use.
inline std::string QuadX() {
  // Both triangles share the diagonal from corner 0 to corner 2 and run the same way round,
  // clockwise as seen from negative z. No normals are given, so they point along +y and not out of
  // the quad's plane.
  return PlainX({{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}}, {0, 1, 2, 0, 2, 3});
}

// State lives at two levels. The device and its spy are made once for a suite and shared by its
// tests, while the working folder, the mesh pool, the object table and the options are set anew
// for each test. A test that changes other engine globals must put them back itself.
class SceneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The hooks are reset before the first Direct3D object is made, so nothing an earlier suite
    // left in them bears on this device.
    D3D8Hook_ResetAll();
    d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    // A failure here leaves the later pointers null, which is why the teardown checks the device
    // and the Direct3D object before releasing them.
    ASSERT_EQ(CreateSceneDevice(d3d_, &real_), D3D_OK);
    spy_ = new SpyDevice(real_);
  }
  static void TearDownTestSuite() {
    // The order matters: meshes are freed while the device still exists, then the application
    // loses its pointer, then the spy goes, and the device it forwards to is released after it.
    FreePool();
    g_GameApp.m_pDevice = nullptr;
    delete spy_;
    spy_ = nullptr;
    if (real_) real_->Release();
    if (d3d_) d3d_->Release();
    real_ = nullptr;
    d3d_ = nullptr;
  }

  void SetUp() override {
    // Kept so that TearDown can return to it; the working folder belongs to the whole process.
    old_ = std::filesystem::current_path();
    // The process id keeps parallel runs apart and the test's name keeps tests of one run apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("scene_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a broken-off run with the same id and name may have left, so a test for an
    // absent file really finds none.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The tests and the engine use relative names such as textures\plain.tga, so changing the
    // working folder is enough to lead them here.
    std::filesystem::current_path(dir_);
    // The engine gets the spy, while tests that need no record can call the real device directly.
    g_GameApp.m_pDevice = spy_;
    spy_->GetDeviceCaps(&g_GameApp.m_DeviceCaps);
    spy_->rasterCapsMask = 0xFFFFFFFF;
    spy_->rasterCapsAdd = 0;
    g_GameApp.m_BackBufferDesc.Width = 800;
    g_GameApp.m_BackBufferDesc.Height = 600;
    FreePool();
    for (CSceneObject& o : g_GameApp.m_aObjects) o.m_bInUse = 0;
    SceneOptions() = SceneOptionWords{1, 1, 1, 1, 0, 2, 100, 0, 0, 1, 1};
    g_bScreenReady = 1;
    g_nBlendMode = BLEND_OFF;
    // Cleared last, so that device calls made during the set-up do not count in the test.
    spy_->ClearLog();
  }
  void TearDown() override {
    FreePool();
    // The process leaves the folder before it is removed, so its current folder does not vanish
    // under it.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }

  // Every slot emptied and given back its constructor's name.
  static void FreePool() {
    g_GameApp.FreeAllMeshes();
    // The mesh objects themselves stay in the pool and are used again; a slot may be null and is
    // then passed over.
    for (CD3DFile_Mesh* mesh : g_GameApp.m_apMeshes)
      if (mesh) {
        std::snprintf(mesh->m_szName, sizeof mesh->m_szName, "CD3DFile_Mesh");
        // The vertex and index counts of the three levels of detail are zeroed along with the
        // buffer flag, so a reused slot does not pass for one with geometry.
        for (int l = 0; l < 3; ++l) mesh->m_nLodVertexCount[l] = mesh->m_nLodIndexCount[l] = 0;
        mesh->m_bHasLodBuffers = 0;
      }
  }

  // Loads a mesh file (written by the test) into the next pool slot as the loading
  // screen does; the slot's index.
  static int LoadMesh(const std::string& name) {
    // The number of loaded meshes is also the index of the next free slot, so slots fill from 0
    // without gaps.
    const int slot = g_GameApp.m_nMeshesLoaded;
    // MAX_MESHES is returned as the sign of failure. The count is not raised, so the next load
    // tries the same slot again.
    if (FAILED(g_GameApp.m_apMeshes[slot]->LoadFromXFile(g_GameApp.m_pDevice, name.c_str()))) return MAX_MESHES;
    // Loading and making the device resources are separate steps; the file must be read first, and
    // the slot counts as loaded after both.
    g_GameApp.m_apMeshes[slot]->ResetDeviceResources(g_GameApp.m_pDevice);
    g_GameApp.m_nMeshesLoaded += 1;
    return slot;
  }

  // Writes and loads a mesh; its slot.
  static int AddMesh(const std::string& name, const std::string& text) {
    // If the write fails the test is marked failed, but the load still runs and its result is
    // returned.
    WriteTestFile(name, text);
    return LoadMesh(name);
  }

  // Static because gtest's suite-level set-up has no test object yet; the two paths below belong
  // to the single test.
  static IDirect3D8* d3d_;
  static IDirect3DDevice8* real_;
  static SpyDevice* spy_;
  std::filesystem::path old_, dir_;
};

// Inline definitions let several test sources include this header without defining the members
// twice. The null start also lets a teardown run after a set-up that stopped early.
inline IDirect3D8* SceneTest::d3d_ = nullptr;
inline IDirect3DDevice8* SceneTest::real_ = nullptr;
inline SpyDevice* SceneTest::spy_ = nullptr;
