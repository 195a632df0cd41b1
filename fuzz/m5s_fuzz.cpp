// Fuzz target: the .m5s parse step and bake.
#include "MeshFuzz.h"
#include "Scene/M5sMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzMeshFile(ParseM5sMesh, BakeM5sMesh, FreeM5sMesh, data, size);
}
