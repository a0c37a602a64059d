// Math of the Direct3D utility library: vectors, matrices, planes, quaternions and
// colours. Row vectors and left-handed coordinates: a point p becomes p x M, so in a
// product the left matrix acts first. Usable on its own, without the rest of D3DX.
#pragma once

#include <cmath>

// D3DMATRIX, D3DVECTOR and D3DCOLORVALUE.
#include <d3d8.h>

// Gives the game its vector, matrix, plane, quaternion and colour types as thin sets of floats
// with inline operators, and declares the functions that do the heavier work. Component-wise
// arithmetic is done in place here, while matrix and quaternion products are passed on to
// D3DXMatrixMultiply and D3DXQuaternionMultiply. The compound forms pass the same object as input
// and output, so those two functions must cope with that. The types convert to FLOAT pointers,
// which ties their member order to the memory layout that callers see.
#define D3DX_PI ((FLOAT)3.141592654f)
#define D3DX_1BYPI ((FLOAT)0.318309886f)
// The argument is evaluated once and in parentheses, so an expression may be passed. 90 gives
// about 1.5708.
#define D3DXToRadian(degree) ((degree) * (D3DX_PI / 180.0f))
#define D3DXToDegree(radian) ((radian) * (180.0f / D3DX_PI))

// A pair of floats. The defaulted constructor leaves a plain local uninitialised, so set both
// components before reading them.
struct D3DXVECTOR2 {
  FLOAT x, y;

  D3DXVECTOR2() = default;
  D3DXVECTOR2(FLOAT fx, FLOAT fy) : x(fx), y(fy) {}
  // Explicit, so a bare pointer is not silently taken as a vector; it must point to at least two
  // floats.
  explicit D3DXVECTOR2(const FLOAT* f) : x(f[0]), y(f[1]) {}

  // Lets a vector be passed where a float array is expected and be indexed as v[0], v[1]. This
  // relies on x and y being adjacent and in this order. The pointer refers to the object itself
  // and lasts no longer than it does.
  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  D3DXVECTOR2& operator+=(const D3DXVECTOR2& v) { x += v.x; y += v.y; return *this; }
  D3DXVECTOR2& operator-=(const D3DXVECTOR2& v) { x -= v.x; y -= v.y; return *this; }
  D3DXVECTOR2& operator*=(FLOAT f) { x *= f; y *= f; return *this; }
  D3DXVECTOR2& operator/=(FLOAT f) { x /= f; y /= f; return *this; }
  D3DXVECTOR2 operator+() const { return *this; }
  D3DXVECTOR2 operator-() const { return {-x, -y}; }
  D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return {x + v.x, y + v.y}; }
  D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return {x - v.x, y - v.y}; }
  D3DXVECTOR2 operator*(FLOAT f) const { return {x * f, y * f}; }
  // Divides each component without testing f, so a zero divisor gives infinities or NaN under IEEE
  // rules.
  D3DXVECTOR2 operator/(FLOAT f) const { return {x / f, y / f}; }
  friend D3DXVECTOR2 operator*(FLOAT f, const D3DXVECTOR2& v) { return v * f; }
  // Exact float comparison with no tolerance: results that differ by rounding are unequal, and a
  // vector holding NaN is not equal even to itself.
  bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
  bool operator!=(const D3DXVECTOR2& v) const { return !(*this == v); }
};

// Derives from D3DVECTOR and adds no data, so it can be passed wherever Direct3D takes a
// D3DVECTOR.
struct D3DXVECTOR3 : public D3DVECTOR {
  D3DXVECTOR3() = default;
  // x, y and z belong to the base, so they are assigned in the body; an initialiser list cannot
  // name them.
  D3DXVECTOR3(FLOAT fx, FLOAT fy, FLOAT fz) { x = fx; y = fy; z = fz; }
  // Left implicit so that a plain D3DVECTOR is accepted by the operators and by functions taking a
  // const D3DXVECTOR3 reference.
  D3DXVECTOR3(const D3DVECTOR& v) { x = v.x; y = v.y; z = v.z; }
  explicit D3DXVECTOR3(const FLOAT* f) { x = f[0]; y = f[1]; z = f[2]; }

  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) { x += v.x; y += v.y; z += v.z; return *this; }
  D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
  D3DXVECTOR3& operator*=(FLOAT f) { x *= f; y *= f; z *= f; return *this; }
  D3DXVECTOR3& operator/=(FLOAT f) { x /= f; y /= f; z /= f; return *this; }
  D3DXVECTOR3 operator+() const { return *this; }
  D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }
  D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return {x + v.x, y + v.y, z + v.z}; }
  D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return {x - v.x, y - v.y, z - v.z}; }
  D3DXVECTOR3 operator*(FLOAT f) const { return {x * f, y * f, z * f}; }
  D3DXVECTOR3 operator/(FLOAT f) const { return {x / f, y / f, z / f}; }
  friend D3DXVECTOR3 operator*(FLOAT f, const D3DXVECTOR3& v) { return v * f; }
  bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};

