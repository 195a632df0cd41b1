// The math module: hand-checked tables per family, and the matrix and
// quaternion builders against GLM.
#include "Core/Math.h"
#include "Render/VirtualRes.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace
{

// Tolerance for single-float results that should agree with GLM up to rounding.
const float kEps = 1e-5f;

class MathTest : public ::testing::Test
{
protected:
    // Constants such as mIdentity and vCamRight are set by InitMathConstants, and MatLookAt
    // overwrites the camera axes, so each test starts from a fresh init.
    void SetUp() override { InitMathConstants(); }
};

void ExpectMatNear(const float* ours, const glm::mat4& theirs, float eps = kEps)
{
    // Element i of both arrays is compared in memory order. value_ptr gives GLM's columns, so a
    // match also pins the module's layout, with translation in elements 12 to 14.
    const float* t = glm::value_ptr(theirs); // GLM is column-major too
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(ours[i], t[i], eps) << "element " << i;
}

void ExpectMatNear(const float* a, const float* b, float eps = kEps)
{
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(a[i], b[i], eps) << "element " << i;
}

// make_mat4 reads 16 floats column by column, the same order ExpectMatNear walks.
glm::mat4 ToGlm(const float* m)
{
    return glm::make_mat4(m);
}

// A fixed seed makes the random matrices and quaternions the same on every run.
std::mt19937 gen(12345);

float Uniform(float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(gen);
}

MATRIX4 RandomMatrix()
{
    MATRIX4 m;
    for (float& v : m.m)
        v = Uniform(-3, 3);
    return m;
}

QUATERNION RandomUnitQuat()
{
    QUATERNION q = {Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)};
    // QuatNormalize works in place and returns a pointer to the quaternion, which is copied out
    // here.
    return *(QUATERNION*)QuatNormalize(q);
}

// ---------------------------------------------------------------- constants

