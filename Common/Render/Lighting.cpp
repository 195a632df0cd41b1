/*
 * Keeps the renderer's lighting state in module globals: the default directional light, the
 * current colour block, a table of point lights and a stack of lighting switches. InitLighting
 * must run first, since it fills every default, uploads the light and colour, and pushes the first
 * switch. Colour setters go through SetMaterialColours and cache the packed diffuse colour, so
 * SetColourPacked can skip repeats. Each stack change that differs from the entry below is counted
 * in RenderState.dwLightChanges, and the stack top gates sorting and searching the point lights.
 */
#include "Render/Lighting.h"
#include "Core/Math.h"
#include "Render/ShaderBuild.h"

#include <algorithm>
#include <cstring>

tagLIGHTINFO LightTable[MAX_LIGHTS];
u32 dwLightCount = 0;
tagLIGHTINFO DefaultLight;
tagMATERIAL CurrentMaterial;
u32 dwPackedColour = 0;
f32 LightSortPoint[4];
u32 LightingStack[LIGHTING_STACK_DEPTH];
i32 iLightingStackTop = -1;

// Null both when no program is bound and when the bound one has GL name 0, so callers skip their
// uploads in either case.
static tagGLPROGRAM* CurrentProgram()
{
    return pglpCurrent && pglpCurrent->dwProgram ? pglpCurrent : nullptr;
}

