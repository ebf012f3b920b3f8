// D3DX math: vectors, matrices, quaternions, planes and colours in single
// precision. Row vectors: a point is transformed as v * M, and M1 * M2 applies
// M1 first. Matrices are row-major, the translation in the fourth row.
#pragma once

#include "d3d9types.h"

#include <math.h>

// Defines the small float value types of D3DX math and declares the functions that work on them
// through pointers. Each type keeps its floats in one fixed order, so an object can be filled from
// a float array or handed out as one through its FLOAT* conversion. Component-wise arithmetic is
// done inline by the operators, while matrix and quaternion products go through D3DXMatrixMultiply
// and D3DXQuaternionMultiply. A typical path builds matrices from angles, positions or
// quaternions, joins them left to right in the order they should apply, and passes the product to
// a transform function. The types own no memory and share no state, so copies are independent.
#define D3DX_PI ((FLOAT)3.141592654f)
#define D3DX_1BYPI ((FLOAT)0.318309886f)
// The factor is worked out first and the argument is bracketed, so an expression can be passed:
// D3DXToRadian(45 + 45) gives about 1.5708. The rotation functions below take radians.
#define D3DXToRadian(degree) ((degree) * (D3DX_PI / 180.0f))
#define D3DXToDegree(radian) ((radian) * (180.0f / D3DX_PI))

// Limits of the 16-bit float format: decimal digits of precision, epsilon and the largest finite
// value, 65504.
#define D3DX_16F_DIG 3
#define D3DX_16F_EPSILON 4.8875809e-4f
#define D3DX_16F_MAX 6.550400e+004

// Declared early because the D3DXMatrixMultiply prototype needs the name before the struct is
// defined.
struct D3DXMATRIX;

// Two packed floats, x then y. The order matters because the FLOAT* conversions hand out the
// address of x and callers index from there.
typedef struct D3DXVECTOR2 {
  FLOAT x, y;

  // Defaulted, so a plain local variable starts with indeterminate values, while D3DXVECTOR2() or
  // empty braces give zeros.
  D3DXVECTOR2() = default;
  // Reads two floats from p; a null pointer gives (0, 0) instead of being dereferenced.
  D3DXVECTOR2(const FLOAT* p) : x(p ? p[0] : 0.0f), y(p ? p[1] : 0.0f) {}
  D3DXVECTOR2(FLOAT fx, FLOAT fy) : x(fx), y(fy) {}

  // Lets v[1] reach y through the built-in pointer subscript and lets a vector be passed where a
  // float array is wanted. The pointer refers to this object, so writes change it, and the index
  // is not range-checked.
  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  D3DXVECTOR2& operator+=(const D3DXVECTOR2& v) { x += v.x; y += v.y; return *this; }
  D3DXVECTOR2& operator-=(const D3DXVECTOR2& v) { x -= v.x; y -= v.y; return *this; }
  D3DXVECTOR2& operator*=(FLOAT f) { x *= f; y *= f; return *this; }
  // Divides each component directly with no test for zero, so under IEEE arithmetic a zero f gives
  // infinities, or NaN for a zero component.
  D3DXVECTOR2& operator/=(FLOAT f) { x /= f; y /= f; return *this; }

  D3DXVECTOR2 operator+() const { return *this; }
  D3DXVECTOR2 operator-() const { return D3DXVECTOR2(-x, -y); }

  D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return D3DXVECTOR2(x + v.x, y + v.y); }
  D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return D3DXVECTOR2(x - v.x, y - v.y); }
  D3DXVECTOR2 operator*(FLOAT f) const { return D3DXVECTOR2(x * f, y * f); }
  D3DXVECTOR2 operator/(FLOAT f) const { return D3DXVECTOR2(x / f, y / f); }
  // Covers the scalar-first spelling by forwarding to the member operator, so 2.0f * v and v *
  // 2.0f give the same result.
  friend D3DXVECTOR2 operator*(FLOAT f, const D3DXVECTOR2& v) { return v * f; }

  // Exact comparison with no tolerance: results that differ by rounding are unequal, 0.0f equals
  // -0.0f, and a vector holding a NaN is not equal even to itself.
  bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
  bool operator!=(const D3DXVECTOR2& v) const { return !(*this == v); }
} D3DXVECTOR2, *LPD3DXVECTOR2;

