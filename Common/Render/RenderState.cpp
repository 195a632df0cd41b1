/*
 * Holds the global render-state cache and the matrices, fog values and material colours that the
 * GL programs read, and pushes changes into GL. ApplyRenderState compares a requested block with
 * the cached RenderState field by field, issues GL calls only for the fields that differ and
 * counts each change; the presets fill a block and send it through there. The matrix setters keep
 * matWorldView as view x world and matMain as projection x view, and upload them to the current
 * program, and for view and projection also to Basic and Skinning. SetFog and the material setters
 * fill FogData, FogColourF and MaterialColours, which CreateBuiltinPrograms and SelectSkinning
 * load as uniforms once the programs exist. Every function that calls GL needs a current GL
 * context.
 */
#include "Render/RenderState.h"
#include "Core/Log.h"
#include "Render/Lighting.h"
#include "Render/ShaderBuild.h"
#include "Render/ShaderMaster.h"
#include "Render/VertexBuffer.h"
#include "System/OSEnv.h"

#include <GLES2/gl2.h>

#include <cstring>

// The cache ApplyRenderState compares against: a field is skipped when it equals the request, so
// GL must not be changed behind its back for a skipped call to be right.
tagRENDERSTATE RenderState;
// matWorldView and matMain are derived (view x world, projection x view); go through SetWorld,
// SetView and SetProjection so they stay in step.
MATRIX4 matWorld, matView, matProjection, matWorldView, matMain, matTexture;

u32 bFog = 0;
f32 fFogStart = 0.0f, fFogEnd = 0.0f, fFogDensity = 0.0f;
u32 dwFogColour = 0;
// RGBA in 0..1, also used as the clear colour; the default is opaque black.
f32 FogColourF[4] = {0.0f, 0.0f, 0.0f, 1.0f};
// [0] fog on (1) or off (0), [1] start distance, [2] end distance, [3] 1 / (end - start), or 0 for
// an empty range.
f32 FogData[4] = {0.0f, 0.0f, 0.0f, 1.0f};

tagMATERIALCOLOURS MaterialColours;
static f32 s_fGreyLevel = 0.5f;

// Owned here: CreateBuiltinPrograms destroys the previous shader before it makes a new one.
CShader* pPostEffectShader = nullptr;

void GetRenderState(tagRENDERSTATE* out)
{
    if (out)
        *out = RenderState;
}

