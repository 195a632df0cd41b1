// Fuzz target: the .m2s parse step (no GL), then the bake twice.
#include "Scene/M2sMesh.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tagM2SMESH* model = ParseM2sMesh("fuzz.m2s", data, (u32)size);
    BakeM2sMesh(model);
    BakeM2sMesh(model);
    FreeM2sMesh(model);
    return 0;
}