TEST_F(MathTest, ConstantsAreSetAtInit)
{
    for (int i = 0; i < 16; i++)
    {
        EXPECT_EQ(mZero.m[i], 0.0f);
        // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix.
        EXPECT_EQ(mIdentity.m[i], i % 5 == 0 ? 1.0f : 0.0f);
    }
    // Every constant vector has w 1, vZero included; the camera axes start as X and Y.
    struct
    {
        const VECTOR4& v;
        VECTOR4 expect;
    } cases[] = {
        {vZero, {0, 0, 0, 1}}, {vAxisX, {1, 0, 0, 1}}, {vAxisY, {0, 1, 0, 1}},
        {vAxisZ, {0, 0, 1, 1}}, {vCamRight, {1, 0, 0, 1}}, {vCamUp, {0, 1, 0, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(memcmp(&c.v, &c.expect, sizeof(VECTOR4)), 0);
    // MATH_HALF_PI must equal the double π / 2 rounded to float.
    EXPECT_EQ(MATH_HALF_PI, (float)(M_PI / 2));
}

// ---------------------------------------------------------------- scalars

TEST_F(MathTest, ScalarFunctions)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // RemapClamped clamps to the output range. NaN gives the low end, and a zero-width input range
    // gives the high end for input above it. A reversed range runs backwards: 2 in 10..0 is 0.8 of
    // the way, giving 180. The Impulse values fit k·x·exp(1 − k·x), and ExpStep fits exp(−k·xⁿ):
    // 0.5 · 2² gives exp(−2).
    struct
    {
        const char* name;
        float got;
        float expect;
    } cases[] = {
        {"FAbs", FAbs(-2.5f), 2.5f},
        {"RemapClamped middle", RemapClamped(5, 0, 10, 100, 200), 150},
        {"RemapClamped below", RemapClamped(-3, 0, 10, 100, 200), 100},
        {"RemapClamped above", RemapClamped(13, 0, 10, 100, 200), 200},
        {"RemapClamped at end", RemapClamped(10, 0, 10, 100, 200), 200},
        {"RemapClamped NaN", RemapClamped(nan, 0, 10, 100, 200), 100},
        {"RemapClamped empty range above", RemapClamped(1, 0, 0, 100, 200), 200},
        {"RemapClamped reversed", RemapClamped(2, 10, 0, 100, 200), 180},
        {"Lerp", Lerp(2, 6, 0.25f), 3},
        {"Lerp beyond", Lerp(2, 6, 2), 10},
        {"Bilerp p00", Bilerp(1, 2, 3, 4, 0, 0), 1},
        {"Bilerp p10", Bilerp(1, 2, 3, 4, 1, 0), 2},
        {"Bilerp p01", Bilerp(1, 2, 3, 4, 0, 1), 3},
        {"Bilerp p11", Bilerp(1, 2, 3, 4, 1, 1), 4},
        {"Bilerp centre", Bilerp(1, 2, 3, 4, 0.5f, 0.5f), 2.5f},
        {"Impulse peak at 1/k", Impulse(0.25f, 4), 1},
        {"Impulse at 0", Impulse(0, 4), 0},
        {"Impulse at 2/k", Impulse(0.5f, 4), 2 * std::exp(-1.0f)},
        {"SmoothFalloff centre", SmoothFalloff(3, 3, 2), 1},
        {"SmoothFalloff half", SmoothFalloff(4, 3, 2), 0.5f},
        {"SmoothFalloff edge", SmoothFalloff(5, 3, 2), 0},
        {"SmoothFalloff beyond", SmoothFalloff(1, 3, 1.5f), 0},
        {"SmoothFalloff zero radius", SmoothFalloff(3, 3, 0), 1},
        {"AlmostIdentity above m", AlmostIdentity(0.7f, 0.5f, 0.1f), 0.7f},
        {"AlmostIdentity at 0", AlmostIdentity(0, 0.5f, 0.1f), 0.1f},
        {"AlmostIdentity at m", AlmostIdentity(0.5f - 1e-7f, 0.5f, 0.1f), 0.5f},
        {"AlmostIdentity middle", AlmostIdentity(0.25f, 0.5f, 0.1f), 0.2375f},
        {"ExpStep at 0", ExpStep(0, 3, 2), 1},
        {"ExpStep", ExpStep(2, 0.5f, 2), std::exp(-2.0f)},
    };
    // The AlmostIdentity middle value fits the cubic (a·t + b)·t² + n with t = x / m, a = 2n − m
    // and b = 2m − 3n. For x 0.25, m 0.5 and n 0.1 that is (−0.15 + 0.7) · 0.25 + 0.1 = 0.2375.
    for (const auto& c : cases)
        EXPECT_NEAR(c.got, c.expect, 1e-5f) << c.name;
}

TEST_F(MathTest, EaseCurves)
{
    // Start 10, end 20, duration 4.
    struct
    {
        // A curve in the low bits is combined with a direction flag. A direction of neither or
        // both, an unknown curve, or the extra high bit on any curve but linear makes Ease return
        // end − start.
        u32 type;
        float t;
        float expect;
    } cases[] = {
        {EASE_LINEAR, 1, 12.5f},
        {EASE_LINEAR | 0x80000, 1, 12.5f}, // direction ignored
        {EASE_QUAD | EASE_IN, 2, 12.5f},
        {EASE_QUAD | EASE_OUT, 2, 17.5f},
        {EASE_QUAD | EASE_INOUT, 1, 11.25f},
        {EASE_QUAD | EASE_INOUT, 3, 18.75f},
        {EASE_QUAD | EASE_INOUT, 4, 20},
        {EASE_CUBIC | EASE_IN, 2, 11.25f},
        {EASE_CUBIC | EASE_OUT, 2, 18.75f},
        {EASE_CUBIC | EASE_INOUT, 1, 10.625f},
        {EASE_CUBIC | EASE_INOUT, 3, 19.375f},
        {EASE_CUBIC | EASE_INOUT, 4, 20},
        {EASE_SINE | EASE_IN, 2, 10 + 10 * (1 - std::sqrt(0.5f))},
        {EASE_SINE | EASE_OUT, 2, 10 + 10 * std::sqrt(0.5f)},
        {EASE_SINE | EASE_INOUT, 2, 15},
        {EASE_SINE | EASE_INOUT, 4, 20},
        {EASE_EXPO | EASE_IN, 4, 20},
        {EASE_EXPO | EASE_IN, 0, 10 + 10.0f / 1024},
        {EASE_EXPO | EASE_OUT, 0, 10},
        {EASE_EXPO | EASE_OUT, 4, 20 - 10.0f / 1024},
        {EASE_EXPO | EASE_INOUT, 0, 10 + 5.0f / 1024},
        {EASE_EXPO | EASE_INOUT, 2, 15},
        {EASE_EXPO | EASE_INOUT, 4, 20 - 10.0f / 2048},
        // Unknown curves and directions give end - start, whatever the time.
        {3 | EASE_INOUT, 0, 10},
        {3 | EASE_IN, 3, 10},
        {5 | EASE_OUT, 1, 10},
        {16 | EASE_IN, 1, 10},
        {EASE_QUAD, 1, 10},
        {EASE_CUBIC | EASE_IN | EASE_OUT, 1, 10},
        {EASE_SINE | 0x80000, 1, 10},
    };
    for (const auto& c : cases)
    {
        // params holds start, end, time and duration. Quad in at t 2 is 10 + 10 · 0.5² = 12.5;
        // cubic in-out at t 1 is 10 + 5 · 0.5³ = 10.625; expo in at t 0 is 10 + 10 · 2⁻¹⁰.
        const float params[4] = {10, 20, c.t, 4};
        EXPECT_NEAR(Ease(params, c.type), c.expect, 1e-4f) << std::hex << c.type << " t " << c.t;
    }
}

TEST_F(MathTest, RandomSequence)
{
    // The example generator of the C standard, seed 1.
    const i32 expect[] = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086};
    // Reseeding restarts the sequence, so the same seed always yields the same values.
    SetRandSeed(1);
    for (i32 e : expect)
        EXPECT_EQ(Rand15(), e);

    SetRandSeed(1);
    // RandFloat draws from the same sequence and divides a 15-bit value by 32767, so its first
    // value after seed 1 is 16838 / 32767 and 32767 maps to exactly 1.
    EXPECT_FLOAT_EQ(RandFloat(), 16838.0f / 32767.0f);
    SetRandSeed(0);
    // Seed 0 is used as it is: one step leaves the state at 12345, and the output is that state's
    // bits 16 to 30.
    EXPECT_EQ(Rand15(), (i32)((12345u >> 16) & 0x7FFF));

    SetRandSeed(0xDEADBEEF);
    float lo = 1, hi = 0;
    // 100000 draws, interleaving Rand15 and RandFloat, must stay in range and come close to both
    // ends of [0, 1].
    for (int i = 0; i < 100000; i++)
    {
        i32 r = Rand15();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        float f = RandFloat();
        lo = std::min(lo, f);
        hi = std::max(hi, f);
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_LT(lo, 0.001f);
    EXPECT_GT(hi, 0.999f);
}

// ---------------------------------------------------------------- colours

TEST_F(MathTest, Colours)
{
    struct
    {
        float f;
        u8 expect;
    } toByte[] = {
        {1.0f, 255}, {0.999f, 254}, {0.0f, 0}, {0.5f, 127}, {0.2f, 51},
        {2.0f, 254},  // 510: the low byte, no clamping
        {-0.5f, 129}, // -127: the low byte
        {-0.001f, 0}, // truncated toward zero
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e30f, 0},
    };
    // The expected bytes are 255 times the value, truncated, keeping only the low byte: 0.999
    // gives 254.7 and so 254; 2 gives 510 and so 254; −0.5 gives −127 and so 129. NaN and 1e30
    // give 0.
    for (const auto& c : toByte)
        EXPECT_EQ(ColorFloatToByte(c.f), c.expect) << c.f;

    EXPECT_EQ(ColorByteToFloat(0), 0.0f);
    EXPECT_EQ(ColorByteToFloat(255), 1.0f);
    EXPECT_FLOAT_EQ(ColorByteToFloat(51), 0.2f);

    const u8 bytes[4] = {255, 0, 51, 128};
    float rgba[4];
    ColorUnpackRGBA(bytes, rgba);
    EXPECT_FLOAT_EQ(rgba[0], 1.0f);
    EXPECT_FLOAT_EQ(rgba[1], 0.0f);
    EXPECT_FLOAT_EQ(rgba[2], 0.2f);
    // Alpha 128 unpacks to 128 / 255, not 0.5.
    EXPECT_FLOAT_EQ(rgba[3], 128.0f / 255.0f);
    // Every byte survives unpacking and packing again.
    for (int b = 0; b < 256; b++)
    {
        // Each of the 256 byte values passes through unpack and pack unchanged, so the float step
        // never rounds onto a neighbouring byte.
        const u8 in[4] = {(u8)b, (u8)(255 - b), (u8)b, (u8)b};
        float f[4];
        u8 out[4];
        ColorUnpackRGBA(in, f);
        ColorPackRGBA(f, out);
        EXPECT_EQ(memcmp(in, out, 4), 0) << b;
    }
    // Packed colours keep R, G, B, A in memory order.
    const float red[4] = {1, 0, 0, 1};
    u32 word = 0;
    // Red and alpha land in bytes 0 and 3 of the word, whatever the host's byte order.
    ColorPackRGBA(red, (u8*)&word);
    EXPECT_EQ(((u8*)&word)[0], 255);
    EXPECT_EQ(((u8*)&word)[3], 255);
}

// ---------------------------------------------------------------- vectors

TEST_F(MathTest, VectorFunctions)
{
    VECTOR3 x = {1, 0, 0}, y = {0, 1, 0};
    VECTOR3 out;
    // Vec3Cross of X and Y gives −Z, the reverse of the usual x × y; the result is b × a.
    Vec3Cross(x, y, out);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, -1);
    // The output may be an operand.
    VECTOR3 a = {1, 2, 3}, b = {-2, 0.5f, 4};
    VECTOR3 sep, alias = a;
    Vec3Cross(a, b, sep);
    // Passing the first operand as the output gives the same result as a separate output.
    Vec3Cross(alias, b, alias);
    EXPECT_EQ(memcmp(&sep, &alias, sizeof(sep)), 0);
    // b × a: (a.z b.y - a.y b.z, a.x b.z - b.x a.z, a.y b.x - a.x b.y).
    EXPECT_FLOAT_EQ(sep.x, 3 * 0.5f - 2 * 4);
    EXPECT_FLOAT_EQ(sep.y, 1 * 4 - (-2) * 3);
    EXPECT_FLOAT_EQ(sep.z, 2 * (-2) - 1 * 0.5f);

    VECTOR3 v345 = {3, 4, 0};
    EXPECT_FLOAT_EQ(Vec3Length(v345), 5);
    Vec3Normalize(v345);
    EXPECT_FLOAT_EQ(v345.x, 0.6f);
    EXPECT_FLOAT_EQ(v345.y, 0.8f);
    VECTOR3 zero = {0, 0, 0};
    // A zero vector stays zero instead of becoming NaN.
    Vec3Normalize(zero);
    EXPECT_EQ(zero.x, 0);
    EXPECT_FALSE(std::isnan(zero.y));
    EXPECT_FLOAT_EQ(Vec3Dot(a, b), -2 + 1 + 12);
    Vec3Sub(a, b, out);
    EXPECT_FLOAT_EQ(out.x, 3);
    EXPECT_FLOAT_EQ(out.y, 1.5f);
    EXPECT_FLOAT_EQ(out.z, -1);
    VECTOR3 v = {1, -1, 0}, n = {0, 1, 0};
    // This is v − 2 (v · n) n: (1, −1, 0) against n (0, 1, 0) gives (1, 1, 0).
    Vec3Reflect(v, n, out);
    EXPECT_FLOAT_EQ(out.x, 1);
    EXPECT_FLOAT_EQ(out.y, 1);
    EXPECT_FLOAT_EQ(out.z, 0);

    // Transforms: a rotation of 90 degrees about Z (this module's sense) and a
    // translation.
    MATRIX4 m;
    // In this module's sense a quarter turn about Z takes +X to −Y, as the normal check below
    // shows. So (1, 0, 0), moved by (10, 20, 30), lands on (10, 19, 30).
    MatRotationZ(m, MATH_HALF_PI);
    m.m[12] = 10;
    m.m[13] = 20;
    m.m[14] = 30;
    VECTOR3 p = {1, 0, 0};
    Vec3TransformCoord(p, out, m);
    EXPECT_NEAR(out.x, 10, kEps);
    EXPECT_NEAR(out.y, 19, kEps);
    EXPECT_NEAR(out.z, 30, kEps);
    Vec3TransformCoordInPlace(p, m);
    EXPECT_NEAR(p.y, 19, kEps);
    VECTOR3 dir = {1, 0, 0};
    // TransformNormal only rotates; the translation in elements 12 to 14 is not applied.
    Vec3TransformNormal(dir, m);
    EXPECT_NEAR(dir.x, 0, kEps);
    EXPECT_NEAR(dir.y, -1, kEps);
    EXPECT_NEAR(dir.z, 0, kEps);

    // Input points are read with a VECTOR4 stride and their w is ignored (99 here): (0, 2, 0)
    // turns to (2, 0, 0) and moves to (12, 20, 30).
    VECTOR4 pts[2] = {{1, 0, 0, 1}, {0, 2, 0, 99}};
    VECTOR3 res[2];
    TransformPoints(m, pts[0], res[0], 2);
    EXPECT_NEAR(res[0].y, 19, kEps);
    EXPECT_NEAR(res[1].x, 12, kEps);
    EXPECT_NEAR(res[1].y, 20, kEps);
}

