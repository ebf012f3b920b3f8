// D3DX math. Every result is built in a local first, so that pOut may alias
// an input.
#include <d3dx9math.h>

#include <cmath>

namespace {

D3DXMATRIX identity() {
  return D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// A zero vector comes back as zero instead of dividing by zero; the axis rotations test for that
// result to detect a missing axis.
D3DXVECTOR3 normalized(const D3DXVECTOR3& v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len == 0.0f) return D3DXVECTOR3(0, 0, 0);
  return D3DXVECTOR3(v.x / len, v.y / len, v.z / len);
}

D3DXVECTOR3 cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Multiplies a row vector by the matrix, so row 4 holds the translation and w decides how much of
// it applies. The rest of the math here follows this convention.
D3DXVECTOR4 transform4(float x, float y, float z, float w, const D3DXMATRIX& m) {
  return D3DXVECTOR4(x * m._11 + y * m._21 + z * m._31 + w * m._41, x * m._12 + y * m._22 + z * m._32 + w * m._42,
                     x * m._13 + y * m._23 + z * m._33 + w * m._43, x * m._14 + y * m._24 + z * m._34 + w * m._44);
}

// Builds the view matrix from a unit zaxis: the camera axes form the columns, and the last row
// moves the eye to the origin. If up is parallel to zaxis, the cross product is zero and the x and
// y columns vanish.
D3DXMATRIX look_at(const D3DXVECTOR3& eye, const D3DXVECTOR3& zaxis, const D3DXVECTOR3& up) {
  const D3DXVECTOR3 xaxis = normalized(cross(up, zaxis));
  // Needs no normalizing, being the cross product of two perpendicular unit vectors.
  const D3DXVECTOR3 yaxis = cross(zaxis, xaxis);
  return D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0, xaxis.y, yaxis.y, zaxis.y, 0, xaxis.z, yaxis.z, zaxis.z, 0,
                    -dot(xaxis, eye), -dot(yaxis, eye), -dot(zaxis, eye), 1);
}

}  // namespace

FLOAT WINAPI D3DXVec2Length(const D3DXVECTOR2* pV) { return std::sqrt(pV->x * pV->x + pV->y * pV->y); }
FLOAT WINAPI D3DXVec2LengthSq(const D3DXVECTOR2* pV) { return pV->x * pV->x + pV->y * pV->y; }
FLOAT WINAPI D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->x + a->y * b->y; }
D3DXVECTOR2* WINAPI D3DXVec2Add(D3DXVECTOR2* pOut, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  *pOut = *a + *b;
  return pOut;
}
D3DXVECTOR2* WINAPI D3DXVec2Subtract(D3DXVECTOR2* pOut, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  *pOut = *a - *b;
  return pOut;
}
D3DXVECTOR2* WINAPI D3DXVec2Scale(D3DXVECTOR2* pOut, const D3DXVECTOR2* v, FLOAT s) {
  *pOut = *v * s;
  return pOut;
}
// A zero vector stays zero, as in the three- and four-component versions.
D3DXVECTOR2* WINAPI D3DXVec2Normalize(D3DXVECTOR2* pOut, const D3DXVECTOR2* v) {
  const float len = D3DXVec2Length(v);
  *pOut = len == 0.0f ? D3DXVECTOR2(0, 0) : *v / len;
  return pOut;
}

