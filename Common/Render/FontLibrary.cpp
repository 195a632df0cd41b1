/*
 * Binds FreeType to the text memory and the file layer. FreeType's three allocation callbacks
 * forward to TextAlloc, TextFree and TextRealloc, and FtNewLibrary builds a library on a fresh
 * memory record made by FtNewMemory. FtStreamOpen fills a stream record whose read and close
 * callbacks reach the file through the file layer. A library and its memory record are made and
 * freed as a pair, and FtDoneLibrary closes the library before it frees the record the library
 * allocates from. FtErrorText looks codes up in a table built from FreeType's own error list.
 */
#include "Render/FontLibrary.h"
#include "Core/XFile.h"
#include "Render/TextMemory.h"

#include FT_MODULE_H

#include <cstring>

// A size of 0 or less gives null without touching the text memory.
static void* FtAlloc(FT_Memory, long size)
{
    return size > 0 ? TextAlloc((size_t)size) : nullptr;
}

static void FtFree(FT_Memory, void* block)
{
    TextFree(block);
}

// The old size is not needed. A new size of 0 or less returns null without calling TextRealloc.
static void* FtRealloc(FT_Memory, long, long newSize, void* block)
{
    if (newSize <= 0)
        return nullptr;
    return TextRealloc(block, (size_t)newSize);
}

FT_Memory FtNewMemory()
{
    FT_Memory memory = (FT_Memory)TextAlloc(sizeof(FT_MemoryRec_));
    if (!memory)
        return nullptr;
    memory->user = nullptr;
    memory->alloc = FtAlloc;
    memory->free = FtFree;
    memory->realloc = FtRealloc;
    return memory;
}

void FtDoneMemory(FT_Memory memory)
{
    TextFree(memory);
}

FT_Error FtNewLibrary(FT_Library* library, FT_Memory* memory)
{
    if (!library || !memory)
        return FT_Err_Invalid_Argument;
    *library = nullptr;
    *memory = FtNewMemory();
    if (!*memory)
        return FT_Err_Out_Of_Memory;
    // On failure the new memory record is freed here, so the caller is left holding neither a
    // library nor a record.
    FT_Error error = FT_New_Library(*memory, library);
    if (error)
    {
        *library = nullptr;
        FtDoneMemory(*memory);
        *memory = nullptr;
        return error;
    }
    // FreeType can open a font format only through its modules, so a library without the default
    // modules opens no font.
    FT_Add_Default_Modules(*library);
    return 0;
}

void FtDoneLibrary(FT_Library library, FT_Memory memory)
{
    if (library)
        FT_Done_Library(library);
    FtDoneMemory(memory);
}

FT_Error FtStreamOpen(FT_Stream stream, const char* path)
{
    if (!stream || !path)
        return FT_Err_Invalid_Stream_Handle;
    // The fields are reset before the file is opened, so a failed open leaves no stale callbacks
    // or size in the record.
    stream->descriptor.pointer = nullptr;
    stream->pathname.pointer = (void*)path;
    stream->base = nullptr;
    stream->pos = 0;
    stream->size = 0;
    stream->read = nullptr;
    stream->close = nullptr;

    tagXF* file = XFOpen(path, "rb");
    if (!file)
        return FT_Err_Cannot_Open_Resource;
    // Seeking to the end (origin 2) and reading the position gives the size. The position is then
    // put back to the start before the stream is used.
    XFSeek(file, 0, 2);
    u32 size = XFTell(file);
    if (size == 0)
    {
        XFClose(file);
        return FT_Err_Cannot_Open_Stream;
    }
    XFSeek(file, 0, 0);
    stream->descriptor.pointer = file;
    stream->size = size;
    stream->read = FtStreamRead;
    stream->close = FtStreamClose;
    return 0;
}

unsigned long FtStreamRead(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    tagXF* file = (tagXF*)stream->descriptor.pointer;
    // A zero count is FreeType's seek request, and a nonzero result tells it the seek failed.
    if (!count)
        return offset > stream->size ? 1 : 0;
    if (!file || !buffer || offset >= stream->size)
        return 0;
    // Reads are clamped at the end of the file: offset 90 with count 20 on a 100-byte file reads
    // 10 bytes.
    if (count > stream->size - offset)
        count = stream->size - offset;
    // The file's own position decides, so that a seek is never missed.
    if (XFTell(file) != offset)
        XFSeek(file, (i32)offset, 0);
    return XFRead(buffer, 1, (u32)count, file);
}

void FtStreamClose(FT_Stream stream)
{
    if (stream->descriptor.pointer)
        XFClose((tagXF*)stream->descriptor.pointer);
    stream->descriptor.pointer = nullptr;
    stream->size = 0;
    stream->base = nullptr;
}

// FreeType's list of error codes and texts.
struct tagFTERRORTEXT
{
    int iCode;
    const char* pszText;
};
#undef FTERRORS_H_
// These macros turn each FT_ERRORDEF entry of the included header into a {code, text} pair. The
// list ends with a null text, which is what stops the lookup loop below.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
static const tagFTERRORTEXT s_FtErrors[] =
#include FT_ERRORS_H

const char* FtErrorText(FT_Error code)
{
    for (const tagFTERRORTEXT* e = s_FtErrors; e->pszText; ++e)
        if (e->iCode == code)
            return e->pszText;
    return "unknown error";
}
