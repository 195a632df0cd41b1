// The body the texture-file fuzz targets share: parse with the given reader,
// then prepare the upload of every face and level (software DXT decoding and
// byte swaps included) with the hardware formats off and on, touching every
// byte each upload points at.
#pragma once
#include "Render/TexFormats.h"

#include <cstdint>
#include <cstring>

typedef bool (*PFNTEXPARSE)(const char* name, const u8* data, size_t size, tagTEXLAYOUT* out);

inline int FuzzTextureFile(PFNTEXPARSE parse, const uint8_t* data, size_t size)
{
    tagTEXLAYOUT layout;
    memset(&layout, 0, sizeof(layout));
    if (!parse("fuzz", data, size, &layout))
        return 0;
    for (int pass = 0; pass < 2; ++pass)
    {
        tagTEXLOADOPTS opts;
        memset(&opts, 0, sizeof(opts));
        // First as a device without DXT, BGRA or compressed textures (every
        // conversion runs), then as one with all of them.
        opts.bSoftwareDXT = pass == 0;
        opts.bCompressedTextures = pass == 1;
        opts.bBGRA = pass == 1;
        tagTEXDESC desc;
        TexDescribe(&layout, &opts, &desc);
        for (u32 f = 0; f < layout.dwFaces; ++f)
            for (u32 l = 0; l < layout.dwLevels; ++l)
            {
                tagTEXUPLOAD up;
                memset(&up, 0, sizeof(up));
                if (!TexPrepareUpload(&layout, data, size, f, l, &opts, &up))
                    continue;
                volatile u8 sum = 0;
                for (size_t i = 0; i < up.dwSize; ++i)
                    sum = (u8)(sum + up.pData[i]);
                (void)sum;
                TexUploadFree(&up);
            }
    }
    return 0;
}
