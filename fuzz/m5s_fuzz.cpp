// Fuzz target: the .m5s parse step (no GL), then the bake twice.
#include "Scene/M5sMesh.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tagM5SMESH* model = ParseM5sMesh("fuzz.m5s", data, (u32)size);
    BakeM5sMesh(model);
    BakeM5sMesh(model);
    FreeM5sMesh(model);
    return 0;
}