FLOAT WINAPI D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(dot(*v, *v)); }
FLOAT WINAPI D3DXVec3LengthSq(const D3DXVECTOR3* v) { return dot(*v, *v); }
FLOAT WINAPI D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return dot(*a, *b); }
D3DXVECTOR3* WINAPI D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *pOut = cross(*a, *b);
  return pOut;
}
D3DXVECTOR3* WINAPI D3DXVec3Add(D3DXVECTOR3* pOut, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *pOut = *a + *b;
  return pOut;
}
D3DXVECTOR3* WINAPI D3DXVec3Subtract(D3DXVECTOR3* pOut, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *pOut = *a - *b;
  return pOut;
}
D3DXVECTOR3* WINAPI D3DXVec3Scale(D3DXVECTOR3* pOut, const D3DXVECTOR3* v, FLOAT s) {
  *pOut = *v * s;
  return pOut;
}
// s is not clamped, so values outside 0 to 1 extrapolate. From 2 to 6 with s = 0.25 gives 2 + 4 *
// 0.25 = 3.
D3DXVECTOR3* WINAPI D3DXVec3Lerp(D3DXVECTOR3* pOut, const D3DXVECTOR3* a, const D3DXVECTOR3* b, FLOAT s) {
  *pOut = *a + (*b - *a) * s;
  return pOut;
}
// Works per component, so the result may equal neither input. Where one component is NaN, fmin
// returns the other.
D3DXVECTOR3* WINAPI D3DXVec3Minimize(D3DXVECTOR3* pOut, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *pOut = D3DXVECTOR3(std::fmin(a->x, b->x), std::fmin(a->y, b->y), std::fmin(a->z, b->z));
  return pOut;
}
D3DXVECTOR3* WINAPI D3DXVec3Maximize(D3DXVECTOR3* pOut, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *pOut = D3DXVECTOR3(std::fmax(a->x, b->x), std::fmax(a->y, b->y), std::fmax(a->z, b->z));
  return pOut;
}
D3DXVECTOR3* WINAPI D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* v) {
  *pOut = normalized(*v);
  return pOut;
}
// Treats v as a point (w = 1), so the translation applies; the resulting w is handed back
// undivided.
D3DXVECTOR4* WINAPI D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  *pOut = transform4(v->x, v->y, v->z, 1.0f, *m);
  return pOut;
}
// As D3DXVec3Transform, but divides by the resulting w, which makes it the one to use with a
// projection matrix. For an affine matrix w is 1 and the division changes nothing.
D3DXVECTOR3* WINAPI D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const D3DXVECTOR4 r = transform4(v->x, v->y, v->z, 1.0f, *m);
  *pOut = D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
  return pOut;
}
// Treats v as a direction: w = 0 drops the translation row. The result is not normalized, so any
// scale in the matrix shows in its length. Under non-uniform scale, surface normals need the
// inverse transpose passed as m.
D3DXVECTOR3* WINAPI D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const D3DXVECTOR4 r = transform4(v->x, v->y, v->z, 0.0f, *m);
  *pOut = D3DXVECTOR3(r.x, r.y, r.z);
  return pOut;
}

FLOAT WINAPI D3DXVec4Length(const D3DXVECTOR4* v) { return std::sqrt(D3DXVec4Dot(v, v)); }
FLOAT WINAPI D3DXVec4LengthSq(const D3DXVECTOR4* v) { return D3DXVec4Dot(v, v); }
FLOAT WINAPI D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
D3DXVECTOR4* WINAPI D3DXVec4Add(D3DXVECTOR4* pOut, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  *pOut = *a + *b;
  return pOut;
}
D3DXVECTOR4* WINAPI D3DXVec4Subtract(D3DXVECTOR4* pOut, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  *pOut = *a - *b;
  return pOut;
}
D3DXVECTOR4* WINAPI D3DXVec4Scale(D3DXVECTOR4* pOut, const D3DXVECTOR4* v, FLOAT s) {
  *pOut = *v * s;
  return pOut;
}
D3DXVECTOR4* WINAPI D3DXVec4Normalize(D3DXVECTOR4* pOut, const D3DXVECTOR4* v) {
  const float len = D3DXVec4Length(v);
  *pOut = len == 0.0f ? D3DXVECTOR4(0, 0, 0, 0) : *v / len;
  return pOut;
}
// Uses the caller's own w, so the translation is scaled by it, and performs no division.
D3DXVECTOR4* WINAPI D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
  *pOut = transform4(v->x, v->y, v->z, v->w, *m);
  return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* pOut) {
  *pOut = identity();
  return pOut;
}

// Has no tolerance: a product that is the identity except for rounding gives FALSE.
BOOL WINAPI D3DXMatrixIsIdentity(const D3DXMATRIX* pM) { return *pM == identity() ? TRUE : FALSE; }

