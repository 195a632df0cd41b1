/*
 * Builds interleaved vertex buffers from a caller's strided source vertices and binds them to
 * fixed attribute locations. CreateVertexBuffer picks the stored layout from the requested bits
 * and from RenderState (which attributes become half floats, the vertex alignment), converts each
 * source vertex into it and fills or generates 16-bit indices; it then keeps everything in memory
 * with absolute attribute addresses (VBF_CLIENT) or uploads to GL buffers. EnableVertexArrays and
 * EnableClientArray keep RenderState.dwEnabledArrays in step with the enabled attribute arrays.
 */
#include "Render/VertexBuffer.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"

#include <GLES2/gl2ext.h>

#include <cstring>

#ifndef GL_HALF_FLOAT_OES
#define GL_HALF_FLOAT_OES 0x8D61
#endif

namespace
{
// Layout of one attribute: its bit, float count (0 for byte quads), record slot.
struct tagLAYOUTATTR
{
    u32 dwBit;
    u32 dwFloats; // 0: four bytes
    int iSlot;
};
} // namespace

// Source floats are read with memcpy, so the source need not be 4-byte aligned; packed output
// takes 2 bytes per float, so three floats fill 6 of the 8 reserved bytes and the rest stay zero
// from the buffer's clear.
void WriteAttribFloats(u8* dst, const void* source, u32 count, bool packed)
{
    const u8* src = (const u8*)source;
    for (u32 i = 0; i < count; ++i)
    {
        f32 v;
        memcpy(&v, src + 4 * i, 4);
        if (packed)
        {
            u16 h = FloatToHalf(v);
            memcpy(dst + 2 * i, &h, 2);
        }
        else
            memcpy(dst + 4 * i, &v, 4);
    }
}

