// Vertex shaders: the five shader files assembled and created with every device, the
// constant registers of each draw kind and the draw of an object through its shader.
#pragma once

#include <windows.h>
#include <d3d8.h>
#include <d3dx8math.h>

class CSceneObject;

constexpr int MAX_VERTEX_SHADERS = 10;

extern DWORD g_adwVertexShaders[MAX_VERTEX_SHADERS];
extern const DWORD g_adwDeclOneStream[];
extern const DWORD g_adwDeclTwoStreams[];

extern BYTE g_bShaderLighting;
extern D3DXMATRIX g_matViewProj;
extern int g_anShaderLightSlots[3];
extern int g_anShaderLights[3];
extern D3DXVECTOR4 g_avShaderLightAtten[3];
extern float g_fShaderFogStart, g_fShaderFogEnd, g_fShaderFogRange;
extern D3DCOLOR g_dwShaderFogColour;
extern D3DXVECTOR4 g_vMembranePhase;
extern int g_nFishMeshA, g_nFishMeshB;
extern float g_fFishBlend, g_fFishTime, g_fFishPeriod;
extern float g_fKeyframeStep;

// Device-reset step: loads the five files in order; 0 at the first that cannot be
// loaded (the rest are not tried), else 1.
int LoadVertexShaders();
// Device-lose step: deletes every shader made.
void DeleteVertexShaders();
// A name containing ".vso" is a compiled token file; any other is assembly text.
// type 0 a vertex shader, 1 a pixel shader.
HRESULT LoadShader(const char* file, const DWORD* declaration, DWORD usage, int type, DWORD* handle);
HRESULT AssembleShaderFile(const char* file, const DWORD* declaration, DWORD usage, int type, DWORD* handle);
void DrawWithShader(CSceneObject* object);
void SetMatrixConstant(IDirect3DDevice8* device, DWORD firstRegister, const D3DXMATRIX* matrix);
void PrepareShaderLighting();
void RebuildShaderLightList();
void SetMembraneConstants(CSceneObject* object);
void SetStandConstants(CSceneObject* object);
void SetHaloConstants(CSceneObject* object);
void SetMorphConstants(CSceneObject* object);
void SetFishConstants(CSceneObject* object);
void EndMembraneDraw();
void EndHaloDraw(CSceneObject* object);

// Never called by the game.
void ReloadVertexShaders();
void EnableShaderLighting();
void DisableShaderLighting();
void AssignShaderLight(int slot);
void AdvanceFishMorph();
void StepMembranePhase();
void AdvanceKeyframeAnimations();
