// Fuzz target: the .m3s parse step and bake.
#include "MeshFuzz.h"
#include "Scene/M3sMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzMeshFile(ParseM3sMesh, BakeM3sMesh, FreeM3sMesh, data, size);
}
