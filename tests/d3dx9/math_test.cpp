// D3DX math against values worked out by hand.
#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr float kEps = 1e-5f;

// A failure names the element in the _11 to _44 style: i = 3, j = 0 prints "_41".
void expect_matrix(const D3DXMATRIX& m, const D3DXMATRIX& want, float eps = kEps) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(m.m[i][j], want.m[i][j], eps) << "element _" << i + 1 << j + 1;
}

void expect_vec(const D3DXVECTOR3& v, float x, float y, float z, float eps = kEps) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

// Goes through the normal transform, which leaves out the fourth row, so the tests see what the
// upper 3x3 part does to a direction without translation.
D3DXVECTOR3 apply(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &v, &m);
  return out;
}

TEST(Math, LayoutAndOperators) {
  static_assert(sizeof(D3DXMATRIX) == 64 && sizeof(D3DXVECTOR3) == 12 && sizeof(D3DXQUATERNION) == 16);
  static_assert(alignof(D3DXMATRIXA16) == 16);
  struct Holder {
    char pad;
    D3DXMATRIXA16 m;
  };
  // The leading char pushes m to offset 16, so the address check covers both the padding inside
  // Holder and the alignment of the heap block.
  auto holder = std::make_unique<Holder>();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&holder->m) % 16, 0u);

  D3DXMATRIX t;
  D3DXMatrixTranslation(&t, 5, 6, 7);
  EXPECT_EQ(t._41, 5.0f);
  EXPECT_EQ(t.m[3][1], 6.0f);
  // Index 14 is 3 * 4 + 2, row 3 and column 2 counted from zero, so it must be the same element as
  // t(3, 2) and _43.
  EXPECT_EQ(static_cast<const float*>(t)[14], 7.0f);  // row-major upload order
  EXPECT_EQ(t(3, 2), 7.0f);

  D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6);
  EXPECT_EQ(a + b, D3DXVECTOR3(5, 7, 9));
  EXPECT_EQ(b - a, D3DXVECTOR3(3, 3, 3));
  EXPECT_EQ(-a, D3DXVECTOR3(-1, -2, -3));
  EXPECT_EQ(2.0f * a, a * 2.0f);
  EXPECT_EQ(b / 2.0f, D3DXVECTOR3(2, 2.5f, 3));
  a += b;
  a -= D3DXVECTOR3(1, 1, 1);
  EXPECT_EQ(a, D3DXVECTOR3(4, 6, 8));
  EXPECT_TRUE(D3DXVECTOR4(1, 2, 3, 4) != D3DXVECTOR4(1, 2, 3, 5));
  EXPECT_EQ(D3DXVECTOR2(1, 2) * 3.0f, D3DXVECTOR2(3, 6));

  D3DXMATRIX s;
  D3DXMatrixScaling(&s, 2, 3, 4);
  // The left operand acts first, so the translation row stays 5, 6, 7; t * s would scale it to 10,
  // 18, 28.
  expect_matrix(s * t, D3DXMATRIX(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1));
  D3DXMATRIX st = s;
  st *= t;
  EXPECT_EQ(st, s * t);
  // The DWORD holds alpha in its top byte, while the constructor takes alpha last. 0x33 is 51, and
  // 51 / 255 = 0.2.
  EXPECT_EQ(D3DXCOLOR(0xFF336699u), D3DXCOLOR(0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f));
  EXPECT_EQ(static_cast<DWORD>(D3DXCOLOR(0.2f, 0.4f, 0.6f, 1.0f)), 0xFF336699u);
}