TEST_F(MathTest, Vector4OperatorsLeaveW)
{
    VECTOR4 a = {1, 2, 3, 7}, b = {10, 20, 30, 5};
    VECTOR4 c = a;
    // +=, − and * act on x, y and z only; w keeps the left operand's value.
    c += b;
    EXPECT_EQ(c.x, 11);
    EXPECT_EQ(c.z, 33);
    EXPECT_EQ(c.w, 7);
    c *= 2;
    EXPECT_EQ(c.y, 44);
    EXPECT_EQ(c.w, 7);
    VECTOR4 d = b - a;
    EXPECT_EQ(d.x, 9);
    EXPECT_EQ(d.w, 5);
    VECTOR4 e = a * 3;
    EXPECT_EQ(e.z, 9);
    EXPECT_EQ(e.w, 7);
}

// ---------------------------------------------------------------- matrices

TEST_F(MathTest, MultiplyAndTransposeMatchGlm)
{
    for (int i = 0; i < 20; i++)
    {
        MATRIX4 a = RandomMatrix(), b = RandomMatrix(), out;
        // MatMultiply(a, b) equals GLM's a * b, with both matrices read column-major.
        glm::mat4 expect = ToGlm(a) * ToGlm(b);
        ExpectMatNear(MatMultiply(a, b, out), expect);
        // The output may be either operand.
        MATRIX4 a2 = a, b2 = b;
        // Passing either operand as the output gives the same product as a separate output.
        ExpectMatNear(MatMultiply(a2, b, a2), expect);
        ExpectMatNear(MatMultiply(a, b2, b2), expect);
        MATRIX4 t = a;
        // MatTranspose works in place and returns the matrix it was given.
        ExpectMatNear(MatTranspose(t), glm::transpose(ToGlm(a)));
    }
    MATRIX4 m;
    ExpectMatNear(MatIdentity(m), glm::mat4(1.0f));
    ExpectMatNear(MatZero(m), glm::mat4(0.0f));
}

