// Lights and materials: the directional default light uploaded to the
// current program, a table of up to 64 point lights for the 3D world, the
// current colour block, and a small stack of lighting switches with which
// 2D drawing, text and overlays turn lighting off and restore it.
#pragma once
#include "Core/Types.h"
#include "Render/RenderState.h"

struct tagLIGHTINFO
{
    u32 dwType; // 2 for the default light, 0 for lights of AddLight
    f32 Diffuse[4];
    f32 Specular[4];
    f32 Ambient[4];
    f32 Position[3];
    f32 Direction[3]; // the direction the light shines in
    f32 fRange;
    f32 fFalloff;
    f32 Attenuation[3]; // constant, linear, quadratic
    f32 fTheta, fPhi;
};

#define MAX_LIGHTS 64
#define LIGHTING_STACK_DEPTH 8

extern tagLIGHTINFO LightTable[MAX_LIGHTS];
extern u32 dwLightCount;
extern tagLIGHTINFO DefaultLight;
// The current colour block and the packed colour last applied (bytes R, G,
// B, A in memory, R in the lowest byte).
extern tagMATERIAL CurrentMaterial;
extern u32 dwPackedColour;
extern f32 LightSortPoint[4];
// The lighting-switch stack and the index of its top (-1 = empty).
extern u32 LightingStack[LIGHTING_STACK_DEPTH];
extern i32 iLightingStackTop;

// Sets the defaults, uploads the default light, applies the colour block
// and pushes the renderer's lighting switch on an empty stack. Variant 1
// turns the default light to (-125, -125, -125).
void InitLighting(u32 variant);
// Pops the lighting stack once.
void ShutdownLighting();

// Uploads a light (null: the default light) to the current program as light
// 0, with the Fresnel values and LightCtrl. Nothing without a program.
void SetLightUniforms(const tagLIGHTINFO* light);
// Applies a colour block (null: the current one) and caches its packed
// diffuse colour; the current block itself stays unchanged.
void SetColour(const tagMATERIAL* block);
// Applies the current block with this diffuse colour; nothing when it is
// the colour last applied.
void SetColourPacked(u32 colour);
void SetColourF(f32 r, f32 g, f32 b, f32 a);

// The lighting-switch stack: a push beyond 8 entries and a pop of an empty
// stack are ignored. Each sets LightCtrl on the current program and the
// constant colour attribute.
void PushLighting(u32 on);
void PopLighting();
// Empties the stack and pushes on.
void ResetLightingStack(u32 on);

// Appends a point light (ignored when the table is full).
void AddLight(f32 x, f32 y, f32 z, f32 range, u32 colour);
void AddLightV(const f32* position, f32 range, u32 colour);
void ClearLights();
// Orders the table by distance to the point (x, y, z) while the top of the
// lighting stack is on.
void SortLightsByDistance(const f32* point);
// The first light nearest to the point; null while lighting is off or the
// table is empty.
tagLIGHTINFO* FindNearestLight(const f32* point);
// The default light's direction, or its negation, with w = 0.
void GetLightDirection(f32* out);
void GetLightDirectionInv(f32* out);
// Squared distance between the first three floats of the object and the point.
f32 DistanceSquared(const void* object, const f32* point);
// World matrix back to the identity.
void ResetWorld();
void CountLightingChange();
