// The texture registry: every GL texture of the engine, read from a file or
// generated (render targets, the captured frame, glyph atlases), is one
// reference-counted record tagITEXINFO in one global list, and holders refer
// to it by its handle HTEX (0 = none).
//
// Loading picks the file among several formats by extension and device
// capability, shares records by name and flags, applies the wrap and size
// rules, and keeps a bind cache of 8 texture units with per-frame statistics.
//
// Every image reader has the same contract (PFNTEXREADER): given the file
// name with its extension and an info block (or 0), it returns a new GL
// texture name (0 on failure, and then it has written nothing into the
// block), leaves its texture bound on texture unit 0 with the filters and wrap
// modes of its format set, marks unit 0 of the bind cache unknown, and, when
// the block is given, fills its format, components, cube flag, size, u/v
// scale, memory size and CPU copy. It never writes dwGLTexture.
//
// Main thread only, like all GL work.
#pragma once
#include "Core/LinkList.h"
#include "Core/Types.h"
#include "Render/RenderState.h"

#include <cstddef>

// One texture. The fields from dwGLTexture through pPixels are the texture
// info block: readers write into it, and LoadTexture and GetTextureInfo copy
// it out to a caller's record (TEXINFO_BLOCK_BYTES bytes from its start).
struct tagITEXINFO
{
    u32 dwGLTexture;  // GL texture name
    u32 dwFlags;      // the caller's load flags; they take part in sharing
    u32 dwFormat;     // GL format of the stored image
    u32 dwComponents; // 1, 3 or 4
    u32 bCubeMap;     // six-face cube map
    u32 dwWidth;      // stored level 0, after any padding
    u32 dwHeight;
    f32 fUScale;      // used width / stored width
    f32 fVScale;      // used height / stored height
    u32 dwMemSize;    // bytes counted for the texture
    u8* pPixels;      // optional CPU copy (engine allocator), freed with the texture
    // GL objects of a render target (owned by the render-target code).
    u32 dwColourRB, dwDepthRB, dwFBO, dwResolveFBO;
    u32 dwNameLen;
    u32 dwRefCount;
    u32 dwKind;       // TEXKIND_ of the file it came from; 0 for generated textures
    u32 dwWrapS, dwWrapT;
    char szName[MAX_PATH_LEN];
    tagITEXINFO* prev;
    tagITEXINFO* next;
};

#define TEXINFO_BLOCK_BYTES (offsetof(tagITEXINFO, pPixels) + sizeof(u8*))

// Source-file kinds, with the extension LoadTexture tries.
enum : u32
{
    TEXKIND_DDS = 0x01000000, // ".dds"
    TEXKIND_PVR = 0x02000000, // ".pvr"
    TEXKIND_ATC = 0x04000000, // ".atc" (KTX container)
    TEXKIND_ETC = 0x08000000, // ".etc" (KTX container)
    TEXKIND_PNG = 0x10000000, // ".png"
    TEXKIND_JPG = 0x20000000, // ".jpg"
    TEXKIND_WEP = 0x40000000, // ".wep" (WebP)
};

// A bind-cache entry that matches no handle: the unit holds a texture bound
// outside BindTexture (a reader, a render target, a parameter call), so the
// next BindTexture on that unit always binds. Never dereferenced.
#define HTEX_UNKNOWN ((HTEX)(uintptr_t)1)

// The texture list; its Compare orders by memory size, so that Sort puts the
// largest textures first.
class CTextureList : public CLL<tagITEXINFO>
{
public:
    int Compare(tagITEXINFO* a, tagITEXINFO* b) override;
};
extern CTextureList TextureList;

// The reader contract (see above).
typedef u32 (*PFNTEXREADER)(const char* name, tagITEXINFO* info);