// With row vectors the product applies a first and then b.
D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
  *pOut = r;
  return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = pM->m[j][i];
  *pOut = r;
  return pOut;
}

// Transposes the finished product, which is not the product of the transposed inputs in the same
// order.
D3DXMATRIX* WINAPI D3DXMatrixMultiplyTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMATRIX r;
  D3DXMatrixMultiply(&r, a, b);
  return D3DXMatrixTranspose(pOut, &r);
}

namespace {

// Cofactor expansion in double: exact enough that a rotation and translation
// inverts to the last bit, and a singular matrix gives exactly 0 more often.
struct Inverse {
  // Kept in double for the division in D3DXMatrixInverse; callers receive it rounded to float.
  double det;
  // Cofactors already transposed but not yet divided by det.
  double adj[4][4];
};

// Expands the determinant by pairs of rows: s0 to s5 are the 2x2 minors of the top two rows, c0 to
// c5 those of the bottom two, and they are shared by all 16 cofactors. For a scaling by 2, 3, 4,
// only s0 = 6 and c5 = 4 are non-zero, so det = 24; adj[0][0] is 3 * 4 = 12, and 12 / 24 = 0.5 is
// the inverse of the first scale.
Inverse adjugate(const D3DXMATRIX& m) {
  // The product of two 24-bit float mantissas fits the 53 bits of a double, so the products inside
  // the minors are exact and only their difference can round.
  double a[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a[i][j] = m.m[i][j];
  const double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
  const double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  const double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
  const double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  const double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
  const double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
  const double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
  const double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  const double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
  const double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  const double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
  const double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
  Inverse r;
  // Each minor is paired with the one over the other two columns (s0 on columns 0 and 1 with c5 on
  // 2 and 3). The signs follow from the column order, so the terms cannot be renumbered freely.
  r.det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  r.adj[0][0] = a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3;
  r.adj[0][1] = -a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3;
  r.adj[0][2] = a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3;
  r.adj[0][3] = -a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3;
  r.adj[1][0] = -a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1;
  r.adj[1][1] = a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1;
  r.adj[1][2] = -a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1;
  r.adj[1][3] = a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1;
  r.adj[2][0] = a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0;
  r.adj[2][1] = -a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0;
  r.adj[2][2] = a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0;
  r.adj[2][3] = -a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0;
  r.adj[3][0] = -a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0;
  r.adj[3][1] = a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0;
  r.adj[3][2] = -a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0;
  r.adj[3][3] = a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0;
  return r;
}

}  // namespace

FLOAT WINAPI D3DXMatrixDeterminant(const D3DXMATRIX* pM) { return static_cast<float>(adjugate(*pM).det); }

// Returns null and leaves pOut untouched when the matrix cannot be inverted, so callers must test
// the result before using pOut.
D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* pOut, FLOAT* pDeterminant, const D3DXMATRIX* pM) {
  const Inverse inv = adjugate(*pM);
  const float det = static_cast<float>(inv.det);
  // Written before the singularity test, so the caller gets the determinant on failure too; null
  // means it is not wanted.
  if (pDeterminant) *pDeterminant = det;
  // Tests the float value, so a determinant too small for a float counts as zero, and one too
  // large becomes infinite and is refused as well.
  if (det == 0.0f || !std::isfinite(det)) return nullptr;
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = static_cast<float>(inv.adj[i][j] / inv.det);
  *pOut = r;
  return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixScaling(D3DXMATRIX* pOut, FLOAT sx, FLOAT sy, FLOAT sz) {
  *pOut = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
  return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* pOut, FLOAT x, FLOAT y, FLOAT z) {
  *pOut = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
  return pOut;
}

// Angles are in radians. At 90 degrees (0, 1, 0) becomes row 2, which is (0, 0, 1): y turns
// towards z.
D3DXMATRIX* WINAPI D3DXMatrixRotationX(D3DXMATRIX* pOut, FLOAT a) {
  const float c = std::cos(a), s = std::sin(a);
  *pOut = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
  return pOut;
}

// The minus sign sits in the first row here, unlike in the X and Z versions, because z turns
// towards x: at 90 degrees (0, 0, 1) becomes (1, 0, 0).
D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* pOut, FLOAT a) {
  const float c = std::cos(a), s = std::sin(a);
  *pOut = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
  return pOut;
}