TEST_F(MathTest, RotationsMatchGlm)
{
    const glm::vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    for (float angle : {0.0f, 0.3f, -1.2f, 2.9f, 6.0f})
    {
        SCOPED_TRACE(angle);
        MATRIX4 m;
        // The axis rotations turn the other way from the usual right-handed
        // sense: each is GLM's rotation by the negated angle.
        ExpectMatNear(MatRotationX(m, angle), glm::rotate(glm::mat4(1), -angle, X));
        ExpectMatNear(MatRotationY(m, angle), glm::rotate(glm::mat4(1), -angle, Y));
        ExpectMatNear(MatRotationZ(m, angle), glm::rotate(glm::mat4(1), -angle, Z));

        // The axis is normalised from its three components before use, so the fourth value plays
        // no part.
        const float axis[4] = {0.3f, -2.0f, 1.1f, 1.0f}; // not normalised
        glm::vec3 unit = glm::normalize(glm::vec3(axis[0], axis[1], axis[2]));
        ExpectMatNear(MatRotationAxis(m, axis, angle), glm::rotate(glm::mat4(1), angle, unit));

        // About (1, 0, 0) it is MatRotationX by the negated angle.
        MATRIX4 rx;
        // vAxisX is the unit X axis, so this must agree with MatRotationX turned the other way.
        ExpectMatNear(MatRotationAxis(m, vAxisX, angle), MatRotationX(rx, -angle));

        // A quaternion of a unit axis gives the same matrix.
        QUATERNION q;
        const float u[3] = {unit.x, unit.y, unit.z};
        // QuatFromAxisAngle is given the unit axis; QuatToMatrix of its result must equal the axis
        // matrix.
        QuatFromAxisAngle(q, u, angle);
        MATRIX4 fromQuat;
        ExpectMatNear(QuatToMatrix(fromQuat, q), MatRotationAxis(m, axis, angle));
    }
}

TEST_F(MathTest, WorldMatricesMatchGlm)
{
    const glm::vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    const float pos[3] = {5, -6, 7};
    const float angles[3] = {0.4f, -1.1f, 0.7f};
    const float sx = 2, sy = 0.5f, sz = -3;
    const glm::mat4 I(1);
    // R applies X first, then Z, then Y, each by the negated angle: angles[0] turns about X, [1]
    // about Y and [2] about Z. MatWorld is translation · rotation · scale, so points are scaled,
    // turned, then moved.
    const glm::mat4 R = glm::rotate(I, -angles[1], Y) * glm::rotate(I, -angles[2], Z) * glm::rotate(I, -angles[0], X);
    const glm::mat4 T = glm::translate(I, glm::vec3(pos[0], pos[1], pos[2]));
    const glm::mat4 S = glm::scale(I, glm::vec3(sx, sy, sz));
    const float halfPi = MATH_HALF_PI;

    MATRIX4 m;
    ExpectMatNear(MatWorld(m, pos, angles, sx, sy, sz), T * R * S);
    // RotY90 adds a quarter turn about Y, in the module's sense, between rotation and scale.
    // AxisSwap appends A after the scale, so A acts on the points first.
    ExpectMatNear(MatWorldRotY90(m, pos, angles, sx, sy, sz), T * R * glm::rotate(I, -halfPi, Y) * S);
    const glm::mat4 A = glm::rotate(I, halfPi, Y) * glm::rotate(I, -halfPi, X);
    ExpectMatNear(MatWorldAxisSwap(m, pos, angles, sx, sy, sz), T * R * S * A);
    // Same axis order as R, but with the angles not negated.
    ExpectMatNear(MatRotationFromNegAngles(m, angles),
                  glm::rotate(I, angles[1], Y) * glm::rotate(I, angles[2], Z) * glm::rotate(I, angles[0], X));

    // No rotation: a plain scale and translation.
    const float none[3] = {0, 0, 0};
    MatWorld(m, pos, none, sx, sy, sz);
    // Column-major: the scale sits on the diagonal and the translation in elements 12 to 14.
    const float expect[16] = {2, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -3, 0, 5, -6, 7, 1};
    ExpectMatNear(m, expect);
}

