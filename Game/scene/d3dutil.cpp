// Direct3D utility functions, the trackball and the look-at camera.
#include "scene/d3dutil.h"

#include <cmath>
#include <cstring>

#include <d3dx8.h>

#include "utils.h"

void FillMaterial(D3DMATERIAL8* material, float r, float g, float b, float a) {
  // Specular, emissive and power stay 0.
  std::memset(material, 0, sizeof *material);
  material->Diffuse = material->Ambient = {r, g, b, a};
}

void FillLight(D3DLIGHT8* light, D3DLIGHTTYPE type, float x, float y, float z) {
  std::memset(light, 0, sizeof *light);
  light->Type = type;
  light->Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
  light->Position = {x, y, z};
  // The same x, y, z serve as position and, normalised, as direction: (0, -2, 0) shines along (0,
  // -1, 0). Attenuation and cone angles stay 0.
  D3DXVECTOR3 direction(x, y, z);
  D3DXVec3Normalize(&direction, &direction);
  light->Direction = direction;
  light->Range = 1000.0f;
}

HRESULT LoadTextureFromMediaFile(IDirect3DDevice8* device, const char* file, IDirect3DTexture8** texture,
                                 D3DFORMAT format) {
  char path[MAX_PATH];
  ResolveMediaFile(path, file);
  // The managed pool lets the texture survive a device reset. The colour key argument of 0 turns
  // D3DX's own keying off. The caller owns the texture and must release it.
  return D3DXCreateTextureFromFileExA(device, path, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, format,
                                      D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR,
                                      D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR, 0, nullptr, nullptr, texture);
}

HRESULT ApplyColourKey(IDirect3DTexture8* texture, D3DCOLOR colour) {
  if (!texture) return E_FAIL;
  D3DSURFACE_DESC desc;
  if (FAILED(texture->GetLevelDesc(0, &desc))) return E_FAIL;
  const DWORD r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  DWORD key;
  UINT bytes;
  // Packs the colour as the level stores it. Opaque magenta, 0xFFFF00FF, becomes 0xFF0F in 4-4-4-4
  // and 0xFC1F in 1-5-5-5. The 16-bit keys always have full alpha, whatever the colour's own; the
  // 32-bit key compares the given alpha too. Other formats fail before anything is locked.
  switch (desc.Format) {
    case D3DFMT_A4R4G4B4: key = 0xF000 + (r >> 4) * 0x100 + (g & 0xF0) + (b >> 4); bytes = 2; break;
    case D3DFMT_A1R5G5B5: key = 0x8000 + (r >> 3) * 0x400 + (g >> 3) * 0x20 + (b >> 3); bytes = 2; break;
    case D3DFMT_A8R8G8B8: key = colour; bytes = 4; break;
    default: return E_FAIL;
  }
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return E_FAIL;
  // Rows at the lock's pitch: never past a row's own texels.
  for (UINT y = 0; y < desc.Height; ++y) {
    BYTE* row = static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
    for (UINT x = 0; x < desc.Width; ++x) {
      // Cleared first because a 16-bit texel fills only the low two bytes, and the comparison
      // covers all four.
      DWORD texel = 0;
      std::memcpy(&texel, row + x * bytes, bytes);
      if (texel == key) std::memset(row + x * bytes, 0, bytes);
    }
  }
  texture->UnlockRect(0);
  return S_OK;
}

// Assembles the source and creates the shader from the resulting code. The buffer is released
// whether or not creation succeeds, as the device does not need it afterwards. If assembly fails
// or the device is null, handle is not written.
HRESULT AssembleVertexShaderFile(IDirect3DDevice8* device, const char* file, const DWORD* declaration,
                                 DWORD* handle) {
  char path[MAX_PATH];
  ResolveMediaFile(path, file);
  LPD3DXBUFFER code = nullptr;
  HRESULT hr = D3DXAssembleShaderFromFileA(path, 0, nullptr, &code, nullptr);
  if (SUCCEEDED(hr) && code) {
    hr = device ? device->CreateVertexShader(declaration, static_cast<const DWORD*>(code->GetBufferPointer()), handle, 0)
                : E_FAIL;
    code->Release();
  }
  return hr;
}