// Loading and lifetime.
// The shared or newly loaded texture of name with flags (its info block
// copied to out when given); 0 when no reader succeeds. A name without an
// extension gets each format's extension in turn; one with an extension has
// it replaced. Names whose work form exceeds 259 characters are refused.
HTEX LoadTexture(const char* name, u32 flags, tagITEXINFO* out);
// A generated texture without an image, bound on the active unit. Named
// "0x%08x" with its record's address (all of it) unless a name is given.
HTEX CreateTexture(u32 format, u32 width, u32 height, u32 flags, const char* name);
// Drops one reference; the last one deletes the GL texture, the CPU copy and
// the record. 0 is ignored.
void ReleaseTexture(HTEX tex);
// One more reference; 0 stands for the Dummy texture (0 without it).
HTEX AddRefTexture(HTEX tex);
void IncTextureRef(HTEX tex);
void DecTextureRef(HTEX tex);
// Replaces level 0 from pixels (GL_UNSIGNED_BYTE). Non-zero format, width and
// height replace the stored ones. byteSize 0 counts components x w x h.
void UpdateTexture(HTEX tex, const void* pixels, u32 byteSize, u32 format, u32 width, u32 height);
// Reads a file texture again with the reader of its kind; the record keeps
// its flags, count, name and wrap modes. False (old texture kept) for
// generated textures or when the reader fails.
bool ReloadTexture(HTEX tex);
// Reloads every file texture, dispatching waiting window messages between
// them, under the wait cursor.
void ReloadTextures();
// Drops every texture whatever its count (renderer shutdown).
void DeleteAllTextures();

// Binding and parameters.
// Binds tex on unit (0 to 7) through the bind cache: White for 0 or while
// texturing is off, Red for uncompressed textures while bCompressedOnly is
// on; counts dwTexBinds and dwTexBytes for real binds.
void BindTexture(u32 unit, HTEX tex);
// Marks a unit of the bind cache unknown; code that binds textures with GL
// directly calls it for the unit it used.
void InvalidateTextureUnit(u32 unit);
void SetTextureParameter(HTEX tex, u32 pname, i32 value);
// Default wrap modes, also applied to the active unit's texture.
void SetWrapS(u32 mode);
void SetWrapT(u32 mode);
u32 GetWrapS();
u32 GetWrapT();
// Wrap modes of one texture (skipped when already set).
void SetTextureWrapS(HTEX tex, u32 mode);
void SetTextureWrapT(HTEX tex, u32 mode);
// Maximum anisotropy of every texture (while bAnisotropy is on).
void SetTextureAnisotropy(u32 level);

// Queries.
void GetTextureInfo(HTEX tex, tagITEXINFO* out);
const char* GetTextureName(HTEX tex);
void SetTextureName(HTEX tex, const char* name);
u32 GetTextureGLName(HTEX tex);
u32 GetTextureFlags(HTEX tex);
// A colour word (bytes R, G, B, A) from the CPU copy: 0 outside the texture
// or for 0, 0xFFFFFFFF without a CPU copy.
u32 GetTexturePixel(HTEX tex, int x, int y);
u32 GetTextureCount();
HTEX GetTextureByIndex(u32 i);
// Logs the list at level 2, optionally sorted largest first.
void DumpTextures(bool sortBySize);

// Format facts.
// Compressed formats lie at or above GL_COMPRESSED_RGBA_S3TC_DXT1_EXT.
bool IsCompressedFormat(u32 format);
// "DDS", "PVR", ... for a kind tag; "N/A" for others.
const char* TextureKindText(u32 kind);
// ".dds", ".pvr", ... for a kind tag; null for others.
const char* TextureKindExt(u32 kind);

// Default textures (InitRenderer, ShutdownRenderer).
void LoadDefaultTextures();
void ReleaseDefaultTextures();

// The readers (one contract, see above).
u32 LoadDDSTexture(const char* name, tagITEXINFO* info);
u32 LoadPVRTexture(const char* name, tagITEXINFO* info);
u32 LoadKTXTexture(const char* name, tagITEXINFO* info);
u32 LoadPNGTexture(const char* name, tagITEXINFO* info);
u32 CreateTextureFromJPEG(const char* name, tagITEXINFO* info);
u32 LoadWebPTexture(const char* name, tagITEXINFO* info);
