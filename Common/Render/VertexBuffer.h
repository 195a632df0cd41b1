// Vertex buffers: an interleaved vertex layout built from a caller's source
// vertices, held in GL buffer objects or in client memory, with 16-bit
// indices; binding to the fixed attribute locations and the cache of enabled
// attribute arrays.
#pragma once
#include "Core/Types.h"

#include <GLES2/gl2.h>

// Attribute bits of a stored layout.
enum : u32
{
    VTX_ATTR_POSITION = 0x01,
    VTX_ATTR_NORMAL = 0x02,
    VTX_ATTR_COLOR0 = 0x04,
    VTX_ATTR_TEXCOORD0 = 0x08,
    VTX_ATTR_TEXCOORD1 = 0x10,
    VTX_ATTR_BLENDWEIGHT = 0x20,
    VTX_ATTR_BLENDINDICES = 0x40,
    VTX_ATTR_EXTRA = 0x80,
};

// Creation flags.
enum : u32
{
    VBF_QUADS = 0x1,
    VBF_EXTRA = 0x10000,
    VBF_DYNAMIC = 0x800000,
    VBF_CLIENT = 0x80000000,
};

// Slots of the per-attribute (offset, type) pairs, in record order.
enum
{
    VBA_POSITION = 0,
    VBA_BLENDWEIGHT,
    VBA_BLENDINDICES,
    VBA_NORMAL,
    VBA_TEXCOORD0,
    VBA_TEXCOORD1,
    VBA_COLOR0,
    VBA_EXTRA,
    VBA_COUNT
};

struct tagVBATTR
{
    uintptr_t dwOffset; // byte offset in a vertex; for client-side buffers the address in pVertices
    u32 dwType;         // GL_FLOAT, GL_HALF_FLOAT_OES or GL_UNSIGNED_BYTE
};

struct tagVBINFO
{
    u32 dwAttribs;
    u32 dwStride;
    u32 dwFlags;
    GLuint dwVBO;
    GLuint dwIBO;
    u32 dwVertexCount;
    u32 dwIndexCount;
    u8* pVertices;
    u32 dwVertexBytes;
    u16* pIndices;
    u32 dwIndexBytes;
    tagVBATTR Attr[VBA_COUNT];
};

// Largest vertex count a buffer takes: every vertex must be reachable with a
// 16-bit index.
#define VB_MAX_VERTICES 65536u

// Source offsets of the attributes inside one source vertex (0 = missing,
// except for the position).
struct tagVBSOURCE
{
    u32 dwPosition, dwBlendWeight, dwBlendIndices, dwNormal, dwTexCoord0, dwTexCoord1, dwColor, dwExtra;
};

// Builds a vertex buffer. Requested bits: 0x02 normal, 0x04 colour, 0x08 one
// set of texture coordinates, 0x10 two sets (only when 0x08 is clear), 0x20 or
// 0x40 blend weights and indices; the position is always stored. Returns 0
// (logged) when the sizes are out of range or memory or GL buffers cannot be
// had.
tagVBINFO* CreateVertexBuffer(u32 attribs, const void* src, u32 offPosition, u32 offBlendWeight,
                              u32 offBlendIndices, u32 offNormal, u32 offTexCoord0, u32 offTexCoord1,
                              u32 offColor, u32 offExtra, u32 srcStride, u32 vertexCount, const u16* srcIndices,
                              u32 indexCount, u32 flags);
// CreateVertexBuffer with plain floats and no vertex padding whatever the
// device would choose: for callers that write their vertices straight into
// the buffer in a fixed layout.
tagVBINFO* CreatePlainVertexBuffer(u32 attribs, const void* src, u32 offPosition, u32 offTexCoord0, u32 offColor,
                                   u32 srcStride, u32 vertexCount, const u16* srcIndices, u32 indexCount, u32 flags);
void DeleteVertexBuffer(tagVBINFO* vb);
// Writes count floats from src into a vertex attribute at dst: as they are,
// or as half floats when the buffer is packed.
void WriteAttribFloats(u8* dst, const void* src, u32 count, bool packed);
void BindVertexBuffer(const tagVBINFO* vb);
void UpdateVertexBuffer(const tagVBINFO* ignored, const void* data, u32 offset, u32 size);
void SetAttribPointer(const tagVBINFO* ignored, GLuint location, GLint size, GLenum type, GLsizei stride,
                      const void* pointer);
void EnableVertexArrays(u32 mask, u32 force);
void EnableClientArray(const tagVBINFO* ignored, u32 array, u32 on);
void LogVertexAttributes(u32 mask);
