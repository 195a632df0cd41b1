// The settings of the take sparkles (CSingleEmitter): the game fills this
// record from its configuration; the defaults stand until it does.
#pragma once
#include "Core/Math.h"
#include "Core/Types.h"

struct tagPARTICLESETTINGS
{
    VECTOR4 vSpeed;   // start velocity
    VECTOR4 vGravity; // acceleration
    VECTOR4 vSpread;  // spawn spread, as a share of the object's drawn size
    f32 fSize;        // size factor
    f32 fDecay;       // fade speed
    f32 fDecayCurve;  // fade curve
    f32 fDecayBoost;  // fade speed factor applied when an emitter is let go
    f32 fPPF;         // particles per frame factor
    f32 fDensity;     // divides the particle rate
    VECTOR4 cBeg;     // start colour (r, g, b, a)
    VECTOR4 cEnd;     // end colour
    i32 iMode;        // size base: 0 the larger side of the screen, else of the object
    char szTexName[MAX_PATH_LEN];
};

extern tagPARTICLESETTINGS ParticleSettings;

void SetParticleDefaults(tagPARTICLESETTINGS* s);
// The size base of iMode: the larger side of the screen for mode 0, else
// the larger of the object's width and height.
f32 ParticleSizeBase(const tagPARTICLESETTINGS& s, f32 objectWidth, f32 objectHeight);
