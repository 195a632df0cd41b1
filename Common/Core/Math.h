// The engine's math: vectors, column-major matrices, quaternions, clip tests,
// easing and shaping curves, the random generator, colours and rectangles.
//
// Every function works on plain float arrays (the types below convert to
// float pointers by themselves) in place or into caller storage; nothing
// allocates. Matrices are 16 floats, element [4 * column + row]; points are
// column vectors multiplied from the right (M * v); the translation is in
// elements 12, 13 and 14. Matrix and quaternion functions return their output
// pointer. Main thread only: vCamRight, vCamUp, dwClipOr, dwClipAnd and the
// random state are shared globals.
#pragma once
#include "Core/Types.h"
#include "Rect.h"

struct VECTOR3
{
    float x, y, z;

    operator float*() { return &x; }
    operator const float*() const { return &x; }
};

// A point (w = 1), a direction or a colour (r, g, b, a in 0..1). += and *=
// change x, y, z only; the two-operand - and * keep the left operand's w.
struct VECTOR4
{
    float x, y, z, w;

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    VECTOR4& operator+=(const VECTOR4& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    VECTOR4& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    VECTOR4 operator-(const VECTOR4& v) const { return VECTOR4{x - v.x, y - v.y, z - v.z, w}; }
    VECTOR4 operator*(float s) const { return VECTOR4{x * s, y * s, z * s, w}; }
};

struct MATRIX4
{
    float m[16];

    operator float*() { return m; }
    operator const float*() const { return m; }
};

// w = cos(angle / 2) for a unit quaternion.
struct QUATERNION
{
    float x, y, z, w;

