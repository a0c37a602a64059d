// Camera globals, ZoomCamera and the top-down camera library.
#include "scene/camera.h"

#include <cmath>

#include "app/gameapp.h"
#include "appclock.h"

// g_vEye (100, 100, 0), g_vLookAt (100, 100, 100) and g_vUp (0, 1, 0) are set by the
// application's unit during static initialisation.
D3DXVECTOR3 g_vEye;
D3DXVECTOR3 g_vLookAt;
D3DXVECTOR3 g_vUp;
float g_fFieldOfView = 0.75f;
float g_fAspect = 0.75f;
float g_fFarPlane = 5000.0f;
// How far the eye moves in one zoom, in world units. ZoomCameraTracked resets it after each kept
// zoom, while a plain ZoomCamera leaves it alone.
float g_fDrawDistance = 300.0f;
int g_nObjectScanLimit = 1200;
D3DCOLOR g_dwClearColor = 0;
D3DVIEWPORT8 g_Viewport = {0, 0, 800, 600, 0.0f, 1.0f};
float g_fZoomStep = 10.0f;

// The last pitch SetCameraPitch accepted, in degrees. The tangent of the initial value is about 0,
// which gives a height below 1, so placing the eye before a usable pitch is set leaves it level
// with the target.
float g_fCameraPitch = -180.0f;
// Horizontal distance from target to eye, not the slant distance: the height comes on top of it,
// from the pitch.
float g_fCameraDistance = 420.0f;
float g_fCameraWantedDistance = 420.0f;
int g_nCameraHeading = 5;
// The heading TurnCameraHeading steps from. The ground picking below reads this one, whereas
// PanCameraTarget reads g_nCameraHeading.
int g_nCameraNextHeading = 5;
float g_fWorldWidth = 3200.0f, g_fWorldDepth = 1600.0f;
float g_fCameraHeight = 0.0f;
float g_fPanSpeedSide = 0.0f, g_fPanSpeedForward = 0.0f;
float g_fWorldMinZ = 0.0f;
D3DXVECTOR3 g_vSavedLookAt;

namespace {

// The zoom itself; true when the move was kept.
bool ZoomEye(int toward) {
  const D3DXVECTOR3 savedEye = g_vEye, savedLookAt = g_vLookAt;
  D3DXVECTOR3 d = g_vEye - g_vLookAt;
  d *= 1.0f / D3DXVec3Length(&d);
  if (toward) g_vEye -= d * g_fZoomStep;
  else g_vEye += d * g_fZoomStep;
  // Only the y difference is left in this vector, so h is the eye's height above or below the
  // target. With the eye 12 above and 16 beside the target, the distance is 20 and a step of 10
  // inwards leaves a height of 6: the move is undone.
  D3DXVECTOR3 level = g_vEye - D3DXVECTOR3(g_vEye.x, g_vLookAt.y, g_vEye.z);
  const float h = D3DXVec3Length(&level);
  // Written as a negated range so that a NaN height, which arises when eye and target coincide, is
  // also undone.
  if (!(h >= 10.0f && h <= 2000.0f)) {
    g_vEye = savedEye;
    g_vLookAt = savedLookAt;
    return false;
  }
  return true;
}

float HorizontalDistance() {
  const float dx = g_vEye.x - g_vLookAt.x, dz = g_vEye.z - g_vLookAt.z;
  return std::sqrt(dx * dx + dz * dz);
}

float EyeTargetDistance() {
  D3DXVECTOR3 d = g_vEye - g_vLookAt;
  return D3DXVec3Length(&d);
}

}  // namespace

// Moves the eye alone. The stored distance, height and pan speeds keep their old values;
// ZoomCameraTracked is the variant that brings them up to date.
void ZoomCamera(int toward) { ZoomEye(toward); }

namespace {

// The eye at the camera distance from the target on the side the heading names; any
// other heading leaves the eye where it is.
void PlaceEyeByHeading(int heading) {
  const float d = g_fCameraDistance;
  switch (heading) {
    case 1: g_vEye = g_vLookAt + D3DXVECTOR3(0.0f, 0.0f, d); break;
    case 3: g_vEye = g_vLookAt + D3DXVECTOR3(d, 0.0f, 0.0f); break;
    case 5: g_vEye = g_vLookAt + D3DXVECTOR3(0.0f, 0.0f, -d); break;
    case 7: g_vEye = g_vLookAt + D3DXVECTOR3(-d, 0.0f, 0.0f); break;
    default: break;
  }
  // Must follow the switch: the cases put the eye at the target's own height, and this raises it
  // again. If the pitch is refused, the eye stays level with the target.
  SetCameraPitch(g_fCameraPitch);
}

}  // namespace

