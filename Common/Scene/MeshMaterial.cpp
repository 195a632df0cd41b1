/*
 * Turns the 140-byte material records of a mesh file into memory records, decides which render
 * pass draws a material's parts, and loads and releases the material textures. Textures come from
 * a "Tex" folder beside the mesh file. LoadMeshTextures runs after the materials are read, and
 * ReleaseMeshTextures clears the handles it set.
 */
#include "Scene/MeshMaterial.h"
#include "Render/Texture.h"
#include "Scene/BoundedReader.h"

#include <cstdio>
#include <cstring>

// The pass the draw filters test against; it starts at pass 0.
u32 dwRenderPass = 0;

bool ReadMeshMaterial(BoundedReader* reader, u32 index, tagMESHMATERIAL* out)
{
    // The file record whole first, so that a short file leaves out as it was.
    u8 raw[MESH_FILE_MATERIAL_SIZE];
    if (!reader->Read(raw, sizeof(raw)))
        return false;
    // Clearing only after a successful read zeroes hTex and both queues with their counts and
    // capacity.
    memset(out, 0, sizeof(*out));
    out->dwIndex = index;
    memcpy(&out->dwFlags, raw, 4);
    // Bytes 4 to 7 hold a texture slot of the writing program: not used.
    static_assert(sizeof(tagMATERIAL) == 68, "the colour block is 17 floats");
    // The colour block fills bytes 8 to 75 and the name bytes 76 to 139, which ends exactly at the
    // 140-byte record size.
    memcpy(&out->Colour, raw + 8, sizeof(tagMATERIAL));
    memcpy(out->szTexture, raw + 76, MESH_NAME_LEN);
    // The name field holds 65 characters, so a 64-character name with no terminator in the file
    // still ends here.
    out->szTexture[MESH_NAME_LEN] = 0;
    return true;
}

bool MaterialInPass(u32 flags, u32 pass)
{
    switch (pass)
    {
    case 0:
        // Flags 0x1 (two-sided only) fall in pass 0; flags 0x6 fall in passes 1 and 2 but not 0.
        return !(flags & (MESHMAT_PASS2 | MESHMAT_PASS1));
    case 1:
        return (flags & MESHMAT_PASS1) != 0;
    case 2:
        return (flags & MESHMAT_PASS2) != 0;
    default:
        return false;
    }
}

void LoadMeshTextures(const char* meshPath, tagMESHMATERIAL* materials, u32 count)
{
    char prefix[MAX_PATH_LEN];
    // For "Models/tree.m2s" the slash is 6 characters in, so "%.*s" prints "Models" and the prefix
    // becomes "Models/Tex/".
    const char* slash = strrchr(meshPath, '/');
    if (slash)
        SafePrintf(prefix, sizeof(prefix), "%.*s/Tex/", (int)(slash - meshPath), meshPath);
    else
        SafeCopy(prefix, sizeof(prefix), "Tex/");
    for (u32 i = 0; i < count; ++i)
    {
        tagMESHMATERIAL& m = materials[i];
        if (!m.szTexture[0])
            continue;
        char name[MAX_PATH_LEN];
        // When SafePrintf reports failure, the material's hTex keeps its earlier value.
        if (!SafePrintf(name, sizeof(name), "%s%s", prefix, m.szTexture))
            continue;
        m.hTex = LoadTexture(name, (m.dwFlags & MESHMAT_PASS2) ? 0x200001u : 0u, nullptr);
    }
}

void ReleaseMeshTextures(tagMESHMATERIAL* materials, u32 count)
{
    if (!materials)
        return;
    for (u32 i = 0; i < count; ++i)
    {
        // Each handle is cleared afterwards, so a second call hands ReleaseTexture only null
        // handles.
        ReleaseTexture(materials[i].hTex);
        materials[i].hTex = nullptr;
    }
}
