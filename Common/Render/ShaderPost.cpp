/*
 * Implements the renderer's screen-space effect shaders and their drawing helpers. Each post
 * effect does its work in EndPass, and only on pass 0. BeginPostState saves the render state and
 * sets a flat state with no depth test; the effect then draws full-screen quads into render
 * targets and onto the screen; EndPostState restores depth, culling, lighting, viewport and the
 * saved block, so the two calls must be paired. The bloom thresholds the frame into a half-size
 * target, blurs it horizontally into the second target, blurs it vertically back into the first,
 * then composes the source and the first target over the screen. The radial blur borrows that
 * first target through pPostEffectShader, and every blur's taps come from MakeTaps with Gaussian
 * weights normalised to sum 1.
 */
#include "Render/ShaderPost.h"
#include "Core/Log.h"
#include "Render/Draw2D.h"
#include "Render/Lighting.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"
#include "Render/ShaderMaster.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"
#include "Render/VirtualRes.h"
#include "System/OSEnv.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
const char* kBloomVS = "Data/Shaders/BloomVS.gl";
const char* kBloomPS = "Data/Shaders/BloomPS.gl";
// Colour of every post quad; DrawPostQuad unpacks it to 1.0 in all four channels.
const u32 kWhite = 0xFFFFFFFFu;

void ViewportScreen()
{
    SetViewportScissor(1, 0, 0, (i32)OSEnv.dwWidth, (i32)OSEnv.dwHeight);
}

void ViewportOf(HTEX tex)
{
    SetViewportScissor(1, 0, 0, (i32)tex->dwWidth, (i32)tex->dwHeight);
}

// The whole screen as the post passes draw it: (0, 1) to (1, 0), white.
void DrawScreenPostQuad(const f32* uv0 = nullptr, const f32* uv1 = nullptr)
{
    // Depth 0.1 has no effect while the post state keeps depth testing off. With the default
    // coordinates, t is 1 at the screen's top and 0 at its bottom, so a render target read this
    // way appears upright.
    DrawPostQuad(0.0f, 0.0f, 0.1f, (f32)OSEnv.dwWidth, (f32)OSEnv.dwHeight, uv0, uv1, kWhite, 0);
}

// The state of the post passes: a copy of the render state with texturing on,
// clamped wrap modes and no blending (the passes replace what they draw
// over), the screen projection, no array buffer, the arrays of position,
// colour and texture coordinates, no depth and no culling, lighting off.
// Fog goes off only when asked (the bloom).
void BeginPostState(tagRENDERSTATE* saved, bool fogOff)
{
    GetRenderState(saved);
    // Only the copy is changed and applied; the saved block stays as it was for EndPostState.
    tagRENDERSTATE st = *saved;
    st.bTexturing = 1;
    st.dwWrapS = st.dwWrapT = GL_CLAMP_TO_EDGE;
    st.dwBlendMode = 0;
    ApplyRenderState(&st);
    if (fogOff)
        SetFog(0);
    SetScreenOrtho(-1.0f, 1.0f);
    // DrawPostQuad's position, colour and texture arrays live in client memory, and GL reads
    // attribute pointers as client addresses only while no array buffer is bound.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EnableVertexArrays(VTX_ATTR_POSITION | VTX_ATTR_COLOR0 | VTX_ATTR_TEXCOORD0, 0);
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // Pushed here and popped in EndPostState, so every BeginPostState needs a matching
    // EndPostState.
    PushLighting(0);
}

// Back from the post state: depth writing, depth test and culling as the
// saved block has them (front face 0 is culling off), lighting popped,
// viewport and scissor over the screen, fog back when it was taken, and the
// saved block applied.
void EndPostState(const tagRENDERSTATE& saved, bool fogBack, bool alphaTestBack)
{
    // BeginPostState changed depth and culling with direct GL calls, so they are set back here
    // from the saved block's fields before the block itself is applied last.
    glDepthMask(saved.bDepthWrite ? GL_TRUE : GL_FALSE);
    if (saved.bDepthTest)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    SetCullMode(saved.dwFrontFace ? saved.dwFrontFace : 1);
    if (alphaTestBack)
        SetAlphaTest(1);
    PopLighting();
    ViewportScreen();
    if (fogBack)
        SetFog(bFog);
    ApplyRenderState(&saved);
}

