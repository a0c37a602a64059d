/*
 * Builds 4x4 matrices for row vectors, multiplies them and applies them to points. The rotation
 * and translation builders start from BuildIdentity and overwrite just the elements they need.
 */
#include <cmath>
#include <cstring>

#include "utils.h"

void BuildIdentity(D3DXMATRIX& out) {
  std::memset(&out, 0, sizeof out);
  out._11 = out._22 = out._33 = out._44 = 1.0f;
}

namespace {

// Identity turned in the plane of axes i and j: m[i][i] = m[j][j] = cos a, m[i][j] = sin a,
// m[j][i] = -sin a.
void BuildRotation(D3DXMATRIX& out, float angle, int i, int j) {
  BuildIdentity(out);
  const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
  const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
  // For a quarter turn with axes 0 and 1, c is about 0 and s is 1, so the point (1,0,0) goes to
  // (0,1,0).
  out.m[i][i] = c;
  out.m[i][j] = s;
  out.m[j][i] = -s;
  out.m[j][j] = c;
}

}  // namespace

void BuildRotationX(D3DXMATRIX& out, float angle) { BuildRotation(out, angle, 1, 2); }
// The axes run from z to x, in that order; swapping them would reverse the direction of the turn.
void BuildRotationY(D3DXMATRIX& out, float angle) { BuildRotation(out, angle, 2, 0); }
void BuildRotationZ(D3DXMATRIX& out, float angle) { BuildRotation(out, angle, 0, 1); }

void BuildTranslation(D3DXMATRIX& out, float x, float y, float z) {
  BuildIdentity(out);
  out._41 = x;
  out._42 = y;
  out._43 = z;
}

void BuildTranslationFromVector(D3DXMATRIX& out, const D3DXVECTOR3& v) { BuildTranslation(out, v.x, v.y, v.z); }

void MultiplyMatrices(D3DXMATRIX& out, const D3DXMATRIX& a, const D3DXMATRIX& b) {
  // Summed in a local array, because out may be one of the factors still being read.
  float product[4][4] = {};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) product[r][c] += b.m[r][k] * a.m[k][c];
  std::memcpy(out.m, product, sizeof product);
}

HRESULT TransformPointProjective(D3DXVECTOR3& out, const D3DXVECTOR3& point, const D3DXMATRIX& m) {
  // Copied first, because out may be the same vector as point.
  const float x = point.x, y = point.y, z = point.z;
  const float w = x * m._14 + y * m._24 + z * m._34 + m._44;
  if (std::fabs(w) < 1e-5f) return E_INVALIDARG;
  out.x = (x * m._11 + y * m._21 + z * m._31 + m._41) / w;
  out.y = (x * m._12 + y * m._22 + z * m._32 + m._42) / w;
  out.z = (x * m._13 + y * m._23 + z * m._33 + m._43) / w;
  return S_OK;
}

bool FloatsNearlyEqual(float a, float b) { return std::fabs(a - b) < 0.001f; }