TEST(Math, BasicMatrices) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&m));
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  D3DXMatrixRotationX(&m, 0.5f);
  expect_matrix(m, D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1));
  D3DXMatrixRotationY(&m, 0.5f);
  expect_matrix(m, D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1));
  D3DXMatrixRotationZ(&m, 0.5f);
  expect_matrix(m, D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));

  // A point moves by the translation in the fourth row; the M1 * M2 order applies M1 first.
  D3DXMATRIX r, t, rt;
  D3DXMatrixRotationZ(&r, D3DX_PI / 2);
  D3DXMatrixTranslation(&t, 10, 0, 0);
  D3DXMatrixMultiply(&rt, &r, &t);
  D3DXVECTOR3 p(1, 0, 0), out;
  // Rotation takes (1, 0, 0) to (0, 1, 0) and the translation then gives (10, 1, 0). The reverse
  // order would move first to (11, 0, 0) and end at (0, 11, 0).
  D3DXVec3TransformCoord(&out, &p, &rt);
  expect_vec(out, 10, 1, 0);
  // Aliasing the output with either input.
  D3DXMATRIX alias = r;
  // A multiply that wrote straight into the output would destroy elements it still has to read,
  // and the result would differ from rt.
  D3DXMatrixMultiply(&alias, &alias, &t);
  EXPECT_EQ(alias, rt);
  alias = t;
  D3DXMatrixMultiply(&alias, &r, &alias);
  EXPECT_EQ(alias, rt);

  D3DXMatrixTranspose(&m, &rt);
  EXPECT_EQ(m._14, rt._41);
  EXPECT_EQ(m._21, rt._12);
  D3DXMatrixTranspose(&m, &m);
  EXPECT_EQ(m, rt);

  D3DXVECTOR3 axis(0, 2, 0);
  D3DXMatrixRotationAxis(&m, &axis, 0.5f);
  D3DXMATRIX y;
  expect_matrix(m, *D3DXMatrixRotationY(&y, 0.5f));
}

TEST(Math, YawPitchRollOrder) {
  const float q = D3DX_PI / 2;
  D3DXMATRIX m;
  D3DXMatrixRotationYawPitchRoll(&m, q, q, q);
  // Roll takes x to y, pitch takes y to z, yaw takes z to x.
  expect_vec(apply(D3DXVECTOR3(1, 0, 0), m), 1, 0, 0);
  // Traced: roll takes y to -x, pitch leaves -x alone, and yaw takes -x to z.
  expect_vec(apply(D3DXVECTOR3(0, 1, 0), m), 0, 0, 1);
  D3DXMATRIX y;
  D3DXMatrixRotationYawPitchRoll(&m, 0.3f, 0, 0);
  expect_matrix(m, *D3DXMatrixRotationY(&y, 0.3f));
}

TEST(Math, InverseAndDeterminant) {
  D3DXMATRIX r, t, m, inv, prod;
  D3DXMatrixRotationYawPitchRoll(&r, 0.4f, -1.1f, 2.0f);
  D3DXMatrixTranslation(&t, 3, -2, 7);
  D3DXMatrixMultiply(&m, &r, &t);
  float det = 0;
  ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
  EXPECT_NEAR(det, 1.0f, kEps);
  D3DXMatrixMultiply(&prod, &m, &inv);
  D3DXMATRIX id;
  expect_matrix(prod, *D3DXMatrixIdentity(&id));
  D3DXMATRIX s;
  D3DXMatrixScaling(&s, 2, 3, 4);
  EXPECT_FLOAT_EQ(D3DXMatrixDeterminant(&s), 24.0f);
  ASSERT_NE(D3DXMatrixInverse(&inv, nullptr, &s), nullptr);
  expect_matrix(inv, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1 / 3.0f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1));

  // Singular: null, output untouched, determinant 0.
  D3DXMATRIX singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1);
  D3DXMATRIX keep = t;
  det = 5;
  // The second row is twice the first, so no inverse exists. keep starts as t and det as 5, which
  // makes visible both an untouched matrix and a determinant written despite the failure.
  EXPECT_EQ(D3DXMatrixInverse(&keep, &det, &singular), nullptr);
  EXPECT_EQ(keep, t);
  EXPECT_EQ(det, 0.0f);
  D3DXMATRIX zero(nullptr);
  EXPECT_EQ(D3DXMatrixInverse(&keep, nullptr, &zero), nullptr);
  // In place.
  keep = s;
  D3DXMatrixInverse(&keep, nullptr, &keep);
  EXPECT_FLOAT_EQ(keep._22, 1 / 3.0f);
}