// Taps at the given offsets (in steps) with the weights of the given
// distances, normalised to sum 1: vector 0 is the centre, then one pair
// (+, −) per offset.
void MakeTaps(f32 sigma, f32 dx, f32 dy, const f32* offsets, const f32* distances, u32 pairs, f32* out)
{
    // out needs 4 × (1 + 2 × pairs) floats. For the bloom (sigma 1, distances 1 and 2) the raw
    // weights are about 0.399, 0.242 and 0.054; counting both sides, they sum to 0.991 and
    // normalise to 0.403, 0.244 and 0.054. The constant divisor of GaussWeightFor cancels in this
    // division.
    f32 sum = GaussWeightFor(sigma, 0.0f);
    out[0] = out[1] = 0.0f;
    out[2] = sum;
    out[3] = 1.0f;
    for (u32 k = 0; k < pairs; ++k)
    {
        const f32 w = GaussWeightFor(sigma, distances[k]);
        for (int s = 0; s < 2; ++s)
        {
            // Vector 1 + 2k holds the positive tap of pair k, and the vector after it holds the
            // mirrored tap.
            f32* v = out + 4 * (1 + 2 * k + s);
            const f32 sign = s ? -1.0f : 1.0f;
            v[0] = sign * offsets[k] * dx;
            v[1] = sign * offsets[k] * dy;
            v[2] = w;
            v[3] = 1.0f;
        }
        sum += 2.0f * w;
    }
    for (u32 i = 0; i < 1 + 2 * pairs; ++i)
        out[4 * i + 2] /= sum;
}

// A record whose locations are all "absent" (a shader record before any
// fetch finds a program).
void ClearRecord(tagSHADERUNIFORMS* r)
{
    memset(r, 0, sizeof(*r));
}

void ClearProgram(tagGLPROGRAM* p)
{
    // Filling every byte with 0xFF leaves each signed location at −1, the absent mark that
    // SetBlurTaps tests. Program 0 then means no linked program, which UsePass and Compose check
    // before setting uniforms.
    memset(p, 0xFF, sizeof(*p));
    p->dwProgram = 0;
}

// Unbinds a texture unit past the bind cache (the cache forgets the unit).
void UnbindUnit(u32 unit)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Brings the bind cache's record of this unit and of the active unit in line with the raw GL
    // calls above, so the cache does not go on assuming the old texture is bound.
    InvalidateTextureUnit(unit);
    RenderState.dwActiveUnit = unit;
}

// Logs one load failure for the flags and fetches the record, which finds no
// program.
void LogAndFetch(CShader* s, tagSHADERUNIFORMS* record, const char* name, u32 flags)
{
    // Cleared first, so any uniform the fetch does not fill keeps the zeroed value.
    ClearRecord(record);
    LogShaderLoadFailure(name, flags);
    s->FetchUniforms(record);
}

void DeleteTarget(HTEX* tex)
{
    // Nulling the handle lets Load, Unload and the destructors call this in any order without
    // deleting a target twice.
    if (*tex)
        DeleteRenderTarget(*tex);
    *tex = nullptr;
}
} // namespace

f32 GaussWeightFor(f32 sigma, f32 x)
{
    // With sigma 1, x = 0 gives 1/√(2π) ≈ 0.399 and x = 1 gives e^−0.5 × 0.399 ≈ 0.242.
    return std::exp(-(x * x) / (2.0f * sigma * sigma)) / std::sqrt(2.0f * 3.14159265358979f * sigma);
}