// Four independent floats: w takes part in all the arithmetic and in comparison like the others,
// and nothing here divides by it.
struct D3DXVECTOR4 {
  FLOAT x, y, z, w;

  D3DXVECTOR4() = default;
  D3DXVECTOR4(FLOAT fx, FLOAT fy, FLOAT fz, FLOAT fw) : x(fx), y(fy), z(fz), w(fw) {}
  explicit D3DXVECTOR4(const FLOAT* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}

  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  D3DXVECTOR4& operator+=(const D3DXVECTOR4& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
  D3DXVECTOR4& operator-=(const D3DXVECTOR4& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
  D3DXVECTOR4& operator*=(FLOAT f) { x *= f; y *= f; z *= f; w *= f; return *this; }
  D3DXVECTOR4& operator/=(FLOAT f) { x /= f; y /= f; z /= f; w /= f; return *this; }
  D3DXVECTOR4 operator+() const { return *this; }
  D3DXVECTOR4 operator-() const { return {-x, -y, -z, -w}; }
  D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
  D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
  D3DXVECTOR4 operator*(FLOAT f) const { return {x * f, y * f, z * f, w * f}; }
  D3DXVECTOR4 operator/(FLOAT f) const { return {x / f, y / f, z / f, w / f}; }
  friend D3DXVECTOR4 operator*(FLOAT f, const D3DXVECTOR4& v) { return v * f; }
  bool operator==(const D3DXVECTOR4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
  bool operator!=(const D3DXVECTOR4& v) const { return !(*this == v); }
};

// Declared ahead of the struct because the inline operators inside it call the multiply function.
struct D3DXMATRIX;
D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2);

// Adds no data to D3DMATRIX, whose _11 to _44 and m[4][4] name the same sixteen floats. Elements
// are stored row by row, and with row vectors the translation sits in the fourth row, _41 to _43.
struct D3DXMATRIX : public D3DMATRIX {
  D3DXMATRIX() = default;
  D3DXMATRIX(const D3DMATRIX& mat) : D3DMATRIX(mat) {}
  explicit D3DXMATRIX(const FLOAT* f) {
    // Reads sixteen floats in row order: f[6] goes to m[1][2], which is _23.
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = f[i];
  }
  D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23, FLOAT f24,
             FLOAT f31, FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44) {
    _11 = f11; _12 = f12; _13 = f13; _14 = f14;
    _21 = f21; _22 = f22; _23 = f23; _24 = f24;
    _31 = f31; _32 = f32; _33 = f33; _34 = f34;
    _41 = f41; _42 = f42; _43 = f43; _44 = f44;
  }

  // Indices count from 0 and are not checked, so (3, 0) is _41.
  FLOAT& operator()(UINT row, UINT col) { return m[row][col]; }
  FLOAT operator()(UINT row, UINT col) const { return m[row][col]; }
  operator FLOAT*() { return &_11; }
  operator const FLOAT*() const { return &_11; }

  // this is both the output and the left factor, which works only because the function reads its
  // inputs before writing. The old value acts first on a point, then b.
  D3DXMATRIX& operator*=(const D3DXMATRIX& b) { D3DXMatrixMultiply(this, this, &b); return *this; }
  D3DXMATRIX& operator+=(const D3DXMATRIX& b) {
    // Each element depends only on its own counterpart, so adding a matrix to itself simply
    // doubles it.
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] += b.m[i / 4][i % 4];
    return *this;
  }
  D3DXMATRIX& operator-=(const D3DXMATRIX& b) {
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] -= b.m[i / 4][i % 4];
    return *this;
  }
  D3DXMATRIX& operator*=(FLOAT f) {
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] *= f;
    return *this;
  }
  // r starts uninitialised and is filled entirely by the call. Order matters: a * b applies a
  // first.
  D3DXMATRIX operator*(const D3DXMATRIX& b) const { D3DXMATRIX r; D3DXMatrixMultiply(&r, this, &b); return r; }
  D3DXMATRIX operator+(const D3DXMATRIX& b) const { D3DXMATRIX r(*this); return r += b; }
  D3DXMATRIX operator-(const D3DXMATRIX& b) const { D3DXMATRIX r(*this); return r -= b; }
  D3DXMATRIX operator*(FLOAT f) const { D3DXMATRIX r(*this); return r *= f; }
  friend D3DXMATRIX operator*(FLOAT f, const D3DXMATRIX& mat) { return mat * f; }
  // Compares element by element and exactly, so a product that should equal the identity can fail
  // this test through rounding.
  bool operator==(const D3DXMATRIX& b) const {
    for (int i = 0; i < 16; ++i)
      if (m[i / 4][i % 4] != b.m[i / 4][i % 4]) return false;
    return true;
  }
  bool operator!=(const D3DXMATRIX& b) const { return !(*this == b); }
};

