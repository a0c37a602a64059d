// Draws the match's table scene from the generated content through the real pool,
// objects and draw list, and compares pixels of the presented frame with colours a ray
// cast over the same objects computes on the CPU: texture texel times the fixed light.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "scene_fixture.h"
#include "table_scene.h"
#include "../support/png_writer.h"

namespace {

// Channels run from 0 to 1, so texels, light and material values can be multiplied directly.
struct Colour {
  float r, g, b;
};

// Bilinear sample of a texture's level 0 (R5G6B5 or A8R8G8B8), wrapping, texel centres at
// half-texel offsets.
Colour Sample(IDirect3DTexture8* texture, float u, float v) {
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(0, &desc);
  D3DLOCKED_RECT locked;
  texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
  auto texel = [&](int x, int y) {
    // The remainder of a negative number is negative in C++, so the width is added before the
    // second remainder. At width 128, x = -1 becomes 127 and x = 130 becomes 2.
    x = ((x % static_cast<int>(desc.Width)) + desc.Width) % desc.Width;
    y = ((y % static_cast<int>(desc.Height)) + desc.Height) % desc.Height;
    const BYTE* row = static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch;
    if (desc.Format == D3DFMT_R5G6B5) {
      const WORD t = reinterpret_cast<const WORD*>(row)[x];
      // Green has 6 bits and red and blue 5, so each is divided by its own maximum to reach 1.0.
      return Colour{((t >> 11) & 31) / 31.0f, ((t >> 5) & 63) / 63.0f, (t & 31) / 31.0f};
    }
    const DWORD t = reinterpret_cast<const DWORD*>(row)[x];
    return Colour{((t >> 16) & 255) / 255.0f, ((t >> 8) & 255) / 255.0f, (t & 255) / 255.0f};
  };
  // Texel 0 has its centre at 0.5. With u = 0, fx is -0.5, so the sample is an even mix of column
  // -1, wrapped to the last one, and column 0.
  const float fx = u * desc.Width - 0.5f, fy = v * desc.Height - 0.5f;
  // floor is needed for negative values: a plain cast would turn -0.5 into 0 and make the weight
  // ax negative.
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const float ax = fx - x0, ay = fy - y0;
  const Colour c00 = texel(x0, y0), c10 = texel(x0 + 1, y0), c01 = texel(x0, y0 + 1), c11 = texel(x0 + 1, y0 + 1);
  // The texel lambda reads the locked memory, so all four texels are fetched before this unlock.
  texture->UnlockRect(0);
  auto mix = [&](float a, float b, float c, float d) { return (a * (1 - ax) + b * ax) * (1 - ay) + (c * (1 - ax) + d * ax) * ay; };
  return {mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g), mix(c00.b, c10.b, c01.b, c11.b)};
}

// t is the distance along the ray in world units as long as the direction has length 1, and object
// is the index into m_aObjects.
struct Hit {
  float t;
  int object;
  Colour colour;
};