void DrawPostQuad(f32 x, f32 y, f32 z, f32 w, f32 h, const f32* uv0, const f32* uv1, u32 colour, u32)
{
    static const f32 kUV0[2] = {0.0f, 1.0f}, kUV1[2] = {1.0f, 0.0f};
    // Null coordinates cover the whole texture, with t = 1 at the top edge and t = 0 at the
    // bottom.
    if (!uv0)
        uv0 = kUV0;
    if (!uv1)
        uv1 = kUV1;
    const f32 sh = (f32)OSEnv.dwHeight;
    // y and h count down from the screen's top while GL's y counts up, so both are flipped through
    // the screen height: on a 720-pixel screen, y = 0 and h = 720 give top 720 and bottom 0.
    const f32 top = sh - y, bottom = sh - y - h;
    // The vertex order top-left, top-right, bottom-left, bottom-right forms the two triangles of
    // one strip.
    const f32 pos[12] = {x, top, z, x + w, top, z, x, bottom, z, x + w, bottom, z};
    const f32 uv[8] = {uv0[0], uv0[1], uv1[0], uv0[1], uv0[0], uv1[1], uv1[0], uv1[1]};
    f32 c[16];
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            c[i * 4 + k] = (f32)((colour >> (8 * k)) & 0xFF) / 255.0f;
    glVertexAttribPointer(ATTR_POSITION, 3, GL_FLOAT, GL_FALSE, 0, pos);
    glVertexAttribPointer(ATTR_TEXCOORD0, 2, GL_FLOAT, GL_FALSE, 0, uv);
    glVertexAttribPointer(ATTR_COLOR0, 4, GL_FLOAT, GL_FALSE, 0, c);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    RenderState.dwTriangles += 2;
}

void CShaderPostEffect::BeginPass()
{
    // With zero sub-passes, RunShader's callback never runs for a post effect; its drawing happens
    // in EndPass instead.
    dwSubPasses = 0;
    dwSubPass = 0;
}

// ------------------------------------------------------------ CShaderShadow

CShaderShadow::CShaderShadow(void* context, u32 flags, const char* name, const char* defines)
    : CShaderPostEffect(context, flags, name, defines), fSigma(2.0f), htexSource(nullptr), htexRT1(nullptr), htexRT2(nullptr)
{
    dwType = SHADER_SHADOW;
    ClearRecord(&Records[0]);
    ClearRecord(&Records[1]);
    Load();
}

CShaderShadow::~CShaderShadow()
{
    DeleteTarget(&htexRT1);
    DeleteTarget(&htexRT2);
}

u32 CShaderShadow::Load()
{
    bLoaded = 1;
    // Record 0 holds the pass-1 program's uniforms, which SetBlurTaps15 writes; record 1 holds the
    // pass-2 program's.
    LogAndFetch(this, &Records[0], szName, dwFlags | SHADERF_SFXPASS1);
    LogAndFetch(this, &Records[1], szName, dwFlags | SHADERF_SFXPASS2);
    htexSource = nullptr;
    DeleteTarget(&htexRT1);
    DeleteTarget(&htexRT2);
    return 1;
}

void CShaderShadow::Unload()
{
    DeleteTarget(&htexRT1);
    DeleteTarget(&htexRT2);
    CShader::Unload();
}

void CShaderShadow::SetBlurTaps15(f32 dx, f32 dy)
{
    f32 offsets[7], distances[7], taps[15 * 4];
    for (u32 k = 0; k < 7; ++k)
    {
        // k from 0 to 6 gives offsets 1.5, 3.5 … 13.5 and distances 1 … 7; with the centre tap
        // that makes 15 taps.
        offsets[k] = 2.0f * (f32)k + 1.5f;
        distances[k] = (f32)(k + 1);
    }
    MakeTaps(fSigma, dx, dy, offsets, distances, 7, taps);
    // The taps are sent only for render API 1 and only when the program has the uniform; otherwise
    // they are computed and dropped.
    if (RenderState.dwRenderAPI == 1 && Records[0].BlurSampleInfo != -1)
        SetUniformVec4Array(&Records[0].BlurSampleInfo, 15, taps);
}

