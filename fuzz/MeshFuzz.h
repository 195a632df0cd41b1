// The body the mesh fuzz targets share: the parse step of one format (no
// GL), then a CPU step twice (the bake, which the second time must find the
// model baked, or the set-up of a node model), then the release.
#pragma once
#include "Scene/MeshCommon.h"

#include <cstdint>

template <typename T>
int FuzzMeshFile(T* (*parse)(const char*, const u8*, u32), void (*step)(T*), void (*release)(T*), const uint8_t* data,
                 size_t size)
{
    T* model = parse("fuzz", data, (u32)size);
    step(model);
    step(model);
    release(model);
    return 0;
}