// Takes x, y and z from D3DVECTOR and adds no data, so a pointer to this type can be used wherever
// the plain Direct3D struct is expected.
typedef struct D3DXVECTOR3 : public D3DVECTOR {
  D3DXVECTOR3() = default;
  D3DXVECTOR3(const FLOAT* p) : D3DVECTOR{p ? p[0] : 0.0f, p ? p[1] : 0.0f, p ? p[2] : 0.0f} {}
  // Implicit on purpose of use: a plain D3DVECTOR can be passed straight to code that takes a
  // const D3DXVECTOR3&, at the cost of a temporary copy.
  D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}
  D3DXVECTOR3(FLOAT fx, FLOAT fy, FLOAT fz) : D3DVECTOR{fx, fy, fz} {}

  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) { x += v.x; y += v.y; z += v.z; return *this; }
  D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
  D3DXVECTOR3& operator*=(FLOAT f) { x *= f; y *= f; z *= f; return *this; }
  D3DXVECTOR3& operator/=(FLOAT f) { x /= f; y /= f; z /= f; return *this; }

  D3DXVECTOR3 operator+() const { return *this; }
  D3DXVECTOR3 operator-() const { return D3DXVECTOR3(-x, -y, -z); }

  D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return D3DXVECTOR3(x + v.x, y + v.y, z + v.z); }
  D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return D3DXVECTOR3(x - v.x, y - v.y, z - v.z); }
  D3DXVECTOR3 operator*(FLOAT f) const { return D3DXVECTOR3(x * f, y * f, z * f); }
  D3DXVECTOR3 operator/(FLOAT f) const { return D3DXVECTOR3(x / f, y / f, z / f); }
  friend D3DXVECTOR3 operator*(FLOAT f, const D3DXVECTOR3& v) { return v * f; }

  bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
} D3DXVECTOR3, *LPD3DXVECTOR3;

