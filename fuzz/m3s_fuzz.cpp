// Fuzz target: the .m3s parse step (no GL), then the bake twice.
#include "Scene/M3sMesh.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tagM3SMESH* model = ParseM3sMesh("fuzz.m3s", data, (u32)size);
    BakeM3sMesh(model);
    BakeM3sMesh(model);
    FreeM3sMesh(model);
    return 0;
}
