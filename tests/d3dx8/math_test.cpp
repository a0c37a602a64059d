// The utility math checked against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "d3dx8math.h"

namespace {

void ExpectMatrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual, float tolerance) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(expected.m[r][c], actual.m[r][c], tolerance) << "row " << r << " column " << c;
}

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// The match's camera: eye (0, 102, -220) looking at the origin, up y.
struct MatchCamera : ::testing::Test {
  D3DXVECTOR3 eye{0, 102, -220}, at{0, 0, 0}, up{0, 1, 0};
  D3DXMATRIX view, proj;
  // Distance of the eye from the origin and the direction cosines of the view axis.
  float dist = std::sqrt(102.0f * 102.0f + 220.0f * 220.0f);
  float zy = -102.0f / dist, zz = 220.0f / dist;

  void SetUp() override {
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 4, 4.0f / 3.0f, 1.0f, 2000.0f);
  }
};

TEST_F(MatchCamera, LookAtHasTheHandWorkedAxes) {
  D3DXMATRIX expected(1, 0, 0, 0,
                      0, zz, zy, 0,
                      0, -zy, zz, 0,
                      0, 0, dist, 1);
  ExpectMatrixNear(expected, view, 1e-4f);
}

TEST_F(MatchCamera, PerspectiveHasTheHandWorkedScales) {
  float ys = 1.0f / std::tan(D3DX_PI / 8);  // 2.4142136
  float q = 2000.0f / 1999.0f;
  D3DXMATRIX expected(ys * 0.75f, 0, 0, 0,
                      0, ys, 0, 0,
                      0, 0, q, 1,
                      0, 0, -q, 0);
  ExpectMatrixNear(expected, proj, 1e-6f);
  EXPECT_NEAR(2.4142136f, proj._22, 1e-6f);
}

TEST_F(MatchCamera, PointsLandWhereTheFrustumPutsThem) {
  D3DXMATRIX vp;
  D3DXMatrixMultiply(&vp, &view, &proj);
  D3DXVECTOR3 out;
  // The look-at point is on the centre line.
  D3DXVec3TransformCoord(&out, &at, &vp);
  EXPECT_NEAR(0.0f, out.x, 1e-6f);
  EXPECT_NEAR(0.0f, out.y, 1e-6f);
  EXPECT_NEAR((2000.0f / 1999.0f) * (1.0f - 1.0f / dist), out.z, 1e-5f);
  // A point one unit in front of the eye is on the near plane, 2000 units on the far plane.
  D3DXVECTOR3 dir = (at - eye) / dist;
  D3DXVECTOR3 nearPoint = eye + dir, farPoint = eye + dir * 2000.0f;
  D3DXVec3TransformCoord(&out, &nearPoint, &vp);
  EXPECT_NEAR(0.0f, out.z, 1e-4f);
  D3DXVec3TransformCoord(&out, &farPoint, &vp);
  EXPECT_NEAR(1.0f, out.z, 1e-5f);

  // Left plane from the combined matrix (column 4 + column 1), normalised: the
  // origin lies at dist x sin(fov_x / 2) inside it.
  D3DXPLANE left(vp._14 + vp._11, vp._24 + vp._21, vp._34 + vp._31, vp._44 + vp._41);
  D3DXPlaneNormalize(&left, &left);
  float halfX = std::atan(std::tan(D3DX_PI / 8) * 4.0f / 3.0f);
  EXPECT_NEAR(dist * std::sin(halfX), D3DXPlaneDotCoord(&left, &at), 1e-3f);
}

TEST(Matrix, MultiplyAppliesTheLeftMatrixFirst) {
  D3DXMATRIX t, r, tr, rt;
  D3DXMatrixTranslation(&t, 10, 0, 0);
  D3DXMatrixRotationY(&r, D3DX_PI / 2);
  D3DXMatrixMultiply(&tr, &t, &r);
  rt = r * t;
  D3DXVECTOR3 p(0, 0, 0), out;
  // Moved to (10, 0, 0) and then turned a quarter about y: (0, 0, -10).
  D3DXVec3TransformCoord(&out, &p, &tr);
  EXPECT_NEAR(0.0f, out.x, 1e-5f);
  EXPECT_NEAR(-10.0f, out.z, 1e-5f);
  // Turned first (no effect on the origin), then moved.
  D3DXVec3TransformCoord(&out, &p, &rt);
  EXPECT_NEAR(10.0f, out.x, 1e-5f);
  // The output may be an input.
  D3DXMATRIX a = t;
  D3DXMatrixMultiply(&a, &a, &r);
  ExpectMatrixNear(tr, a, 0.0f);
}