// Each row holds a view direction and then its up vector. Faces 2 and 3 look along y, so their up
// lies on z: an up parallel to the view would give no side axis. A face outside 0..5 returns out
// unwritten.
D3DXMATRIX* BuildCubeFaceView(D3DXMATRIX* out, int face) {
  static const float kFaces[6][6] = {
      {1, 0, 0, 0, 1, 0}, {-1, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 0, -1},
      {0, -1, 0, 0, 0, 1}, {0, 0, 1, 0, 1, 0}, {0, 0, -1, 0, 1, 0},
  };
  if (face < 0 || face > 5) return out;
  const D3DXVECTOR3 eye(0, 0, 0), at(kFaces[face][0], kFaces[face][1], kFaces[face][2]),
      up(kFaces[face][3], kFaces[face][4], kFaces[face][5]);
  D3DXMatrixLookAtLH(out, &eye, &at, &up);
  return out;
}

D3DXQUATERNION* CursorToRotation(D3DXQUATERNION* out, HWND window, float radius) {
  POINT cursor;
  RECT client;
  GetCursorPos(&cursor);
  ScreenToClient(window, &cursor);
  GetClientRect(window, &client);
  const float width = static_cast<float>(client.right - client.left), height = static_cast<float>(client.bottom - client.top);
  const float sx = width > 0 ? 2.0f * cursor.x / width - 1.0f : 0.0f;
  const float sy = height > 0 ? 2.0f * cursor.y / height - 1.0f : 0.0f;
  // At the centre the cross product below would be zero and give no axis, so the identity is
  // returned. An empty client area also ends here.
  if (sx == 0.0f && sy == 0.0f) {
    D3DXQuaternionIdentity(out);
    return out;
  }
  const float d = std::sqrt(sx * sx + sy * sy);
  // A sphere near the centre and a hyperbola further out, which meet at radius / sqrt(2), so the
  // depth does not jump. With radius 1, distance 0.6 gives 0.8 and distance 1 gives 0.5.
  const float z = d < radius * 0.7071067811865476f ? std::sqrt(radius * radius - d * d) : radius * radius / (2.0f * d);
  const D3DXVECTOR3 p1(sx, sy, z), p2(0, 0, radius);
  D3DXVECTOR3 axis, gap = p2 - p1;
  D3DXVec3Cross(&axis, &p1, &p2);
  // Half the chord over the radius is the sine of half the angle. Points off the sphere can push
  // it past 1, which asin cannot take, hence the clamp.
  float t = D3DXVec3Length(&gap) / (2.0f * radius);
  if (t > 1.0f) t = 1.0f;
  if (t < -1.0f) t = -1.0f;
  D3DXQuaternionRotationAxis(out, &axis, 2.0f * std::asin(t));
  return out;
}

namespace {
// The press point and the last mouse position, shared by every trackball.
D3DXVECTOR3 s_vPressPoint;
int s_nLastX, s_nLastY;
}  // namespace

// Window size, radius and shift scale are not set here; SetWindowSize and SetTranslationScale must
// run before mouse messages arrive, since the handlers divide by the size and radius.
CTrackball::CTrackball() {
  D3DXQuaternionIdentity(&m_qAtPress);
  D3DXQuaternionIdentity(&m_qCurrent);
  D3DXMatrixIdentity(&m_matTurn);
  D3DXMatrixIdentity(&m_matTurnStep);
  D3DXMatrixIdentity(&m_matShift);
  D3DXMatrixIdentity(&m_matShiftStep);
  m_bTurning = 0;
}

void CTrackball::SetWindowSize(int width, int height, float radius) {
  m_nWindowWidth = width;
  m_nWindowHeight = height;
  m_fSphereRadius = radius;
}

// Maps a pixel to a unit vector, with y flipped because screen y grows downward. In an 800 by 600
// window with radius 1, (600, 300) gives (0.5, 0, 0.866). Points outside the sphere are pulled to
// its rim at z = 0.
D3DXVECTOR3 CTrackball::ScreenToSphere(int x, int y) const {
  float sx = (x - m_nWindowWidth / 2) / (m_nWindowWidth * m_fSphereRadius / 2);
  float sy = -(y - m_nWindowHeight / 2) / (m_nWindowHeight * m_fSphereRadius / 2);
  float z = 0.0f;
  const float mag = sx * sx + sy * sy;
  if (mag <= 1.0f) {
    z = std::sqrt(1.0f - mag);
  } else {
    const float length = std::sqrt(mag);
    sx /= length;
    sy /= length;
  }
  return D3DXVECTOR3(sx, sy, z);
}