typedef struct D3DXVECTOR4 {
  FLOAT x, y, z, w;

  D3DXVECTOR4() = default;
  D3DXVECTOR4(const FLOAT* p)
      : x(p ? p[0] : 0.0f), y(p ? p[1] : 0.0f), z(p ? p[2] : 0.0f), w(p ? p[3] : 0.0f) {}
  // Extends a 3D value with an explicit w. With the row-vector convention, w = 1 makes it a point
  // that picks up the translation row, and w = 0 a direction that ignores it.
  D3DXVECTOR4(const D3DVECTOR& v, FLOAT fw) : x(v.x), y(v.y), z(v.z), w(fw) {}
  D3DXVECTOR4(FLOAT fx, FLOAT fy, FLOAT fz, FLOAT fw) : x(fx), y(fy), z(fz), w(fw) {}

  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  D3DXVECTOR4& operator+=(const D3DXVECTOR4& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
  D3DXVECTOR4& operator-=(const D3DXVECTOR4& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
  D3DXVECTOR4& operator*=(FLOAT f) { x *= f; y *= f; z *= f; w *= f; return *this; }
  D3DXVECTOR4& operator/=(FLOAT f) { x /= f; y /= f; z /= f; w /= f; return *this; }

  D3DXVECTOR4 operator+() const { return *this; }
  // Negates w as well, so a point with w = 1 becomes one with w = -1; dividing by w then gives
  // back the original position, not the mirrored one.
  D3DXVECTOR4 operator-() const { return D3DXVECTOR4(-x, -y, -z, -w); }

  D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const { return D3DXVECTOR4(x + v.x, y + v.y, z + v.z, w + v.w); }
  D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const { return D3DXVECTOR4(x - v.x, y - v.y, z - v.z, w - v.w); }
  D3DXVECTOR4 operator*(FLOAT f) const { return D3DXVECTOR4(x * f, y * f, z * f, w * f); }
  D3DXVECTOR4 operator/(FLOAT f) const { return D3DXVECTOR4(x / f, y / f, z / f, w / f); }
  friend D3DXVECTOR4 operator*(FLOAT f, const D3DXVECTOR4& v) { return v * f; }

  bool operator==(const D3DXVECTOR4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
  bool operator!=(const D3DXVECTOR4& v) const { return !(*this == v); }
} D3DXVECTOR4, *LPD3DXVECTOR4;

// Stands before the struct because the inline operators below call it. With row vectors the result
// applies pM1 first, then pM2.
D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2);

// Adds only constructors and operators to D3DMATRIX. The loops below treat the sixteen elements as
// one run starting at _11, where index i is row * 4 + column; for example, index 12 is _41, the x
// translation.
typedef struct D3DXMATRIX : public D3DMATRIX {
  D3DXMATRIX() = default;
  // Copies sixteen floats in row-major order. A null p gives the all-zero matrix, not the
  // identity, so D3DXMatrixIdentity is needed for a neutral start.
  D3DXMATRIX(const FLOAT* p) {
    for (int i = 0; i < 16; ++i) (&_11)[i] = p ? p[i] : 0.0f;
  }
  D3DXMATRIX(const D3DMATRIX& mat) : D3DMATRIX(mat) {}
  D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23, FLOAT f24,
             FLOAT f31, FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44) {
    _11 = f11; _12 = f12; _13 = f13; _14 = f14;
    _21 = f21; _22 = f22; _23 = f23; _24 = f24;
    _31 = f31; _32 = f32; _33 = f33; _34 = f34;
    _41 = f41; _42 = f42; _43 = f43; _44 = f44;
  }

  // Indices count from zero, unlike the element names: mat(3, 0) is _41. Neither index is
  // range-checked.
  FLOAT& operator()(UINT row, UINT col) { return m[row][col]; }
  FLOAT operator()(UINT row, UINT col) const { return m[row][col]; }

  operator FLOAT*() { return &_11; }
  operator const FLOAT*() const { return &_11; }

  // Passes this as both the output and the left operand, and for a *= a as the right one too, so
  // the multiply has to cope with pOut aliasing its inputs. The result applies the old matrix
  // first, then mat.
  D3DXMATRIX& operator*=(const D3DXMATRIX& mat) { D3DXMatrixMultiply(this, this, &mat); return *this; }
  D3DXMATRIX& operator+=(const D3DXMATRIX& mat) {
    for (int i = 0; i < 16; ++i) (&_11)[i] += (&mat._11)[i];
    return *this;
  }
  D3DXMATRIX& operator-=(const D3DXMATRIX& mat) {
    for (int i = 0; i < 16; ++i) (&_11)[i] -= (&mat._11)[i];
    return *this;
  }
  // Scales all sixteen elements, including the fourth column, so this is not a geometric scale.
  // With f = 2 a point's transformed x, y, z and w all double, and D3DXVec3TransformCoord divides
  // the factor out again; use D3DXMatrixScaling to resize objects.
  D3DXMATRIX& operator*=(FLOAT f) {
    for (int i = 0; i < 16; ++i) (&_11)[i] *= f;
    return *this;
  }
  D3DXMATRIX& operator/=(FLOAT f) {
    for (int i = 0; i < 16; ++i) (&_11)[i] /= f;
    return *this;
  }

  D3DXMATRIX operator+() const { return *this; }
  // Works on a copy; the float argument selects the element-wise overload of *=, not the matrix
  // product.
  D3DXMATRIX operator-() const { D3DXMATRIX r(*this); r *= -1.0f; return r; }

  // r can start uninitialised because the multiply writes the whole matrix. Being a separate
  // object, it leaves both operands unchanged.
  D3DXMATRIX operator*(const D3DXMATRIX& mat) const { D3DXMATRIX r; D3DXMatrixMultiply(&r, this, &mat); return r; }
  D3DXMATRIX operator+(const D3DXMATRIX& mat) const { D3DXMATRIX r(*this); r += mat; return r; }
  D3DXMATRIX operator-(const D3DXMATRIX& mat) const { D3DXMATRIX r(*this); r -= mat; return r; }
  D3DXMATRIX operator*(FLOAT f) const { D3DXMATRIX r(*this); r *= f; return r; }
  D3DXMATRIX operator/(FLOAT f) const { D3DXMATRIX r(*this); r /= f; return r; }
  friend D3DXMATRIX operator*(FLOAT f, const D3DXMATRIX& mat) { return mat * f; }

  // Compares element by element and stops at the first difference. There is no tolerance, so a
  // matrix multiplied by its computed inverse may well differ from the identity here.
  bool operator==(const D3DXMATRIX& mat) const {
    for (int i = 0; i < 16; ++i)
      if ((&_11)[i] != (&mat._11)[i]) return false;
    return true;
  }
  bool operator!=(const D3DXMATRIX& mat) const { return !(*this == mat); }
} D3DXMATRIX, *LPD3DXMATRIX;

// The same matrix on a 16-byte boundary, for aligned loads; C++17 aligned
// allocation keeps heap objects that hold it aligned too.
typedef struct alignas(16) _D3DXMATRIXA16 : public D3DXMATRIX {
  // Sixteen 4-byte floats take 64 bytes, already a multiple of 16, so the stricter alignment adds
  // no padding and arrays remain tightly packed.
  _D3DXMATRIXA16() = default;
  _D3DXMATRIXA16(const FLOAT* p) : D3DXMATRIX(p) {}
  _D3DXMATRIXA16(const D3DMATRIX& mat) : D3DXMATRIX(mat) {}
  _D3DXMATRIXA16(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23, FLOAT f24,
                 FLOAT f31, FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44)
      : D3DXMATRIX(f11, f12, f13, f14, f21, f22, f23, f24, f31, f32, f33, f34, f41, f42, f43, f44) {}
  // The inherited arithmetic operators return plain D3DXMATRIX values, and this overload assigns
  // them directly. Only the elements are copied; the alignment belongs to the destination object.
  _D3DXMATRIXA16& operator=(const D3DXMATRIX& mat) {
    D3DXMATRIX::operator=(mat);
    return *this;
  }
} D3DXMATRIXA16, *LPD3DXMATRIXA16;

struct D3DXQUATERNION;
// Declared ahead for the inline operators below. By D3DX convention the product rotates by pQ1
// first and then by pQ2, the same left-to-right order as matrices.
D3DXQUATERNION* WINAPI D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1,
                                              const D3DXQUATERNION* pQ2);