void CShaderShadow::EndPass()
{
    // Without a source and both targets there is nothing to blur (nothing in
    // the system gives them).
    if (!bLoaded || dwPass != 0 || !htexSource || !htexRT1 || !htexRT2)
        return;
    tagRENDERSTATE& rs = RenderState;
    tagRENDERSTATE saved;
    // bDepthOnly is 0 when BeginPostState saves the block, so EndPostState restores it as 0
    // whatever it was before. It is 1 only during the two blur draws.
    rs.bDepthOnly = 0;
    BeginPostState(&saved, false);
    rs.bDepthOnly = 1;
    const f32 uv0[2] = {0.0f, 1.0f}, uv1[2] = {1.0f, 0.0f};
    const f32 sw = (f32)OSEnv.dwWidth, sh = (f32)OSEnv.dwHeight;
    // The normalised quad's top edge lies at GL y = 1 − y: this covers the screen.
    ViewportOf(htexRT1);
    PushRenderTarget(htexRT1);
    // The first draw steps one texel of htexRT1 horizontally while reading the source; the second
    // draw reads htexRT1 vertically into htexRT2.
    SetBlurTaps15(1.0f / (f32)htexRT1->dwWidth, 0.0f);
    BindTexture(0, htexSource);
    DrawNormalisedQuad(0.0f, 1.0f - sh, 0.1f, sw, sh, uv0, uv1, kWhite, 2);
    PopRenderTarget(htexRT1);
    PushRenderTarget(htexRT2);
    SetBlurTaps15(0.0f, 1.0f / (f32)htexRT1->dwHeight);
    BindTexture(0, htexRT1);
    DrawNormalisedQuad(0.0f, 1.0f - sh, 0.1f, sw, sh, uv0, uv1, kWhite, 2);
    PopRenderTarget(htexRT2);
    EndPostState(saved, false, false);
}

// ------------------------------------------------------------- CShaderBloom

CShaderBloom::CShaderBloom(void* context, u32 flags, const char* name, const char* defines)
    : CShaderPostEffect(context, flags, name, defines), fSigma(1.0f), fBaseIntensity(1.0f), fBaseSaturation(1.0f),
      fBloomIntensity(2.0f), fBloomSaturation(0.125f), fBloomThreshold(0.85f), htexSource(nullptr),
      htexRT1(nullptr), htexRT2(nullptr)
{
    dwType = SHADER_BLOOM;
    for (tagGLPROGRAM& p : Programs)
        ClearProgram(&p);
    Load();
}

CShaderBloom::~CShaderBloom()
{
    ReleaseTargets();
    for (tagGLPROGRAM& p : Programs)
        DeleteShaderProgram(&p);
}

u32 CShaderBloom::Load()
{
    bLoaded = 1;
    for (u32 n = 0; n < 4; ++n)
    {
        // The shader's own defines, then those of the pass.
        char defines[SHADER_DEFINE_TEXT_SIZE + SHADER_DEFINES_SIZE];
        // Program n gets szDefines followed by the defines of SHADERF_SFXPASS1 shifted left by n.
        // When both are long, snprintf truncates instead of overrunning the buffer.
        snprintf(defines, sizeof(defines), "%s%s", szDefines, BuildShaderDefines(SHADERF_SFXPASS1 << n));
        // Linked when the pass first runs (a failed link leaves every
        // location absent).
        DeferShaderProgram(&Programs[n], kBloomVS, kBloomPS, defines);
    }
    ReleaseTargets();
    return 1;
}

void CShaderBloom::Unload()
{
    ReleaseTargets();
    for (tagGLPROGRAM& p : Programs)
    {
        DeleteShaderProgram(&p);
        ClearProgram(&p);
    }
    CShader::Unload();
}

HTEX CShaderBloom::GetBloomTexture(u32 index) const
{
    switch (index)
    {
    case 0:
        return htexSource;
    case 1:
        return htexRT1;
    case 2:
        return htexRT2;
    default:
        return nullptr;
    }
}

void CShaderBloom::GetBlurWeights(f32* centre, f32* inner, f32* outer) const
{
    // These are the weights MakeTaps gives SetBlurTaps, with each pair counted twice in the sum.
    // With sigma 1 they come to about 0.403, 0.244 and 0.054, and centre + 2 × inner + 2 × outer
    // equals 1.
    const f32 w0 = GaussWeight(0.0f), w1 = GaussWeight(1.0f), w2 = GaussWeight(2.0f);
    const f32 sum = w0 + 2.0f * w1 + 2.0f * w2;
    if (centre)
        *centre = w0 / sum;
    if (inner)
        *inner = w1 / sum;
    if (outer)
        *outer = w2 / sum;
}

void CShaderBloom::SetBlurTaps(f32 dx, f32 dy)
{
    // Between texels: bilinear filtering averages two texels per tap.
    static const f32 offsets[2] = {1.5f, 3.5f}, distances[2] = {1.0f, 2.0f};
    f32 taps[5 * 4];
    MakeTaps(fSigma, dx, dy, offsets, distances, 2, taps);
    // Uniform writes go to the current program, so this must follow UsePass(1), as it does in
    // BlurSteps.
    if (RenderState.dwRenderAPI == 1 && Programs[1].dwProgram && Programs[1].BlurSampleInfo != -1)
        SetUniformVec4Array(&Programs[1].BlurSampleInfo, 5, taps);
}