// Turns x towards y: at 90 degrees (1, 0, 0) becomes (0, 1, 0).
D3DXMATRIX* WINAPI D3DXMatrixRotationZ(D3DXMATRIX* pOut, FLOAT a) {
  const float c = std::cos(a), s = std::sin(a);
  *pOut = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return pOut;
}

// The axis may have any length. For the axis (0, 0, 1) the terms reduce to those of
// D3DXMatrixRotationZ.
D3DXMATRIX* WINAPI D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pV, FLOAT angle) {
  const D3DXVECTOR3 n = normalized(*pV);
  // Without an axis there is no rotation; the formula below would give c times the identity, which
  // is a scale.
  if (n.x == 0 && n.y == 0 && n.z == 0) return D3DXMatrixIdentity(pOut);
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  *pOut = D3DXMATRIX(t * n.x * n.x + c, t * n.x * n.y + s * n.z, t * n.x * n.z - s * n.y, 0,
                     t * n.x * n.y - s * n.z, t * n.y * n.y + c, t * n.y * n.z + s * n.x, 0,
                     t * n.x * n.z + s * n.y, t * n.y * n.z - s * n.x, t * n.z * n.z + c, 0, 0, 0, 0, 1);
  return pOut;
}

// Expects a unit quaternion and does not normalize it. With z = w = 0.7071 (90 degrees about Z)
// the first row is 1 - 2 * 0.5 = 0, 2 * 0.5 = 1, 0, matching D3DXMatrixRotationZ.
D3DXMATRIX* WINAPI D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ) {
  const float x = pQ->x, y = pQ->y, z = pQ->z, w = pQ->w;
  *pOut = D3DXMATRIX(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
                     2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
                     2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0, 0, 0, 0, 1);
  return pOut;
}

// Applies roll about Z first, then pitch about X, then yaw about Y, although the parameters come
// in the opposite order.
D3DXMATRIX* WINAPI D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, FLOAT yaw, FLOAT pitch, FLOAT roll) {
  D3DXMATRIX rz, rx, ry;
  D3DXMatrixRotationZ(&rz, roll);
  D3DXMatrixRotationX(&rx, pitch);
  D3DXMatrixRotationY(&ry, yaw);
  // Overwrites one of its own inputs, relying on D3DXMatrixMultiply finishing its local result
  // first.
  D3DXMatrixMultiply(&rz, &rz, &rx);
  return D3DXMatrixMultiply(pOut, &rz, &ry);
}

// Left-handed: the z axis runs from the eye to the target, so what the camera looks at has
// positive z.
D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                                      const D3DXVECTOR3* pUp) {
  *pOut = look_at(*pEye, normalized(*pAt - *pEye), *pUp);
  return pOut;
}

// Right-handed: the z axis runs from the target back to the eye, so visible points have negative
// z.
D3DXMATRIX* WINAPI D3DXMatrixLookAtRH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                                      const D3DXVECTOR3* pUp) {
  *pOut = look_at(*pEye, normalized(*pEye - *pAt), *pUp);
  return pOut;
}

// fovy is the full vertical angle in radians and aspect is width over height. Depth maps zn to 0
// and zf to 1 after the divide by w, which is the view z. With zn = 1 and zf = 5 the terms are
// 1.25 and -1.25: z = 1 gives 0, and z = 5 gives (6.25 - 1.25) / 5 = 1.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf) {
  const float ys = 1.0f / std::tan(fovy / 2), xs = ys / aspect;
  *pOut = D3DXMATRIX(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0);
  return pOut;
}

// The -1 makes w equal to -z, which is positive for the visible points of a right-handed view.
// Depth still runs from 0 to 1.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovRH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf) {
  const float ys = 1.0f / std::tan(fovy / 2), xs = ys / aspect;
  *pOut = D3DXMATRIX(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0);
  return pOut;
}