// A null block is ignored. Each differing field is copied into the cache and adds one to
// dwStateChanges (alpha reference and function add two together), so the counter measures real
// changes only.
void ApplyRenderState(const tagRENDERSTATE* b)
{
    if (!b)
        return;
    tagRENDERSTATE& rs = RenderState;
    if (b->dwStateTag != rs.dwStateTag)
    {
        rs.dwStateTag = b->dwStateTag;
        ++rs.dwStateChanges;
    }
    if (b->dwBlendMode != rs.dwBlendMode)
    {
        rs.dwBlendMode = b->dwBlendMode;
        ++rs.dwStateChanges;
        // 0 turns blending off, 1 is alpha blending, 2 is additive weighted by source alpha, 4
        // uses GL_ONE with GL_ONE_MINUS_SRC_COLOR; for other modes GL keeps the last blend setup.
        switch (b->dwBlendMode)
        {
        case 0:
            glDisable(GL_BLEND);
            break;
        case 1:
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case 2:
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            break;
        case 4:
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
            break;
        default: // 3 and unknown modes are recorded only
            break;
        }
    }
    if (b->bDepthWrite != rs.bDepthWrite)
    {
        rs.bDepthWrite = b->bDepthWrite;
        ++rs.dwStateChanges;
        // Only the low byte reaches GL: a value of 0x100 turns depth writes off although the
        // cached value is nonzero.
        glDepthMask((GLboolean)(b->bDepthWrite & 0xFF));
    }
    if (b->bDepthTest != rs.bDepthTest)
    {
        rs.bDepthTest = b->bDepthTest;
        ++rs.dwStateChanges;
        if (b->bDepthTest)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
    }
    if (b->dwDepthFunc != rs.dwDepthFunc)
    {
        rs.dwDepthFunc = b->dwDepthFunc;
        ++rs.dwStateChanges;
        glDepthFunc(b->dwDepthFunc);
    }
    // No GL call is made here; the reference is kept as 0..255 and reaches the programs as
    // fAlphaValue, e.g. 128 gives 128 / 255 = 0.502.
    if (b->dwAlphaRef != rs.dwAlphaRef || b->dwAlphaFunc != rs.dwAlphaFunc)
    {
        rs.dwAlphaRef = b->dwAlphaRef;
        rs.dwAlphaFunc = b->dwAlphaFunc;
        rs.dwStateChanges += 2;
        MaterialColours.fAlphaValue = (f32)rs.dwAlphaRef / 255.0f;
    }
    if (b->bAlphaTest != rs.bAlphaTest)
    {
        // While alpha testing is not allowed the cache stores 0, so a request of 1 keeps differing
        // and is counted again on every call.
        rs.bAlphaTest = rs.bAlphaTestAllowed ? b->bAlphaTest : 0;
        ++rs.dwStateChanges;
    }
    if (b->dwFrontFace != rs.dwFrontFace)
    {
        rs.dwFrontFace = b->dwFrontFace;
        ++rs.dwStateChanges;
        // The field doubles as the culling switch: 0 turns culling off, any other value is passed
        // to glFrontFace as the winding and culling is enabled.
        if (b->dwFrontFace)
        {
            glFrontFace(b->dwFrontFace);
            glEnable(GL_CULL_FACE);
        }
        else
            glDisable(GL_CULL_FACE);
    }
    // Recorded only: texturing, raw binding, wrap modes and the second tag.
    if (b->bTexturing != rs.bTexturing)
    {
        rs.bTexturing = b->bTexturing;
        ++rs.dwStateChanges;
    }
    if (b->bRawBind != rs.bRawBind)
    {
        rs.bRawBind = b->bRawBind;
        ++rs.dwStateChanges;
    }
    if (b->dwWrapS != rs.dwWrapS)
    {
        rs.dwWrapS = b->dwWrapS;
        ++rs.dwStateChanges;
    }
    if (b->dwWrapT != rs.dwWrapT)
    {
        rs.dwWrapT = b->dwWrapT;
        ++rs.dwStateChanges;
    }
    if (b->dwStateTag2 != rs.dwStateTag2)
    {
        rs.dwStateTag2 = b->dwStateTag2;
        ++rs.dwStateChanges;
    }
}

// Only the listed fields are set; the others keep their values, which for the global are zero at
// program start. Nothing is sent to GL here.
void SetRenderStateDefaults()
{
    tagRENDERSTATE& rs = RenderState;
    rs.dwStateTag = 1;
    rs.dwBlendMode = 1;
    rs.bDepthTest = 1;
    rs.bDepthWrite = 1;
    rs.dwDepthFunc = GL_LEQUAL;
    rs.bAlphaTestAllowed = 0;
    rs.bAlphaTest = 1; // active, but InitRenderer clears it while not allowed
    rs.dwAlphaRef = 0;
    rs.dwAlphaFunc = GL_ALWAYS;
    rs.dwFrontFace = GL_CW;
    rs.bLighting = 1;
    rs.bTexturing = 1;
    rs.dwWrapS = rs.dwWrapT = GL_REPEAT;
    rs.FadeValue = 1.0f;
    rs.FadeSpeed = 0.0625f;
    rs.dwRenderAPI = 1;
    rs.dwAllowedAttribs = 0x6F;
    rs.bVirtualRes = 0;
    rs.fLightValue = 0.5f;
}

void SetAlphaTest(u32 on)
{
    // Requests are gated: while not allowed the flag is forced to 0.
    RenderState.bAlphaTest = RenderState.bAlphaTestAllowed ? on : 0;
}

void SetAlphaTestAllowed(u32 on)
{
    // Disallowing also clears the active flag, and fAlphaValue is re-derived so it matches
    // dwAlphaRef.
    RenderState.bAlphaTestAllowed = on;
    if (!on)
        RenderState.bAlphaTest = 0;
    RefreshAlphaRef();
}

void RefreshAlphaRef()
{
    MaterialColours.fAlphaValue = (f32)RenderState.dwAlphaRef / 255.0f;
}