void CShaderBloom::ReleaseTargets()
{
    DeleteTarget(&htexRT1);
    DeleteTarget(&htexRT2);
}

bool CShaderBloom::MakeTargets()
{
    // Half the main target's size in each axis, rounded down: 1280 × 720 gives 640 × 360, and a
    // width of 1281 also gives 640.
    const u32 w = dwRTXSize / 2, h = dwRTYSize / 2;
    const u32 format = dwRTFormat ? dwRTFormat : GL_RGB;
    // A main target of another size (a resize) needs targets of their own.
    if ((htexRT1 && (htexRT1->dwWidth != w || htexRT1->dwHeight != h)) ||
        (htexRT2 && (htexRT2->dwWidth != w || htexRT2->dwHeight != h)))
        ReleaseTargets();
    if (!htexRT1)
        htexRT1 = CreateRenderTarget(format, w, h, 0, "CShaderBloom_1");
    if (!htexRT2)
        htexRT2 = CreateRenderTarget(format, w, h, 0, "CShaderBloom_2");
    // When one creation fails, the other target is kept; EndPass then releases both.
    return htexRT1 && htexRT2;
}

void CShaderBloom::UsePass(u32 index)
{
    tagGLPROGRAM* p = &Programs[index];
    SetCurrentProgram(p);
    if (!p->dwProgram)
        return;
    SetUniformMatrix(p->mWorld, matWorld.m);
    SetUniformMatrix(p->mWorldView, matWorldView.m);
    SetUniformMatrix(p->mView, matView.m);
    SetUniformMatrix(p->mProjection, matProjection.m);
    SetUniformMatrix(p->mMain, matMain.m);
    // Unit 0 serves sDiffuse and unit 1 serves sDetail, the units Compose binds the source and the
    // blurred target to.
    SetUniformInt(p->sDiffuse, 0);
    SetUniformInt(p->sDetail, 1);
}

void CShaderBloom::BlurSteps()
{
    // The horizontal step goes from htexRT1 into htexRT2 and the vertical step goes back into
    // htexRT1, so the blurred result ends in htexRT1, which Compose reads on unit 1.
    UsePass(1);
    PushRenderTarget(htexRT2);
    ViewportOf(htexRT2);
    SetBlurTaps(1.0f / (f32)htexRT2->dwWidth, 0.0f);
    BindTexture(0, htexRT1);
    DrawScreenPostQuad();
    PopRenderTarget(htexRT2);
    PushRenderTarget(htexRT1);
    ViewportOf(htexRT1);
    SetBlurTaps(0.0f, 1.0f / (f32)htexRT1->dwHeight);
    BindTexture(0, htexRT2);
    DrawScreenPostQuad();
    PopRenderTarget(htexRT1);
}

void CShaderBloom::BlurChain()
{
    if (!htexSource || !htexRT1 || !htexRT2)
        return;
    // The copy is drawn with Basic, unlit and without fog, whatever program
    // the frame left current.
    SetCurrentProgram(&glpBasic);
    SetFog(0);
    PushLighting(0);
    // Lighting is popped before BlurSteps, but fog stays off until EndPostState brings it back.
    PushRenderTarget(htexRT1);
    ViewportOf(htexRT1);
    BindTexture(0, htexSource);
    DrawScreenPostQuad();
    PopRenderTarget(htexRT1);
    PopLighting();
    BlurSteps();
}

// Pass 3 or 4: the source (its used part, upright) on unit 0 and the blurred
// target on unit 1 over the screen.
void CShaderBloom::Compose(u32 index)
{
    UsePass(index);
    tagGLPROGRAM* p = &Programs[index];
    if (p->dwProgram)
    {
        SetUniformFloat(&p->fBaseIntensity, fBaseIntensity);
        SetUniformFloat(&p->fBaseSaturation, fBaseSaturation);
        SetUniformFloat(&p->fBloomIntensity, fBloomIntensity);
        SetUniformFloat(&p->fBloomSaturation, fBloomSaturation);
    }
    ViewportScreen();
    const f32 uv0[2] = {0.0f, htexSource->fVScale}, uv1[2] = {htexSource->fUScale, 0.0f};
    BindTexture(0, htexSource);
    BindTexture(1, htexRT1);
    DrawScreenPostQuad(uv0, uv1);
    // Basic becomes current again after each composition, so later drawing does not inherit a
    // bloom pass program.
    SetCurrentProgram(&glpBasic);
}

