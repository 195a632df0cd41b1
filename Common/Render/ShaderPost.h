// The shader classes beside the base shader: the post effects (bloom, the
// 15-tap shadow blur, the radial blur), the pipeline and material shaders,
// and four classes whose programs do not exist for GLSL. The bloom is the
// renderer's post-effect shader: four passes over the frame (bright parts,
// a separable blur at half size in two steps, composition), run by
// EndPostEffect while a bloom mode is on.
#pragma once
#include "Render/Shader.h"
#include "Render/ShaderBuild.h"

struct tagITEXINFO;
typedef tagITEXINFO* HTEX;

// The screen quad of the post passes: four vertices in screen pixels with y
// from the top (x, H − y) ... (x + w, H − y − h) at depth z, texture
// coordinates (s0, t0) to (s1, t1) as given (no texture scale), the colour as
// four floats (bytes R, G, B, A); one triangle strip from client arrays on
// attributes 0, 3 and 2.
void DrawPostQuad(f32 x, f32 y, f32 z, f32 w, f32 h, const f32* uv0, const f32* uv1, u32 colour, u32 ignored);

// The weight of distance x for a Gaussian of sigma: exp(−x² / 2σ²) / √(2πσ).
f32 GaussWeightFor(f32 sigma, f32 x);

// The post effects draw in their EndPass: their passes have no sub-passes
// for a caller's drawing.
class CShaderPostEffect : public CShader
{
public:
    using CShader::CShader;
    void BeginPass() override;
};

// A separable 15-tap blur of htexSource into htexRT1 (horizontal) and
// htexRT2 (vertical). Nothing in the system gives it a source or targets.
class CShaderShadow : public CShaderPostEffect
{
public:
    CShaderShadow(void* context, u32 flags, const char* name, const char* defines);
    ~CShaderShadow() override;
    u32 Load() override;
    void Unload() override;
    void EndPass() override;
    f32 GaussWeight(f32 x) const { return GaussWeightFor(fSigma, x); }
    // "BlurSampleInfo" of the first record: the centre and seven pairs at
    // ±(2k + 1.5) steps, weights normalised to 1.
    void SetBlurTaps15(f32 dx, f32 dy);

    f32 fSigma;
    HTEX htexSource, htexRT1, htexRT2;
    tagSHADERUNIFORMS Records[2];
};

class CShaderBloom : public CShaderPostEffect
{
public:
    CShaderBloom(void* context, u32 flags, const char* name, const char* defines);
    ~CShaderBloom() override;
    // Links the four pass programs (always returns 1; a failed link leaves
    // program 0 and the pass draws with it).
    u32 Load() override;
    // Deletes the half-size targets and the pass programs.
    void Unload() override;
    // The passes of the bloom mode and blur mode of the render state.
    void EndPass() override;
    f32 GaussWeight(f32 x) const { return GaussWeightFor(fSigma, x); }
    // 0 the source, 1 and 2 the half-size targets, else 0.
    HTEX GetBloomTexture(u32 index) const;
    // "BlurSampleInfo" of pass 2: the centre and the pairs at ±1.5 and ±3.5
    // steps with the weights of distances 0, 1 and 2, normalised to 1.
    void SetBlurTaps(f32 dx, f32 dy);
    // The five normalised weights of SetBlurTaps for the current sigma
    // (centre, inner pair, outer pair).
    void GetBlurWeights(f32* centre, f32* inner, f32* outer) const;
    // Copies the source into htexRT1 and blurs it there (pass 2 twice).
    void BlurChain();
    // Deletes the half-size targets (made again on the next pass).
    void ReleaseTargets();

    f32 fSigma;
    f32 fBaseIntensity, fBaseSaturation, fBloomIntensity, fBloomSaturation, fBloomThreshold;
    tagGLPROGRAM Programs[4];
    HTEX htexSource, htexRT1, htexRT2;

private:
    // Makes the targets at half the main target's size (again when that
    // size changed); false when they cannot be had.
    bool MakeTargets();
    void UsePass(u32 index);
    void BlurSteps();
    void Compose(u32 index);
};

// A radial blur of the frame towards vScreenCenter.
class CShaderBlur : public CShaderPostEffect
{
public:
    CShaderBlur(void* context, u32 flags, const char* name, const char* defines);
    u32 Load() override;
    void EndPass() override;

    f32 vScreenCenter[4];
    f32 fSampleDistance, fSampleStrength;
    f32 SampleOffsets[10];
    u32 dwRecord;
    tagSHADERUNIFORMS Records[4];
};

class CShaderPipeline : public CShader
{
public:
    CShaderPipeline(void* context, u32 flags, const char* name, const char* defines);
    u32 Load() override;
    virtual void Reserved2();
    virtual void Reserved3();

    tagSHADERUNIFORMS PixelUniforms;
};

class CShaderMaterial : public CShader
{
public:
    CShaderMaterial(void* context, u32 flags, const char* name, const char* defines);
    u32 Load() override;
};

// The classes without a GLSL program: they never load.
class CShaderUnavailable : public CShader
{
public:
    CShaderUnavailable(u32 type, void* context, u32 flags, const char* name, const char* defines);
    u32 Load() override;
    void Begin() override;
    void BeginPass() override;
};
template <u32 Type> class CShaderWithoutGlsl : public CShaderUnavailable
{
public:
    CShaderWithoutGlsl(void* context, u32 flags, const char* name, const char* defines)
        : CShaderUnavailable(Type, context, flags, name, defines)
    {
    }
};
using CShaderBW = CShaderWithoutGlsl<SHADER_BW>;
using CShaderFabric = CShaderWithoutGlsl<SHADER_FABRIC>;
using CShaderToon = CShaderWithoutGlsl<SHADER_TOON>;
using CShaderToon2 = CShaderWithoutGlsl<SHADER_TOON2>;

// The post-effect shader's half-size targets released (a window resize);
// nothing when it is not a bloom.
void ReleasePostEffectTargets();