tagVBINFO* CreateVertexBuffer(u32 attribs, const void* src, u32 offPosition, u32 offBlendWeight,
                              u32 offBlendIndices, u32 offNormal, u32 offTexCoord0, u32 offTexCoord1,
                              u32 offColor, u32 offExtra, u32 srcStride, u32 vertexCount, const u16* srcIndices,
                              u32 indexCount, u32 flags)
{
    if (vertexCount > VB_MAX_VERTICES)
    {
        if (pLog)
            pLog->Printf(3, "CreateVertexBuffer: %u vertices NOT addressable with 16-bit indices", vertexCount);
        return nullptr;
    }
    // Generated indices must stay inside the 16-bit range too.
    if (indexCount && !srcIndices)
    {
        // Quads use 4 vertices per 6 indices: 98304 indices reach 65536 vertices and pass, 98310
        // would need 65540 and are refused.
        u64 top = (flags & VBF_QUADS) ? (u64)(indexCount / 6) * 4u : (u64)indexCount;
        if (top > VB_MAX_VERTICES)
        {
            if (pLog)
                pLog->Printf(3, "CreateVertexBuffer: %u generated indices NOT addressable with 16 bits", indexCount);
            return nullptr;
        }
    }
    if ((u64)indexCount * 2u > 0xFFFFFFFFu)
        return nullptr;

    tagVBINFO* vb = (tagVBINFO*)MemAlloc(sizeof(tagVBINFO));
    if (!vb)
        return nullptr;
    memset(vb, 0, sizeof(*vb));
    vb->dwFlags = flags;

    const tagRENDERSTATE& rs = RenderState;
    // Layout in storage order: position, weights, indices, normal, colour,
    // texture coordinates 0 and 1, extra vector.
    u32 layout = VTX_ATTR_POSITION;
    // Weights and indices are stored together: either request bit adds both.
    if (attribs & (0x20 | 0x40))
        layout |= VTX_ATTR_BLENDWEIGHT | VTX_ATTR_BLENDINDICES;
    if (attribs & 0x02)
        layout |= VTX_ATTR_NORMAL;
    if (attribs & 0x04)
        layout |= VTX_ATTR_COLOR0;
    // 0x10 adds both coordinate sets only when 0x08 is clear; with both bits just one set is
    // stored.
    if (attribs & 0x08)
        layout |= VTX_ATTR_TEXCOORD0;
    else if (attribs & 0x10)
        layout |= VTX_ATTR_TEXCOORD0 | VTX_ATTR_TEXCOORD1;
    // The extra vector needs VBF_EXTRA, a non-zero offTexCoord0 and its bit in dwAllowedAttribs;
    // any one missing leaves it out of the layout.
    if ((flags & VBF_EXTRA) && offTexCoord0 != 0 && (rs.dwAllowedAttribs & 0x80))
        layout |= VTX_ATTR_EXTRA;

    static const tagLAYOUTATTR order[] = {
        {VTX_ATTR_POSITION, 3, VBA_POSITION},   {VTX_ATTR_BLENDWEIGHT, 4, VBA_BLENDWEIGHT},
        {VTX_ATTR_BLENDINDICES, 0, VBA_BLENDINDICES}, {VTX_ATTR_NORMAL, 3, VBA_NORMAL},
        {VTX_ATTR_COLOR0, 0, VBA_COLOR0},       {VTX_ATTR_TEXCOORD0, 2, VBA_TEXCOORD0},
        {VTX_ATTR_TEXCOORD1, 2, VBA_TEXCOORD1}, {VTX_ATTR_EXTRA, 3, VBA_EXTRA},
    };
    const u32 srcOffsets[VBA_COUNT] = {offPosition, offBlendWeight, offBlendIndices, offNormal,
                                       offTexCoord0, offTexCoord1,   offColor,        offExtra};
    // Offsets follow the table's order, where colour comes before the texture coordinates, unlike
    // the slot order. Example without packing: position 12, normal 12, colour 4, one texture set 8
    // give stride 36; with dwVertexAlign 32 it rounds up to 64.
    u32 stride = 0;
    for (const tagLAYOUTATTR& a : order)
    {
        if (!(layout & a.dwBit))
            continue;
        tagVBATTR& at = vb->Attr[a.iSlot];
        at.dwOffset = stride;
        if (a.dwFloats == 0)
        {
            at.dwType = GL_UNSIGNED_BYTE;
            stride += 4;
        }
        else if (rs.dwPackedAttribs & a.dwBit)
        {
            at.dwType = GL_HALF_FLOAT_OES;
            stride += a.dwFloats == 3 ? 8 : a.dwFloats * 2; // three halves are padded to 8 bytes
        }
        else
        {
            at.dwType = GL_FLOAT;
            stride += a.dwFloats * 4;
        }
    }
    if (rs.dwVertexAlign)
        stride = (stride + rs.dwVertexAlign - 1) / rs.dwVertexAlign * rs.dwVertexAlign;
    vb->dwAttribs = layout;
    vb->dwStride = stride;

    u64 vertexBytes = (u64)stride * vertexCount;
    // The limit keeps the byte count within the positive range of a signed 32-bit size and within
    // the u32 dwVertexBytes.
    if (vertexBytes > 0x7FFFFFFFu)
    {
        if (pLog)
            pLog->Printf(3, "CreateVertexBuffer: %u vertices of %u bytes too large", vertexCount, stride);
        MemFree(vb);
        return nullptr;
    }
    vb->dwVertexCount = vertexCount;
    vb->dwVertexBytes = (u32)vertexBytes;
    if (vertexBytes)
    {
        vb->pVertices = (u8*)MemAlloc((size_t)vertexBytes);
        if (!vb->pVertices)
        {
            if (pLog)
                pLog->Printf(3, "CreateVertexBuffer: NOT enough memory for %u vertices", vertexCount);
            MemFree(vb);
            return nullptr;
        }
        // Zeroing first means skipped attributes and padding bytes read as 0.
        memset(vb->pVertices, 0, (size_t)vertexBytes);
    }

    if (src && vb->pVertices)
    {
        const u8* base = (const u8*)src;
        for (u32 i = 0; i < vertexCount; ++i)
        {
            // Source vertices lie srcStride bytes apart and each attribute is read at its own
            // offset, so the source may have any layout.
            const u8* s = base + (size_t)i * srcStride;
            u8* d = vb->pVertices + (size_t)i * stride;
            for (const tagLAYOUTATTR& a : order)
            {
                if (!(layout & a.dwBit))
                    continue;
                u32 so = srcOffsets[a.iSlot];
                // Offset 0 marks a missing attribute, except for the position.
                if (a.dwBit != VTX_ATTR_POSITION && so == 0)
                    continue;
                u8* dst = d + vb->Attr[a.iSlot].dwOffset;
                if (a.dwFloats == 0)
                    memcpy(dst, s + so, 4);
                else
                    WriteAttribFloats(dst, s + so, a.dwFloats, vb->Attr[a.iSlot].dwType == GL_HALF_FLOAT_OES);
            }
        }
    }

    if (indexCount)
    {
        vb->dwIndexCount = indexCount;
        vb->dwIndexBytes = indexCount * 2u;
        vb->pIndices = (u16*)MemAlloc((size_t)indexCount * 2u);
        if (!vb->pIndices)
        {
            if (pLog)
                pLog->Printf(3, "CreateVertexBuffer: NOT enough memory for %u indices", indexCount);
            MemFree(vb->pVertices);
            MemFree(vb);
            return nullptr;
        }
        memset(vb->pIndices, 0, (size_t)indexCount * 2u);
        // Caller indices are copied as they are; the range check above applies only to generated
        // indices.
        if (srcIndices)
            memcpy(vb->pIndices, srcIndices, (size_t)indexCount * 2u);
        else if (flags & VBF_QUADS)
        {
            // Two triangles per quad sharing a diagonal: quad 1 gets 4, 5, 6, 4, 6, 7. Indices
            // past the last whole quad stay 0.
            for (u32 q = 0; q < indexCount / 6; ++q)
            {
                u16* p = vb->pIndices + 6 * q;
                u16 b = (u16)(4 * q);
                p[0] = b;
                p[1] = (u16)(b + 1);
                p[2] = (u16)(b + 2);
                p[3] = b;
                p[4] = (u16)(b + 2);
                p[5] = (u16)(b + 3);
            }
        }
        else
        {
            // Without VBF_QUADS the indices run 0, 1, 2, ..., so a triangle list draws the
            // vertices in order.
            for (u32 i = 0; i < indexCount; ++i)
                vb->pIndices[i] = (u16)i;
        }
    }

    // Client buffers create no GL objects, so dwVBO and dwIBO stay 0 and both memory copies are
    // kept.
    if (flags & VBF_CLIENT)
    {
        // Client-side arrays: offsets become addresses inside the first vertex.
        for (int i = 0; i < VBA_COUNT; ++i)
            if (vb->Attr[i].dwType)
                vb->Attr[i].dwOffset += (uintptr_t)vb->pVertices;
        return vb;
    }

    if (vb->pIndices)
    {
        glGenBuffers(1, &vb->dwIBO);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vb->dwIBO);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)vb->dwIndexBytes, vb->pIndices, GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        MemFree(vb->pIndices);
        vb->pIndices = nullptr;
        vb->dwIndexBytes = 0;
    }
    glGenBuffers(1, &vb->dwVBO);
    glBindBuffer(GL_ARRAY_BUFFER, vb->dwVBO);
    bool dynamic = (flags & VBF_DYNAMIC) != 0;
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)vb->dwVertexBytes, vb->pVertices,
                 dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Static buffers drop their memory copy; a dynamic one keeps pVertices and dwVertexBytes.
    if (!dynamic)
    {
        MemFree(vb->pVertices);
        vb->pVertices = nullptr;
        vb->dwVertexBytes = 0;
    }
    if (!vb->dwVBO || (vb->dwIndexCount && !vb->dwIBO))
    {
        if (pLog)
            pLog->Printf(3, "CreateVertexBuffer: could NOT create GL buffers");
        DeleteVertexBuffer(vb);
        return nullptr;
    }
    return vb;
}

