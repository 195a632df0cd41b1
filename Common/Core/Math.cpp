/*
 * Float math over plain arrays: 4x4 matrices stored column by column (m[4 * c + r] is row r of
 * column c, so the translation sits in m[12..14]) that transform column vectors, 3-vectors,
 * quaternions as x, y, z, w, shaping and easing curves, a shared pseudo-random generator, and
 * colour and rectangle helpers. InitMathConstants must run before mZero, mIdentity and the axis
 * vectors are read. MatLookAt also writes the camera axes vCamRight and vCamUp, and the two
 * outcode functions leave their results in dwClipOr and dwClipAnd. Screen projection reads
 * ScreenRect.
 */
#include "Core/Math.h"
#include "Render/VirtualRes.h"

#include <cmath>
#include <cstring>

MATRIX4 mZero;
MATRIX4 mIdentity;
VECTOR4 vZero;
VECTOR4 vAxisX;
VECTOR4 vAxisY;
VECTOR4 vAxisZ;
VECTOR4 vCamRight;
VECTOR4 vCamUp;
u32 dwClipOr;
u32 dwClipAnd;

namespace
{
// Shared state of Rand15, 1 until SetRandSeed sets it.
u32 dwRandState = 1;
} // namespace

void InitMathConstants()
{
    MatZero(mZero);
    MatIdentity(mIdentity);
    // Vectors get w 1; vCamRight and vCamUp start as the X and Y axes until MatLookAt replaces
    // them.
    vZero = VECTOR4{0, 0, 0, 1};
    vAxisX = VECTOR4{1, 0, 0, 1};
    vAxisY = VECTOR4{0, 1, 0, 1};
    vAxisZ = VECTOR4{0, 0, 1, 1};
    vCamRight = vAxisX;
    vCamUp = vAxisY;
}

// ---------------------------------------------------------------- scalars

float FAbs(float x)
{
    return std::fabs(x);
}

// Maps x from [a, b] to [c, d] and clamps: with a 0, b 10, c 100, d 200, x 5 gives t 0.5 and 150,
// x -3 gives 100 and x 12 gives 200. When a equals b, x equal to a gives 0/0 and returns c, and
// any other x gives an infinite t clamped to c or d.
float RemapClamped(float x, float a, float b, float c, float d)
{
    float t = (x - a) / (b - a);
    if (!(t > 0.0f)) // also catches NaN
        t = 0.0f;
    else if (t >= 1.0f)
        t = 1.0f;
    return c + (d - c) * t;
}

float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

float Bilerp(float p00, float p10, float p01, float p11, float fx, float fy)
{
    // The weights sum to 1: p00 is the value at fx = fy = 0, p10 at fx = 1, p01 at fy = 1, p11 at
    // both 1.
    return (1 - fx) * (1 - fy) * p00 + fx * (1 - fy) * p10 + (1 - fx) * fy * p01 + fx * fy * p11;
}

float Impulse(float x, float k)
{
    // h * e^(1 - h) peaks at 1 where h = 1, that is x = 1/k; k 2 gives 1 at x 0.5.
    float h = k * x;
    return h * std::exp(1.0f - h);
}

float SmoothFalloff(float x, float centre, float radius)
{
    // 1 at the centre, falling smoothly to 0 at distance radius: half the radius gives 1 - 0.25 *
    // 2 = 0.5. A negative radius always returns 0.
    float t = std::fabs(x - centre);
    if (t > radius)
        return 0.0f;
    // A zero radius is a spike: 1 exactly at the centre (t / radius would be
    // 0 / 0 there).
    if (radius == 0.0f)
        return 1.0f;
    float u = t / radius;
    return 1.0f - u * u * (3.0f - 2.0f * u);
}

float AlmostIdentity(float x, float m, float n)
{
    // Below m, a cubic from n at x 0 to m at x m with slope 1 there, so it joins the identity
    // smoothly; m 1 and n 0.5 give 0.5 at x 0.
    if (x >= m)
        return x;
    float t = x / m;
    return ((2.0f * n - m) * t + (2.0f * m - 3.0f * n)) * t * t + n;
}

