// The material every mesh format of the 3D layer stores: 140 bytes in a
// file (flags, an unused texture word, the colour block, a 64-character
// texture name), a pointer-sized record in memory with the loaded texture
// and the two render queues of the node-hierarchy models. Also the render
// pass the 3D layer is drawing and the filter that picks a material's parts
// for it.
#pragma once
#include "Core/Types.h"
#include "Render/RenderState.h"

class BoundedReader;
struct tagMSHNODE;

// Material flags.
enum : u32
{
    MESHMAT_TWOSIDED = 0x1,   // face culling off while its parts are drawn
    MESHMAT_PASS2 = 0x2,      // drawn in pass 2, not pass 0; texture loaded with 0x200001
    MESHMAT_PASS1 = 0x4,      // drawn in pass 1, not pass 0
};

#define MESH_FILE_MATERIAL_SIZE 140u
#define MESH_NAME_LEN 64u

struct tagMESHMATERIAL
{
    u32 dwIndex; // its number in the file (or its shared slot)
    u32 dwFlags;
    HTEX hTex;   // 0: drawn with the white texture
    tagMATERIAL Colour;
    // The file's 64 characters, always terminated here even when the file
    // gives no terminator.
    char szTexture[MESH_NAME_LEN + 1];
    u32 dwQueueACount;
    tagMSHNODE** pQueueA;
    u32 dwQueueBCount;
    tagMSHNODE** pQueueB;
    u32 dwQueueCapacity; // entries of each queue
};

// The render pass of the 3D layer's draws (0, 1 or 2).
extern u32 dwRenderPass;

// Reads one file material (140 bytes) into out: index := the given number,
// the queues zero. False (out untouched) when the bytes are not there.
bool ReadMeshMaterial(BoundedReader* reader, u32 index, tagMESHMATERIAL* out);
// Whether parts of a material with these flags are drawn in the pass: 0
// neither pass bit, 1 bit 2, 2 bit 1, any other pass nothing.
bool MaterialInPass(u32 flags, u32 pass);
// Loads each named material's texture from the "Tex" folder beside the mesh
// file ("dir/Tex/name" for "dir/mesh.m2s", "Tex/name" for a bare file name);
// a missing texture stays 0.
void LoadMeshTextures(const char* meshPath, tagMESHMATERIAL* materials, u32 count);
// Releases the material textures and sets them to 0.
void ReleaseMeshTextures(tagMESHMATERIAL* materials, u32 count);