tagVBINFO* CreatePlainVertexBuffer(u32 attribs, const void* src, u32 offPosition, u32 offTexCoord0, u32 offColor,
                                   u32 srcStride, u32 vertexCount, const u16* srcIndices, u32 indexCount, u32 flags)
{
    tagRENDERSTATE& rs = RenderState;
    const u32 packed = rs.dwPackedAttribs, align = rs.dwVertexAlign;
    // The device choices are cleared just for this call and restored after, giving plain floats
    // without padding; since the other offsets are 0, a requested normal or blend attribute is
    // stored but left zero.
    rs.dwPackedAttribs = 0;
    rs.dwVertexAlign = 0;
    tagVBINFO* vb = CreateVertexBuffer(attribs, src, offPosition, 0, 0, 0, offTexCoord0, 0, offColor, 0, srcStride,
                                       vertexCount, srcIndices, indexCount, flags);
    rs.dwPackedAttribs = packed;
    rs.dwVertexAlign = align;
    return vb;
}

void DeleteVertexBuffer(tagVBINFO* vb)
{
    if (!vb)
        return;
    if (vb->dwFlags & VBF_CLIENT)
    {
        MemFree(vb->pVertices);
        MemFree(vb->pIndices);
    }
    else
    {
        if (vb->dwVBO)
            glDeleteBuffers(1, &vb->dwVBO);
        if (vb->dwIBO)
            glDeleteBuffers(1, &vb->dwIBO);
        // A dynamic buffer keeps its memory copy.
        MemFree(vb->pVertices);
        MemFree(vb->pIndices);
    }
    MemFree(vb);
}