// The scalar part w is stored last, so the identity rotation is (0, 0, 0, 1). Neither the
// constructors nor the operators normalise, so code that needs a unit quaternion must call
// D3DXQuaternionNormalize.
typedef struct D3DXQUATERNION {
  FLOAT x, y, z, w;

  D3DXQUATERNION() = default;
  // A null p gives four zeros, which is not a rotation; D3DXQuaternionIdentity sets the neutral
  // one.
  D3DXQUATERNION(const FLOAT* p)
      : x(p ? p[0] : 0.0f), y(p ? p[1] : 0.0f), z(p ? p[2] : 0.0f), w(p ? p[3] : 0.0f) {}
  D3DXQUATERNION(FLOAT fx, FLOAT fy, FLOAT fz, FLOAT fw) : x(fx), y(fy), z(fz), w(fw) {}

  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  D3DXQUATERNION& operator+=(const D3DXQUATERNION& q) { x += q.x; y += q.y; z += q.z; w += q.w; return *this; }
  D3DXQUATERNION& operator-=(const D3DXQUATERNION& q) { x -= q.x; y -= q.y; z -= q.z; w -= q.w; return *this; }
  // Composes rotations in place with this as both output and left operand, so the multiply must
  // tolerate that aliasing. The current rotation is applied first, then q.
  D3DXQUATERNION& operator*=(const D3DXQUATERNION& q) { D3DXQuaternionMultiply(this, this, &q); return *this; }
  // Scales the four components and so changes the length; it does not scale the rotation angle.
  D3DXQUATERNION& operator*=(FLOAT f) { x *= f; y *= f; z *= f; w *= f; return *this; }
  D3DXQUATERNION& operator/=(FLOAT f) { x /= f; y /= f; z /= f; w /= f; return *this; }

  D3DXQUATERNION operator+() const { return *this; }
  // Negating every component leaves the represented rotation the same. To reverse a rotation use
  // D3DXQuaternionConjugate or D3DXQuaternionInverse.
  D3DXQUATERNION operator-() const { return D3DXQUATERNION(-x, -y, -z, -w); }

  D3DXQUATERNION operator+(const D3DXQUATERNION& q) const { return D3DXQUATERNION(x + q.x, y + q.y, z + q.z, w + q.w); }
  D3DXQUATERNION operator-(const D3DXQUATERNION& q) const { return D3DXQUATERNION(x - q.x, y - q.y, z - q.z, w - q.w); }
  D3DXQUATERNION operator*(const D3DXQUATERNION& q) const {
    D3DXQUATERNION r;
    D3DXQuaternionMultiply(&r, this, &q);
    return r;
  }
  D3DXQUATERNION operator*(FLOAT f) const { return D3DXQUATERNION(x * f, y * f, z * f, w * f); }
  D3DXQUATERNION operator/(FLOAT f) const { return D3DXQUATERNION(x / f, y / f, z / f, w / f); }
  friend D3DXQUATERNION operator*(FLOAT f, const D3DXQUATERNION& q) { return q * f; }

  // Compares components, not rotations: q and -q turn a vector identically yet are unequal here.
  bool operator==(const D3DXQUATERNION& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
  bool operator!=(const D3DXQUATERNION& q) const { return !(*this == q); }
} D3DXQUATERNION, *LPD3DXQUATERNION;

// Coefficients of the plane a*x + b*y + c*z + d = 0, with (a, b, c) as the normal. For example,
// (1, 0, 0, -2) is the plane x = 2.
typedef struct D3DXPLANE {
  FLOAT a, b, c, d;

  D3DXPLANE() = default;
  D3DXPLANE(const FLOAT* p)
      : a(p ? p[0] : 0.0f), b(p ? p[1] : 0.0f), c(p ? p[2] : 0.0f), d(p ? p[3] : 0.0f) {}
  D3DXPLANE(FLOAT fa, FLOAT fb, FLOAT fc, FLOAT fd) : a(fa), b(fb), c(fc), d(fd) {}

  operator FLOAT*() { return &a; }
  operator const FLOAT*() const { return &a; }

  // Compares coefficients exactly, so (1, 0, 0, -2) and (2, 0, 0, -4) are unequal although both
  // describe x = 2.
  bool operator==(const D3DXPLANE& p) const { return a == p.a && b == p.b && c == p.c && d == p.d; }
  bool operator!=(const D3DXPLANE& p) const { return !(*this == p); }
} D3DXPLANE, *LPD3DXPLANE;

// Stores floats in the order r, g, b, a, whereas the packed DWORD form has alpha in the top byte,
// then red, green and blue. Use the DWORD conversions to go between them; copying raw bytes would
// not do it.
typedef struct D3DXCOLOR {
  FLOAT r, g, b, a;

  D3DXCOLOR() = default;
  // Splits out each byte and maps 0..255 onto 0..1. For example, 0x80FF4000 gives a = 128/255
  // (about 0.502), r = 1, g = 64/255 (about 0.251) and b = 0. Alpha needs no mask because the
  // shift leaves only the top byte.
  D3DXCOLOR(DWORD argb)
      : r(((argb >> 16) & 0xFF) / 255.0f), g(((argb >> 8) & 0xFF) / 255.0f), b((argb & 0xFF) / 255.0f),
        a((argb >> 24) / 255.0f) {}
  D3DXCOLOR(const FLOAT* p)
      : r(p ? p[0] : 0.0f), g(p ? p[1] : 0.0f), b(p ? p[2] : 0.0f), a(p ? p[3] : 0.0f) {}
  D3DXCOLOR(const D3DCOLORVALUE& c) : r(c.r), g(c.g), b(c.b), a(c.a) {}
  D3DXCOLOR(FLOAT fr, FLOAT fg, FLOAT fb, FLOAT fa) : r(fr), g(fg), b(fb), a(fa) {}

  // Components are clamped to [0, 1] and rounded to the nearest step.
  operator DWORD() const {
    // The range tests come before the cast because converting an out-of-range float to an unsigned
    // integer is undefined. Adding 0.5 turns truncation into rounding: 0.25 gives 63.75 + 0.5 =
    // 64.25, stored as 64. A colour unpacked from a DWORD therefore packs back to the same value.
    auto byte = [](FLOAT f) -> DWORD { return f >= 1.0f ? 255u : f <= 0.0f ? 0u : (DWORD)(f * 255.0f + 0.5f); };
    // Each value is at most 255, so the shifted bytes cannot overlap. Opaque red, (1, 0, 0, 1),
    // becomes 0xFFFF0000.
    return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
  }
  operator FLOAT*() { return &r; }
  operator const FLOAT*() const { return &r; }
  // Reinterprets the four floats in place, which relies on D3DCOLORVALUE having the same r, g, b,
  // a layout. The result points into this object, so writes change the colour and it must not
  // outlive it; the reference forms below behave alike.
  operator D3DCOLORVALUE*() { return reinterpret_cast<D3DCOLORVALUE*>(&r); }
  operator const D3DCOLORVALUE*() const { return reinterpret_cast<const D3DCOLORVALUE*>(&r); }
  operator D3DCOLORVALUE&() { return *reinterpret_cast<D3DCOLORVALUE*>(&r); }
  operator const D3DCOLORVALUE&() const { return *reinterpret_cast<const D3DCOLORVALUE*>(&r); }

  // Arithmetic does not clamp, so sums may pass 1 and differences may fall below 0. Only the DWORD
  // conversion limits the range, which lets intermediate results keep their excess.
  D3DXCOLOR& operator+=(const D3DXCOLOR& c) { r += c.r; g += c.g; b += c.b; a += c.a; return *this; }
  D3DXCOLOR& operator-=(const D3DXCOLOR& c) { r -= c.r; g -= c.g; b -= c.b; a -= c.a; return *this; }
  D3DXCOLOR& operator*=(FLOAT f) { r *= f; g *= f; b *= f; a *= f; return *this; }
  D3DXCOLOR& operator/=(FLOAT f) { r /= f; g /= f; b /= f; a /= f; return *this; }

  D3DXCOLOR operator+() const { return *this; }
  D3DXCOLOR operator-() const { return D3DXCOLOR(-r, -g, -b, -a); }
  D3DXCOLOR operator+(const D3DXCOLOR& c) const { return D3DXCOLOR(r + c.r, g + c.g, b + c.b, a + c.a); }
  D3DXCOLOR operator-(const D3DXCOLOR& c) const { return D3DXCOLOR(r - c.r, g - c.g, b - c.b, a - c.a); }
  // Alpha is scaled along with the colour channels; to dim a colour but keep its opacity, restore
  // a afterwards.
  D3DXCOLOR operator*(FLOAT f) const { return D3DXCOLOR(r * f, g * f, b * f, a * f); }
  D3DXCOLOR operator/(FLOAT f) const { return D3DXCOLOR(r / f, g / f, b / f, a / f); }
  friend D3DXCOLOR operator*(FLOAT f, const D3DXCOLOR& c) { return c * f; }

  bool operator==(const D3DXCOLOR& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
  bool operator!=(const D3DXCOLOR& c) const { return !(*this == c); }
} D3DXCOLOR, *LPD3DXCOLOR;

// Vectors. Every function returns pOut; pOut may be one of the inputs.
FLOAT WINAPI D3DXVec2Length(const D3DXVECTOR2* pV);
// Skips the square root, which is enough for comparing distances if the limit is squared too: (3,
// 4) gives 25, while its length is 5.
FLOAT WINAPI D3DXVec2LengthSq(const D3DXVECTOR2* pV);
FLOAT WINAPI D3DXVec2Dot(const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2);
D3DXVECTOR2* WINAPI D3DXVec2Add(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2);
D3DXVECTOR2* WINAPI D3DXVec2Subtract(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2);
D3DXVECTOR2* WINAPI D3DXVec2Scale(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, FLOAT s);
D3DXVECTOR2* WINAPI D3DXVec2Normalize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV);

FLOAT WINAPI D3DXVec3Length(const D3DXVECTOR3* pV);
FLOAT WINAPI D3DXVec3LengthSq(const D3DXVECTOR3* pV);
FLOAT WINAPI D3DXVec3Dot(const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
// Operand order matters, since swapping the inputs negates the result: (1, 0, 0) with (0, 1, 0)
// gives (0, 0, 1).
D3DXVECTOR3* WINAPI D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
D3DXVECTOR3* WINAPI D3DXVec3Add(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
D3DXVECTOR3* WINAPI D3DXVec3Subtract(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
D3DXVECTOR3* WINAPI D3DXVec3Scale(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, FLOAT s);
// Computes V1 + s * (V2 - V1), so going from 0 to 8 with s = 0.25 gives 2. Values of s outside
// 0..1 extrapolate.
D3DXVECTOR3* WINAPI D3DXVec3Lerp(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2, FLOAT s);
// Picks the smaller value per component, not the shorter vector: (1, 5, 3) and (4, 2, 3) give (1,
// 2, 3). Together with D3DXVec3Maximize it can grow a bounding box point by point.
D3DXVECTOR3* WINAPI D3DXVec3Minimize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
D3DXVECTOR3* WINAPI D3DXVec3Maximize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
// A zero vector normalises to the zero vector.
D3DXVECTOR3* WINAPI D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV);
// (x, y, z, 1) * M.
D3DXVECTOR4* WINAPI D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);
// (x, y, z, 1) * M divided by its w.
D3DXVECTOR3* WINAPI D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);
// (x, y, z, 0) * M.
D3DXVECTOR3* WINAPI D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);