void CShaderBloom::EndPass()
{
    if (!bLoaded)
        return;
    tagRENDERSTATE& rs = RenderState;
    // Bloom mode 2 reads the main render target directly; every other mode captures the frame.
    htexSource = rs.dwBloom == 2 ? GetMainRenderTarget() : CaptureFrameTexture(1);
    // Targets are checked, and remade after a size change, on every EndPass call, including later
    // passes that draw nothing.
    const bool targets = MakeTargets();
    if (!targets || !htexSource)
    {
        // Drawing on would compose the White texture over the frame.
        if (pLog)
            pLog->Printf(3, "CShaderBloom: %s NOT available, bloom switched off",
                         targets ? "source" : "render targets");
        ReleaseTargets();
        htexSource = nullptr;
        // The mode is cleared in the shared render state, so bloom stays off on later frames until
        // something sets it again.
        rs.dwBloom = 0;
        return;
    }
    if (dwPass != 0)
        return;
    const u32 blur = rs.dwBlur;
    tagRENDERSTATE saved;
    BeginPostState(&saved, true);
    // Blur mode 0 runs only this bloom path, mode 1 only the blur chain, and any other value both,
    // in this order: BlurChain reuses htexRT1 only after the first composition has read it.
    if (blur != 1)
    {
        // Bright parts into the first target, blurred, composed over the screen.
        UsePass(0);
        if (Programs[0].dwProgram)
            SetUniformFloat(&Programs[0].fBloomThreshold, fBloomThreshold);
        PushRenderTarget(htexRT1);
        ViewportOf(htexRT1);
        BindTexture(0, htexSource);
        DrawScreenPostQuad();
        PopRenderTarget(htexRT1);
        BlurSteps();
        Compose(2);
    }
    if (blur != 0)
    {
        BlurChain();
        const u32 raw = rs.bRawBind;
        // bRawBind is 1 only around the second composition and then goes back to its earlier
        // value.
        rs.bRawBind = 1;
        Compose(3);
        rs.bRawBind = raw;
    }
    EndPostState(saved, true, false);
}

void ReleasePostEffectTargets()
{
    // The type check alone is not enough, because CShaderPipeline also sets dwType to
    // SHADER_BLOOM; the dynamic_cast confirms the class.
    if (pPostEffectShader && pPostEffectShader->dwType == SHADER_BLOOM)
        if (CShaderBloom* bloom = dynamic_cast<CShaderBloom*>(pPostEffectShader))
            bloom->ReleaseTargets();
}

// -------------------------------------------------------------- CShaderBlur

CShaderBlur::CShaderBlur(void* context, u32 flags, const char* name, const char* defines)
    : CShaderPostEffect(context, flags, name, defines), vScreenCenter{0.5f, 0.5f, 0.0f, 1.0f}, fSampleDistance(0.125f),
      fSampleStrength(3.5f), SampleOffsets{-0.08f, -0.05f, -0.03f, -0.02f, -0.01f, 0.01f, 0.02f, 0.03f, 0.05f, 0.08f},
      dwRecord(0)
{
    dwType = SHADER_BLUR;
    for (tagSHADERUNIFORMS& r : Records)
        ClearRecord(&r);
    Load();
}

u32 CShaderBlur::Load()
{
    bLoaded = 1;
    const u32 passes[4] = {0, SHADERF_SFXPASS1, SHADERF_SFXPASS2, SHADERF_SFXPASS3};
    for (u32 i = 0; i < 4; ++i)
        LogAndFetch(this, &Records[i], szName, dwFlags | passes[i]);
    return 1;
}

