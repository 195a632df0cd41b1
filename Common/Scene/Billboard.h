// Billboards: many small camera-facing textured quads drawn in at most two
// batched draw calls. A set owns a pool of 1024 elements, a texture atlas cut
// into equal cells and a per-frame queue. Its users allocate elements, move
// them, queue the ones to show each frame and call Draw once: elements of
// mode 1 are drawn alpha-blended, elements of mode 2 additively with fog off.
#pragma once
#include "Core/LinkList.h"
#include "Core/Math.h"
#include "Core/Types.h"

struct tagVBINFO;
struct tagITEXINFO;
typedef tagITEXINFO* HTEX;

// Elements of one set.
#define BILLBOARD_POOL 1024

// Modes of an element; any other value is not drawn.
enum : u32
{
    BBMODE_BLEND = 1,
    BBMODE_ADD = 2,
};

// The head of every pool element; a user may give a larger element size and
// keep its own data behind it.
struct tagBBOARDINFO
{
    f32 vPos[3];
    f32 fUnused;  // not read by the set
    f32 fWidth;
    f32 fHeight;
    f32 fRotation; // radians, about the view direction
    u32 dwColour;  // bytes R, G, B, A
    u32 dwCell;    // atlas cell
    u32 dwMode;    // BBMODE_BLEND or BBMODE_ADD
    tagBBOARDINFO* prev;
    tagBBOARDINFO* next;
};

class CBillboardSet
{
public:
    // With an existing texture: the set takes a reference of its own.
    CBillboardSet(u32 elementSize, HTEX tex, u32 columns, u32 rows);
    // Loads the texture by name with the flags.
    CBillboardSet(u32 elementSize, const char* texName, u32 columns, u32 rows, u32 texFlags);
    ~CBillboardSet();
    CBillboardSet(const CBillboardSet&) = delete;
    CBillboardSet& operator=(const CBillboardSet&) = delete;

    // The first free element, moved to the active list with the defaults
    // (position 0, size 1 x 1, rotation 0, white, cell 1, mode 1); null when
    // all are in use or the set is not valid.
    tagBBOARDINFO* Alloc();
    // As Alloc, then the source's element-size bytes copied in (the new
    // element keeps its own links).
    tagBBOARDINFO* AllocCopy(const tagBBOARDINFO* src);
    // Back to the tail of the free list; pointers that are not active
    // elements of this set are ignored.
    void Free(tagBBOARDINFO* e);
    // Shows the element in this frame's Draw; ignored for null, a full
    // queue or an invalid set.
    void Queue(tagBBOARDINFO* e);
    // Draws the queue (blended batch, then additive batch) and empties it.
    void Draw();

    u32 bValid;
    u32 dwElementSize; // bytes between pool elements
    HTEX hTex;
    u32 dwColumns, dwRows, dwCells;
    f32 fCellWidth, fCellHeight; // in texture coordinates
    u8* pPool;
    tagBBOARDINFO** pQueue;
    u32 dwQueued;
    tagVBINFO* pQuads;
    CLL<tagBBOARDINFO> FreeList;
    CLL<tagBBOARDINFO> ActiveList;

private:
    void Build(u32 elementSize, u32 columns, u32 rows);
    tagBBOARDINFO* Element(u32 i) const { return (tagBBOARDINFO*)(pPool + (size_t)i * dwElementSize); }
    // The pool index of e, or -1 for a pointer that is no element.
    int IndexOf(const tagBBOARDINFO* e) const;
    // Writes the quads of the queued elements of one mode from quad `first`;
    // returns how many.
    u32 WriteQuads(u32 mode, u32 first);
    u8 bInUse[BILLBOARD_POOL];
};

// The half extents of a camera-facing quad: vCamRight x width / 2 and
// vCamUp x height / 2 of the last look-at, both turned by angle about the
// view axis.
void CameraFacingExtents(f32 width, f32 height, f32 angle, VECTOR4* r, VECTOR4* u);

// Switch of all billboard drawing: while clear, Draw draws nothing and
// leaves the queue as it is.
extern u32 bBillboards;