TEST(Math, ProgramCameras) {
  // The programs' lens: pi/4, 800/600, near 1, far 100.
  D3DXMATRIX p;
  // _22 is cot(pi/8) = 2.4142136 and _11 is that divided by the 4/3 aspect. _33 is 100 / (100 - 1)
  // = 1.0101010, and _43 is minus the near distance times _33.
  D3DXMatrixPerspectiveFovLH(&p, D3DX_PI / 4, 800.0f / 600.0f, 1.0f, 100.0f);
  expect_matrix(p, D3DXMATRIX(1.8106601f, 0, 0, 0, 0, 2.4142136f, 0, 0, 0, 0, 1.0101010f, 1, 0, 0, -1.0101010f, 0));
  // The patch programs: near 0.015625, far 200.
  D3DXMatrixPerspectiveFovLH(&p, D3DX_PI / 4, 800.0f / 600.0f, 0.015625f, 200.0f);
  EXPECT_NEAR(p._33, 1.0000781f, kEps);
  EXPECT_NEAR(p._43, -0.015626221f, 1e-8f);
  // Depth 0 at the near plane, 1 at the far plane.
  D3DXVECTOR3 near_pt(0, 0, 0.015625f), far_pt(0, 0, 200), o;
  // w takes the view-space z, so the divide gives (z * _33 + _43) / z, which is 0 at z = 0.015625
  // and 1 at z = 200.
  EXPECT_NEAR(D3DXVec3TransformCoord(&o, &near_pt, &p)->z, 0.0f, 1e-5f);
  EXPECT_NEAR(D3DXVec3TransformCoord(&o, &far_pt, &p)->z, 1.0f, 1e-5f);

  // Eye (0, 1, -4) looking at the origin.
  D3DXMATRIX v;
  D3DXVECTOR3 eye(0, 1, -4), at(0, 0, 0), up(0, 1, 0);
  // The distance is sqrt(17) = 4.1231056, and the view axis (0, -1, 4) / sqrt(17) fills the third
  // column. The last row holds minus the dot products of eye with the three axes, which leaves
  // just the distance in z.
  D3DXMatrixLookAtLH(&v, &eye, &at, &up);
  expect_matrix(v, D3DXMATRIX(1, 0, 0, 0, 0, 0.9701425f, -0.24253563f, 0, 0, 0.24253563f, 0.9701425f, 0, 0, 0,
                              4.1231056f, 1));
  // Eye on the -z axis at 3.7 radii: a pure translation.
  D3DXVECTOR3 eye2(0, 0, -7.4f);
  D3DXMatrixLookAtLH(&v, &eye2, &at, &up);
  expect_matrix(v, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 7.4f, 1));
}