// A plane a x + b y + c z + d = 0.
struct D3DXPLANE {
  // (a, b, c) is the normal and need not have unit length; D3DXPlaneNormalize scales all four
  // values together.
  FLOAT a, b, c, d;

  D3DXPLANE() = default;
  D3DXPLANE(FLOAT fa, FLOAT fb, FLOAT fc, FLOAT fd) : a(fa), b(fb), c(fc), d(fd) {}
  explicit D3DXPLANE(const FLOAT* f) : a(f[0]), b(f[1]), c(f[2]), d(f[3]) {}

  operator FLOAT*() { return &a; }
  operator const FLOAT*() const { return &a; }
  // Compares coefficients, not geometry: (1, 0, 0, 1) and (2, 0, 0, 2) describe the same plane but
  // are unequal.
  bool operator==(const D3DXPLANE& p) const { return a == p.a && b == p.b && c == p.c && d == p.d; }
  bool operator!=(const D3DXPLANE& p) const { return !(*this == p); }
};

struct D3DXQUATERNION;
D3DXQUATERNION* WINAPI D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                              const D3DXQUATERNION* q2);

// A rotation quaternion (x, y, z) vector part, w scalar part.
struct D3DXQUATERNION {
  // The rotation that does nothing is (0, 0, 0, 1), not all zeros.
  FLOAT x, y, z, w;

  D3DXQUATERNION() = default;
  D3DXQUATERNION(FLOAT fx, FLOAT fy, FLOAT fz, FLOAT fw) : x(fx), y(fy), z(fz), w(fw) {}
  explicit D3DXQUATERNION(const FLOAT* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}

  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  // q1 * q2 is D3DXQuaternionMultiply(q1, q2): the rotation q1 followed by q2.
  D3DXQUATERNION& operator*=(const D3DXQUATERNION& q) { D3DXQuaternionMultiply(this, this, &q); return *this; }
  // Builds the product in a separate object, so neither operand changes.
  D3DXQUATERNION operator*(const D3DXQUATERNION& q) const {
    D3DXQUATERNION r;
    D3DXQuaternionMultiply(&r, this, &q);
    return r;
  }
  // q and -q stand for the same rotation but compare as unequal.
  bool operator==(const D3DXQUATERNION& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
  bool operator!=(const D3DXQUATERNION& q) const { return !(*this == q); }
};

// A colour with float channels. Converts to a 32-bit ARGB value with each channel
// clamped to 0..1, times 255, plus 0.5, truncated.
struct D3DXCOLOR {
  // In memory the order is r, g, b, a, whereas the packed DWORD has alpha in its top byte, so the
  // two forms cannot be copied over one another.
  FLOAT r, g, b, a;

  D3DXCOLOR() = default;
  // Implicit, so a packed colour can be given wherever a D3DXCOLOR is expected. 0x80FF0000 becomes
  // r = 1, g = b = 0 and a = 128 / 255, about 0.502.
  D3DXCOLOR(DWORD argb)
      : r(((argb >> 16) & 0xff) / 255.0f), g(((argb >> 8) & 0xff) / 255.0f), b((argb & 0xff) / 255.0f),
        a(((argb >> 24) & 0xff) / 255.0f) {}
  D3DXCOLOR(FLOAT fr, FLOAT fg, FLOAT fb, FLOAT fa) : r(fr), g(fg), b(fb), a(fa) {}
  D3DXCOLOR(const D3DCOLORVALUE& c) : r(c.r), g(c.g), b(c.b), a(c.a) {}
  explicit D3DXCOLOR(const FLOAT* f) : r(f[0]), g(f[1]), b(f[2]), a(f[3]) {}

  // (1, 0.5, 0, 1) packs to 0xFFFF8000, since 0.5 * 255 + 0.5 is 128.
  operator DWORD() const {
    return (Channel(a) << 24) | (Channel(r) << 16) | (Channel(g) << 8) | Channel(b);
  }
  operator FLOAT*() { return &r; }
  operator const FLOAT*() const { return &r; }
  // Reinterprets this object rather than copying it, so writes through the reference change the
  // colour. It depends on D3DCOLORVALUE having the same four floats in the same order.
  operator D3DCOLORVALUE&() { return *reinterpret_cast<D3DCOLORVALUE*>(&r); }
  operator const D3DCOLORVALUE&() const { return *reinterpret_cast<const D3DCOLORVALUE*>(&r); }