LRESULT CTrackball::HandleMouse(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  // The casts keep the sign: a captured mouse can be left of or above the window, with negative
  // coordinates.
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  switch (message) {
    case WM_LBUTTONDOWN:
      m_bTurning = 1;
      s_vPressPoint = ScreenToSphere(x, y);
      return 1;
    case WM_LBUTTONUP:
      m_bTurning = 0;
      m_qAtPress = m_qCurrent;
      return 1;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      s_nLastX = x;
      s_nLastY = y;
      return 1;
    case WM_MOUSEMOVE:
      if (wParam & MK_LBUTTON) {
        // If the press was not seen, this first move skips the turn and only records the press
        // point below, so the object does not jump.
        if (m_bTurning) {
          const D3DXVECTOR3 v = ScreenToSphere(x, y);
          D3DXVECTOR3 axis;
          D3DXVec3Cross(&axis, &s_vPressPoint, &v);
          // Cross and dot of two unit vectors form a unit quaternion that turns by twice the arc
          // between them: 30 degrees of arc turns 60.
          const D3DXQUATERNION q(axis.x, axis.y, axis.z, D3DXVec3Dot(&s_vPressPoint, &v));
          D3DXQuaternionMultiply(&m_qCurrent, &m_qAtPress, &q);
        }
        D3DXQUATERNION conjugate;
        D3DXQuaternionConjugate(&conjugate, &m_qCurrent);
        D3DXMATRIX rotation;
        D3DXMatrixRotationQuaternion(&rotation, &conjugate);
        // Conjugating and transposing each invert the rotation, so together they give back that of
        // m_qCurrent.
        D3DXMatrixTranspose(&m_matTurnStep, &rotation);
        m_matTurn = m_matTurn * m_matTurnStep;
        // The turn is now in m_matTurn. Resetting both quaternions and the press point makes the
        // next move add only its own part; without that, earlier movement would count again.
        D3DXQuaternionIdentity(&m_qAtPress);
        D3DXQuaternionIdentity(&m_qCurrent);
        s_vPressPoint = ScreenToSphere(x, y);
        m_bTurning = 1;
      } else if (wParam & (MK_RBUTTON | MK_MBUTTON)) {
        // Moving 80 pixels right in an 800 wide window at scale 1 gives dx = -0.1 and a shift of
        // +0.2 in x. The right button shifts in x and y and wins over the middle one, which shifts
        // in z.
        const float dx = ((s_nLastX - x) * m_fShiftScale) / m_nWindowWidth;
        const float dy = ((s_nLastY - y) * m_fShiftScale) / m_nWindowHeight;
        if (wParam & MK_RBUTTON) D3DXMatrixTranslation(&m_matShiftStep, -2 * dx, 2 * dy, 0);
        else D3DXMatrixTranslation(&m_matShiftStep, 0, 0, 5 * dy);
        m_matShift = m_matShift * m_matShiftStep;
        s_nLastX = x;
        s_nLastY = y;
      }
      return 1;
    default:
      return 0;
  }
}

CLookCamera::CLookCamera() {
  SetView(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
  // The field of view is in radians: 0.7853982 is 45 degrees.
  SetProjection(0.7853982f, 1.0f, 1.0f, 1000.0f);
}

void CLookCamera::SetView(D3DXVECTOR3 eye, D3DXVECTOR3 target, D3DXVECTOR3 up) {
  m_vEyePoint = eye;
  m_vTargetPoint = target;
  m_vUpVector = up;
  D3DXVECTOR3 dir = target - eye;
  D3DXVec3Normalize(&m_vViewDir, &dir);
  // Not normalised, so its length is 1 only for a unit up at right angles to the view. The
  // defaults give (-1, 0, 0).
  D3DXVec3Cross(&m_vSideDir, &m_vViewDir, &up);
  D3DXMatrixLookAtLH(&m_matViewing, &eye, &target, &up);
  D3DXMatrixInverse(&m_matFacing, nullptr, &m_matViewing);
  // Without its translation the inverse view is a pure rotation that turns an object to face the
  // camera wherever it stands.
  m_matFacing._41 = m_matFacing._42 = m_matFacing._43 = 0.0f;
}

void CLookCamera::SetProjection(float fov, float aspect, float nearDist, float farDist) {
  m_fFov = fov;
  m_fAspectRatio = aspect;
  m_fNearDist = nearDist;
  m_fFarDist = farDist;
  D3DXMatrixPerspectiveFovLH(&m_matProjecting, fov, aspect, nearDist, farDist);
}