void SetCullMode(u32 mode)
{
    // 1 disables culling; 3 or GL_CW cull with clockwise front faces; 2 and every other value, 0
    // and GL_CCW included, use counter-clockwise. GL is written directly; RenderState.dwFrontFace
    // keeps its value and only the change counter moves.
    switch (mode)
    {
    case 1:
        glDisable(GL_CULL_FACE);
        break;
    case 2:
        glFrontFace(GL_CCW);
        glEnable(GL_CULL_FACE);
        break;
    case 3:
    case GL_CW:
        glFrontFace(GL_CW);
        glEnable(GL_CULL_FACE);
        break;
    default:
        glFrontFace(GL_CCW);
        glEnable(GL_CULL_FACE);
        break;
    }
    ++RenderState.dwStateChanges;
}

// Fills the fields all presets share, forces repeat wrapping and a zero second tag, then applies
// the block; the GL blend enable each preset issues afterwards is the last word on blending,
// whatever blend mode is cached.
static void PresetCommon(tagRENDERSTATE* b, u32 tag, u32 blend, u32 depthWrite, u32 frontFace)
{
    b->dwStateTag = tag;
    b->dwBlendMode = blend;
    b->bDepthWrite = depthWrite;
    b->dwStateTag2 = 0;
    b->dwFrontFace = frontFace;
    b->dwWrapS = b->dwWrapT = GL_REPEAT;
    ApplyRenderState(b);
}

void PresetOpaque(tagRENDERSTATE* b)
{
    if (!b)
        return;
    PresetCommon(b, 1, 1, 1, GL_CW);
    glDisable(GL_BLEND);
}

void PresetAlpha(tagRENDERSTATE* b)
{
    if (!b)
        return;
    PresetCommon(b, 1, 1, 1, GL_CW);
    glEnable(GL_BLEND);
}

void PresetAdditive(tagRENDERSTATE* b)
{
    if (!b)
        return;
    // Tag 3, blend mode 2 (source alpha added), no depth writes and front face 0, so culling is
    // turned off.
    PresetCommon(b, 3, 2, 0, 0);
    glEnable(GL_BLEND);
}

void PresetNoBlend(tagRENDERSTATE* b)
{
    if (!b)
        return;
    PresetCommon(b, 5, 0, 1, GL_CW);
    glEnable(GL_BLEND);
}

void ResetRenderMatrices()
{
    // Only the CPU copies are reset; the programs see nothing until the next SetWorld, SetView or
    // SetProjection.
    MatIdentity(matWorld.m);
    MatIdentity(matView.m);
    MatIdentity(matProjection.m);
    MatIdentity(matWorldView.m);
    MatIdentity(matMain.m);
    MatIdentity(matTexture.m);
}

// Whether the record has a linked program a uniform can go to.
static inline bool HasProgram(const tagGLPROGRAM* p)
{
    return p && p->dwProgram;
}

static void UploadInstanceMatrix(const MATRIX4* m)
{
    // For instanced drawing the matrix goes out as four constant vertex attributes from
    // ATTR_TEXCOORD2 upward, one column each (elements 4i to 4i+3 form column i).
    for (int i = 0; i < 4; ++i)
        glVertexAttrib4f(ATTR_TEXCOORD2 + i, m->m[4 * i], m->m[4 * i + 1], m->m[4 * i + 2], m->m[4 * i + 3]);
}

void SetWorld(const MATRIX4* m)
{
    if (!m)
        return;
    matWorld = *m;
    // A uniform location of -1 means the program lacks that uniform, so the upload is skipped.
    MatMultiply(matView.m, matWorld.m, matWorldView.m);
    if (RenderState.bInstancing)
        UploadInstanceMatrix(&matWorldView);
    else if (HasProgram(pglpCurrent) && pglpCurrent->mWorldView != -1)
        glUniformMatrix4fv(pglpCurrent->mWorldView, 1, GL_FALSE, matWorldView.m);
    ++RenderState.dwWorldChanges;
}

void SetWorldDirect(const MATRIX4* m)
{
    if (!m)
        return;
    // With instancing the world matrix itself is uploaded instead of view x world, and
    // matWorldView keeps its previous value.
    if (!RenderState.bInstancing)
    {
        SetWorld(m);
        return;
    }
    matWorld = *m;
    UploadInstanceMatrix(m);
}