float ExpStep(float x, float k, float n)
{
    // e^(-k * x^n): 1 at x 0 for positive n, falling toward 0.
    return std::exp(-k * std::pow(x, n));
}

float Ease(const float* params, u32 type)
{
    // params are start, end, elapsed time and duration; the low 16 bits of type pick the curve and
    // the high 16 the direction. EASE_LINEAR ignores the direction, and an unknown direction or
    // curve returns end minus start.
    const float b = params[0];
    const float c = params[1] - params[0];
    const float t = params[2];
    const float d = params[3];
    const u32 curve = type & 0xFFFF;
    const u32 dir = type & 0xFFFF0000u;
    const float pi = 3.14159265358979f;

    if (curve == EASE_LINEAR)
        return b + c * t / d;
    if (dir != EASE_IN && dir != EASE_OUT && dir != EASE_INOUT)
        return c;
    const float p = t / d;
    // For in-out, u runs 0 to 2 over the duration and u < 1 is the first half. Quad in-out from 0
    // to 10 at t 5, d 10: u is 1, v 0, giving 0 - 5 * (0 - 1) = 5, the midpoint; quad in at the
    // same time gives 10 * 0.25 = 2.5.
    const float u = t / (d / 2);
    switch (curve)
    {
    case EASE_QUAD:
        if (dir == EASE_IN)
            return b + c * p * p;
        if (dir == EASE_OUT)
            return b - c * p * (p - 2);
        if (u < 1)
            return b + c / 2 * u * u;
        {
            float v = u - 1;
            return b - c / 2 * (v * (v - 2) - 1);
        }
    case EASE_CUBIC:
        if (dir == EASE_IN)
            return b + c * p * p * p;
        if (dir == EASE_OUT)
        {
            float q = p - 1;
            return b + c * (q * q * q + 1);
        }
        if (u < 1)
            return b + c / 2 * u * u * u;
        {
            float v = u - 2;
            return b + c / 2 * (v * v * v + 2);
        }
    case EASE_SINE:
        if (dir == EASE_IN)
            return b + c * (1 - std::cos(p * pi / 2));
        if (dir == EASE_OUT)
            return b + c * std::sin(p * pi / 2);
        return b + c / 2 * (1 - std::cos(pi * p));
    case EASE_EXPO:
        if (dir == EASE_IN)
            return b + c * std::pow(2.0f, 10 * (p - 1));
        if (dir == EASE_OUT)
            return b + c * (1 - std::pow(2.0f, -10 * p));
        if (u < 1)
            return b + c / 2 * std::pow(2.0f, 10 * (u - 1));
        return b + c / 2 * (2 - std::pow(2.0f, -10 * (u - 1)));
    default:
        return c;
    }
}

i32 Rand15()
{
    // Linear congruential step; the result is bits 16 to 30 of the state, 0 to 32767. From the
    // initial state 1 the first call gives 16838.
    dwRandState = dwRandState * 1103515245u + 12345u;
    return (i32)((dwRandState >> 16) & 0x7FFF);
}

void SetRandSeed(u32 seed)
{
    dwRandState = seed;
}

float RandFloat()
{
    // Both 0 and 1 can occur.
    return (float)Rand15() / 32767.0f;
}

// ---------------------------------------------------------------- colours

u8 ColorFloatToByte(float f)
{
    // Truncation toward zero, then the low byte. Values too large for an
    // integer (and NaN) would make the conversion undefined: they give 0.
    float v = f * 255.0f;
    // 9.0e18 stays below 2^63 (about 9.22e18), so every value that passes fits an i64.
    // Out-of-range colours wrap rather than clamp: 0.5 gives 127, 1.5 gives 382 and so 126, -0.1
    // gives -25 and so 231.
    if (!(v > -9.0e18f && v < 9.0e18f))
        return 0;
    return (u8)(u64)(i64)v;
}