static void AttribPointer(GLuint loc, GLint size, const tagVBATTR& a, GLboolean norm, GLsizei stride)
{
    glVertexAttribPointer(loc, size, a.dwType, norm, stride, (const void*)a.dwOffset);
}

void BindVertexBuffer(const tagVBINFO* vb)
{
    if (!vb)
        return;
    // Client buffers have dwVBO 0, so this unbinds the array buffer and the stored addresses are
    // used as pointers.
    glBindBuffer(GL_ARRAY_BUFFER, vb->dwVBO);
    GLsizei stride = (GLsizei)vb->dwStride;
    // Locations are fixed: 0 position, 1 normal, 2 colour, 3 and 4 texture sets, 5 weights, 6
    // blend indices, 7 extra.
    AttribPointer(0, 3, vb->Attr[VBA_POSITION], GL_FALSE, stride);
    if (vb->dwAttribs & VTX_ATTR_BLENDWEIGHT)
        AttribPointer(5, 4, vb->Attr[VBA_BLENDWEIGHT], GL_FALSE, stride);
    if (vb->dwAttribs & VTX_ATTR_BLENDINDICES)
        AttribPointer(6, 4, vb->Attr[VBA_BLENDINDICES], GL_FALSE, stride);
    // A depth-only pass binds only what shapes the position: the position and the blend data.
    if (!RenderState.bDepthOnly)
    {
        if (vb->dwAttribs & VTX_ATTR_NORMAL)
            AttribPointer(1, 3, vb->Attr[VBA_NORMAL], GL_FALSE, stride);
        if (vb->dwAttribs & VTX_ATTR_TEXCOORD0)
            AttribPointer(3, 2, vb->Attr[VBA_TEXCOORD0], GL_FALSE, stride);
        if (vb->dwAttribs & VTX_ATTR_TEXCOORD1)
            AttribPointer(4, 2, vb->Attr[VBA_TEXCOORD1], GL_FALSE, stride);
        if (vb->dwAttribs & VTX_ATTR_COLOR0)
            AttribPointer(2, 4, vb->Attr[VBA_COLOR0], GL_TRUE, stride);
        if (vb->dwAttribs & VTX_ATTR_EXTRA)
            AttribPointer(7, 3, vb->Attr[VBA_EXTRA], GL_FALSE, stride);
    }
    if (vb->dwIBO)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vb->dwIBO);
    else if (vb->dwFlags & VBF_CLIENT)
    {
        // Client-side indices are addresses in memory: an element buffer
        // left bound by an earlier draw would turn them into offsets.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
}

void UpdateVertexBuffer(const tagVBINFO*, const void* data, u32 offset, u32 size)
{
    // The buffer argument is ignored; the bytes go into whatever is bound to GL_ARRAY_BUFFER, so
    // BindVertexBuffer must come first.
    glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)offset, (GLsizeiptr)size, data);
}