TEST(Math, QuaternionOrderAndRotation) {
  const float h = std::sqrt(0.5f);
  D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0);
  D3DXQUATERNION qx, qy, q;
  D3DXQuaternionRotationAxis(&qx, &x, D3DX_PI / 2);
  D3DXQuaternionRotationAxis(&qy, &y, D3DX_PI / 2);
  EXPECT_NEAR(qx.x, h, kEps);
  EXPECT_NEAR(qx.w, h, kEps);
  D3DXQuaternionMultiply(&q, &qx, &qy);  // about x, then about y
  EXPECT_NEAR(q.x, 0.5f, kEps);
  EXPECT_NEAR(q.y, 0.5f, kEps);
  // The sign of z depends on the order: multiplying qy by qx would give +0.5 and leave the other
  // three components the same.
  EXPECT_NEAR(q.z, -0.5f, kEps);
  EXPECT_NEAR(q.w, 0.5f, kEps);
  D3DXMATRIX mq, mx, my, mxy;
  D3DXMatrixRotationQuaternion(&mq, &q);
  D3DXMatrixMultiply(&mxy, D3DXMatrixRotationQuaternion(&mx, &qx), D3DXMatrixRotationQuaternion(&my, &qy));
  expect_matrix(mq, mxy);
  expect_vec(apply(D3DXVECTOR3(0, 1, 0), mq), 1, 0, 0);  // y -> z -> x
  // The quaternion of an angle about +y gives RotationY.
  D3DXMATRIX ry;
  expect_matrix(my, *D3DXMatrixRotationY(&ry, D3DX_PI / 2));
  // Back from the matrix.
  D3DXQUATERNION back;
  D3DXQuaternionRotationMatrix(&back, &mq);
  // q and -q describe the same rotation, so the conversion may return either; the absolute dot
  // product accepts both.
  EXPECT_NEAR(std::fabs(D3DXQuaternionDot(&back, &q)), 1.0f, kEps);

  // The axis is normalised; a zero axis gives the identity.
  D3DXVECTOR3 long_y(0, 5, 0), zero(0, 0, 0);
  D3DXQuaternionRotationAxis(&q, &long_y, D3DX_PI / 2);
  EXPECT_NEAR(q.y, h, kEps);
  D3DXQuaternionRotationAxis(&q, &zero, 1.0f);
  EXPECT_TRUE(D3DXQuaternionIsIdentity(&q));

  D3DXQUATERNION a(1, 2, 3, 4), n, inv, prod;
  D3DXQuaternionNormalize(&n, &a);
  EXPECT_NEAR(D3DXQuaternionLength(&n), 1.0f, kEps);
  // The squared length is 30, so the inverse is (-1, -2, -3, 4) / 30. A bare conjugate would make
  // prod.w 30 instead of 1.
  D3DXQuaternionInverse(&inv, &a);
  D3DXQuaternionMultiply(&prod, &a, &inv);
  EXPECT_NEAR(prod.w, 1.0f, kEps);
  EXPECT_NEAR(prod.x, 0.0f, kEps);
  D3DXQUATERNION z(0, 0, 0, 0);
  D3DXQuaternionNormalize(&n, &z);
  EXPECT_EQ(n, z);
  D3DXQuaternionIdentity(&q);
  q *= qx;
  EXPECT_EQ(q, qx);
}

TEST(Math, Vectors) {
  D3DXVECTOR3 a(1, 2, 2), b(0, 1, 0), c;
  EXPECT_FLOAT_EQ(D3DXVec3Length(&a), 3.0f);
  EXPECT_FLOAT_EQ(D3DXVec3LengthSq(&a), 9.0f);
  EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &b), 2.0f);
  D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0);
  expect_vec(*D3DXVec3Cross(&c, &x, &y), 0, 0, 1);  // left operand first
  expect_vec(*D3DXVec3Cross(&c, &y, &x), 0, 0, -1);
  D3DXVec3Normalize(&c, &a);
  expect_vec(c, 1 / 3.0f, 2 / 3.0f, 2 / 3.0f);
  D3DXVECTOR3 zero(0, 0, 0);
  D3DXVec3Normalize(&c, &zero);
  EXPECT_EQ(c, zero);
  // In place.
  D3DXVec3Normalize(&a, &a);
  expect_vec(a, 1 / 3.0f, 2 / 3.0f, 2 / 3.0f);
  // The output overlaps the left operand. Storing the new x of 0 first would make z = x.x * y.y -
  // x.y * y.x come out 0 instead of 1.
  D3DXVec3Cross(&x, &x, &y);
  expect_vec(x, 0, 0, 1);

  // w = x + 1 so the coordinate divide shows.
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  m._14 = 1;
  m._41 = 4;
  D3DXVECTOR3 v(1, 2, 3);
  expect_vec(*D3DXVec3TransformCoord(&c, &v, &m), 2.5f, 1.0f, 1.5f);  // (5, 2, 3, 2) / 2
  expect_vec(*D3DXVec3TransformNormal(&c, &v, &m), 1, 2, 3);          // no translation
  D3DXVECTOR4 v4(1, 2, 3, 2), o4;
  // w is 2 here, so the fourth row counts twice: x = 1 + 2 * 4 = 9 and w = 1 + 2 = 3. The Vec3
  // call below takes w as 1 and gives 5 and 2.
  D3DXVec4Transform(&o4, &v4, &m);
  EXPECT_EQ(o4, D3DXVECTOR4(9, 2, 3, 3));
  D3DXVec3Transform(&o4, &v, &m);
  EXPECT_EQ(o4, D3DXVECTOR4(5, 2, 3, 2));
}

}  // namespace