TEST(Matrix, RotationsTurnTheAxesLeftHanded) {
  struct Case {
    D3DXMATRIX* (*rotate)(D3DXMATRIX*, FLOAT);
    D3DXVECTOR3 in, out;
  } cases[] = {
      {D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
      {D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
      {D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    D3DXMATRIX m;
    c.rotate(&m, D3DX_PI / 2);
    D3DXVECTOR3 v;
    D3DXVec3TransformNormal(&v, &c.in, &m);
    EXPECT_NEAR(c.out.x, v.x, 1e-6f);
    EXPECT_NEAR(c.out.y, v.y, 1e-6f);
    EXPECT_NEAR(c.out.z, v.z, 1e-6f);
  }
}

TEST(Matrix, InverseUndoesAndSingularFails) {
  D3DXMATRIX r, s, t, m;
  D3DXMatrixRotationZ(&r, 0.3f);
  D3DXMatrixScaling(&s, 2, 3, 0.5f);
  D3DXMatrixTranslation(&t, 5, -7, 11);
  m = r * s * t;
  m._14 = 0.01f;  // not affine either
  D3DXMATRIX inv;
  float det = 0;
  ASSERT_EQ(&inv, D3DXMatrixInverse(&inv, &det, &m));
  ExpectMatrixNear(Identity(), m * inv, 1e-5f);
  ExpectMatrixNear(Identity(), inv * m, 1e-5f);

  D3DXMATRIX singular;
  D3DXMatrixScaling(&singular, 1, 0, 1);
  D3DXMATRIX untouched = Identity();
  EXPECT_EQ(nullptr, D3DXMatrixInverse(&untouched, &det, &singular));
  EXPECT_EQ(0.0f, det);
  ExpectMatrixNear(Identity(), untouched, 0.0f);
}

TEST(Matrix, TransposeAndFourByFourLayout) {
  D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16), t;
  D3DXMatrixTranspose(&t, &m);
  EXPECT_EQ(5.0f, t._12);
  EXPECT_EQ(4.0f, t._41);
  EXPECT_EQ(m._23, m.m[1][2]);
  EXPECT_EQ(m._23, m(1, 2));
  static_assert(sizeof(D3DXMATRIX) == 64);
}

TEST(Quaternion, AgreesWithMatrices) {
  D3DXVECTOR3 xAxis(2, 0, 0), yAxis(0, 1, 0);
  D3DXQUATERNION qx, qy, q;
  D3DXQuaternionRotationAxis(&qx, &xAxis, 0.7f);
  D3DXQuaternionRotationAxis(&qy, &yAxis, -1.1f);
  D3DXMATRIX mx, my, mq;
  D3DXMatrixRotationX(&mx, 0.7f);
  D3DXMatrixRotationY(&my, -1.1f);
  D3DXMatrixRotationQuaternion(&mq, &qx);
  ExpectMatrixNear(mx, mq, 1e-6f);

  // The product turns by its first operand first, as the matrix product does.
  D3DXQuaternionMultiply(&q, &qx, &qy);
  D3DXMatrixRotationQuaternion(&mq, &q);
  ExpectMatrixNear(mx * my, mq, 1e-6f);
  EXPECT_EQ(q, qx * qy);

  // The conjugate undoes it; the identity changes nothing.
  D3DXQUATERNION conj, id, back;
  D3DXQuaternionConjugate(&conj, &q);
  D3DXQuaternionMultiply(&back, &q, &conj);
  D3DXQuaternionIdentity(&id);
  EXPECT_NEAR(1.0f, back.w, 1e-6f);
  EXPECT_NEAR(0.0f, back.x, 1e-6f);
  EXPECT_EQ(q, q * id);
}

TEST(Vector, NormalizeCrossAndTransforms) {
  D3DXVECTOR3 v(3, 0, 4), n, zero(0, 0, 0);
  D3DXVec3Normalize(&n, &v);
  EXPECT_FLOAT_EQ(0.6f, n.x);
  EXPECT_FLOAT_EQ(0.8f, n.z);
  EXPECT_FLOAT_EQ(5.0f, D3DXVec3Length(&v));
  D3DXVec3Normalize(&n, &zero);
  EXPECT_EQ(zero, n);

  D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), c;
  D3DXVec3Cross(&c, &x, &y);
  EXPECT_EQ(D3DXVECTOR3(0, 0, 1), c);
  EXPECT_EQ(0.0f, D3DXVec3Dot(&x, &y));

  // A normal ignores the translation row; a point is divided by w.
  D3DXMATRIX m(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 2);
  D3DXVECTOR3 p(1, 2, 3), out;
  D3DXVec3TransformNormal(&out, &p, &m);
  EXPECT_EQ(D3DXVECTOR3(2, 4, 6), out);
  D3DXVec3TransformCoord(&out, &p, &m);
  EXPECT_EQ(D3DXVECTOR3(1.5f, 2.5f, 3.5f), out);
}

TEST(Plane, NormalizeScalesDistanceToo) {
  D3DXPLANE p(0, 3, 4, 10), n;
  D3DXPlaneNormalize(&n, &p);
  EXPECT_FLOAT_EQ(0.6f, n.b);
  EXPECT_FLOAT_EQ(0.8f, n.c);
  EXPECT_FLOAT_EQ(2.0f, n.d);
  D3DXVECTOR3 pt(0, 0, 0);
  EXPECT_FLOAT_EQ(2.0f, D3DXPlaneDotCoord(&n, &pt));
}

TEST(Colour, ConversionClampsScalesAndRounds) {
  struct Case {
    float channel;
    DWORD expected;
  } cases[] = {{0.0f, 0}, {1.0f, 255}, {0.5f, 128}, {0.25f, 64}, {0.998f, 254},
               {0.999f, 255}, {-3.0f, 0}, {7.0f, 255}, {NAN, 0}};
  for (const Case& c : cases) {
    DWORD v = D3DXCOLOR(c.channel, 0, 0, 1);
    EXPECT_EQ((c.expected << 16) | 0xff000000u, v) << c.channel;
  }
  DWORD argb = D3DXCOLOR(0.1f, 0.2f, 0.3f, 0.4f);
  EXPECT_EQ(0x661a334du, argb);
  EXPECT_EQ(0x80ff0010u, (DWORD)D3DXCOLOR(0x80ff0010u));
}

}  // namespace
