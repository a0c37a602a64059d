// The test-only switch of the techniques the game never switches on: it marks scene
// objects with a shader draw kind, a shadow volume, a flat shadow or the billboard turn,
// and sets the shader lighting. Only tests and the benchmark call it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/gameapp.h"
#include "scene/geometry.h"
#include "scene/mesh.h"
#include "scene/options_link.h"
#include "scene/renderstate.h"
#include "scene/sceneobject.h"
#include "scene/shaders.h"

enum class Technique {
  Membrane,      // draw kind 2
  Stand,         // draw kind 3
  Halo,          // draw kind 4
  Morph,         // draw kind 5
  Fish,          // draw kind 6
  VolumeShadow,  // a stencil shadow volume
  FlatShadow,    // a planar shadow
  Billboard,     // turned about y to face the eye
};

inline void MarkTechnique(int object, Technique technique) {
  if (object < 0 || object >= MAX_SCENE_OBJECTS) return;
  CSceneObject& o = g_GameApp.m_aObjects[object];
  switch (technique) {
    case Technique::Membrane: o.m_nDrawKind = 2; break;
    case Technique::Stand: o.m_nDrawKind = 3; break;
    case Technique::Halo: o.m_nDrawKind = 4; break;
    case Technique::Morph: o.m_nDrawKind = 5; break;
    case Technique::Fish: o.m_nDrawKind = 6; break;
    case Technique::VolumeShadow: o.m_bCastsVolumeShadow = 1; break;
    case Technique::FlatShadow: o.m_bCastsPlanarShadow = 1; break;
    case Technique::Billboard: o.m_bFaceCamera = 1; break;
  }
}

// Objects of draw kind 1 are lit by the stand shader and the shader's point lights.
inline void SwitchShaderLighting(bool on) {
  if (on) EnableShaderLighting();
  else DisableShaderLighting();
}

// The objects of the match's table: as BuildTableScene makes them, or the match screen.
struct TableObjects {
  int table, mallet[2], puck, room[6], blobs[3];
};
inline TableObjects BuiltTableScene() { return {0, {1, 2}, 3, {4, 5, 6, 7, 8, 9}, {10, 11, 12}}; }

// Every technique on (or off again) in the match's table scene: shader lighting with a
// point light over the table, the halo and membrane on the mallets, the morph on the puck
// (two keys of its own shape), the stand and fish kinds on two walls, volume and flat
// shadows under the mallets and the puck, and the blob shadows as billboards.
inline void SetTableSceneTechniques(bool on, const TableObjects& t = BuiltTableScene()) {
  auto at = [](int i) -> CSceneObject* {
    return i >= 0 && i < MAX_SCENE_OBJECTS && g_GameApp.m_aObjects[i].m_bInUse ? &g_GameApp.m_aObjects[i] : nullptr;
  };
  SwitchShaderLighting(on);
  SceneOptions().m_bShadows = on ? 2 : 0;
  const int all[] = {t.table,   t.mallet[0], t.mallet[1], t.puck,     t.room[0], t.room[1], t.room[2],
                     t.room[3], t.room[4],   t.room[5],   t.blobs[0], t.blobs[1], t.blobs[2]};
  for (int i : all)
    if (CSceneObject* o = at(i)) {
      o->m_bCastsVolumeShadow = 0;
      o->m_bCastsPlanarShadow = 0;
      o->m_bFaceCamera = 0;
      o->m_nDrawKind = 1;
      SelectObjectLod(o, 0);  // kind 1 where the mesh has its buffers, as created
    }
  if (!on) {
    ResetLights();
    FreeAllKeyframes();
    return;
  }
  AddPointLight(0, 60, 0, 300, 0);
  // Two keys of the puck's own vertices, the second raised, for the morph.
  CSceneObject* puck = at(t.puck);
  const CD3DFile_Mesh* mesh = puck ? GetMesh(puck->m_nMesh) : nullptr;
  if (mesh && mesh->m_pLodVertices[0]) {
    const std::string path = (std::filesystem::temp_directory_path() / "table_scene_puck.kf").string();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      const int n = mesh->m_nLodVertexCount[0];
      const int header[7] = {7, n, 0, 2, 1, 1, 0};
      std::fwrite(header, sizeof header, 1, f);
      for (int key = 0; key < 2; ++key)
        for (int v = 0; v < n; ++v) {
          const Vertex3D& p = mesh->m_pLodVertices[0][v];
          const float xyz[3] = {p.x, p.y + 4.0f * key, p.z};
          std::fwrite(xyz, sizeof xyz, 1, f);
        }
      std::fclose(f);
      LoadKeyframeFile(path.c_str(), puck->m_nMesh, 0);
      std::remove(path.c_str());
    }
    puck->m_nAnimSlot = 0;
    puck->m_nAnimFrame[0] = 0;
    puck->m_nAnimNextFrame[0] = 1;
    puck->m_fAnimBlend[0] = 0.5f;
  }
  MarkTechnique(t.mallet[0], Technique::Halo);
  MarkTechnique(t.mallet[1], Technique::Membrane);
  MarkTechnique(t.puck, Technique::Morph);
  MarkTechnique(t.room[1], Technique::Stand);
  MarkTechnique(t.room[2], Technique::Fish);
  for (int i : {t.mallet[0], t.mallet[1], t.puck}) {
    MarkTechnique(i, Technique::VolumeShadow);
    MarkTechnique(i, Technique::FlatShadow);
  }
  for (int i : t.blobs) MarkTechnique(i, Technique::Billboard);
}