float ColorByteToFloat(u8 b)
{
    return (float)b / 255.0f;
}

void ColorUnpackRGBA(const u8* bytes, float* out)
{
    for (int i = 0; i < 4; i++)
        out[i] = ColorByteToFloat(bytes[i]);
}

void ColorPackRGBA(const float* in, u8* out)
{
    for (int i = 0; i < 4; i++)
        out[i] = ColorFloatToByte(in[i]);
}

// ---------------------------------------------------------------- vectors

float Vec3Length(const float* v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

float* Vec3Normalize(float* v)
{
    // A zero vector is returned unchanged.
    float len = Vec3Length(v);
    if (len != 0.0f)
    {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
    return v;
}

float Vec3Dot(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float* Vec3Cross(const float* a, const float* b, float* out)
{
    // The components are the negation of the textbook a × b (that is, b × a); all three go to
    // locals first, so out may be a or b.
    float x = a[2] * b[1] - a[1] * b[2];
    float y = a[0] * b[2] - b[0] * a[2];
    float z = a[1] * b[0] - a[0] * b[1];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    return out;
}

float* Vec3Sub(const float* a, const float* b, float* out)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
    return out;
}

float* Vec3Reflect(const float* v, const float* n, float* out)
{
    // v - 2 (v · n) n with n taken as unit length: v (1, -1, 0) on n (0, 1, 0) gives k -2 and (1,
    // 1, 0). out may be v.
    float k = 2.0f * Vec3Dot(v, n);
    float x = v[0] - k * n[0];
    float y = v[1] - k * n[1];
    float z = v[2] - k * n[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    return out;
}

float* Vec3TransformCoord(const float* in, float* out, const float* m)
{
    // m is applied to the point (x, y, z, 1); its fourth row is never read and nothing is divided
    // by w. The input is copied first, so in may equal out.
    float x = in[0], y = in[1], z = in[2];
    out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
    out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
    out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
    return out;
}

float* Vec3TransformCoordInPlace(float* v, const float* m)
{
    return Vec3TransformCoord(v, v, m);
}

float* Vec3TransformNormal(float* v, const float* m)
{
    float x = v[0], y = v[1], z = v[2];
    // Direction only: the translation column m[12..14] is left out.
    v[0] = m[0] * x + m[4] * y + m[8] * z;
    v[1] = m[1] * x + m[5] * y + m[9] * z;
    v[2] = m[2] * x + m[6] * y + m[10] * z;
    return v;
}

void TransformPoints(const float* m, const float* in, float* out, u32 n)
{
    // Input points are 4 floats apart, output points 3.
    for (u32 i = 0; i < n; i++)
        Vec3TransformCoord(in + 4 * i, out + 3 * i, m);
}

void ProjectVertices(const float* m, const float* in, float* out, u32 n)
{
    for (u32 i = 0; i < n; i++)
    {
        // Input vertices are 8 floats apart and output vertices 12, of which only the first four
        // are written: screen x and y around ScreenRect's centre, depth z / w and clip w.
        const float* p = in + 8 * i;
        float* o = out + 12 * i;
        float c[4];
        for (int r = 0; r < 4; r++)
            c[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        o[0] = c[0] / c[3] * ScreenRect.fHalfWidth + ScreenRect.fCenterX;
        o[1] = c[1] / c[3] * ScreenRect.fNegHalfHeight + ScreenRect.fCenterY;
        o[2] = c[2] / c[3];
        o[3] = c[3];
    }
}

// ---------------------------------------------------------------- matrices

float* MatZero(float* m)
{
    for (int i = 0; i < 16; i++)
        m[i] = 0.0f;
    return m;
}

float* MatIdentity(float* m)
{
    MatZero(m);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}

float* MatTranspose(float* m)
{
    // In place: each entry below the diagonal swaps with its mirror.
    for (int c = 0; c < 4; c++)
        for (int r = c + 1; r < 4; r++)
        {
            float t = m[4 * c + r];
            m[4 * c + r] = m[4 * r + c];
            m[4 * r + c] = t;
        }
    return m;
}

float* MatMultiply(const float* a, const float* b, float* out)
{
    float t[16];
    // out = a * b for column vectors, so b applies first; the product goes to t first, so out may
    // be a or b.
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++)
            t[4 * c + r] = a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2] + a[12 + r] * b[4 * c + 3];
    memcpy(out, t, sizeof(t));
    return out;
}

// A rotation in the plane of axes a and b (a < b), column-major: the cosine
// on both diagonal entries, -sin at row b of column a and +sin at row a of
// column b. sign is +1 for the X and Z axes and -1 for Y, whose plane (Z, X)
// turns the other way round.
static float* PlaneRotation(float* m, float angle, int a, int b, float sign)
{
    float c = std::cos(angle), s = sign * std::sin(angle);
    MatIdentity(m);
    m[5 * a] = m[5 * b] = c;
    m[4 * a + b] = -s;
    m[4 * b + a] = s;
    return m;
}

float* MatRotationX(float* m, float angle)
{
    return PlaneRotation(m, angle, 1, 2, 1.0f);
}

float* MatRotationY(float* m, float angle)
{
    return PlaneRotation(m, angle, 0, 2, -1.0f);
}

float* MatRotationZ(float* m, float angle)
{
    return PlaneRotation(m, angle, 0, 1, 1.0f);
}

float* MatRotationAxis(float* m, const float* axis, float angle)
{
    // The axis is normalised on a copy; a zero axis stays zero and leaves cos(angle) on the
    // diagonal with no rotation.
    float a[3] = {axis[0], axis[1], axis[2]};
    Vec3Normalize(a);
    const float x = a[0], y = a[1], z = a[2];
    const float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
    MatZero(m);
    m[0] = c + k * x * x;
    m[4] = x * y * k - z * s;
    m[8] = x * z * k + y * s;
    m[1] = x * y * k + z * s;
    m[5] = c + k * y * y;
    m[9] = y * z * k - x * s;
    m[2] = x * z * k - y * s;
    m[6] = y * z * k + x * s;
    m[10] = c + k * z * z;
    m[15] = 1.0f;
    return m;
}

namespace
{

// Ry (angles.y) * Rz (angles.z) * Rx (angles.x).
void RotationYZX(float* m, const float* angles)
{
    float ry[16], rz[16], rx[16];
    MatRotationY(ry, angles[1]);
    MatRotationZ(rz, angles[2]);
    MatRotationX(rx, angles[0]);
    // With column vectors the X rotation applies first, then Z, then Y.
    MatMultiply(ry, rz, m);
    MatMultiply(m, rx, m);
}

// Columns scaled, then the translation.
void ScaleTranslate(float* m, const float* pos, float sx, float sy, float sz)
{
    // Scaling the columns gives R * S, so the scale acts on model axes before the rotation; after
    // the rotations m[12..14] are 0, so the += sets the position.
    for (int i = 0; i < 3; i++)
    {
        m[i] *= sx;
        m[4 + i] *= sy;
        m[8 + i] *= sz;
    }
    m[12] += pos[0];
    m[13] += pos[1];
    m[14] += pos[2];
}

} // namespace

float* MatWorld(float* m, const float* pos, const float* angles, float sx, float sy, float sz)
{
    // A model point goes through the scale, then the X, Z and Y rotations, then the translation.
    RotationYZX(m, angles);
    ScaleTranslate(m, pos, sx, sy, sz);
    return m;
}

float* MatWorldRotY90(float* m, const float* pos, const float* angles, float sx, float sy, float sz)
{
    float r90[16];
    // Like MatWorld with a quarter turn about Y applied after the scale and before the angles.
    RotationYZX(m, angles);
    MatMultiply(m, MatRotationY(r90, MATH_HALF_PI), m);
    ScaleTranslate(m, pos, sx, sy, sz);
    return m;
}

float* MatWorldAxisSwap(float* m, const float* pos, const float* angles, float sx, float sy, float sz)
{
    float ry[16], rx[16], swap[16];
    // The swap, a quarter turn about X followed by a quarter turn the other way about Y, applies
    // to model points before everything MatWorld does; it has no translation, so the position
    // stays.
    MatMultiply(MatRotationY(ry, -MATH_HALF_PI), MatRotationX(rx, MATH_HALF_PI), swap);
    MatWorld(m, pos, angles, sx, sy, sz);
    MatMultiply(m, swap, m);
    return m;
}

float* MatRotationFromNegAngles(float* m, const float* angles)
{
    // Each angle negated, composed in the same order as MatWorld's rotation.
    float neg[3] = {-angles[0], -angles[1], -angles[2]};
    RotationYZX(m, neg);
    return m;
}

float* MatLookAt(float* m, const float* eye, const float* target, const float* up, float roll)
{
    // f points from eye to target, s = up × f and u = f × s, all normalised; they become the rows
    // of the view matrix and the last column brings eye to the origin. A roll turns the result
    // about view Z by -roll.
    MatIdentity(m);
    float f[3];
    Vec3Normalize(Vec3Sub(target, eye, f));
    float s[3] = {up[1] * f[2] - up[2] * f[1], up[2] * f[0] - up[0] * f[2], up[0] * f[1] - up[1] * f[0]};
    float u[3] = {f[1] * s[2] - f[2] * s[1], f[2] * s[0] - f[0] * s[2], f[0] * s[1] - f[1] * s[0]};
    Vec3Normalize(s);
    Vec3Normalize(u);
    vCamRight.x = s[0];
    vCamRight.y = s[1];
    vCamRight.z = s[2];
    vCamUp.x = u[0];
    vCamUp.y = u[1];
    vCamUp.z = u[2];
    for (int i = 0; i < 3; i++)
    {
        m[4 * i] = s[i];
        m[4 * i + 1] = u[i];
        m[4 * i + 2] = f[i];
    }
    m[12] = -Vec3Dot(s, eye);
    m[13] = -Vec3Dot(u, eye);
    m[14] = -Vec3Dot(f, eye);
    if (roll != 0.0f)
    {
        float rz[16];
        MatMultiply(MatRotationZ(rz, -roll), m, m);
    }
    return m;
}

float* MatPerspective(float* m, float nearZ, float farZ, float fovY, float aspect)
{
    // After the division by sin, x gets cot(fovY / 2), y that times aspect, depth f / (f - n) and
    // offset -n f / (f - n), and m[11] = 1 copies view z into clip w: view z n maps to 0 and f to
    // 1. With fovY pi/2, n 1 and f 101 these are 1, 1, 1.01 and -1.01. At sin 0 the entries stay
    // unscaled.
    const float h = fovY * 0.5f;
    const float c = std::cos(h), s = std::sin(h);
    const float q = s / (1.0f - nearZ / farZ);
    MatIdentity(m);
    m[0] = c;
    m[5] = c * aspect;
    m[10] = q;
    m[14] = -q * nearZ;
    m[11] = s;
    if (s != 0.0f && s != 1.0f)
    {
        m[0] /= s;
        m[5] /= s;
        m[10] /= s;
        m[14] /= s;
        m[11] = 1.0f;
    }
    // A projection keeps no w of its own: clip w is the view depth alone.
    m[15] = 0.0f;
    return m;
}

float* MatOrtho(float* m, float left, float right, float bottom, float top, float nearZ, float farZ)
{
    // Maps left..right and bottom..top to -1..1, and view z -nearZ to -1 and -farZ to +1.
    MatZero(m);
    m[0] = 2.0f / (right - left);
    m[5] = 2.0f / (top - bottom);
    m[10] = -2.0f / (farZ - nearZ);
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[14] = -(farZ + nearZ) / (farZ - nearZ);
    m[15] = 1.0f;
    return m;
}

float* DirToAngles(float* angles, const float* dir)
{
    // Roll is always 0. Yaw comes from X against -Z; the direction is turned back by it before the
    // pitch is read from Y against -Z, and -Z itself gives (0, -pi/2, 0).
    float n[3] = {dir[0], dir[1], dir[2]};
    Vec3Normalize(n);
    const float yaw = std::atan2(n[0], -n[2]);
    float ry[16];
    MatRotationY(ry, -yaw);
    Vec3TransformNormal(n, ry);
    angles[0] = 0.0f;
    angles[1] = yaw - MATH_HALF_PI;
    angles[2] = -std::atan2(n[1], -n[2]);
    return angles;
}

// ---------------------------------------------------------------- quaternions

float* QuatFromAxisAngle(float* q, const float* axis, float angle)
{
    // axis is used as given, so it must be unit length for a unit quaternion; half a turn about Z
    // gives about (0, 0, 1, 0).
    const float s = std::sin(angle * 0.5f);
    q[0] = axis[0] * s;
    q[1] = axis[1] * s;
    q[2] = axis[2] * s;
    q[3] = std::cos(angle * 0.5f);
    return q;
}

float* QuatToAxisAngle(float* out, const float* q)
{
    // A w a rounding step above 1 would make acos not a number.
    float w = q[3] > 1.0f ? 1.0f : q[3] < -1.0f ? -1.0f : q[3];
    const float a = std::acos(w);
    // The identity (w 1) gives a zero angle and, since sin is 0, a zero axis.
    const float s = std::sin(a);
    float x = 0, y = 0, z = 0;
    if (s != 0.0f)
    {
        x = q[0] / s;
        y = q[1] / s;
        z = q[2] / s;
    }
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = 2.0f * a;
    return out;
}

float* QuatToMatrix(float* m, const float* q)
{
    // q is taken as unit length; the entries match MatRotationAxis for the same unit axis and
    // angle.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    MatZero(m);
    m[0] = 1 - 2 * (y * y + z * z);
    m[4] = 2 * (x * y - w * z);
    m[8] = 2 * (x * z + w * y);
    m[1] = 2 * (x * y + w * z);
    m[5] = 1 - 2 * (x * x + z * z);
    m[9] = 2 * (y * z - w * x);
    m[2] = 2 * (x * z - w * y);
    m[6] = 2 * (y * z + w * x);
    m[10] = 1 - 2 * (x * x + y * y);
    m[15] = 1.0f;
    return m;
}

float* MatrixToQuat(float* q, const float* m)
{
    // Trace positive: w is computed first and the rest follow from the off-diagonal differences.
    const float t = m[0] + m[5] + m[10];
    if (t > 0.0f)
    {
        float s = std::sqrt(t + 1.0f);
        q[3] = s * 0.5f;
        float k = 0.5f / s;
        q[0] = (m[6] - m[9]) * k;
        q[1] = (m[8] - m[2]) * k;
        q[2] = (m[1] - m[4]) * k;
    }
    else
    {
        // Otherwise the largest diagonal entry picks the component computed first, keeping the
        // root away from zero; j and k are the next two in cyclic order.
        int i = 0;
        if (m[5] > m[0])
            i = 1;
        if (m[10] > m[5 * i])
            i = 2;
        const int j = (i + 1) % 3, k = (j + 1) % 3;
        float s = std::sqrt(m[5 * i] - (m[5 * j] + m[5 * k]) + 1.0f);
        q[i] = s * 0.5f;
        // A zero s leaves the other three components 0.
        if (s != 0.0f)
            s = 0.5f / s;
        q[3] = (m[k + 4 * j] - m[j + 4 * k]) * s;
        q[j] = (m[i + 4 * j] + m[j + 4 * i]) * s;
        q[k] = (m[i + 4 * k] + m[k + 4 * i]) * s;
    }
    return QuatNormalize(q);
}

float* QuatFromVectors(float* q, const float* from, const float* to)
{
    // from and to are taken as unit vectors: s is 2 cos(half the angle), so w = cos(half) and the
    // vector part, in the same cross order as Vec3Cross(from, to), has length sin(half).
    const float d = Vec3Dot(from, to);
    const float s = std::sqrt(2.0f * (d + 1.0f));
    // The negated test also catches the NaN root when rounding pushes d below -1.
    if (!(s > 1e-6f))
    {
        // Opposite vectors: half a turn about any axis across from.
        float axis[3] = {0.0f, -from[2], from[1]};
        // (0, -z, y) is zero when from lies on X, so (-y, x, 0) is used then.
        if (Vec3Length(axis) < 1e-6f)
        {
            axis[0] = -from[1];
            axis[1] = from[0];
            axis[2] = 0.0f;
        }
        Vec3Normalize(axis);
        q[0] = axis[0];
        q[1] = axis[1];
        q[2] = axis[2];
        q[3] = 0.0f;
        return q;
    }
    q[0] = (from[2] * to[1] - from[1] * to[2]) / s;
    q[1] = (from[0] * to[2] - from[2] * to[0]) / s;
    q[2] = (from[1] * to[0] - from[0] * to[1]) / s;
    q[3] = s * 0.5f;
    return q;
}

float* QuatNormalize(float* q)
{
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (len != 0.0f)
        for (int i = 0; i < 4; i++)
            q[i] /= len;
    return q;
}

float QuatDot(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

float* QuatSlerp(float* out, const float* q1, const float* q2, float t)
{
    float b[4] = {q2[0], q2[1], q2[2], q2[3]};
    float cosv = QuatDot(q1, b);
    // A negative dot means the long way round: the negated q2 is the same rotation, so the short
    // arc is taken.
    if (cosv < 0.0f)
    {
        cosv = -cosv;
        for (float& v : b)
            v = -v;
    }
    float w1, w2;
    // Within about 1e-6 of parallel, sin of the angle is near zero, so plain linear weights are
    // used.
    if (1.0f - cosv <= 9.999999974752427e-7f)
    {
        w1 = 1.0f - t;
        w2 = t;
    }
    else
    {
        const float a = std::acos(cosv);
        const float sa = std::sin(a);
        w1 = std::sin((1.0f - t) * a) / sa;
        w2 = std::sin(t * a) / sa;
    }
    float r[4];
    // Built in r first, so out may be q1 or q2.
    for (int i = 0; i < 4; i++)
        r[i] = q1[i] * w1 + b[i] * w2;
    memcpy(out, r, sizeof(r));
    return out;
}

// ---------------------------------------------------------------- culling

void ProjectOutcodes(const float* m, const float* points, u32 n)
{
    // dwClipOr 0 means every point is inside; a nonzero dwClipAnd means all points lie beyond one
    // same edge. With n 0, Or stays 0 and And all ones.
    dwClipOr = 0;
    dwClipAnd = 0xFFFFFFFFu;
    for (u32 i = 0; i < n; i++)
    {
        const float* p = points + 4 * i;
        float c[4];
        for (int r = 0; r < 4; r++)
            c[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        // Behind the eye (w <= 0) counts as outside every screen edge.
        u32 code = 0;
        if (c[3] <= 0.0f)
            code = 63;
        else
        {
            // Pixel offsets from the screen centre; beyond about 2048 either way counts as
            // outside.
            const float x = c[0] / c[3] * ScreenRect.fHalfWidth;
            const float y = c[1] / c[3] * ScreenRect.fNegHalfHeight;
            const float z = c[2] / c[3];
            if (x > 2047.0f)
                code |= 8;
            if (y > 2047.0f)
                code |= 1;
            if (z > 1.0f)
                code |= 32;
            if (x < -2048.0f)
                code |= 4;
            if (y < -2048.0f)
                code |= 16;
            if (z < 0.0f)
                code |= 2;
        }
        dwClipOr |= code;
        dwClipAnd &= code;
    }
}

void ClipOutcodes(const float* m, const float* points, u32 n)
{
    // The same bits against the clip-space planes -w to w, tested without dividing by w.
    dwClipOr = 0;
    dwClipAnd = 0xFFFFFFFFu;
    for (u32 i = 0; i < n; i++)
    {
        const float* p = points + 4 * i;
        const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
        const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
        const float z = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
        const float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
        u32 code = 0;
        if (y < -w)
            code |= 1;
        if (z < -w)
            code |= 2;
        if (x < -w)
            code |= 4;
        if (x > w)
            code |= 8;
        if (y > w)
            code |= 16;
        if (z > w)
            code |= 32;
        dwClipOr |= code;
        dwClipAnd &= code;
    }
}

// ---------------------------------------------------------------- other

float* SpringStep(float* out, float* pos, const float* anchor, const float* target, float factor, float stiffness,
                  float restLength, float damping)
{
    // pos moves along the anchor-to-pos line by ((restLength - dist) * stiffness + proj) * f, f
    // being factor capped at 1 and proj damping times the part of (target - anchor) * f along that
    // line. Anchor at the origin, pos (2, 0, 0), target at the anchor, rest 1, stiffness 0.5,
    // factor 1: the step is -0.5 and pos becomes (1.5, 0, 0). A pos on the anchor stays.
    float d[3];
    Vec3Sub(pos, anchor, d);
    const float dist = Vec3Length(d);
    if (dist != 0.0f)
    {
        const float f = factor > 1.0f ? 1.0f : factor;
        float mv[3];
        Vec3Sub(target, anchor, mv);
        mv[0] *= f;
        mv[1] *= f;
        mv[2] *= f;
        const float proj = Vec3Dot(mv, d) / dist * damping;
        const float s = ((restLength - dist) * stiffness + proj) * f;
        Vec3Normalize(d);
        pos[0] += d[0] * s;
        pos[1] += d[1] * s;
        pos[2] += d[2] * s;
    }
    // Copies four floats, so pos and out each hold four.
    if (out != pos)
        memcpy(out, pos, 4 * sizeof(float));
    return out;
}

// ---------------------------------------------------------------- rectangles

RECTF* SetRectF(RECTF* r, float left, float top, float right, float bottom)
{
    r->left = left;
    r->top = top;
    r->right = right;
    r->bottom = bottom;
    return r;
}

RECTF* OffsetRectF(RECTF* r, float dx, float dy)
{
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return r;
}

RECTF* InflateRectF(RECTF* r, float dx, float dy)
{
    // Grows each side by dx or dy; negative values shrink.
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return r;
}

i32 UnionRectI(RECT* out, const RECT* a, const RECT* b)
{
    // The bounding box of a and b, built in u so out may be either; the result is always 1.
    RECT u;
    u.left = a->left < b->left ? a->left : b->left;
    u.top = a->top < b->top ? a->top : b->top;
    u.right = a->right > b->right ? a->right : b->right;
    u.bottom = a->bottom > b->bottom ? a->bottom : b->bottom;
    *out = u;
    return 1;
}

bool PtInRectI(const POINT* p, const RECT* r)
{
    // Half-open: the left and top edges are inside, the right and bottom outside.
    return r->left <= p->x && p->x < r->right && r->top <= p->y && p->y < r->bottom;
}

bool PtInRectXYWH(const POINT* p, i32 x, i32 y, i32 w, i32 h)
{
    // 64-bit sums: x + w must not overflow.
    return x <= p->x && (i64)p->x < (i64)x + w && y <= p->y && (i64)p->y < (i64)y + h;
}

bool PtInRectF(const float* p, const RECTF* r)
{
    return r->left <= p[0] && p[0] < r->right && r->top <= p[1] && p[1] < r->bottom;
}

bool PtInRectFXYWH(const float* p, float x, float y, float w, float h)
{
    // The same half-open rule, with x + w as a float sum.
    return x <= p[0] && p[0] < x + w && y <= p[1] && p[1] < y + h;
}
