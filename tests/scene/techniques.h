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

// Every technique on (or off again) in the match's table scene as BuildTableScene makes it
// (0 the table, 1 and 2 the mallets, 3 the puck, 4 to 9 the room, 10 to 12 the blob
// shadows): shader lighting with a point light over the table, the halo and membrane on
// the mallets, the morph on the puck (two keys of its own shape), the stand and fish kinds
// on two walls, volume and flat shadows under the mallets and the puck, and the blob
// shadows as billboards.
inline void SetTableSceneTechniques(bool on) {
  CSceneObject* o = g_GameApp.m_aObjects;
  SwitchShaderLighting(on);
  SceneOptions().m_bShadows = on ? 2 : 0;
  for (int i = 0; i < 13; ++i) {
    o[i].m_bCastsVolumeShadow = 0;
    o[i].m_bCastsPlanarShadow = 0;
    o[i].m_bFaceCamera = 0;
    o[i].m_nDrawKind = 1;
    SelectObjectLod(&o[i], 0);  // kind 1 where the mesh has its buffers, as created
  }
  if (!on) {
    ResetLights();
    FreeAllKeyframes();
    return;
  }
  AddPointLight(0, 60, 0, 300, 0);
  // Two keys of the puck's own vertices, the second raised, for the morph.
  const CD3DFile_Mesh* puck = GetMesh(o[3].m_nMesh);
  if (puck && puck->m_pLodVertices[0]) {
    const std::string path = (std::filesystem::temp_directory_path() / "table_scene_puck.kf").string();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      const int n = puck->m_nLodVertexCount[0];
      const int header[7] = {7, n, 0, 2, 1, 1, 0};
      std::fwrite(header, sizeof header, 1, f);
      for (int key = 0; key < 2; ++key)
        for (int v = 0; v < n; ++v) {
          const Vertex3D& p = puck->m_pLodVertices[0][v];
          const float xyz[3] = {p.x, p.y + 4.0f * key, p.z};
          std::fwrite(xyz, sizeof xyz, 1, f);
        }
      std::fclose(f);
      LoadKeyframeFile(path.c_str(), o[3].m_nMesh, 0);
      std::remove(path.c_str());
    }
    o[3].m_nAnimSlot = 0;
    o[3].m_nAnimFrame[0] = 0;
    o[3].m_nAnimNextFrame[0] = 1;
    o[3].m_fAnimBlend[0] = 0.5f;
  }
  MarkTechnique(1, Technique::Halo);
  MarkTechnique(2, Technique::Membrane);
  MarkTechnique(3, Technique::Morph);
  MarkTechnique(5, Technique::Stand);
  MarkTechnique(6, Technique::Fish);
  for (int i = 1; i <= 3; ++i) {
    MarkTechnique(i, Technique::VolumeShadow);
    MarkTechnique(i, Technique::FlatShadow);
  }
  for (int i = 10; i <= 12; ++i) MarkTechnique(i, Technique::Billboard);
}
