// The file layer: the only way the engine reads its content.
//
// A relative name such as "Data/Res/Sfx/Click.wav" is looked up in a fixed
// order under the search mask: the name itself (working folder), the base
// folder, the local data folder, archive 1 ("assets/" + name) and archive 2
// (the data archive). The first hit wins. '\' and '/' are both accepted.
// Loose files whose path is cased differently on disk are found by a
// component-by-component lookup that ignores case.
//
// Whole files are read into buffers shared by the open records of one file
// and reference counted; archive members are extracted into such buffers.
// Files are written through memory records that reach the disk when flushed
// or closed.
#pragma once
#include "Core/LinkList.h"
#include "Core/Types.h"

#include <cstdio>

// Search mask bits, tried in this order.
#define XF_SEARCH_NAME 1u     // the name itself
#define XF_SEARCH_BASE 2u     // szBaseDir + name
#define XF_SEARCH_LOCAL 4u    // OSEnv.szLocalDir + name
#define XF_SEARCH_ARCHIVE1 8u // "assets/" + name in archive 1
#define XF_SEARCH_ARCHIVE2 16u
#define XF_SEARCH_ALL 31u

// dwZipFlags: member names compare with case.
#define XF_ZIP_CASE_SENSITIVE 0x100u

// Names and paths hold at most this many characters.
#define XF_MAX_NAME (MAX_PATH_LEN - 1)
// Largest file the layer reads into memory, loose or archived.
#define XF_MAX_FILE_SIZE 0x40000000u

struct tagXZIP; // an open archive with its name index

// An open file.
struct tagXF
{
    FILE* hFile;       // loose file, or null
    i64 iEntry;        // archive member index, -1 none
    tagXZIP* pArchive; // archive of a member, null otherwise
    u32 dwSize, dwPos;
    u32 bWritable, bFlushed;
    u8* pData;         // the file's bytes once loaded (shared unless writable)
    u32 dwCapacity;    // bytes allocated for a writable record
    u32 dwCapacityHint; // first allocation of a writable record
    char szPath[MAX_PATH_LEN]; // where it was found ('/' separators), or the memory file's path
    tagXF* prev;
    tagXF* next;
};

// A buffer shared by the records open on one file.
struct tagXFC
{
    u8* pBuffer;
    u32 dwSize;   // bytes the buffer holds
    u32 dwRefs;
    u32 bLoaded;  // filled completely
    tagXZIP* pArchive; // source: archive and member index, or a loose path
    i64 iEntry;
    char szPath[MAX_PATH_LEN];
    tagXFC* prev;
    tagXFC* next;
};

// Facts about an archive member.
struct tagXFSTAT
{
    u32 dwSize;
    u32 dwCompSize;
    u32 dwCrc;
    u32 dwMethod;
    i64 qwTime; // seconds since 1970
    char szName[264];
};

class CXFile
{
public:
    CXFile(const char* archive1Path, const char* archive2Path);
    ~CXFile();
    CXFile(const CXFile&) = delete;
    CXFile& operator=(const CXFile&) = delete;

    // Null when the name is found nowhere (nothing is logged then). With load
    // the whole file is read into a shared buffer at once.
    tagXF* Open(const char* name, u32 load);
    // A writable memory record; capacity is the first allocation (0: grow as
    // written). Memory is taken at the first write.
    tagXF* CreateMemFile(const char* name, u32 capacity);
    u32 Read(tagXF* rec, void* dst, u32 n);
    u32 Write(tagXF* rec, const void* src, u32 n);
    // whence 1 current, 2 end, anything else start. Never below 0; a
    // read-only record never past its size.
    static u32 Seek(tagXF* rec, i32 offset, u32 whence);
    static u32 Tell(tagXF* rec);
    static u32 GetSize(tagXF* rec);
    // Writes a writable record to its path; bytes written.
    static u32 Flush(tagXF* rec);
    void Close(tagXF* rec, u32 noFlush);

    static u32 Exists(const char* name);
    // Which of the names stem + exts[i] (i < count <= 32) Open may find, as
    // bits, answered from one cached listing per folder and the archives'
    // indexes instead of opening each. A bit is clear only where the name
    // is surely nowhere; where a folder cannot be listed its bits are set.
    u32 FindVariants(const char* stem, const char* const* exts, u32 count);
    u32 GetFileSize(const char* name);
    // The whole file in a new MemAlloc buffer (not terminated), or null when
    // missing, empty or not read completely. The caller frees it with MemFree.
    u8* ReadAll(const char* name, u32* sizeOut);
    // Reads the whole file into buffer of bufferSize bytes; 0 when missing,
    // larger than the buffer or not read completely.
    u32 ReadInto(const char* name, void* buffer, u32 bufferSize, u32* sizeOut);
    u32 CopyToMirror(const char* name, const char* mirrorPath);
    // 1 and out filled when name is an archive member, else 0 (out zeroed).
    u32 GetEntryInfo(const char* name, tagXFSTAT* out, u32 caseSensitive);

    void SetBaseDir(const char* folder);
    static const char* GetBaseDir();
    u32 OpenArchive2(const char* path);
    u32 IsArchive2Open();

    u32 dwSearchMask;
    u32 bMirror;
    char szBaseDir[MAX_PATH_LEN];
    tagXZIP* pArchive1;
    tagXZIP* pArchive2;
    u32 dwZipFlags;
    CLL<tagXF> Files;
    CLL<tagXFC> Buffers;

private:
    bool OpenLoose(tagXF* rec, const char* prefix, const char* name);
    bool OpenMember(tagXF* rec, tagXZIP* zip, const char* member);
    // Gives rec a buffer of its size. True when the caller must fill it.
    bool AcquireBuffer(tagXF* rec);
    void ReleaseBuffer(tagXF* rec);
    bool FillBuffer(tagXF* rec);
    void Mirror(const char* path);
    bool IsOpen(tagXF* rec);
};

extern CXFile* pXFile;

// stdio-style access for the libraries that take a stream.
tagXF* XFOpen(const char* name, const char* mode);
u32 XFRead(void* ptr, u32 size, u32 count, tagXF* rec);
u32 XFSeek(tagXF* rec, i32 offset, u32 whence);
u32 XFTell(tagXF* rec);
void XFClose(tagXF* rec);

// Replaces the file at path with the bytes, followed by zeroTail zero bytes,
// so that the old file stays whole until the new one is complete: a
// temporary file beside it is written and flushed to the disk, renamed over
// the path, and the folder flushed. 1 when done; on any failure (a full disk,
// a file-size limit, a folder not writable) the temporary file is removed,
// the old file is left as it was and the failure is logged.
u32 SaveFileSafely(const char* path, const void* data, u32 size, u32 zeroTail);
// SaveFileSafely without a zero tail.
u32 SaveFile(const char* path, const void* data, u32 size);
// Creates every missing folder of the path's folder part; 1 when all exist.
u32 MakeDirs(const char* path);
// A time-stamp name of 32 characters: "%04d%02d%02d%02d%02d%02d__" of the
// local time and four random "%04x" groups (out holds at least 33 bytes).
void MakeStampName(char* out);
// In place: every '\' becomes '/', or every '/' becomes '\'.
void PathToSlash(char* path);
void PathToBackslash(char* path);

// Internal services of the file layer, exposed for tests.
// Finds path on disk ignoring the case of its components (after prefix,
// which is taken as it stands). Writes the path as it exists into out; false
// when no such file or folder exists or it does not fit.
bool ResolvePathCase(const char* prefix, const char* name, char* out, size_t outSize);
// Drops the cached folder listings.
void ClearPathCaseCache();
