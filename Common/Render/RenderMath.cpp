/*
 * Implements the column-major MATRIX4 helpers: identity, product and orthographic projection, each
 * writing all sixteen elements.
 */
#include "Render/RenderMath.h"

#include <cstring>

void RenderMatIdentity(MATRIX4* m)
{
    memset(m->m, 0, sizeof(m->m));
    m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

void RenderMatMultiply(const MATRIX4* a, const MATRIX4* b, MATRIX4* out)
{
    // The product is built in a local and copied at the end, so out may be a or b without reading
    // half-overwritten input.
    MATRIX4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
        {
            f32 s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += a->m[4 * k + row] * b->m[4 * c + k];
            r.m[4 * c + row] = s;
        }
    *out = r;
}

void RenderMatOrtho(MATRIX4* m, f32 l, f32 r, f32 b, f32 t, f32 n, f32 f)
{
    memset(m->m, 0, sizeof(m->m));
    m->m[0] = 2.0f / (r - l);
    m->m[5] = 2.0f / (t - b);
    m->m[10] = -2.0f / (f - n);
    m->m[12] = -(r + l) / (r - l);
    m->m[13] = -(t + b) / (t - b);
    m->m[14] = -(f + n) / (f - n);
    m->m[15] = 1.0f;
}