// The nearest front-facing triangle of the opaque objects along the ray, lit as the
// fixed-function pipeline lights it with light 0 and the object's material.
std::optional<Hit> CastRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& dir) {
  std::optional<Hit> best;
  const D3DLIGHT8& light = g_aLights[0];
  // The light's direction points away from the light, while the diffuse term needs the vector
  // towards it.
  D3DXVECTOR3 toLight = -D3DXVECTOR3(light.Direction);
  D3DXVec3Normalize(&toLight, &toLight);
  for (int i = 0; i < MAX_SCENE_OBJECTS; ++i) {
    const CSceneObject& o = g_GameApp.m_aObjects[i];
    // Blended objects are passed over, so the expected colour holds only for pixels that none of
    // them covers.
    if (!o.m_bInUse || o.m_bAlphaBlended) continue;
    const CD3DFile_Mesh* mesh = g_GameApp.m_apMeshes[o.m_nMesh];
    const Vertex3D* v = mesh->m_pLodVertices[0];
    const WORD* ix = mesh->m_pLodIndices[0];
    // Works on detail level 0. A mesh without vertex or index data is skipped, and k + 2 keeps the
    // loop to whole triangles.
    for (int k = 0; v && ix && k + 2 < mesh->m_nLodIndexCount[0]; k += 3) {
      D3DXVECTOR3 p[3];
      for (int c = 0; c < 3; ++c) {
        const D3DXVECTOR3 local(v[ix[k + c]].x, v[ix[k + c]].y, v[ix[k + c]].z);
        // Vertices are moved into world space, so one ray serves all objects without being
        // transformed for each.
        D3DXVec3TransformCoord(&p[c], &local, &o.m_matWorld);
      }
      D3DXVECTOR3 e1 = p[1] - p[0], e2 = p[2] - p[0], n, toEye = origin - p[0];
      D3DXVec3Cross(&n, &e1, &e2);
      // In this left-handed space a triangle clockwise to the viewer has its normal towards the
      // eye. The corners (0,0,0), (0,1,0), (1,0,0) give n = (0,0,-1), and an eye at z = -5 gives a
      // dot product of 5, so it is kept.
      if (D3DXVec3Dot(&n, &toEye) <= 0) continue;  // culled: counter-clockwise on screen
      D3DXVECTOR3 pv, tv, qv;
      D3DXVec3Cross(&pv, &dir, &e2);
      const float det = D3DXVec3Dot(&e1, &pv);
      // A determinant near zero means the ray runs along the triangle's plane, and the divisions
      // below would blow up.
      if (std::fabs(det) < 1e-12f) continue;
      tv = origin - p[0];
      const float a = D3DXVec3Dot(&tv, &pv) / det;
      D3DXVec3Cross(&qv, &tv, &e1);
      const float b = D3DXVec3Dot(&dir, &qv) / det;
      const float t = D3DXVec3Dot(&e2, &qv) / det;
      // a and b are the weights of the second and third corner, and both must be at least 0 with a
      // sum of at most 1. Hits within one unit of the eye are dropped, and at equal distance the
      // earlier object stays.
      if (a < 0 || b < 0 || a + b > 1 || t <= 1.0f || (best && t >= best->t)) continue;
      const Vertex3D &v0 = v[ix[k]], &v1 = v[ix[k + 1]], &v2 = v[ix[k + 2]];
      const float w0 = 1 - a - b;
      // The normal is interpolated and then lit, while the fixed-function pipeline lights the
      // vertices and interpolates the colours. The two can differ slightly where normals vary
      // across a triangle.
      D3DXVECTOR3 normal(w0 * v0.nx + a * v1.nx + b * v2.nx, w0 * v0.ny + a * v1.ny + b * v2.ny,
                         w0 * v0.nz + a * v1.nz + b * v2.nz);
      // The normal is turned without the matrix's translation, and normalising it again removes
      // the length added by scaling and interpolation.
      D3DXVec3TransformNormal(&normal, &normal, &o.m_matWorld);
      D3DXVec3Normalize(&normal, &normal);
      const float diffuse = std::max(0.0f, D3DXVec3Dot(&normal, &toLight));
      // Stands in for the material of a mesh that has no material list.
      const D3DMATERIAL8 white = {{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};
      const D3DMATERIAL8& m = mesh->m_pMaterialList ? mesh->m_pMaterialList[0] : white;
      // The sum is clamped before the texture is applied: ambient 0.4 plus diffuse 0.8 gives 1.0,
      // not 1.2, and a texel of 0.5 then yields 0.5.
      auto lit = [&](float la, float ma, float ld, float md) { return std::clamp(la * ma + ld * md * diffuse, 0.0f, 1.0f); };
      Colour c{lit(light.Ambient.r, m.Ambient.r, light.Diffuse.r, m.Diffuse.r),
               lit(light.Ambient.g, m.Ambient.g, light.Diffuse.g, m.Diffuse.g),
               lit(light.Ambient.b, m.Ambient.b, light.Diffuse.b, m.Diffuse.b)};
      // An index of MAX_MESHES or more means that the object has no texture mesh, and the lit
      // colour is used alone.
      const CD3DFile_Mesh* tm = o.m_nTextureMesh < MAX_MESHES ? g_GameApp.m_apMeshes[o.m_nTextureMesh] : nullptr;
      if (tm && tm->m_ppTextures && tm->m_ppTextures[0]) {
        const Colour s = Sample(tm->m_ppTextures[0], w0 * v0.tu + a * v1.tu + b * v2.tu, w0 * v0.tv + a * v1.tv + b * v2.tv);
        c = {c.r * s.r, c.g * s.g, c.b * s.b};
      }
      best = Hit{t, i, c};
    }
  }
  return best;
}

class TableSceneRender : public SceneTest {};

TEST_F(TableSceneRender, TableRoomAndNoClearColourInside) {
  const char* run = std::getenv("GAME_RUN_DIR");
  ASSERT_NE(run, nullptr);
  // The lists use relative names, so the working directory has to be set before they are loaded.
  std::filesystem::current_path(run);
  ASSERT_EQ(LoadBothLists(), 17) << "every name of both lists loads";
  ASSERT_EQ(BuildTableScene(), 13);
  // These are object indexes in the order BuildTableScene adds them. If that order changes, they
  // must change with it.
  const int table = 0, firstWall = 4, lastWall = 9;
  g_GameApp.DrawFrame();
  spy_->Present(nullptr, nullptr, nullptr, nullptr);
  std::vector<uint8_t> rgba;
  UINT w = 0, h = 0;
  ASSERT_TRUE(D3D8Hook_ReadPresentedFrame(real_, rgba, &w, &h));
  ASSERT_EQ(w, 800u);
  ASSERT_EQ(h, 600u);
  // Written before any pixel is compared, so the picture is there to look at when a comparison
  // fails.
  WriteRgbaPng(SCENE_SHOT_DIR "/table_scene.png", rgba, w, h);
  EXPECT_GT(g_GameApp.m_nDrawCalls, 9u);

  D3DXMATRIX inverseView;
  D3DXMatrixInverse(&inverseView, nullptr, &g_GameApp.m_matView);
  auto rayThrough = [&](int px, int py) {
    // Aims at the pixel's centre and undoes the projection: at width 800, px = 400 gives 2 * 400.5
    // / 800 - 1 = 0.00125, which is divided by _11. In y the sign is turned, because rows count
    // downwards.
    const float x = (2.0f * (px + 0.5f) / w - 1.0f) / g_GameApp.m_matProjection._11;
    const float y = (1.0f - 2.0f * (py + 0.5f) / h) / g_GameApp.m_matProjection._22;
    D3DXVECTOR3 d(x, y, 1.0f), world;
    // Only the rotation is applied. The ray's start is passed to CastRay separately as g_vEye.
    D3DXVec3TransformNormal(&world, &d, &inverseView);
    D3DXVec3Normalize(&world, &world);
    return world;
  };
  auto pixel = [&](int px, int py) {
    // The frame is packed with 4 bytes a pixel and no gap between rows.
    const uint8_t* p = rgba.data() + (static_cast<size_t>(py) * w + px) * 4;
    return Colour{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
  };
  // Points on the table's deck and on the room behind and beside it, each with the
  // objects the ray cast may meet there.
  const struct {
    const char* what;
    int x, y, first, last;
  } points[] = {
      {"table deck left of the centre", 300, 360, table, table},
      {"table deck right, near end", 520, 450, table, table},
      {"room wall behind the table", 400, 40, firstWall, lastWall},
      {"room beside the table, low", 20, 350, firstWall, lastWall},
      {"room beside the table, high", 100, 120, firstWall, lastWall},
  };
  for (const auto& p : points) {
    const std::optional<Hit> hit = CastRay(g_vEye, rayThrough(p.x, p.y));
    // Asserted, because the lines below read the hit.
    ASSERT_TRUE(hit) << p.what;
    // Checking the object as well keeps a wrong object of a similar colour from passing.
    EXPECT_GE(hit->object, p.first) << p.what;
    EXPECT_LE(hit->object, p.last) << p.what;
    const Colour got = pixel(p.x, p.y);
    // 0.1 is about 25 steps of 255, which leaves room for filtering and for lighting per vertex.
    EXPECT_NEAR(got.r, hit->colour.r, 0.1f) << p.what;
    EXPECT_NEAR(got.g, hit->colour.g, 0.1f) << p.what;
    EXPECT_NEAR(got.b, hit->colour.b, 0.1f) << p.what;
  }
  // The room closes the view: no pixel keeps the clear colour.
  int clear = 0;
  // A pixel counts only when all three channels are within 2 of the clear colour, and each match
  // adds 1 to the sum.
  for (size_t i = 0; i < rgba.size(); i += 4)
    clear += std::abs(rgba[i] - 0x3E) <= 2 && std::abs(rgba[i + 1] - 0x6F) <= 2 && std::abs(rgba[i + 2] - 0xFA) <= 2;
  EXPECT_EQ(clear, 0);
}

}  // namespace