// Loads the view-dependent matrices into one program (which is made current).
static void UploadViewMatrices(tagGLPROGRAM* p, bool worldView)
{
    if (!HasProgram(p))
        return;
    // Leaves p as the GL program in use; UploadToPrograms restores the current one afterwards.
    glUseProgram(p->dwProgram);
    if (worldView && p->mWorldView != -1)
        glUniformMatrix4fv(p->mWorldView, 1, GL_FALSE, matWorldView.m);
    if (p->mProjection != -1)
        glUniformMatrix4fv(p->mProjection, 1, GL_FALSE, matProjection.m);
    if (p->mMain != -1)
        glUniformMatrix4fv(p->mMain, 1, GL_FALSE, matMain.m);
}

// Basic and Skinning get the matrices eagerly so that switching between them
// needs no upload; then the current program is made current again and, when
// it is another one, loaded too.
static void UploadToPrograms(bool worldView)
{
    UploadViewMatrices(&glpBasic, worldView);
    UploadViewMatrices(&glpSkinning, worldView);
    // When nothing is current, program 0 is put back in use.
    glUseProgram(pglpCurrent ? pglpCurrent->dwProgram : 0);
    // Basic and Skinning were loaded just above and are not uploaded twice.
    if (pglpCurrent && pglpCurrent != &glpBasic && pglpCurrent != &glpSkinning)
        UploadViewMatrices(pglpCurrent, worldView);
}

void SetView(const MATRIX4* m)
{
    if (!m)
        return;
    matView = *m;
    // The view enters both derived products, so both are rebuilt from the current world and
    // projection.
    MatMultiply(matView.m, matWorld.m, matWorldView.m);
    MatMultiply(matProjection.m, matView.m, matMain.m);
    UploadToPrograms(true);
    ++RenderState.dwViewChanges;
}

void SetProjection(const MATRIX4* m)
{
    if (!m)
        return;
    matProjection = *m;
    MatMultiply(matProjection.m, matView.m, matMain.m);
    // matWorldView does not depend on the projection, so it is not uploaded again.
    UploadToPrograms(false);
    ++RenderState.dwProjChanges;
}

void SetScreenOrtho(f32 zNear, f32 zFar)
{
    MATRIX4 id, ortho;
    MatIdentity(id.m);
    SetWorld(&id);
    SetView(&id);
    // Pixel coordinates with the origin at the bottom left: on an 800 x 480 screen x runs 0..800
    // to clip -1..1. With world and view set to identity, matMain equals this projection.
    MatOrtho(ortho.m, 0.0f, (f32)OSEnv.dwWidth, 0.0f, (f32)OSEnv.dwHeight, zNear, zFar);
    SetProjection(&ortho);
}

void SetTextureMatrix(const MATRIX4* m)
{
    // Only stored; nothing is uploaded here.
    if (m)
        matTexture = *m;
}

f32 (*pfnFogFarDistance)() = nullptr;

f32 GetFogFarDistance()
{
    // The camera set lives above the renderer and installs the hook while it
    // exists; without it the fog range is taken as it stands (far distance 1).
    return pfnFogFarDistance ? pfnFogFarDistance() : 1.0f;
}

void SetFog(u32 on)
{
    if (on)
    {
        // Byte i of dwFogColour becomes channel i, lowest byte first: 0xFF0080FF gives R 1.0, G
        // 0.502, B 0, A 1.0.
        for (int i = 0; i < 4; ++i)
            FogColourF[i] = (f32)((dwFogColour >> (8 * i)) & 0xFF) / 255.0f;
    }
    else
    {
        FogColourF[0] = FogColourF[1] = FogColourF[2] = 0.0f;
        FogColourF[3] = 1.0f;
    }
    // The background clears to the fog colour while fog is on and to black while it is off.
    glClearColor(FogColourF[0], FogColourF[1], FogColourF[2], FogColourF[3]);

    f32 farDist = GetFogFarDistance();
    // Start and end are fractions of the far distance: start 0.5, end 1.0 and a far distance of
    // 200 give 100 and 200, so FogData[3] = 1 / 100 = 0.01.
    f32 start = fFogStart * farDist, end = fFogEnd * farDist;
    FogData[0] = on ? 1.0f : 0.0f;
    FogData[1] = start;
    FogData[2] = end;
    // An empty (or reversed) range has no slope: 0 tells the programs to cut
    // at the end distance instead of dividing by zero.
    FogData[3] = end > start ? 1.0f / (end - start) : 0.0f;
    // Only the current program gets the uniforms; SelectSkinning calls SetFog again after
    // switching programs.
    if (HasProgram(pglpCurrent))
    {
        if (pglpCurrent->vFogData != -1)
            glUniform4fv(pglpCurrent->vFogData, 1, FogData);
        if (pglpCurrent->vFogColor != -1)
            glUniform4fv(pglpCurrent->vFogColor, 1, FogColourF);
    }
    // Derived from start and density alone, independent of on and of the far distance; it is never
    // positive. SetMaterialColourDefaults uses the same expression, so keep the two in step.
    MaterialColours.fFogValue = fFogStart * (-fFogStart * fFogDensity) * fFogDensity * 1.4426950216293335f;
}