// w and h measure the view volume at the near plane: a point at x = w / 2, z = zn gives x = zn and
// w = zn, thus 1 after the divide.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveLH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  *pOut = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, zn * zf / (zn - zf), 0);
  return pOut;
}

// Leaves w at 1, so depth is linear: with zn = 1 and zf = 5, z = 3 gives 0.75 - 0.25 = 0.5.
D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  *pOut = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
  return pOut;
}

// Maps l to -1 and r to 1, and likewise b and t. With l = 0 and r = 800 the offset is 800 / -800 =
// -1, so x = 800 gives 2 - 1 = 1. Passing b greater than t flips y, as for coordinates that grow
// downwards.
D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                              FLOAT zf) {
  *pOut = D3DXMATRIX(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zf - zn), 0, (l + r) / (l - r),
                     (t + b) / (b - t), zn / (zn - zf), 1);
  return pOut;
}

D3DXQUATERNION* WINAPI D3DXQuaternionIdentity(D3DXQUATERNION* pOut) {
  *pOut = D3DXQUATERNION(0, 0, 0, 1);
  return pOut;
}

// Exact, and FALSE for (0, 0, 0, -1) although that stands for the same rotation.
BOOL WINAPI D3DXQuaternionIsIdentity(const D3DXQUATERNION* pQ) {
  return *pQ == D3DXQUATERNION(0, 0, 0, 1) ? TRUE : FALSE;
}

FLOAT WINAPI D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
FLOAT WINAPI D3DXQuaternionLengthSq(const D3DXQUATERNION* q) { return D3DXQuaternionDot(q, q); }
FLOAT WINAPI D3DXQuaternionLength(const D3DXQUATERNION* q) { return std::sqrt(D3DXQuaternionDot(q, q)); }

// For a unit quaternion this is the inverse rotation; other lengths need D3DXQuaternionInverse.
D3DXQUATERNION* WINAPI D3DXQuaternionConjugate(D3DXQUATERNION* pOut, const D3DXQUATERNION* q) {
  *pOut = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
  return pOut;
}

D3DXQUATERNION* WINAPI D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* q) {
  const float len = D3DXQuaternionLength(q);
  *pOut = len == 0.0f ? D3DXQUATERNION(0, 0, 0, 0) : *q / len;
  return pOut;
}

// Divides the conjugate by the squared length, so it holds for any non-zero quaternion: (0, 0, 0,
// 2) gives 2 / 4 = 0.5 in w. Zero stays zero.
D3DXQUATERNION* WINAPI D3DXQuaternionInverse(D3DXQUATERNION* pOut, const D3DXQUATERNION* q) {
  const float len2 = D3DXQuaternionLengthSq(q);
  *pOut = len2 == 0.0f ? D3DXQUATERNION(0, 0, 0, 0) : D3DXQUATERNION(-q->x, -q->y, -q->z, q->w) / len2;
  return pOut;
}

D3DXQUATERNION* WINAPI D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* q1,
                                              const D3DXQUATERNION* q2) {
  // The rotation q1 followed by q2: the Hamilton product q2 * q1.
  const D3DXQUATERNION a = *q1, b = *q2;
  *pOut = D3DXQUATERNION(b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
                         b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z);
  return pOut;
}

// Stores half the angle, so 90 degrees about Z gives (0, 0, 0.7071, 0.7071). A zero axis gives the
// identity, as in D3DXMatrixRotationAxis.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pV, FLOAT angle) {
  const D3DXVECTOR3 n = normalized(*pV);
  if (n.x == 0 && n.y == 0 && n.z == 0) return D3DXQuaternionIdentity(pOut);
  const float s = std::sin(angle / 2);
  *pOut = D3DXQUATERNION(n.x * s, n.y * s, n.z * s, std::cos(angle / 2));
  return pOut;
}