void PlaceCameraByHeading() { PlaceEyeByHeading(g_nCameraHeading); }

// The heading is stored as given; one other than 3, 5 and 7 places the eye as heading 1.
void SetCameraHeading(int heading) {
  g_nCameraHeading = heading;
  PlaceEyeByHeading((heading == 3 || heading == 5 || heading == 7) ? heading : 1);
}

void TurnCameraHeading() {
  g_nCameraNextHeading += 2;
  // The headings run 1, 3, 5, 7 and back to 1, a quarter turn each; from the initial 5 two turns
  // give 7 and then 1.
  if (g_nCameraNextHeading > 7) g_nCameraNextHeading = 1;
  SetCameraHeading(g_nCameraNextHeading);
  g_nCameraHeading = g_nCameraNextHeading;
}

// Turns the pitch into a height over the target at the current horizontal distance: 45 degrees at
// 420 puts the eye 420 up. Returns 1 when applied. For a height below 1 it returns 0 and leaves
// the eye and the stored pitch as they were, but sets g_fCameraHeight to 1.
int SetCameraPitch(float degrees) {
  const float h = std::tan(degrees * 0.017453292f) * g_fCameraDistance;
  g_fCameraHeight = h;
  if (h >= 1.0f) {
    g_vEye.y = g_vLookAt.y + h;
    g_fCameraPitch = degrees;
    return 1;
  }
  g_fCameraHeight = 1.0f;
  return 0;
}

// Pan speeds grow with the distance, so a far camera pans faster. At a distance of 500 the side
// speed is 5; in a world of 3200 by 1600 the forward speed is half that, 2.5.
void UpdatePanSpeeds() {
  const float distance = EyeTargetDistance();
  g_fPanSpeedSide = 0.01f * distance;
  const float small = g_fWorldWidth < g_fWorldDepth ? g_fWorldWidth : g_fWorldDepth;
  const float large = g_fWorldWidth < g_fWorldDepth ? g_fWorldDepth : g_fWorldWidth;
  g_fPanSpeedForward = g_fPanSpeedSide * (large > 0.0f ? small / large : 0.0f);
}

void ZoomCameraTracked(int toward) {
  if (!ZoomEye(toward)) return;
  // The eye has moved along its line to the target, so height and horizontal distance are read
  // back from it. Otherwise the next placement by heading would jump back to the old distance.
  g_fCameraHeight = std::fabs(g_vEye.y - g_vLookAt.y);
  g_fCameraDistance = HorizontalDistance();
  UpdatePanSpeeds();
  // Two per cent of the remaining distance, so zooming slows as the eye nears the target: at 500
  // the next step is 10.
  g_fZoomStep = 0.02f * EyeTargetDistance();
  g_fWorldMinZ = 0.0f;
}

void ApproachCameraDistance() {
  // Bounded: each step moves the eye, and a step that is undone ends the approach.
  for (int step = 0; step < 10000; ++step) {
    const float before = g_fCameraDistance;
    if (g_fCameraDistance < g_fCameraWantedDistance) ZoomCameraTracked(0);
    else if (g_fCameraDistance > g_fCameraWantedDistance) ZoomCameraTracked(1);
    else break;
    if (g_fCameraDistance == before) break;
    // Stops once the wanted distance is crossed; without this the zoom would swing in and out
    // around it. With 420 wanted, going from 424 to 416 ends here, so the result may miss by part
    // of a step.
    if ((before < g_fCameraWantedDistance) != (g_fCameraDistance < g_fCameraWantedDistance)) break;
  }
}