FLOAT WINAPI D3DXVec4Length(const D3DXVECTOR4* pV);
FLOAT WINAPI D3DXVec4LengthSq(const D3DXVECTOR4* pV);
FLOAT WINAPI D3DXVec4Dot(const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2);
D3DXVECTOR4* WINAPI D3DXVec4Add(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2);
D3DXVECTOR4* WINAPI D3DXVec4Subtract(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2);
D3DXVECTOR4* WINAPI D3DXVec4Scale(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, FLOAT s);
D3DXVECTOR4* WINAPI D3DXVec4Normalize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV);
// Uses the vector's own w instead of an implied 1 and does not divide by the resulting w.
D3DXVECTOR4* WINAPI D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM);

// Matrices.
D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* pOut);
BOOL WINAPI D3DXMatrixIsIdentity(const D3DXMATRIX* pM);
FLOAT WINAPI D3DXMatrixDeterminant(const D3DXMATRIX* pM);
D3DXMATRIX* WINAPI D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM);
// Gives the transpose of M1 * M2 in one call, handy when shader constants are expected in column
// order.
D3DXMATRIX* WINAPI D3DXMatrixMultiplyTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2);
// Null, with pOut untouched, when M has no inverse; the determinant goes to
// *pDeterminant either way.
D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* pOut, FLOAT* pDeterminant, const D3DXMATRIX* pM);
D3DXMATRIX* WINAPI D3DXMatrixScaling(D3DXMATRIX* pOut, FLOAT sx, FLOAT sy, FLOAT sz);
// Puts x, y and z in _41, _42 and _43 of an identity matrix, so points move but directions with w
// = 0 do not.
D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* pOut, FLOAT x, FLOAT y, FLOAT z);
D3DXMATRIX* WINAPI D3DXMatrixRotationX(D3DXMATRIX* pOut, FLOAT angle);
D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* pOut, FLOAT angle);
// The angle is in radians. With row vectors a quarter turn takes (1, 0, 0) to (0, 1, 0).
D3DXMATRIX* WINAPI D3DXMatrixRotationZ(D3DXMATRIX* pOut, FLOAT angle);
// The axis is normalised first; a zero axis gives the identity.
D3DXMATRIX* WINAPI D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pV, FLOAT angle);
// Expects a unit quaternion; other lengths do not give a pure rotation.
D3DXMATRIX* WINAPI D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ);
// Roll about z, then pitch about x, then yaw about y.
D3DXMATRIX* WINAPI D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, FLOAT yaw, FLOAT pitch, FLOAT roll);
// Builds a world-to-view matrix whose +z axis runs from pEye towards pAt. The two points must
// differ and pUp must not be parallel to the view direction, or the axes cannot be formed; pUp
// need not be perpendicular.
D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                                      const D3DXVECTOR3* pUp);
// In the right-handed form the camera looks along -z, so it belongs with an RH projection.
D3DXMATRIX* WINAPI D3DXMatrixLookAtRH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                                      const D3DXVECTOR3* pUp);
// fovy is the full vertical angle in radians and aspect is width over height. A fovy of 90 degrees
// with aspect 2 scales y by 1 and x by 0.5. Depth zn maps to 0 and zf to 1 after the divide by w,
// so the two must differ and zn must not be zero.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf);
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovRH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf);
// Here w and h are the size of the view volume at the near plane, so changing zn also changes the
// field of view.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveLH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
// Maps l..r and b..t onto -1..1 and zn..zf onto 0..1. With l = 0 and r = 800, x = 400 lands at 0;
// passing b larger than t makes y grow downwards.
D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* pOut, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                              FLOAT zf);