    operator float*() { return &x; }
    operator const float*() const { return &x; }
};

struct RECTF
{
    float left, top, right, bottom;
};

// Set by InitMathConstants.
extern MATRIX4 mZero;
extern MATRIX4 mIdentity;
extern VECTOR4 vZero;  // (0, 0, 0, 1)
extern VECTOR4 vAxisX; // (1, 0, 0, 1)
extern VECTOR4 vAxisY; // (0, 1, 0, 1)
extern VECTOR4 vAxisZ; // (0, 0, 1, 1)
// The side and up axes of the last MatLookAt: camera-facing drawing reads them.
extern VECTOR4 vCamRight;
extern VECTOR4 vCamUp;
// OR and AND of the outcodes of the last ClipOutcodes.
extern u32 dwClipOr;
extern u32 dwClipAnd;

// π/2 as the float the matrix builders use.
const float MATH_HALF_PI = 1.5707963705062866f;

void InitMathConstants();

// ---- Scalars and curves

float FAbs(float x);
// c + (d - c) * t with t = (x - a) / (b - a) clamped to 0..1 (not a number
// counts as 0).
float RemapClamped(float x, float a, float b, float c, float d);
float Lerp(float a, float b, float t);
float Bilerp(float p00, float p10, float p01, float p11, float fx, float fy);
// h * exp(1 - h) with h = k * x: peaks at 1 where x = 1 / k.
float Impulse(float x, float k);
// 1 at the centre falling smoothly to 0 at radius and beyond.
float SmoothFalloff(float x, float centre, float radius);
// x from m on; below m a cubic from (0, n) with slope 0 to (m, m) with slope 1.
float AlmostIdentity(float x, float m, float n);
float ExpStep(float x, float k, float n);

// Ease curves (low 16 bits of the type) and directions (high bits).
enum
{
    EASE_LINEAR = 0,
    EASE_QUAD = 1,
    EASE_CUBIC = 2,
    EASE_SINE = 4,
    EASE_EXPO = 8,
    EASE_IN = 0x10000,
    EASE_OUT = 0x20000,
    EASE_INOUT = 0x40000,
};
// params = {start, end, time, duration}. An unknown curve or direction
// returns end - start.
float Ease(const float* params, u32 type);

// state = state * 1103515245 + 12345; result (state >> 16) & 0x7FFF.
i32 Rand15();
void SetRandSeed(u32 seed);
// Rand15() / 32767 (0..1).
float RandFloat();

// ---- Colours (packed colours keep the bytes R, G, B, A in memory order)

// f * 255 truncated toward zero; the low byte of that integer (no clamping).
u8 ColorFloatToByte(float f);
float ColorByteToFloat(u8 b);
void ColorUnpackRGBA(const u8* bytes, float* out);
void ColorPackRGBA(const float* in, u8* out);

// ---- Vectors (x, y, z of any VECTOR3 or VECTOR4)

float Vec3Length(const float* v);
// In place; a zero vector stays zero.
float* Vec3Normalize(float* v);
float Vec3Dot(const float* a, const float* b);
// out = b × a (so (1,0,0), (0,1,0) gives (0,0,-1)). out may be a or b.
float* Vec3Cross(const float* a, const float* b, float* out);
float* Vec3Sub(const float* a, const float* b, float* out);
// out = v - 2 dot(v, n) n.
float* Vec3Reflect(const float* v, const float* n, float* out);
// out = (m * (in, 1)).xyz, no division by w.
float* Vec3TransformCoord(const float* in, float* out, const float* m);
float* Vec3TransformCoordInPlace(float* v, const float* m);
// The upper 3 × 3 of m times v, in place.
float* Vec3TransformNormal(float* v, const float* m);
// n points of VECTOR4 stride to n VECTOR3 by Vec3TransformCoord.
void TransformPoints(const float* m, const float* in, float* out, u32 n);
// n vertices (input stride 32 bytes, position first) to screen vertices
// (stride 48 bytes, the first four floats written): the clip position m *
// (p, 1) divided by w and placed with the screen rectangle (ScreenRect,
// y downwards), then z / w and w.
void ProjectVertices(const float* m, const float* in, float* out, u32 n);
// Screen-space outcodes of n points (VECTOR4 stride) into dwClipOr/dwClipAnd:
// after the divide by w, x and y scaled by the screen's half extents, against
// a guard band: 8 x > 2047, 1 y > 2047, 32 z > 1, 4 x < -2048, 16 y < -2048,
// 2 z < 0. A point behind the eye gets every bit.
void ProjectOutcodes(const float* m, const float* points, u32 n);

// ---- Matrices (output first)

float* MatZero(float* m);
float* MatIdentity(float* m);
float* MatTranspose(float* m);
// out = a * b; out may be a or b.
float* MatMultiply(const float* a, const float* b, float* out);
// Identity with m[5] = m[10] = cos, m[6] = -sin, m[9] = sin.
float* MatRotationX(float* m, float angle);
// Identity with m[0] = m[10] = cos, m[2] = sin, m[8] = -sin.
float* MatRotationY(float* m, float angle);
// Identity with m[0] = m[5] = cos, m[4] = sin, m[1] = -sin.
float* MatRotationZ(float* m, float angle);
// Rotation about the normalised axis (x, y, z of a VECTOR4).
float* MatRotationAxis(float* m, const float* axis, float angle);
// RotationY (angles.y) * RotationZ (angles.z) * RotationX (angles.x), columns
// scaled by sx, sy, sz, translated by pos.
float* MatWorld(float* m, const float* pos, const float* angles, float sx, float sy, float sz);
// The same with RotationY (π/2) applied to points first.
float* MatWorldRotY90(float* m, const float* pos, const float* angles, float sx, float sy, float sz);
// MatWorld (...) * RotationY (-π/2) * RotationX (π/2).
float* MatWorldAxisSwap(float* m, const float* pos, const float* angles, float sx, float sy, float sz);
// RotationY (-y) * RotationZ (-z) * RotationX (-x).
float* MatRotationFromNegAngles(float* m, const float* angles);
// View matrix looking from eye along target - eye; leaves its side axis in
// vCamRight and its up axis in vCamUp. A roll turns the view about its axis.
float* MatLookAt(float* m, const float* eye, const float* target, const float* up, float roll);
// Projection with m[0] = cot(fovY / 2), m[5] = aspect · cot(fovY / 2),
// depth mapped to 0..1, m[11] = 1 and m[15] = 0.
float* MatPerspective(float* m, float nearZ, float farZ, float fovY, float aspect);
float* MatOrtho(float* m, float left, float right, float bottom, float top, float nearZ, float farZ);
// Angles (0, yaw - π/2, pitch) with which MatWorld turns the X axis onto the
// direction of dir.
float* DirToAngles(float* angles, const float* dir);

// ---- Quaternions (x, y, z, w)

// The axis is not normalised.
float* QuatFromAxisAngle(float* q, const float* axis, float angle);
// out.xyz = axis, out.w = angle.
float* QuatToAxisAngle(float* out, const float* q);
float* QuatToMatrix(float* m, const float* q);
float* MatrixToQuat(float* q, const float* m);
// xyz = (to × from) / s, w = s / 2 with s = sqrt(2 (dot(from, to) + 1)), for
// unit vectors: QuatToMatrix of it turns `to` onto `from` (the sense of this
// module's axis rotations). Opposite vectors give a half turn about an axis
// across them.
float* QuatFromVectors(float* q, const float* from, const float* to);
// Unchanged when the length is 0.
float* QuatNormalize(float* q);
float QuatDot(const float* a, const float* b);
// Along the shorter arc.
float* QuatSlerp(float* out, const float* q1, const float* q2, float t);

// ---- Culling

// Outcodes of n points (VECTOR4 stride, x, y, z used) after m: bit 1 y < -w,
// 2 z < -w, 4 x < -w, 8 x > w, 16 y > w, 32 z > w. Sets dwClipOr and
// dwClipAnd: a non-zero dwClipAnd means all points lie outside one plane, a
// zero dwClipOr that all lie inside.
void ClipOutcodes(const float* m, const float* points, u32 n);

// ---- Other

// One step of a damped spring between pos and anchor, pulled towards target;
// moves pos and copies it (four floats) to out.
float* SpringStep(float* out, float* pos, const float* anchor, const float* target, float factor, float stiffness,
                  float restLength, float damping);

// ---- Rectangles (right and bottom exclusive)

RECTF* SetRectF(RECTF* r, float left, float top, float right, float bottom);
RECTF* OffsetRectF(RECTF* r, float dx, float dy);
RECTF* InflateRectF(RECTF* r, float dx, float dy);
// Bounding rectangle of a and b; returns 1.
i32 UnionRectI(RECT* out, const RECT* a, const RECT* b);
bool PtInRectI(const POINT* p, const RECT* r);
bool PtInRectXYWH(const POINT* p, i32 x, i32 y, i32 w, i32 h);
// p: x, y.
bool PtInRectF(const float* p, const RECTF* r);
bool PtInRectFXYWH(const float* p, float x, float y, float w, float h);
