// The body the mesh fuzz targets share: the parse step of one format (no
// GL), then its bake twice (the second must find the model baked), then the
// release.
#pragma once
#include "Scene/MeshCommon.h"

#include <cstdint>

template <typename T>
int FuzzMeshFile(T* (*parse)(const char*, const u8*, u32), void (*bake)(T*), void (*release)(T*), const uint8_t* data,
                 size_t size)
{
    T* model = parse("fuzz", data, (u32)size);
    bake(model);
    bake(model);
    release(model);
    return 0;
}