  // Sums are not clamped: a channel may pass 1 or fall below 0 and keeps that value until it is
  // packed into a DWORD.
  D3DXCOLOR& operator+=(const D3DXCOLOR& c) { r += c.r; g += c.g; b += c.b; a += c.a; return *this; }
  D3DXCOLOR& operator-=(const D3DXCOLOR& c) { r -= c.r; g -= c.g; b -= c.b; a -= c.a; return *this; }
  D3DXCOLOR& operator*=(FLOAT f) { r *= f; g *= f; b *= f; a *= f; return *this; }
  D3DXCOLOR operator+(const D3DXCOLOR& c) const { return {r + c.r, g + c.g, b + c.b, a + c.a}; }
  D3DXCOLOR operator-(const D3DXCOLOR& c) const { return {r - c.r, g - c.g, b - c.b, a - c.a}; }
  D3DXCOLOR operator*(FLOAT f) const { return {r * f, g * f, b * f, a * f}; }
  friend D3DXCOLOR operator*(FLOAT f, const D3DXCOLOR& c) { return c * f; }
  // Compares the floats, so colours that pack to the same DWORD, such as channels of 0.5 and
  // 0.501, can still differ.
  bool operator==(const D3DXCOLOR& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
  bool operator!=(const D3DXCOLOR& c) const { return !(*this == c); }

 private:
  static DWORD Channel(FLOAT f) {
    // Written so that NaN lands on 0 like any value below the range.
    float c = f >= 1.0f ? 1.0f : (f > 0.0f ? f : 0.0f);
    // The clamp comes first because converting a negative or too large float to DWORD is
    // undefined. At the top, 255.5 truncates to 255, so a channel cannot spill into its neighbour.
    return (DWORD)(c * 255.0f + 0.5f);
  }
};

// Vectors.
FLOAT WINAPI D3DXVec3Length(const D3DXVECTOR3* v);
FLOAT WINAPI D3DXVec3Dot(const D3DXVECTOR3* v1, const D3DXVECTOR3* v2);
// The order of the operands matters: swapping them negates the result. Parallel vectors give zero.
D3DXVECTOR3* WINAPI D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2);
// A zero vector normalises to zero.
D3DXVECTOR3* WINAPI D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
// (x, y, z, 1) x M, divided by the resulting w.
D3DXVECTOR3* WINAPI D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 0) x M: the upper 3 x 3 part only.
D3DXVECTOR3* WINAPI D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);

// Matrices. Every function reads its inputs completely before it writes out, so out
// may be one of the inputs.
D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* out);
// Needed when a matrix goes to a vertex shader that uses m4x4: each dp4 there takes one register,
// which must hold a column of a row-vector matrix.
D3DXMATRIX* WINAPI D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
// Inverse by cofactors; null (out untouched) when the determinant is 0.
D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* out, FLOAT* determinant, const D3DXMATRIX* m);
// Angles are in radians. A positive angle turns +y towards +z here, +z towards +x about Y, and +x
// towards +y about Z.
D3DXMATRIX* WINAPI D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle);
D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle);
D3DXMATRIX* WINAPI D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle);
// Expects a unit quaternion; another length does not give a pure rotation.
D3DXMATRIX* WINAPI D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT x, FLOAT y, FLOAT z);
D3DXMATRIX* WINAPI D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz);
// fovy is the full vertical angle in radians and aspect is width over height. After the divide by
// w, depth zn maps to 0 and zf to 1, so the two must differ.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf);
// Moves eye to the origin with at along +z. up must not be parallel to the viewing direction, or
// no sideways axis can be formed.
D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                                      const D3DXVECTOR3* up);

// Planes.
D3DXPLANE* WINAPI D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p);
// Gives a x + b y + c z + d, which is a signed distance only for a normalised plane. For (0, 1, 0,
// -2) and the point (5, 3, 1) it is 3 - 2 = 1.
FLOAT WINAPI D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v);

// Quaternions.
D3DXQUATERNION* WINAPI D3DXQuaternionIdentity(D3DXQUATERNION* out);
// Negates x, y and z and keeps w, which is the inverse rotation for a unit quaternion.
D3DXQUATERNION* WINAPI D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// The quaternion holds half the angle: a turn of pi about z is (0, 0, 1, 0), up to rounding.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, FLOAT angle);