void SetMaterialColourDefaults()
{
    tagMATERIALCOLOURS& mc = MaterialColours;
    // Everything not set below, specular, emissive and specular power included, stays zero.
    memset(&mc, 0, sizeof(mc));
    const f32 grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    memcpy(mc.Ambient, grey, sizeof(grey));
    memcpy(mc.Diffuse, grey, sizeof(grey));
    mc.FresnelColor[0] = mc.FresnelColor[1] = mc.FresnelColor[2] = 0.125f;
    mc.FresnelColor[3] = 1.0f;
    mc.fFresnelFuriness = 4.0f;
    mc.fFresnelSheen = 8.0f;
    mc.Extra[0] = mc.Extra[1] = mc.Extra[2] = mc.Extra[3] = 0.5f;
    // The alpha and fog values are re-derived from the current state so a reset does not lose
    // them.
    mc.fAlphaValue = (f32)RenderState.dwAlphaRef / 255.0f;
    mc.fFogValue = fFogStart * (-fFogStart * fFogDensity) * fFogDensity * 1.4426950216293335f;
}

void SetMaterialColours(const tagMATERIAL* m)
{
    if (!m)
        return;
    // Only ambient and diffuse are copied, and only this setter counts a material change; the
    // single-colour setters below do not.
    memcpy(MaterialColours.Ambient, m->Ambient, sizeof(MaterialColours.Ambient));
    memcpy(MaterialColours.Diffuse, m->Diffuse, sizeof(MaterialColours.Diffuse));
    ++RenderState.dwMaterialChanges;
}

void SetAmbientColour(const f32* c)
{
    // Reads as many floats as the field holds; a null pointer leaves the colour unchanged.
    if (c)
        memcpy(MaterialColours.Ambient, c, sizeof(MaterialColours.Ambient));
}

void SetDiffuseColour(const f32* c)
{
    if (c)
        memcpy(MaterialColours.Diffuse, c, sizeof(MaterialColours.Diffuse));
}

void SetSpecularColour(const f32* c)
{
    if (c)
        memcpy(MaterialColours.Specular, c, sizeof(MaterialColours.Specular));
}

void SetEmissiveColour(const f32* c)
{
    if (c)
        memcpy(MaterialColours.Emissive, c, sizeof(MaterialColours.Emissive));
}

void SetSpecularPower(f32 p)
{
    MaterialColours.fSpecularPower = p;
}

void SetFresnel(const f32* colour, f32 furiness, f32 sheen)
{
    if (colour)
        memcpy(MaterialColours.FresnelColor, colour, sizeof(MaterialColours.FresnelColor));
    MaterialColours.fFresnelFuriness = furiness;
    MaterialColours.fFresnelSheen = sheen;
}

void SetGreyLevel(f32 level)
{
    s_fGreyLevel = level;
}

void GetGreyLevel(f32* r, f32* g, f32* b)
{
    if (r)
        *r = s_fGreyLevel;
    if (g)
        *g = s_fGreyLevel;
    if (b)
        *b = s_fGreyLevel;
}