TEST_F(MathTest, LookAtMatchesGlmAndSetsCameraAxes)
{
    struct
    {
        glm::vec3 eye, target, up;
    } cases[] = {
        {{0, 0, -10}, {0, 0, 0}, {0, 1, 0}},
        {{3, 4, 5}, {-1, 0.5f, 2}, {0, 1, 0}},
        {{1, 10, 1}, {0, 0, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases)
    {
        const float eye[3] = {c.eye.x, c.eye.y, c.eye.z};
        const float target[3] = {c.target.x, c.target.y, c.target.z};
        const float up[3] = {c.up.x, c.up.y, c.up.z};
        MATRIX4 m;
        // Must agree with GLM's left-handed look-at.
        glm::mat4 expect = glm::lookAtLH(c.eye, c.target, c.up);
        ExpectMatNear(MatLookAt(m, eye, target, up, 0), expect);
        // The side and up axes are rows 0 and 1.
        EXPECT_NEAR(vCamRight.x, m.m[0], kEps);
        // MatLookAt stores its side and up axes in vCamRight and vCamUp, with w 1.
        EXPECT_NEAR(vCamRight.y, m.m[4], kEps);
        EXPECT_NEAR(vCamRight.z, m.m[8], kEps);
        EXPECT_NEAR(vCamUp.x, m.m[1], kEps);
        EXPECT_NEAR(vCamUp.y, m.m[5], kEps);
        EXPECT_NEAR(vCamUp.z, m.m[9], kEps);
        EXPECT_EQ(vCamRight.w, 1.0f);
        // The eye lands on the origin, the target on +Z.
        VECTOR3 e, t;
        Vec3TransformCoord(eye, e, m);
        Vec3TransformCoord(target, t, m);
        EXPECT_NEAR(Vec3Length(e), 0, 1e-4f);
        EXPECT_NEAR(t.x, 0, 1e-4f);
        EXPECT_NEAR(t.y, 0, 1e-4f);
        EXPECT_GT(t.z, 0);

        // A roll turns the view about its axis.
        ExpectMatNear(MatLookAt(m, eye, target, up, 0.6f),
                      glm::rotate(glm::mat4(1), 0.6f, glm::vec3(0, 0, 1)) * expect);
    }
}

TEST_F(MathTest, ProjectionsMatchGlm)
{
    MATRIX4 m;
    // The second case swaps top and bottom to give a y-down pixel space.
    ExpectMatNear(MatOrtho(m, -4, 6, -2, 3, 0.5f, 100), glm::ortho(-4.0f, 6.0f, -2.0f, 3.0f, 0.5f, 100.0f));
    ExpectMatNear(MatOrtho(m, 0, 1024, 768, 0, -1, 1), glm::ortho(0.0f, 1024.0f, 768.0f, 0.0f, -1.0f, 1.0f));

    struct
    {
        float nearZ, farZ, fovY, aspect;
    } cases[] = {{1, 1000, 0.8f, 1.3333f}, {0.1f, 50, 1.2f, 0.75f}, {5, 6, 2.5f, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fovY);
        MatPerspective(m, c.nearZ, c.farZ, c.fovY, c.aspect);
        // m[0] is cot(fovY / 2) and m[5] aspect times that: GLM's left-handed
        // zero-to-one projection with the matching vertical angle.
        const float h = c.fovY / 2;
        // GLM wants the vertical angle: tan(g / 2) = tan(fovY / 2) / aspect.
        const float glmFov = 2 * std::atan(std::tan(h) / c.aspect);
        ExpectMatNear(m, glm::perspectiveLH_ZO(glmFov, c.aspect, c.nearZ, c.farZ), 1e-4f);
        // m[11] = 1 and m[15] = 0 make the output w equal the input z, so the divide is by depth.
        EXPECT_EQ(m.m[15], 0.0f);
        EXPECT_EQ(m.m[11], 1.0f);
        // Near maps to depth 0 and far to 1.
        const float pn[4] = {0, 0, c.nearZ, 1}, pf[4] = {0, 0, c.farZ, 1};
        // After the divide, the near plane must reach depth 0 and the far plane depth 1.
        glm::vec4 n = ToGlm(m) * glm::make_vec4(pn), f = ToGlm(m) * glm::make_vec4(pf);
        EXPECT_NEAR(n.z / n.w, 0, 1e-4f);
        EXPECT_NEAR(f.z / f.w, 1, 1e-4f);
    }
}

TEST_F(MathTest, DirToAnglesTurnsTheXAxisOntoTheDirection)
{
    const float dirs[][3] = {{1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {1, 1, 0}, {0.3f, -0.5f, 0.8f}, {-2, 3, -1}};
    for (const auto& d : dirs)
    {
        SCOPED_TRACE(std::to_string(d[0]) + " " + std::to_string(d[1]) + " " + std::to_string(d[2]));
        float angles[3];
        DirToAngles(angles, d);
        // Each direction gives a zero angle about X; only the other two angles aim the axis.
        EXPECT_EQ(angles[0], 0.0f);
        MATRIX4 m;
        const float origin[3] = {0, 0, 0};
        MatWorld(m, origin, angles, 1, 1, 1);
        VECTOR3 n = {d[0], d[1], d[2]};
        Vec3Normalize(n);
        // The first column of the world matrix is where +X goes, so it must equal the normalised
        // direction.
        EXPECT_NEAR(m.m[0], n.x, kEps);
        EXPECT_NEAR(m.m[1], n.y, kEps);
        EXPECT_NEAR(m.m[2], n.z, kEps);
    }
}

// ---------------------------------------------------------------- quaternions

TEST_F(MathTest, QuaternionsMatchGlm)
{
    for (int i = 0; i < 30; i++)
    {
        QUATERNION q = RandomUnitQuat();
        // glm::quat takes w first, while QUATERNION stores x, y, z, then w.
        glm::quat gq(q.w, q.x, q.y, q.z);
        MATRIX4 m;
        ExpectMatNear(QuatToMatrix(m, q), glm::mat4_cast(gq));

        // Back to the quaternion, up to its sign (q and -q are one rotation).
        QUATERNION back;
        MatrixToQuat(back, m);
        // q and −q give one matrix, so the sign is chosen by their dot product before comparing.
        float sign = QuatDot(back, q) < 0 ? -1.0f : 1.0f;
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(back[k] * sign, q[k], 1e-4f) << k;

        QUATERNION q2 = RandomUnitQuat();
        glm::quat gq2(q2.w, q2.x, q2.y, q2.z);
        for (float t : {0.0f, 0.3f, 0.5f, 1.0f})
        {
            QUATERNION s;
            // Compared with GLM's slerp at both ends and two points between.
            QuatSlerp(s, q, q2, t);
            glm::quat gs = glm::slerp(gq, gq2, t);
            EXPECT_NEAR(s.x, gs.x, kEps);
            EXPECT_NEAR(s.y, gs.y, kEps);
            EXPECT_NEAR(s.z, gs.z, kEps);
            EXPECT_NEAR(s.w, gs.w, kEps);
        }
    }
}

TEST_F(MathTest, MatrixToQuatTakesEveryDiagonalBranch)
{
    // Half turns have a trace of -1: the largest diagonal element decides.
    const float axes[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}};
    for (const auto& a : axes)
    {
        for (float angle : {3.1f, 3.14159265f, -2.9f})
        {
            MATRIX4 m;
            // (1, 1, 0) and (0, 1, 1) are normalised by MatRotationAxis. Angles near ±π bring the
            // trace near −1.
            MatRotationAxis(m, a, angle);
            QUATERNION q;
            MatrixToQuat(q, m);
            MATRIX4 again;
            ExpectMatNear(QuatToMatrix(again, q), m, 1e-4f);
            // The recovered quaternion must be of unit length and rebuild the same matrix.
            EXPECT_NEAR(QuatDot(q, q), 1.0f, 1e-5f);
        }
    }
}

TEST_F(MathTest, QuaternionHelpers)
{
    // Axis and angle.
    const float axis[3] = {0, 0.6f, 0.8f};
    QUATERNION q;
    QuatFromAxisAngle(q, axis, 1.0f);
    EXPECT_NEAR(q.w, std::cos(0.5f), kEps);
    EXPECT_NEAR(q.y, 0.6f * std::sin(0.5f), kEps);
    float aa[4];
    // aa holds the axis x, y and z, then the angle.
    QuatToAxisAngle(aa, q);
    EXPECT_NEAR(aa[0], 0, kEps);
    EXPECT_NEAR(aa[1], 0.6f, kEps);
    EXPECT_NEAR(aa[2], 0.8f, kEps);
    EXPECT_NEAR(aa[3], 1.0f, kEps);
    // The identity, and a w a rounding step above 1, give a zero axis.
    const QUATERNION ident = {0, 0, 0, 1}, over = {0, 0, 0, 1.0000001f};
    for (const QUATERNION& iq : {ident, over})
    {
        // acos of a w above 1 would be NaN, yet both inputs must give all zeros.
        QuatToAxisAngle(aa, iq);
        for (float v : aa)
            EXPECT_EQ(v, 0.0f);
    }

    // Normalise and dot.
    QUATERNION n = {0, 3, 0, 4};
    QuatNormalize(n);
    EXPECT_FLOAT_EQ(n.y, 0.6f);
    EXPECT_FLOAT_EQ(n.w, 0.8f);
    QUATERNION zero = {0, 0, 0, 0};
    // A zero quaternion stays zero rather than becoming NaN.
    QuatNormalize(zero);
    EXPECT_EQ(zero.w, 0.0f);
    EXPECT_FLOAT_EQ(QuatDot(n, n), 1.0f);

    // Nearly equal quaternions take the linear weights; opposite signs take
    // the shorter arc.
    QUATERNION a = {0, 0, 0, 1}, b = {0, 0, 1e-4f, 1}, out;
    // b differs from a by 1e-4 in z, and the halfway point must be 0.5e-4 to within 1e-9, the
    // linear blend.
    QuatSlerp(out, a, b, 0.5f);
    EXPECT_NEAR(out.z, 0.5e-4f, 1e-9f);
    QUATERNION negB = {0, 0, -0.6f, -0.8f};
    // The dot product of a and negB is −0.8, so negB is negated to (0, 0, 0.6, 0.8), and t = 1
    // lands on that.
    QuatSlerp(out, a, negB, 1.0f);
    EXPECT_NEAR(out.z, 0.6f, kEps);
    EXPECT_NEAR(out.w, 0.8f, kEps);
}

TEST_F(MathTest, QuatFromVectors)
{
    // The matrix of the result turns `to` onto `from` (xyz = to × from / s).
    const float cases[][2][3] = {
        {{1, 0, 0}, {0, 1, 0}},
        {{0, 0, 1}, {0.6f, 0.8f, 0}},
        {{1, 0, 0}, {1, 0, 0}},
        {{1, 0, 0}, {-1, 0, 0}}, // opposite: a half turn, no division by zero
        {{0, 0, -1}, {0, 0, 1}},
    };
    for (const auto& c : cases)
    {
        QUATERNION q;
        // c[0] is passed as `from` and c[1] as `to`; the check turns c[1] by the result and
        // expects c[0].
        QuatFromVectors(q, c[0], c[1]);
        for (int k = 0; k < 4; k++)
            ASSERT_FALSE(std::isnan(q[k]));
        // The result stays unit length even for equal or opposite vectors.
        EXPECT_NEAR(QuatDot(q, q), 1.0f, 1e-5f);
        MATRIX4 m;
        QuatToMatrix(m, q);
        VECTOR3 v = {c[1][0], c[1][1], c[1][2]};
        Vec3TransformNormal(v, m);
        EXPECT_NEAR(v.x, c[0][0], kEps);
        EXPECT_NEAR(v.y, c[0][1], kEps);
        EXPECT_NEAR(v.z, c[0][2], kEps);
    }
}

// ---------------------------------------------------------------- culling

TEST_F(MathTest, ClipOutcodes)
{
    struct
    {
        const char* name;
        float x, y, z;
        u32 code;
    } points[] = {
        {"inside", 0.5f, -0.5f, 0.2f, 0}, {"on the planes", 1, -1, 1, 0},
        {"below", 0, -2, 0, 1},           {"near", 0, 0, -2, 2},
        {"left", -2, 0, 0, 4},            {"right", 2, 0, 0, 8},
        {"above", 0, 2, 0, 16},           {"far", 0, 0, 2, 32},
        {"corner", -3, 3, 3, 4 | 16 | 32},
    };
    for (const auto& p : points)
    {
        const float pt[4] = {p.x, p.y, p.z, 1};
        // Under the identity the volume is −1..1 on every axis, with the planes inside. The bits
        // are 1 below, 2 near, 4 left, 8 right, 16 above and 32 far. A single point gives equal OR
        // and AND.
        ClipOutcodes(mIdentity, pt, 1);
        EXPECT_EQ(dwClipOr, p.code) << p.name;
        EXPECT_EQ(dwClipAnd, p.code) << p.name;
    }

    // Boxes of eight corners (VECTOR4 stride, w ignored) through a translation.
    auto box = [](float x0, float x1, VECTOR4* c) {
        int i = 0;
        for (float x : {x0, x1})
            for (float y : {-0.5f, 0.5f})
                for (float z : {-0.5f, 0.5f})
                    c[i++] = VECTOR4{x, y, z, 123};
    };
    MATRIX4 shift;
    MatIdentity(shift);
    // Moves x one unit left: x −4..−2 becomes −5..−3, all left, so the AND is 4; 0.8..1.6 becomes
    // −0.2..0.6, all inside; 0..3 becomes −1..2, straddling the right plane.
    shift.m[12] = -1; // moves everything one unit left
    VECTOR4 corners[8];
    box(-4, -2, corners);
    ClipOutcodes(shift, corners[0], 8);
    EXPECT_EQ(dwClipAnd, 4u); // entirely left: culled
    box(0.8f, 1.6f, corners);
    ClipOutcodes(shift, corners[0], 8);
    EXPECT_EQ(dwClipOr, 0u); // entirely inside
    box(0, 3, corners);
    ClipOutcodes(shift, corners[0], 8);
    EXPECT_EQ(dwClipAnd, 0u); // straddles the right plane
    EXPECT_EQ(dwClipOr, 8u);

    // With no points, OR stays 0 and AND stays all ones, its starting value.
    ClipOutcodes(mIdentity, corners[0], 0);
    EXPECT_EQ(dwClipOr, 0u);
    EXPECT_EQ(dwClipAnd, 0xFFFFFFFFu);
}

// ---------------------------------------------------------------- other

TEST_F(MathTest, SpringStep)
{
    struct
    {
        const char* name;
        VECTOR4 pos, anchor, target;
        float factor, stiffness, rest, damping;
        VECTOR4 expect;
    } cases[] = {
        // s = ((rest - dist) stiffness + proj) f along the anchor-to-pos line.
        {"pulled in", {2, 0, 0, 7}, {0, 0, 0, 1}, {0, 0, 0, 1}, 0.5f, 1, 1, 0, {1.5f, 0, 0, 7}},
        {"factor cut to 1", {2, 0, 0, 7}, {0, 0, 0, 1}, {0, 0, 0, 1}, 3, 1, 1, 0, {1, 0, 0, 7}},
        {"pushed out", {0, 1, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0.5f, 3, 0, {0, 2, 0, 1}},
        {"target balances", {2, 0, 0, 1}, {0, 0, 0, 1}, {2, 0, 0, 1}, 0.5f, 1, 1, 1, {2, 0, 0, 1}},
        {"target drags", {2, 0, 0, 1}, {0, 0, 0, 1}, {4, 0, 0, 1}, 0.5f, 1, 1, 1, {2.5f, 0, 0, 1}},
        {"anchor elsewhere", {1, 5, 0, 1}, {1, 1, 0, 1}, {1, 1, 0, 1}, 1, 0.5f, 2, 0, {1, 4, 0, 1}},
        {"zero distance", {1, 1, 1, 1}, {1, 1, 1, 1}, {9, 9, 9, 1}, 1, 1, 5, 1, {1, 1, 1, 1}},
    };
    for (auto& c : cases)
    {
        // out starts at −1 to show it is written; afterwards it must equal pos, which is moved in
        // place. A factor above 1 is cut to 1, w keeps its value (7), and a zero distance leaves
        // pos where it is.
        VECTOR4 out = {-1, -1, -1, -1};
        VECTOR4 pos = c.pos;
        SpringStep(out, pos, c.anchor, c.target, c.factor, c.stiffness, c.rest, c.damping);
        for (int k = 0; k < 4; k++)
        {
            EXPECT_NEAR(pos[k], c.expect[k], kEps) << c.name << " " << k;
            EXPECT_EQ(out[k], pos[k]) << c.name << " " << k;
        }
    }
    // out may be pos itself.
    VECTOR4 pos = {2, 0, 0, 7};
    // out may be pos itself: 2 − 0.5 · (2 − 1) = 1.5.
    SpringStep(pos, pos, vZero, vZero, 0.5f, 1, 1, 0);
    EXPECT_NEAR(pos.x, 1.5f, kEps);
}

// ---------------------------------------------------------------- rectangles

TEST_F(MathTest, FloatRectangles)
{
    RECTF r;
    // SetRectF takes left, top, right and bottom. Left and top are inside the rectangle; right and
    // bottom are not.
    SetRectF(&r, 10, 20, 30, 40);
    struct
    {
        float x, y;
        bool in;
    } points[] = {
        {10, 20, true},  {29.99f, 39.99f, true}, {30, 25, false}, {15, 40, false},
        {9.99f, 25, false}, {15, 19.99f, false}, {20, 30, true},
    };
    for (const auto& p : points)
    {
        const float pt[2] = {p.x, p.y};
        EXPECT_EQ(PtInRectF(pt, &r), p.in) << p.x << "," << p.y;
        EXPECT_EQ(PtInRectFXYWH(pt, 10, 20, 20, 20), p.in) << p.x << "," << p.y;
    }
    OffsetRectF(&r, 5, -5);
    EXPECT_EQ(r.left, 15);
    EXPECT_EQ(r.top, 15);
    EXPECT_EQ(r.right, 35);
    EXPECT_EQ(r.bottom, 35);
    // Each side grows by the amount given: 15..35 becomes 14..36 across and 13..37 down.
    InflateRectF(&r, 1, 2);
    EXPECT_EQ(r.left, 14);
    EXPECT_EQ(r.top, 13);
    EXPECT_EQ(r.right, 36);
    EXPECT_EQ(r.bottom, 37);
}

TEST_F(MathTest, IntegerRectangles)
{
    const RECT r = {10, 20, 30, 40};
    struct
    {
        POINT p;
        bool in;
    } points[] = {
        {{10, 20}, true}, {{29, 39}, true}, {{30, 25}, false}, {{15, 40}, false}, {{9, 25}, false}, {{15, 19}, false},
    };
    for (const auto& c : points)
    {
        EXPECT_EQ(PtInRectI(&c.p, &r), c.in) << c.p.x << "," << c.p.y;
        EXPECT_EQ(PtInRectXYWH(&c.p, 10, 20, 20, 20), c.in) << c.p.x << "," << c.p.y;
    }
    // A width that reaches past the integer range neither overflows nor misses.
    const POINT big = {INT_MAX - 1, 5};
    // x + w here is about twice INT_MAX, yet the point must be found inside.
    EXPECT_TRUE(PtInRectXYWH(&big, INT_MAX - 10, 0, INT_MAX, 10));

    const RECT a = {0, 5, 10, 15}, b = {-3, 8, 4, 20};
    RECT u;
    // UnionRectI returns 1 and the smallest rectangle covering both.
    EXPECT_EQ(UnionRectI(&u, &a, &b), 1);
    EXPECT_EQ(u.left, -3);
    EXPECT_EQ(u.top, 5);
    EXPECT_EQ(u.right, 10);
    EXPECT_EQ(u.bottom, 20);
    // The output may be an input.
    RECT self = a;
    UnionRectI(&self, &self, &b);
    EXPECT_EQ(memcmp(&self, &u, sizeof(RECT)), 0);
}

} // namespace

TEST(ProjectOutcodes, GuardBandAfterTheDivide)
{
    // ScreenRect is a global, so it is saved here and restored at the end.
    tagSCREENRECT saved = ScreenRect;
    // After the divide, x is scaled by 640 and y by −360 and compared against ±2048; z must lie
    // between 0 and 1.
    ScreenRect.fHalfWidth = 640.0f;
    ScreenRect.fNegHalfHeight = -360.0f;
    float id[16];
    MatIdentity(id);
    struct Case
    {
        float x, y, z; // w stays 1 under the identity
        u32 code;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.5f, 0},
        {4.0f, 0.0f, 0.5f, 8},   // 2560 > 2047
        {-4.0f, 0.0f, 0.5f, 4},  // -2560 < -2048
        {0.0f, -6.0f, 0.5f, 1},  // y scaled by -360: 2160 > 2047
        {0.0f, 6.0f, 0.5f, 16},  // -2160 < -2048
        {0.0f, 0.0f, 1.5f, 32},
        {0.0f, 0.0f, -0.5f, 2},
    };
    for (const Case& c : cases)
    {
        const float p[4] = {c.x, c.y, c.z, 1.0f};
        ProjectOutcodes(id, p, 1);
        EXPECT_EQ(dwClipOr, c.code) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(dwClipAnd, c.code);
    }
    // Two points, one inside: nothing is culled, something is outside.
    const float two[8] = {0, 0, 0.5f, 1, 4, 0, 0.5f, 1};
    // Points are packed four floats apart, with w 1 in each.
    ProjectOutcodes(id, two, 2);
    EXPECT_EQ(dwClipOr, 8u);
    EXPECT_EQ(dwClipAnd, 0u);
    ScreenRect = saved;
}