void PanCameraTarget(int direction, float amount) {
  // Axis moves of directions 2..5 per heading 1, 3, 5, 7: (dx, dz).
  static const int kMoves[4][4][2] = {
      {{0, -1}, {-1, 0}, {0, 1}, {1, 0}},   // direction 2
      {{-1, 0}, {0, 1}, {1, 0}, {0, -1}},   // direction 3
      {{0, 1}, {1, 0}, {0, -1}, {-1, 0}},   // direction 4
      {{1, 0}, {0, -1}, {-1, 0}, {0, 1}},   // direction 5
  };
  if (direction == 0) {
    g_vLookAt.y += amount;
  } else if (direction == 1) {
    g_vLookAt.y -= amount;
  } else if (direction >= 2 && direction <= 5) {
    // Stays -1 for a heading outside the table, and the target then does not move sideways or
    // forward.
    int h = -1;
    switch (g_nCameraHeading) {
      case 1: h = 0; break;
      case 3: h = 1; break;
      case 5: h = 2; break;
      case 7: h = 3; break;
      default: break;
    }
    if (h >= 0) {
      g_vLookAt.x += kMoves[direction - 2][h][0] * amount;
      g_vLookAt.z += kMoves[direction - 2][h][1] * amount;
    }
  }
  // The limits apply whatever the direction. In a world 1600 deep, z ends at 1599 at most.
  if (g_vLookAt.y < 0.0f) g_vLookAt.y = 0.0f;
  if (g_vLookAt.x > g_fWorldWidth) g_vLookAt.x = g_fWorldWidth;
  if (g_vLookAt.z < g_fWorldMinZ) g_vLookAt.z = g_fWorldMinZ;
  if (g_vLookAt.z > g_fWorldDepth - 1.0f) g_vLookAt.z = g_fWorldDepth - 1.0f;
}

void HandleCameraKey(int key) {
  g_vSavedLookAt = g_vLookAt;
  switch (key) {
    case 35: PanCameraTarget(1, g_fPanSpeedForward * g_fFrameFactor); break;
    case 36: PanCameraTarget(0, g_fPanSpeedForward * g_fFrameFactor); break;
    case 38: PanCameraTarget(2, g_fPanSpeedForward * g_fFrameFactor); break;
    case 40: PanCameraTarget(4, g_fPanSpeedForward * g_fFrameFactor); break;
    case 37: PanCameraTarget(5, g_fPanSpeedSide * g_fFrameFactor); break;
    case 39: PanCameraTarget(3, g_fPanSpeedSide * g_fFrameFactor); break;
    default: break;
  }
  // The eye follows the distance the target really moved, after clamping. If a pan of 5 is cut to
  // 2 at the world's edge, the eye also moves 2 and the view angle is kept.
  g_vEye += g_vLookAt - g_vSavedLookAt;
}

namespace {
// The ground-height lookup of this library: it reports ground found and gives no
// height of its own, so the caller's value stands.
bool GroundHeightAt(float, float, float*) { return true; }
}  // namespace

void KeepCameraAboveGround() {
  // Has to start at 0, because the lookup reports success without writing a height; the eye is
  // thus kept at 15 or higher.
  float ground = 0.0f;
  if (GroundHeightAt(g_vEye.x, g_vEye.z, &ground) && g_vEye.y < ground + 15.0f) g_vEye.y = ground + 15.0f;
}

// Inverts a row-vector matrix whose last column is 0, 0, 0, 1 within 0.001, as a view matrix has.
// Anything else returns E_INVALIDARG and leaves the output untouched. The result is built in a
// local, so out and m may be the same matrix.
HRESULT AffineInverse(D3DXMATRIX* out, const D3DXMATRIX* m) {
  if (std::fabs(m->_14) > 0.001f || std::fabs(m->_24) > 0.001f || std::fabs(m->_34) > 0.001f ||
      std::fabs(m->_44 - 1.0f) > 0.001f)
    return E_INVALIDARG;
  const float det = m->_11 * (m->_22 * m->_33 - m->_23 * m->_32) - m->_12 * (m->_21 * m->_33 - m->_23 * m->_31) +
                    m->_13 * (m->_21 * m->_32 - m->_22 * m->_31);
  const float inv = 1.0f / det;
  D3DXMATRIX r;
  r._11 = inv * (m->_22 * m->_33 - m->_23 * m->_32);
  r._12 = -inv * (m->_12 * m->_33 - m->_13 * m->_32);
  r._13 = inv * (m->_12 * m->_23 - m->_13 * m->_22);
  r._21 = -inv * (m->_21 * m->_33 - m->_23 * m->_31);
  r._22 = inv * (m->_11 * m->_33 - m->_13 * m->_31);
  r._23 = -inv * (m->_11 * m->_23 - m->_13 * m->_21);
  r._31 = inv * (m->_21 * m->_32 - m->_22 * m->_31);
  r._32 = -inv * (m->_11 * m->_32 - m->_12 * m->_31);
  r._33 = inv * (m->_11 * m->_22 - m->_12 * m->_21);
  // The inverse translation is the negated old one taken through the inverted 3x3 part, so those
  // nine elements must be finished first.
  r._41 = -(m->_41 * r._11 + m->_42 * r._21 + m->_43 * r._31);
  r._42 = -(m->_41 * r._12 + m->_42 * r._22 + m->_43 * r._32);
  r._43 = -(m->_41 * r._13 + m->_42 * r._23 + m->_43 * r._33);
  r._14 = r._24 = r._34 = 0.0f;
  r._44 = 1.0f;
  *out = r;
  return S_OK;
}