void CShaderBlur::EndPass()
{
    if (!bLoaded || dwPass != 0)
        return;
    tagRENDERSTATE& rs = RenderState;
    tagRENDERSTATE saved;
    BeginPostState(&saved, false);
    SetAlphaTest(0);
    HTEX frame = CaptureFrameTexture(0);
    // A dwRecord of 4 or more falls back to record 0.
    tagSHADERUNIFORMS& r = Records[dwRecord < 4 ? dwRecord : 0];
    SetUniformVec4v(&r.vScreenCenter, vScreenCenter);
    SetUniformFloat(&r.fSampleDistance, fSampleDistance);
    SetUniformFloat(&r.fSampleStrength, fSampleStrength);
    SetUniformFloatArray(&r.BlurSampleInfo, 10, SampleOffsets);
    SetUniformVec4v(&r.vCtrlData, ShaderCtrlData);
    rs.bRawBind = 1;
    HTEX bloomRT = nullptr;
    // Unit 1 gets the bloom's blurred target only when the post-effect shader really is a bloom;
    // otherwise null is bound there.
    if (pPostEffectShader && pPostEffectShader->dwType == SHADER_BLOOM)
        if (CShaderBloom* bloom = dynamic_cast<CShaderBloom*>(pPostEffectShader))
            bloomRT = bloom->htexRT1;
    BindTexture(0, frame);
    BindTexture(1, bloomRT);
    BindTexture(2, GetLetterboxTarget());
    BindTexture(3, htexSlot2);
    const f32 uv0[2] = {0.0f, 1.0f}, uv1[2] = {1.0f, 0.0f};
    const f32 sw = (f32)OSEnv.dwWidth, sh = (f32)OSEnv.dwHeight;
    DrawNormalisedQuad(0.0f, 1.0f - sh, 0.1f, sw, sh, uv0, uv1, kWhite, 2);
    // Units 2 and 3 are cleared after the draw; units 0 and 1 keep their textures.
    UnbindUnit(2);
    UnbindUnit(3);
    rs.bRawBind = 0;
    // EndPostState turns alpha test back on, whatever its state was before SetAlphaTest(0).
    EndPostState(saved, false, true);
}

// ---------------------------------------------------------- CShaderPipeline

CShaderPipeline::CShaderPipeline(void* context, u32 flags, const char* name, const char* defines)
    : CShader(context, flags, name, defines)
{
    dwType = SHADER_BLOOM;
    ClearRecord(&PixelUniforms);
    Load();
}

u32 CShaderPipeline::Load()
{
    bLoaded = 1;
    char name[SHADER_NAME_SIZE + 8];
    // The buffer's eight extra bytes hold the six-character suffix and its terminator.
    snprintf(name, sizeof(name), "%sVS.vpo", szName);
    LogAndFetch(this, &Uniforms, name, SHADERF_VS);
    snprintf(name, sizeof(name), "%sPS.fpo", szName);
    LogAndFetch(this, &PixelUniforms, name, SHADERF_PS);
    // The flags given to the constructor are replaced, so after a load the shader reports only
    // SHADERF_VS.
    dwFlags = SHADERF_VS;
    return 1;
}

void CShaderPipeline::Reserved2()
{
}

void CShaderPipeline::Reserved3()
{
}

// ---------------------------------------------------------- CShaderMaterial

CShaderMaterial::CShaderMaterial(void* context, u32 flags, const char* name, const char* defines)
    : CShader(context, flags, name, defines)
{
    dwType = SHADER_MATERIAL;
    LogShaderLoadFailure(szName, dwFlags);
    FetchOwnUniforms();
}

u32 CShaderMaterial::Load()
{
    LogShaderLoadFailure(szName, dwFlags);
    FetchOwnUniforms();
    // Load repeats the constructor's log and fetch but leaves bLoaded untouched, so it reports
    // whatever state the shader already had.
    return bLoaded;
}

// ------------------------------------------------------- CShaderUnavailable

CShaderUnavailable::CShaderUnavailable(u32 type, void* context, u32 flags, const char* name, const char* defines)
    : CShader(context, flags, name, defines)
{
    dwType = type;
    if (!bLoaded)
        Unload();
}

u32 CShaderUnavailable::Load()
{
    if (!bLoaded)
        Unload();
    return bLoaded;
}

void CShaderUnavailable::Begin()
{
    if (bLoaded)
    {
        // A loaded shader still reports zero passes, so RunShader's pass loop draws nothing with
        // it.
        dwPasses = 0;
        dwPass = 0;
    }
}

void CShaderUnavailable::BeginPass()
{
}
