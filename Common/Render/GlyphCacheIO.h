// Little-endian fields of the atlas and glyph cache files, read and written
// one by one through the file layer. Readers know how many bytes the file
// still holds, so that every count can be checked against them first.
#pragma once
#include "Core/Types.h"
#include "Core/XFile.h"

#include <cstring>

namespace glyphio
{
inline bool WriteU32(tagXF* f, u32 v)
{
    u8 b[4] = {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)};
    return pXFile && pXFile->Write(f, b, 4) == 4;
}
inline bool WriteI32(tagXF* f, i32 v)
{
    return WriteU32(f, (u32)v);
}
inline bool WriteF32(tagXF* f, f32 v)
{
    u32 u;
    memcpy(&u, &v, 4);
    return WriteU32(f, u);
}
inline bool WriteBytes(tagXF* f, const void* data, u32 n)
{
    return n == 0 || (pXFile && pXFile->Write(f, data, n) == n);
}

// Bytes from the position to the end of the file.
inline u32 BytesLeft(tagXF* f)
{
    u32 size = CXFile::GetSize(f), pos = CXFile::Tell(f);
    return size > pos ? size - pos : 0;
}
inline bool ReadU32(tagXF* f, u32* v)
{
    u8 b[4];
    if (!pXFile || pXFile->Read(f, b, 4) != 4)
        return false;
    *v = (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24;
    return true;
}
inline bool ReadI32(tagXF* f, i32* v)
{
    u32 u;
    if (!ReadU32(f, &u))
        return false;
    *v = (i32)u;
    return true;
}
inline bool ReadF32(tagXF* f, f32* v)
{
    u32 u;
    if (!ReadU32(f, &u))
        return false;
    memcpy(v, &u, 4);
    return true;
}
inline bool ReadBytes(tagXF* f, void* data, u32 n)
{
    return n == 0 || (pXFile && pXFile->Read(f, data, n) == n);
}
} // namespace glyphio