// Finds the ground under a pixel by walking from the eye along the pixel's ray until y is 0 or
// less. There is no exact intersection: the point can lie up to one step beyond the ground. A ray
// that does not point down yields the eye's own x and z. The device's view transform is set along
// the way.
void PickGroundPoint(int x, int y, float* groundX, float* groundZ) {
  D3DXMATRIX projection, view, inverse;
  D3DXMatrixPerspectiveFovLH(&projection, g_fFieldOfView, g_fAspect, 1.0f, g_fFarPlane);
  const D3DXVECTOR3 ray((2.0f * x / g_Viewport.Width - 1.0f) / projection._11,
                        -(2.0f * y / 600.0f - 1.0f) / projection._22, 1.0f);
  D3DXMatrixLookAtLH(&view, &g_vEye, &g_vLookAt, &g_vUp);
  if (g_GameApp.m_pDevice) g_GameApp.m_pDevice->SetTransform(D3DTS_VIEW, &view);
  AffineInverse(&inverse, &view);
  D3DXVECTOR3 step;
  D3DXVECTOR3 scaled = ray * 10.0f;
  // Transformed as a direction, without the translation, since the walk already starts at the eye.
  D3DXVec3TransformNormal(&step, &scaled, &inverse);
  D3DXVECTOR3 p = g_vEye;
  // The ray must point down to meet the ground; a bounded walk either way.
  for (int i = 0; i < 100000 && p.y > 0.0f && step.y < 0.0f; ++i) {
    p += step;
    bool stop = false;
    // The world edges tested are those the camera faces: heading 1 looks towards falling z,
    // heading 3 towards falling x.
    if (g_nCameraNextHeading == 1) {
      if (p.x < 0.0f) { p.x = 0.0f; stop = true; }
      if (p.z < 0.0f) { p.z = 0.0f; stop = true; }
    } else if (g_nCameraNextHeading == 3) {
      if (p.x < 0.0f) { p.x = 0.0f; stop = true; }
    } else {
      if (p.x > g_fWorldWidth) { p.x = g_fWorldWidth; stop = true; }
      if (p.z > g_fWorldDepth) { p.z = g_fWorldDepth; stop = true; }
    }
    if (stop) break;
  }
  *groundX = p.x;
  *groundZ = p.z;
}

// Builds the rectangle from two picks on the screen's top row and the eye's own position as the
// near edge. The results are not sorted: under heading 5 top is the far z and normally exceeds
// bottom, so callers cannot rely on left < right or top < bottom.
void GetVisibleGroundRect(float* left, float* top, float* right, float* bottom) {
  float x0, z0, x1, z1;
  PickGroundPoint(0, 0, &x0, &z0);
  PickGroundPoint(608, 0, &x1, &z1);
  // The far edge stays within 2000 of the eye.
  auto limit = [](float v, float eye) { return v > eye + 2000.0f ? eye + 2000.0f : v < eye - 2000.0f ? eye - 2000.0f : v; };
  z0 = limit(z0, g_vEye.z);
  z1 = limit(z1, g_vEye.z);
  x0 = limit(x0, g_vEye.x);
  x1 = limit(x1, g_vEye.x);
  switch (g_nCameraNextHeading) {
    // Heading 1 looks the opposite way to heading 5, so the pick at the screen's left has the
    // larger x and the two swap.
    case 1: *left = x1; *right = x0; *top = z0; *bottom = g_vEye.z; break;
    case 3: *left = g_vEye.x; *right = x0; *top = z1; *bottom = z0; break;
    case 7: *left = x0; *right = g_vEye.x; *top = z0; *bottom = z1; break;
    default: *left = x0; *right = x1; *top = z0; *bottom = g_vEye.z; break;
  }
}