// Solves for one component from the diagonal and gets the other three by dividing by it. The
// branches choose a component that is not small, so the divisor s stays well away from zero. The
// matrix must be a pure rotation; scale is not removed.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationMatrix(D3DXQUATERNION* pOut, const D3DXMATRIX* pM) {
  const D3DXMATRIX& m = *pM;
  const float trace = m._11 + m._22 + m._33;
  D3DXQUATERNION q;
  if (trace > 0) {
    // s is four times w here, and four times x, y or z in the branches below. The identity has
    // trace 3, so s = 4 and w = 1.
    const float s = std::sqrt(trace + 1.0f) * 2;
    q = D3DXQUATERNION((m._23 - m._32) / s, (m._31 - m._13) / s, (m._12 - m._21) / s, s / 4);
  } else if (m._11 > m._22 && m._11 > m._33) {
    // Half a turn about X has the diagonal 1, -1, -1 and trace -1: s is 4 and the result is (1, 0,
    // 0, 0).
    const float s = std::sqrt(1.0f + m._11 - m._22 - m._33) * 2;
    q = D3DXQUATERNION(s / 4, (m._12 + m._21) / s, (m._13 + m._31) / s, (m._23 - m._32) / s);
  } else if (m._22 > m._33) {
    const float s = std::sqrt(1.0f + m._22 - m._11 - m._33) * 2;
    q = D3DXQUATERNION((m._12 + m._21) / s, s / 4, (m._23 + m._32) / s, (m._31 - m._13) / s);
  } else {
    const float s = std::sqrt(1.0f + m._33 - m._11 - m._22) * 2;
    q = D3DXQUATERNION((m._13 + m._31) / s, (m._23 + m._32) / s, s / 4, (m._12 - m._21) / s);
  }
  *pOut = q;
  return pOut;
}

// Uses the same order as D3DXMatrixRotationYawPitchRoll (roll, pitch, yaw), so both describe the
// same rotation.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, FLOAT yaw, FLOAT pitch,
                                                          FLOAT roll) {
  const D3DXVECTOR3 z(0, 0, 1), x(1, 0, 0), y(0, 1, 0);
  D3DXQUATERNION qz, qx, qy;
  D3DXQuaternionRotationAxis(&qz, &z, roll);
  D3DXQuaternionRotationAxis(&qx, &x, pitch);
  D3DXQuaternionRotationAxis(&qy, &y, yaw);
  D3DXQuaternionMultiply(&qz, &qz, &qx);
  return D3DXQuaternionMultiply(pOut, &qz, &qy);
}

// Either output may be null. The axis is the vector part as it stands, with length sin(angle / 2)
// for a unit quaternion, so callers wanting a unit axis must normalize it.
void WINAPI D3DXQuaternionToAxisAngle(const D3DXQUATERNION* pQ, D3DXVECTOR3* pAxis, FLOAT* pAngle) {
  if (pAxis) *pAxis = D3DXVECTOR3(pQ->x, pQ->y, pQ->z);
  // The clamp matters because rounding can push w slightly past 1, where acos returns NaN.
  if (pAngle) *pAngle = 2.0f * std::acos(std::fmax(-1.0f, std::fmin(1.0f, pQ->w)));
}

// Moves along the arc from q1 to q2 at constant angular speed, for unit inputs. The result is not
// normalized afterwards.
D3DXQUATERNION* WINAPI D3DXQuaternionSlerp(D3DXQUATERNION* pOut, const D3DXQUATERNION* q1,
                                           const D3DXQUATERNION* q2, FLOAT t) {
  float cosine = D3DXQuaternionDot(q1, q2);
  D3DXQUATERNION b = *q2;
  // q and -q are the same rotation, so negating one of them picks the shorter of the two arcs.
  if (cosine < 0) {
    cosine = -cosine;
    b = -b;
  }
  float k0 = 1.0f - t, k1 = t;
  // Above this the angle is under about 0.0142 radians and dividing by its sine loses precision,
  // so the linear weights stay in use. For perpendicular inputs and t = 0.5 both weights are
  // sin(45 degrees) = 0.7071.
  if (cosine < 0.9999f) {
    const float angle = std::acos(cosine), s = std::sin(angle);
    k0 = std::sin((1.0f - t) * angle) / s;
    k1 = std::sin(t * angle) / s;
  }
  *pOut = *q1 * k0 + b * k1;
  return pOut;
}