CShader* CreateBuiltinPrograms()
{
    // The lighting define is chosen once per call; after bPixelLighting changes, the programs keep
    // the old variant until this runs again.
    const char* defines = RenderState.bPixelLighting ? "#define _PSL" : "#define _VSL";
    LinkShaderProgram(&glpBasic, "Data/Shaders/BasicVS.gl", "Data/Shaders/BasicPS.gl", defines);
    // The 3D world's programs link when first used: a 2D game never needs
    // them, and each costs start-up time and driver memory.
    DeferShaderProgram(&glpSkinning, "Data/Shaders/SkinningVS.gl", "Data/Shaders/BasicPS.gl", defines);
    DeferShaderProgram(&glpTerrain, "Data/Shaders/TerrainVS.gl", "Data/Shaders/TerrainPS.gl", defines);
    LinkShaderProgram(&glpSprite, "Data/Shaders/SpriteVS.gl", "Data/Shaders/SpritePS.gl", defines);

    // Basic starts with lighting off, fog off and the texture units 0, 1 and 2 bound to its
    // diffuse, light and environment samplers.
    SetCurrentProgram(&glpBasic);
    if (HasProgram(&glpBasic))
    {
        if (glpBasic.LightCtrl != -1)
            glUniform4f(glpBasic.LightCtrl, 0.0f, 1.0f, MaterialColours.fAlphaValue, MaterialColours.fFogValue);
        if (glpBasic.vFogData != -1)
            glUniform4f(glpBasic.vFogData, 0.0f, 0.0f, 0.0f, 1.0f);
        if (glpBasic.vFogColor != -1)
            glUniform4fv(glpBasic.vFogColor, 1, FogColourF);
        SetUniformInt(glpBasic.sDiffuse, 0);
        SetUniformInt(glpBasic.sLight, 1);
        SetUniformInt(glpBasic.sEnv, 2);
    }

    if (pShaderMaster)
    {
        if (pPostEffectShader)
            pShaderMaster->DestroyShader(pPostEffectShader);
        // Without a shader master no post-effect shader exists and null is returned.
        pPostEffectShader = pShaderMaster->CreateShader(4, SHADERF_PS, "BloomPS.fpo", nullptr);
    }
    else
        pPostEffectShader = nullptr;
    return pPostEffectShader;
}

void SelectSkinning(u32 on)
{
    tagGLPROGRAM* p = on ? &glpSkinning : &glpBasic;
    // Skinning linked only now has missed the matrices Basic and Skinning
    // are given as they change.
    if (on && !glpSkinning.dwProgram && LinkPendingProgram(&glpSkinning))
        UploadViewMatrices(&glpSkinning, true);
    // Uniforms belong to each program, so the light set, LightCtrl, fog and samplers are loaded
    // again after every switch; Basic gets 0 for LightCtrl's alpha and fog values.
    SetCurrentProgram(p);
    SetLightUniforms(nullptr);
    if (HasProgram(p))
    {
        if (p->LightCtrl != -1)
            glUniform4f(p->LightCtrl, RenderState.bLighting ? 1.0f : 0.0f, 1.0f,
                        on ? MaterialColours.fAlphaValue : 0.0f, on ? MaterialColours.fFogValue : 0.0f);
    }
    // Called after the switch so the fog uniforms reach the program now current.
    SetFog(bFog);
    if (HasProgram(p))
    {
        SetUniformInt(p->sDiffuse, 0);
        SetUniformInt(p->sLight, 1);
        SetUniformInt(p->sEnv, 2);
    }
    // The blend weights and indices; the array cache follows.
    if (on)
    {
        glEnableVertexAttribArray(ATTR_BLENDWEIGHT);
        glEnableVertexAttribArray(ATTR_BLENDINDICES);
        // dwEnabledArrays is kept in step with the GL enables of the blend attributes.
        RenderState.dwEnabledArrays |= VTX_ATTR_BLENDWEIGHT | VTX_ATTR_BLENDINDICES;
    }
    else
    {
        glDisableVertexAttribArray(ATTR_BLENDWEIGHT);
        glDisableVertexAttribArray(ATTR_BLENDINDICES);
        RenderState.dwEnabledArrays &= ~(u32)(VTX_ATTR_BLENDWEIGHT | VTX_ATTR_BLENDINDICES);
    }
}

void SetBoneMatrix(u32 index, const MATRIX4* m)
{
    // Sixteen bone slots, 0 to 15: an index outside them is logged at level 3 and dropped.
    if (index >= 16)
    {
        if (pLog)
            pLog->Printf(3, "SetBoneMatrix: bone %u NOT in 0..15, ignored", index);
        return;
    }
    if (!m || !HasProgram(pglpCurrent))
        return;
    // Only the current program receives the matrix, so Skinning must be current
    // (SelectSkinning(1)) for the bones to reach it.
    if (pglpCurrent->mBonesAt[index] != -1)
        glUniformMatrix4fv(pglpCurrent->mBonesAt[index], 1, GL_FALSE, m->m);
}