// Quaternions (x, y, z vector part, w scalar part).
D3DXQUATERNION* WINAPI D3DXQuaternionIdentity(D3DXQUATERNION* pOut);
BOOL WINAPI D3DXQuaternionIsIdentity(const D3DXQUATERNION* pQ);
FLOAT WINAPI D3DXQuaternionLength(const D3DXQUATERNION* pQ);
FLOAT WINAPI D3DXQuaternionLengthSq(const D3DXQUATERNION* pQ);
FLOAT WINAPI D3DXQuaternionDot(const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2);
// Negates x, y and z and keeps w. For a unit quaternion this equals the inverse without the
// division by squared length.
D3DXQUATERNION* WINAPI D3DXQuaternionConjugate(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ);
// A zero quaternion normalises (and inverts) to the zero quaternion.
D3DXQUATERNION* WINAPI D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ);
D3DXQUATERNION* WINAPI D3DXQuaternionInverse(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ);
// The axis is normalised first; a zero axis gives the identity.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pV, FLOAT angle);
// Expects a pure rotation matrix, so remove any scale first.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationMatrix(D3DXQUATERNION* pOut, const D3DXMATRIX* pM);
D3DXQUATERNION* WINAPI D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, FLOAT yaw, FLOAT pitch,
                                                          FLOAT roll);
// Expects a unit quaternion, where w is the cosine of half the angle: w = 0 means a half turn.
void WINAPI D3DXQuaternionToAxisAngle(const D3DXQUATERNION* pQ, D3DXVECTOR3* pAxis, FLOAT* pAngle);
// Blends along the arc between two unit quaternions: t = 0 gives the rotation of pQ1 and t = 1
// that of pQ2.
D3DXQUATERNION* WINAPI D3DXQuaternionSlerp(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1,
                                           const D3DXQUATERNION* pQ2, FLOAT t);
