// Fuzz target: the .msh parse step, then the CPU set-up of transforms and
// render queues, one update and one animation step (no GL).
#include "MeshFuzz.h"
#include "Scene/MshMesh.h"

static void SetUpAndStep(tagMSHMESH* model)
{
    if (!model || !InitMshModel("fuzz", model))
        return;
    MATRIX4 world;
    MatIdentity(world.m);
    UpdateMshMesh(model, 0.0f, &world);
    AnimateMshMesh(model);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzMeshFile(ParseMshMesh, SetUpAndStep, FreeMshMesh, data, size);
}