// Byte 0 of ColorPackRGBA lands in the low 8 bits: bytes (255, 128, 0, 255) give 0xFF0080FF.
static u32 PackColour(const f32* c)
{
    u8 b[4];
    ColorPackRGBA(c, b);
    return (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24;
}

// Inverse of PackColour, low byte to out[0]; each byte is divided by 255, so 0x80 gives about
// 0.502.
static void UnpackColour(u32 c, f32* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = (f32)((c >> (8 * i)) & 0xFF) / 255.0f;
}

// The default direction (125, -125, 125) normalises to about (0.577, -0.577, 0.577); variant 1
// negates x and z. The stack is emptied before the push, so the renderer's switch becomes entry 0
// and counts as one light change.
void InitLighting(u32 variant)
{
    memset(&DefaultLight, 0, sizeof(DefaultLight));
    DefaultLight.dwType = 2;
    for (int i = 0; i < 4; ++i)
        DefaultLight.Diffuse[i] = 1.0f;
    DefaultLight.Ambient[0] = DefaultLight.Ambient[1] = DefaultLight.Ambient[2] = 0.5f;
    DefaultLight.Ambient[3] = 1.0f;
    f32 dir[3] = {125.0f, -125.0f, 125.0f};
    if (variant == 1)
        dir[0] = dir[2] = -125.0f;
    Vec3Normalize(dir);
    memcpy(DefaultLight.Direction, dir, sizeof(dir));

    memset(&CurrentMaterial, 0, sizeof(CurrentMaterial));
    for (int i = 0; i < 4; ++i)
        CurrentMaterial.Diffuse[i] = 1.0f;
    for (int i = 0; i < 3; ++i)
        CurrentMaterial.Ambient[i] = CurrentMaterial.Specular[i] = 0.25f;
    CurrentMaterial.Ambient[3] = CurrentMaterial.Specular[3] = 1.0f;
    CurrentMaterial.fPower = 10.0f;

    memset(LightSortPoint, 0, sizeof(LightSortPoint));
    memset(LightingStack, 0, sizeof(LightingStack));
    iLightingStackTop = -1;
    memset(LightTable, 0, sizeof(LightTable));
    dwLightCount = 0;

    // Without a bound program this upload does nothing, while SetColour still runs.
    SetLightUniforms(&DefaultLight);
    SetColour(&CurrentMaterial);
    PushLighting(RenderState.bLighting);
}

void ShutdownLighting()
{
    PopLighting();
}

void SetLightUniforms(const tagLIGHTINFO* light)
{
    if (!light)
        light = &DefaultLight;
    tagGLPROGRAM* p = CurrentProgram();
    if (!p)
        return;
    // Programs take the direction towards the light, in view space.
    f32 d[4] = {-light->Direction[0], -light->Direction[1], -light->Direction[2], 0.0f};
    // Position and Direction of light 0 both receive this one view-space vector.
    Vec3TransformNormal(d, matView.m);
    SetUniformVec4v(&p->LightInfo[0].Position, d);
    SetUniformVec4v(&p->LightInfo[0].Direction, d);
    SetUniformVec4v(&p->LightInfo[0].Diffuse, light->Diffuse);
    SetUniformVec4v(&p->LightInfo[0].Specular, light->Specular);
    SetUniformVec4v(&p->FresnelColor, MaterialColours.FresnelColor);
    SetUniformFloat(&p->FresnelFuriness, MaterialColours.fFresnelFuriness);
    SetUniformFloat(&p->FresnelSheen, MaterialColours.fFresnelSheen);
    // The first LightCtrl value follows RenderState.bLighting alone, not the top of the switch
    // stack.
    SetUniformVec4(&p->LightCtrl, RenderState.bLighting ? 1.0f : 0.0f, 1.0f, MaterialColours.fAlphaValue,
                   MaterialColours.fFogValue);
}

// The block is applied but not copied into CurrentMaterial; the cached packed colour is updated so
// that a later SetColourPacked with the same value is skipped.
void SetColour(const tagMATERIAL* block)
{
    if (!block)
        block = &CurrentMaterial;
    SetMaterialColours(block);
    dwPackedColour = PackColour(block->Diffuse);
}

// Only the diffuse colour is replaced; every other field comes from CurrentMaterial.
void SetColourPacked(u32 colour)
{
    if (colour == dwPackedColour)
        return;
    tagMATERIAL m = CurrentMaterial;
    UnpackColour(colour, m.Diffuse);
    SetMaterialColours(&m);
    dwPackedColour = colour;
}

// Unlike SetColourPacked, this applies the colour even when it matches the cached one.
void SetColourF(f32 r, f32 g, f32 b, f32 a)
{
    tagMATERIAL m = CurrentMaterial;
    m.Diffuse[0] = r;
    m.Diffuse[1] = g;
    m.Diffuse[2] = b;
    m.Diffuse[3] = a;
    SetMaterialColours(&m);
    dwPackedColour = PackColour(m.Diffuse);
}

// LightCtrl and the constant colour attribute for a lighting switch.
static void ApplyLightingSwitch(u32 on)
{
    // Lighting counts as on only when both the switch and RenderState.bLighting are set. The
    // constant colour attribute is set even when no program is bound.
    if (tagGLPROGRAM* p = CurrentProgram())
        SetUniformVec4(&p->LightCtrl, on && RenderState.bLighting ? 1.0f : 0.0f, 1.0f, MaterialColours.fAlphaValue,
                       MaterialColours.fFogValue);
    const f32* c = MaterialColours.Diffuse;
    glVertexAttrib4f(ATTR_COLOR0, c[0], c[1], c[2], c[3]);
}

// With 8 entries the top index 7 means full, and a further push is dropped without applying
// anything. Normalising to 0 or 1 lets the value 2 compare equal to an earlier 1.
void PushLighting(u32 on)
{
    if (iLightingStackTop >= LIGHTING_STACK_DEPTH - 1)
        return;
    on = on ? 1 : 0;
    ++iLightingStackTop;
    LightingStack[iLightingStackTop] = on;
    if (iLightingStackTop == 0 || on != LightingStack[iLightingStackTop - 1])
        ++RenderState.dwLightChanges;
    ApplyLightingSwitch(on);
}

// After a pop from [1, 0], the new top 1 differs from the popped 0, so the change is counted and 1
// is applied. When the pop empties the stack, the popped value itself is applied.
void PopLighting()
{
    if (iLightingStackTop < 0)
        return;
    u32 value = LightingStack[iLightingStackTop];
    --iLightingStackTop;
    if (iLightingStackTop >= 0 && LightingStack[iLightingStackTop] != value)
    {
        ++RenderState.dwLightChanges;
        value = LightingStack[iLightingStackTop];
    }
    ApplyLightingSwitch(value);
}

// The push onto the emptied stack always counts as one light change.
void ResetLightingStack(u32 on)
{
    memset(LightingStack, 0, sizeof(LightingStack));
    iLightingStackTop = -1;
    PushLighting(on);
}

// The colour is scaled by its alpha and ambient takes half of that. For example, 0x800000FF (R
// 255, A 128) gives diffuse (0.502, 0, 0, 0.502) and ambient (0.251, 0, 0, 0.251).
void AddLight(f32 x, f32 y, f32 z, f32 range, u32 colour)
{
    if (dwLightCount >= MAX_LIGHTS)
        return;
    tagLIGHTINFO& l = LightTable[dwLightCount];
    memset(&l, 0, sizeof(l));
    f32 c[4];
    UnpackColour(colour, c);
    f32 a = c[3];
    l.dwType = 0;
    for (int i = 0; i < 3; ++i)
    {
        l.Diffuse[i] = c[i] * a;
        l.Ambient[i] = c[i] * a / 2.0f;
        l.Specular[i] = 0.25f;
    }
    l.Diffuse[3] = a;
    l.Ambient[3] = a / 2.0f;
    l.Specular[3] = 1.0f;
    l.Position[0] = x;
    l.Position[1] = y;
    l.Position[2] = z;
    l.fRange = range;
    l.Attenuation[0] = 0.0f;
    l.Attenuation[1] = 0.01f;
    l.Attenuation[2] = 0.001f;
    ++dwLightCount;
}

void AddLightV(const f32* position, f32 range, u32 colour)
{
    if (position)
        AddLight(position[0], position[1], position[2], range, colour);
}

void ClearLights()
{
    // Only the count is reset; AddLight clears each entry as it reuses it.
    dwLightCount = 0;
}

static bool LightingOn()
{
    // An empty stack counts as lighting off.
    return iLightingStackTop >= 0 && LightingStack[iLightingStackTop];
}

static f32 DistanceSq3(const f32* a, const f32* b)
{
    f32 dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// The point is recorded even when fewer than two lights make sorting pointless. std::sort is not
// stable, so lights at equal distance can change order. The comparator reads LightSortPoint
// because the lambda captures nothing.
void SortLightsByDistance(const f32* point)
{
    if (!point || !LightingOn())
        return;
    LightSortPoint[0] = point[0];
    LightSortPoint[1] = point[1];
    LightSortPoint[2] = point[2];
    LightSortPoint[3] = 0.0f;
    if (dwLightCount < 2)
        return;
    // Squared distances order as the distances do; compared as floats they
    // are a strict weak order, which the sort needs.
    std::sort(LightTable, LightTable + dwLightCount, [](const tagLIGHTINFO& a, const tagLIGHTINFO& b) {
        return DistanceSq3(a.Position, LightSortPoint) < DistanceSq3(b.Position, LightSortPoint);
    });
}

// The strict < keeps the lowest index among lights at equal distance.
tagLIGHTINFO* FindNearestLight(const f32* point)
{
    if (!point || !LightingOn() || !dwLightCount)
        return nullptr;
    tagLIGHTINFO* best = &LightTable[0];
    f32 bestDist = DistanceSq3(best->Position, point);
    for (u32 i = 1; i < dwLightCount; ++i)
    {
        f32 d = DistanceSq3(LightTable[i].Position, point);
        if (d < bestDist)
        {
            bestDist = d;
            best = &LightTable[i];
        }
    }
    return best;
}

// The vector is the stored world-space direction, not the negated view-space vector that
// SetLightUniforms uploads.
void GetLightDirection(f32* out)
{
    if (!out)
        return;
    memcpy(out, DefaultLight.Direction, 3 * sizeof(f32));
    out[3] = 0.0f;
}

void GetLightDirectionInv(f32* out)
{
    if (!out)
        return;
    for (int i = 0; i < 3; ++i)
        out[i] = -DefaultLight.Direction[i];
    out[3] = 0.0f;
}

// Reads three floats at the object's address.
f32 DistanceSquared(const void* object, const f32* point)
{
    return DistanceSq3((const f32*)object, point);
}

void ResetWorld()
{
    MATRIX4 m;
    MatIdentity(m.m);
    SetWorld(&m);
}

// Counts a change without touching the stack or any uniform.
void CountLightingChange()
{
    ++RenderState.dwLightChanges;
}