void SetAttribPointer(const tagVBINFO*, GLuint location, GLint size, GLenum type, GLsizei stride,
                      const void* pointer)
{
    // Location 2 is normalised, matching the colour binding in BindVertexBuffer.
    glVertexAttribPointer(location, size, type, location == 2 ? GL_TRUE : GL_FALSE, stride, pointer);
}

// The client-state table: client-state name, location, mask bit.
struct tagCLIENTARRAY
{
    u32 dwState;
    u32 dwLocation;
    u32 dwBit;
};
// Each entry's bit equals 1 << its location, so EnableClientArray's bits agree with this table's
// mask.
static const tagCLIENTARRAY s_ClientArrays[6] = {
    {0x8074, 0, 0x01}, {0x8075, 1, 0x02}, {0x8076, 2, 0x04},
    {0x8078, 3, 0x08}, {0x86AD, 5, 0x20}, {0x8844, 6, 0x40},
};

void EnableVertexArrays(u32 mask, u32 force)
{
    tagRENDERSTATE& rs = RenderState;
    // 0x6F covers the six table bits; bits 0x10 and 0x80 are left alone. force redoes every entry
    // whatever the cache holds; otherwise only differing bits are touched: mask 0x05 with cache
    // 0x07 disables location 1 alone.
    u32 todo = force ? 0x6Fu : ((mask ^ rs.dwEnabledArrays) & 0x6Fu);
    if (!todo)
        return;
    for (const tagCLIENTARRAY& c : s_ClientArrays)
    {
        if (!(todo & c.dwBit))
            continue;
        GLuint loc = c.dwLocation;
        if (c.dwState == 0x8078)
        {
            // The texture-coordinate entry here always uses location 3 and resets dwClientTexUnit
            // to 0.
            rs.dwClientTexUnit = 0;
            loc = 3;
        }
        if (mask & c.dwBit)
        {
            glEnableVertexAttribArray(loc);
            rs.dwEnabledArrays |= c.dwBit;
        }
        else
        {
            glDisableVertexAttribArray(loc);
            rs.dwEnabledArrays &= ~c.dwBit;
        }
    }
}

void EnableClientArray(const tagVBINFO*, u32 array, u32 on)
{
    u32 loc = array;
    // Values below 0x8074 are taken as locations; table states map to their location, the 0x8078
    // entry offset by dwClientTexUnit; any other state gives 0xFFFFFFFF and is ignored.
    if (array >= 0x8074)
    {
        loc = 0xFFFFFFFFu;
        for (const tagCLIENTARRAY& c : s_ClientArrays)
            if (c.dwState == array)
                loc = c.dwState == 0x8078 ? 3 + RenderState.dwClientTexUnit : c.dwLocation;
    }
    if (loc >= 16)
        return;
    if (on)
    {
        glEnableVertexAttribArray(loc);
        // A client unit of 1 enables location 4 and sets bit 0x10, outside the 0x6F that
        // EnableVertexArrays manages.
        RenderState.dwEnabledArrays |= 1u << loc;
    }
    else
    {
        glDisableVertexAttribArray(loc);
        RenderState.dwEnabledArrays &= ~(1u << loc);
    }
}

void LogVertexAttributes(u32 mask)
{
    if (!pLog)
        return;
    // The prefix and all four names come to at most 79 characters plus the terminator, inside 128;
    // other bits are not logged.
    char text[128] = "Vtx Attr: ";
    if (mask & VTX_ATTR_POSITION)
        strcat(text, "VTX_ATTR_POSITION ");
    if (mask & VTX_ATTR_NORMAL)
        strcat(text, "VTX_ATTR_NORMAL ");
    if (mask & VTX_ATTR_COLOR0)
        strcat(text, "VTX_ATTR_COLOR0 ");
    if (mask & VTX_ATTR_TEXCOORD0)
        strcat(text, "VTX_ATTR_TEXCOORD0 ");
    pLog->Printf(3, "%s", text);
}
