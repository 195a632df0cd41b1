/*
 * Holds the global sparkle settings, filled with defaults during static start-up. It also turns
 * the size mode into a size base.
 */
#include "Fx/ParticleSettings.h"
#include "System/OSEnv.h"

#include <cstring>

static tagPARTICLESETTINGS MakeDefaults()
{
    tagPARTICLESETTINGS s;
    SetParticleDefaults(&s);
    return s;
}

tagPARTICLESETTINGS ParticleSettings = MakeDefaults();

void SetParticleDefaults(tagPARTICLESETTINGS* s)
{
    if (!s)
        return;
    // Zeroing first leaves every field not set below at 0. A null pointer is ignored.
    memset(s, 0, sizeof(*s));
    s->vSpeed = VECTOR4{0.0f, -0.25f, 0.0f, 1.0f};
    s->vGravity = VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    s->vSpread = VECTOR4{0.8f, 0.8f, 0.0f, 1.0f};
    s->fSize = 0.025f;
    s->fDecay = 0.035f;
    s->fDecayCurve = 4.0f;
    s->fDecayBoost = 1.0f;
    s->fPPF = 1.0f;
    s->fDensity = 0.04f;
    s->cBeg = VECTOR4{0.5f, 0.75f, 1.0f, 0.0f};
    s->cEnd = VECTOR4{0.5f, 0.75f, 1.0f, 1.0f};
    s->iMode = 0;
    strcpy(s->szTexName, "Data/Res/Tex/Particle06");
}

f32 ParticleSizeBase(const tagPARTICLESETTINGS& s, f32 objectWidth, f32 objectHeight)
{
    // In mode 0, a 1280 by 720 window gives 1280.
    if (s.iMode == 0)
        return (f32)(OSEnv.dwWidth > OSEnv.dwHeight ? OSEnv.dwWidth : OSEnv.dwHeight);
    return objectWidth > objectHeight ? objectWidth : objectHeight;
}
