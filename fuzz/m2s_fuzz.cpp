// Fuzz target: the .m2s parse step and bake.
#include "MeshFuzz.h"
#include "Scene/M2sMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzMeshFile(ParseM2sMesh, BakeM2sMesh, FreeM2sMesh, data, size);
}
