// The camera: a set of globals that the scene screens write and every drawn frame reads,
// ZoomCamera for the match's keys, and a top-down camera library that nothing calls.
#pragma once

#include <windows.h>
#include <d3d8.h>
#include <d3dx8math.h>

extern D3DXVECTOR3 g_vEye;
extern D3DXVECTOR3 g_vLookAt;
extern D3DXVECTOR3 g_vUp;
extern float g_fFieldOfView;
extern float g_fAspect;
extern float g_fFarPlane;
extern float g_fDrawDistance;
extern int g_nObjectScanLimit;
extern D3DCOLOR g_dwClearColor;
extern D3DVIEWPORT8 g_Viewport;
extern float g_fZoomStep;
// The camera at the last full visibility pass.
extern D3DXVECTOR3 g_vLastEye;
extern D3DXVECTOR3 g_vLastLookAt;

// Moves the eye g_fZoomStep toward (toward != 0) or away from the target; a move that
// would leave the eye's height above or below the target outside 10..2000 is undone.
void ZoomCamera(int toward);

// The camera library (never called by the game).
extern float g_fCameraPitch;
extern float g_fCameraDistance;
extern float g_fCameraWantedDistance;
extern int g_nCameraHeading;
extern int g_nCameraNextHeading;
extern float g_fWorldWidth, g_fWorldDepth;
extern float g_fCameraHeight;
extern float g_fPanSpeedSide, g_fPanSpeedForward;
extern float g_fWorldMinZ;
extern D3DXVECTOR3 g_vSavedLookAt;

void PlaceCameraByHeading();
void SetCameraHeading(int heading);
void TurnCameraHeading();
int SetCameraPitch(float degrees);
void ZoomCameraTracked(int toward);
void ApproachCameraDistance();
void UpdatePanSpeeds();
void PanCameraTarget(int direction, float amount);
void HandleCameraKey(int key);
void KeepCameraAboveGround();
void PickGroundPoint(int x, int y, float* groundX, float* groundZ);
void GetVisibleGroundRect(float* left, float* top, float* right, float* bottom);
HRESULT AffineInverse(D3DXMATRIX* out, const D3DXMATRIX* m);
