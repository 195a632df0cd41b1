/*
 * Resolves data names to a loose file on disk (as given, under a base folder or under a local
 * folder) or to a member of up to two zip archives, and serves them through records that carry a
 * read position. Open tries the sources in the order the search mask allows. A found record holds
 * either an open stdio handle or an archive and entry index, and its bytes go into a buffer shared
 * by every record with the same source and size. Writable records grow a private buffer and reach
 * disk through SaveFileSafely, which writes a temporary file, syncs it and renames it over the
 * target. Loose names cased unlike the disk are resolved through cached folder listings, and the
 * global pXFile gives static and stdio-style calls their instance.
 */
#include "Core/XFile.h"
#include "Core/Log.h"
#include "Core/Math.h"
#include "Core/MemoryManager.h"
#include "Core/NameIndex.h"
#include "Folders.h"
#include "System/OSEnv.h"
#include "SharedLib.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <zip.h>

// Set by the constructor and cleared only by the destructor of that same instance; Exists,
// GetBaseDir, XFOpen, XFRead and XFClose act through it and return nothing or empty while it is
// null.
CXFile* pXFile = nullptr;

// Deflate cannot expand its input more than 1032 times (a 258-byte match
// costs at least two bits): a member that claims more is not believed.
#define XF_DEFLATE_MAX_RATIO 1032u
// Entries of one archive the index takes.
#define XF_MAX_ENTRIES 0x100000u

// ---------------------------------------------------------------------------
// Archives: a libzip reader with an index of its member names, built once.
// libzip (with the compression and crypto libraries it pulls in) is loaded
// when the first archive opens; a program without archives never loads it.

// The functions used, without their "zip_" prefix.
#define XF_ZIP_FUNCTIONS(X)                                                                          \
    X(open) X(discard) X(error_init_with_code) X(error_strerror) X(error_fini) X(get_num_entries) \
    X(get_name) X(stat_init) X(stat_index) X(strerror) X(fopen_index) X(fread) X(file_strerror)   \
    X(fclose)

// One function pointer per name in XF_ZIP_FUNCTIONS, typed from libzip's own declarations and
// filled by LoadZipLib; the pointers are usable only after ZipLibLoaded returned true.
static struct tagZIPLIB
{
#define XF_ZIP_MEMBER(n) decltype(&::zip_##n) n;
    XF_ZIP_FUNCTIONS(XF_ZIP_MEMBER)
#undef XF_ZIP_MEMBER
} g_Zip;

// Resolves every listed symbol from the libzip shared library; on failure it logs why and leaves
// g_Zip untouched, since members are assigned only after every lookup succeeded.
static bool LoadZipLib()
{
    // Built from the same macro list as g_Zip's members, so names[i] and the i-th member stay in
    // the same order, which the assignment loop below relies on.
    static const char* const names[] = {
#define XF_ZIP_NAME(n) "zip_" #n,
        XF_ZIP_FUNCTIONS(XF_ZIP_NAME)
#undef XF_ZIP_NAME
    };
    const size_t count = sizeof(names) / sizeof(names[0]);
    void* addrs[count];
    char err[512];
    if (!LoadSharedLib(ZUMR_LIBZIP_SONAME, names, addrs, count, err, sizeof(err)))
    {
        if (pLog)
            pLog->Printf(3, "CXFile: %s, archives are NOT opened", err);
        return false;
    }
    size_t i = 0;
// Walks the members in macro order, taking addrs in the order the names were given.
#define XF_ZIP_SET(n) g_Zip.n = reinterpret_cast<decltype(g_Zip.n)>(addrs[i++]);
    XF_ZIP_FUNCTIONS(XF_ZIP_SET)
#undef XF_ZIP_SET
    return true;
}

// Loads libzip on the first call; later calls answer at once.
static bool ZipLibLoaded()
{
    // A function-local static is initialized once, so a failed load is not retried and every later
    // archive fails at once.
    static const bool loaded = LoadZipLib();
    return loaded;
}

// One opened archive: the libzip handle plus names copied out once, so lookups and log lines need
// no libzip calls; entry i indexes ppNames and pFailed alike.
struct tagXZIP
{
    zip_t* pZip;
    char szPath[MAX_PATH_LEN];
    u64 qwSize;          // bytes of the archive file: no member holds more
    // At most XF_MAX_ENTRIES, checked by OpenZip.
    u32 nEntries;
    u8* pFailed;         // per entry: 1 once its extraction failed
    char* pNameBlob;     // every indexed name, terminated, '\' made '/'
    const char** ppNames; // per entry: its name in the blob, or null
    CNameIndex Index;
};

static void CloseZip(tagXZIP* z)
{
    if (!z)
        return;
    if (z->pZip)
        g_Zip.discard(z->pZip);
    MemFree(z->pNameBlob);
    MemFree(z->ppNames);
    MemFree(z->pFailed);
    delete z;
}

// Opens path read-only and builds the name index in two passes over the entries: the first sums
// the lengths of the names kept, the second copies them into one blob. Returns null (logged) when
// the path is not a regular file, libzip cannot be loaded or cannot open it, the entry count is
// out of range, or memory runs out.
static tagXZIP* OpenZip(const char* path)
{
    struct stat fst;
    // Checked before loading libzip, so a missing archive does not pull the library in; st_size
    // also bounds member sizes in CheckMember.
    if (stat(path, &fst) != 0 || !S_ISREG(fst.st_mode))
    {
        if (pLog)
            pLog->Printf(3, "CXFile: %s: NOT a file", path);
        return nullptr;
    }
    if (!ZipLibLoaded())
        return nullptr;
    int err = 0;
    zip_t* za = g_Zip.open(path, ZIP_RDONLY, &err);
    if (!za)
    {
        if (pLog)
        {
            zip_error_t ze;
            // libzip's open reports a bare error code; it is wrapped in a zip_error_t only to get
            // its text.
            g_Zip.error_init_with_code(&ze, err);
            pLog->Printf(3, "CXFile: %s: %s", path, g_Zip.error_strerror(&ze));
            g_Zip.error_fini(&ze);
        }
        return nullptr;
    }
    zip_int64_t n = g_Zip.get_num_entries(za, 0);
    // A negative count is libzip's error; the bound keeps nEntries within u32 and the per-entry
    // arrays bounded.
    if (n < 0 || (u64)n > XF_MAX_ENTRIES)
    {
        if (pLog)
            pLog->Printf(3, "CXFile: %s: %lld entries, NOT accepted", path, (long long)n);
        g_Zip.discard(za);
        return nullptr;
    }
    tagXZIP* z = new tagXZIP();
    if (!z)
    {
        g_Zip.discard(za);
        return nullptr;
    }
    z->pZip = za;
    SafeCopy(z->szPath, sizeof(z->szPath), path);
    z->qwSize = (u64)fst.st_size;
    z->nEntries = (u32)n;
    // Names longer than any name the layer looks up are left out of the
    // index; the rest go into one blob.
    size_t total = 0;
    for (u32 i = 0; i < z->nEntries; ++i)
    {
        // ZIP_FL_ENC_RAW gives the name bytes as stored, without character-set conversion.
        const char* name = g_Zip.get_name(za, i, ZIP_FL_ENC_RAW);
        size_t len = name ? strlen(name) : 0;
        // Example: kept names of 5 and 9 bytes give total 5+1 + 9+1 = 16.
        if (name && len <= XF_MAX_NAME)
            total += len + 1;
    }
    // One extra slot on each array keeps a zero-entry archive's allocations non-empty;
    // zero-filled, every name slot stays null until the copy pass fills it.
    z->ppNames = (const char**)MemCalloc(((size_t)z->nEntries + 1) * sizeof(char*));
    z->pNameBlob = (char*)MemAlloc(total + 1);
    z->pFailed = (u8*)MemCalloc((size_t)z->nEntries + 1);
    if (!z->ppNames || !z->pNameBlob || !z->pFailed)
    {
        if (pLog)
            pLog->Printf(3, "CXFile: %s: no memory for the name index", path);
        CloseZip(z);
        return nullptr;
    }
    char* w = z->pNameBlob;
    for (u32 i = 0; i < z->nEntries; ++i)
    {
        const char* name = g_Zip.get_name(za, i, ZIP_FL_ENC_RAW);
        size_t len = name ? strlen(name) : 0;
        // The blob bound is checked again, so a name that comes back longer on this second call
        // cannot overrun the blob; such a name simply stays out of the index.
        if (!name || len > XF_MAX_NAME || (size_t)(w - z->pNameBlob) + len + 1 > total)
            continue;
        memcpy(w, name, len + 1);
        // Names are stored with '/' separators, as TakeName makes every looked-up name.
        PathToSlash(w);
        z->ppNames[i] = w;
        w += len + 1;
    }
    if (!z->Index.Build(z->ppNames, z->nEntries))
    {
        if (pLog)
            pLog->Printf(3, "CXFile: %s: no memory for the name index", path);
        CloseZip(z);
        return nullptr;
    }
    return z;
}

// Index of member in the archive, -1 when it is not there.
static i64 LocateMember(tagXZIP* z, const char* member, u32 zipFlags)
{
    if (!z)
        return -1;
    // Case-insensitive unless XF_ZIP_CASE_SENSITIVE is in the flags; the member name is matched as
    // given, with no prefix added here.
    return z->Index.Find(member, (zipFlags & XF_ZIP_CASE_SENSITIVE) != 0);
}

// Checks that a member can be read: its sizes, compression method and
// encryption. Fills st.
static bool CheckMember(tagXZIP* z, i64 idx, zip_stat_t* st)
{
    // Initializing first leaves st defined even when stat_index fails.
    g_Zip.stat_init(st);
    const char* name = z->ppNames[idx] ? z->ppNames[idx] : "?";
    if (g_Zip.stat_index(z->pZip, (zip_uint64_t)idx, 0, st) != 0)
    {
        if (pLog)
            pLog->Printf(3, "CXFile: %s in %s: %s", name, z->szPath, g_Zip.strerror(z->pZip));
        return false;
    }
    // Without all three fields the size and method checks below could not be made.
    const u64 need = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if ((st->valid & need) != need)
    {
        if (pLog)
            pLog->Printf(3, "CXFile: %s in %s: sizes NOT known", name, z->szPath);
        return false;
    }
    // A missing encryption field is taken as unencrypted.
    if ((st->valid & ZIP_STAT_ENCRYPTION_METHOD) && st->encryption_method != ZIP_EM_NONE)
    {
        if (pLog)
            pLog->Printf(3, "CXFile: %s in %s is encrypted, NOT supported", name, z->szPath);
        return false;
    }
    if (st->comp_method != ZIP_CM_STORE && st->comp_method != ZIP_CM_DEFLATE)
    {
        if (pLog)
            pLog->Printf(3, "CXFile: %s in %s uses compression method %u, NOT supported", name, z->szPath,
                         (unsigned)st->comp_method);
        return false;
    }
    // The compressed bytes lie inside the archive; a stored member is as
    // large as its bytes, a deflated one at most 1032 times larger.
    bool sane = st->size <= XF_MAX_FILE_SIZE && st->comp_size <= z->qwSize;
    if (st->comp_method == ZIP_CM_STORE)
        sane = sane && st->size == st->comp_size;
    else
        sane = sane && st->size <= st->comp_size * XF_DEFLATE_MAX_RATIO;
    if (!sane)
    {
        if (pLog)
            pLog->Printf(3, "CXFile: %s in %s: size %llu (compressed %llu) NOT accepted", name, z->szPath,
                         (unsigned long long)st->size, (unsigned long long)st->comp_size);
        return false;
    }
    return true;
}

// Extracts a member into dst of exactly size bytes. The member must give
// exactly that many bytes and pass its CRC check. A member that failed once
// is damaged for good: it is neither extracted nor logged again.
static bool ExtractMember(tagXZIP* z, i64 idx, u8* dst, u32 size)
{
    // pFailed is set on every failure path below, so a damaged member costs at most one libzip
    // open and one log line.
    if (z->pFailed[idx])
        return false;
    const char* name = z->ppNames[idx] ? z->ppNames[idx] : "?";
    zip_file_t* zf = g_Zip.fopen_index(z->pZip, (zip_uint64_t)idx, 0);
    if (!zf)
    {
        if (pLog)
            pLog->Printf(3, "CXFile: %s in %s could NOT be opened: %s", name, z->szPath, g_Zip.strerror(z->pZip));
        z->pFailed[idx] = 1;
        return false;
    }
    u32 got = 0;
    bool ok = true;
    while (got < size)
    {
        // fread may return fewer bytes than asked; 0 before size bytes means the member is shorter
        // than stated, a negative value a read, CRC or decompression error.
        zip_int64_t r = g_Zip.fread(zf, dst + got, size - got);
        if (r <= 0)
        {
            ok = false;
            break;
        }
        got += (u32)r;
    }
    // Reading on to the end makes the reader check the CRC, and shows a
    // member longer than its stated size.
    if (ok)
    {
        u8 extra;
        if (g_Zip.fread(zf, &extra, 1) != 0)
            ok = false;
    }
    if (!ok && pLog)
        pLog->Printf(3, "CXFile: %s in %s could NOT be extracted (%u of %u bytes): %s", name, z->szPath, got, size,
                     g_Zip.file_strerror(zf));
    // A non-zero result from closing also counts as failure.
    if (g_Zip.fclose(zf) != 0)
        ok = false;
    if (!ok)
        z->pFailed[idx] = 1;
    return ok;
}

// ---------------------------------------------------------------------------
// Case-insensitive lookup of loose paths, with a cache of folder listings.
// A listing is read again when its folder's modification time or identity
// changed.

struct tagDIRLIST
{
    // The folder key exactly as given to GetDirList, trailing separator included; "" is the
    // working folder.
    char* pPath;
    // The folder's mtime at the last read, zeroed after a failed read so the next lookup reads it
    // again.
    struct timespec tMod;
    // Wall-clock time of the last read, compared with tMod to decide whether a missing name may
    // have arrived after the read.
    struct timespec tRead;
    // Device and inode at the last read: a folder replaced under the same path is read again.
    dev_t dev;
    ino_t ino;
    // Names packed end to end; ppNames points into it, in the order Index results refer to.
    char* pBlob;
    const char** ppNames;
    u32 nNames;
    CNameIndex Index;
    tagDIRLIST* pNext;
};

// Singly linked, newest first; g_nDirCache counts the entries and is reset with the list.
static tagDIRLIST* g_pDirCache = nullptr;
static u32 g_nDirCache = 0;
// Past this many folders the whole cache is dropped rather than one entry evicted.
#define XF_MAX_CACHED_DIRS 512u
// A listing stops after this many names, so a larger folder is only partly indexed.
#define XF_MAX_DIR_ENTRIES 0x40000u

static void FreeDirList(tagDIRLIST* d)
{
    MemFree(d->pPath);
    MemFree(d->pBlob);
    MemFree(d->ppNames);
    delete d;
}

// Frees every cached listing; the next lookup of any folder reads it afresh.
void ClearPathCaseCache()
{
    while (g_pDirCache)
    {
        tagDIRLIST* d = g_pDirCache;
        g_pDirCache = d->pNext;
        FreeDirList(d);
    }
    g_nDirCache = 0;
}

// Reads the names of folder dir into d. False when it cannot be read.
static bool ReadDirList(tagDIRLIST* d, const char* dir)
{
    // The old listing goes first, so on any failure below d is left empty rather than stale.
    MemFree(d->pBlob);
    MemFree(d->ppNames);
    d->pBlob = nullptr;
    d->ppNames = nullptr;
    d->nNames = 0;
    d->Index.Clear();
    // opendir("") fails, so the empty key is opened as ".".
    DIR* h = opendir(*dir ? dir : ".");
    if (!h)
        return false;
    size_t used = 0, cap = 0;
    u32 count = 0;
    char* blob = nullptr;
    struct dirent* e;
    while ((e = readdir(h)) != nullptr && count < XF_MAX_DIR_ENTRIES)
    {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        size_t len = strlen(e->d_name);
        if (len > XF_MAX_NAME)
            continue;
        // The blob grows by doubling from 4096 bytes; example: used 4090 and a 10-byte name need
        // 4101, so cap doubles to 8192.
        if (used + len + 1 > cap)
        {
            size_t ncap = cap ? cap * 2 : 4096;
            while (ncap < used + len + 1)
                ncap *= 2;
            char* nb = (char*)MemRealloc(blob, ncap);
            // Running out of memory ends the listing early; the names read so far are kept.
            if (!nb)
                break;
            blob = nb;
            cap = ncap;
        }
        memcpy(blob + used, e->d_name, len + 1);
        used += len + 1;
        ++count;
    }
    closedir(h);
    // count + 1 keeps the allocation non-empty for an empty folder.
    const char** names = (const char**)MemAlloc(((size_t)count + 1) * sizeof(char*));
    if (!names)
    {
        MemFree(blob);
        return false;
    }
    size_t off = 0;
    // Pointers are taken only after the last realloc, since the blob may have moved while it grew.
    for (u32 i = 0; i < count; ++i)
    {
        names[i] = blob + off;
        off += strlen(blob + off) + 1;
    }
    d->pBlob = blob;
    d->ppNames = names;
    d->nNames = count;
    clock_gettime(CLOCK_REALTIME, &d->tRead);
    // A failed index build makes GetDirList zero the mtime, so the folder is read again next time.
    if (!d->Index.Build(names, count))
        return false;
    return true;
}

// The cached listing of folder dir ("" = working folder), read or refreshed
// as needed; null when the folder cannot be read.
static tagDIRLIST* GetDirList(const char* dir, bool forceReload)
{
    struct stat st;
    // Stat comes first: its device, inode and mtime decide whether the cached listing still holds.
    if (stat(*dir ? dir : ".", &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    tagDIRLIST* d = g_pDirCache;
    while (d && strcmp(d->pPath, dir) != 0)
        d = d->pNext;
    if (!d)
    {
        // Once XF_MAX_CACHED_DIRS folders are cached, the whole cache is dropped before a new
        // entry is added.
        if (g_nDirCache >= XF_MAX_CACHED_DIRS)
            ClearPathCaseCache();
        d = new tagDIRLIST();
        if (!d)
            return nullptr;
        d->pPath = MemStrDup(dir);
        if (!d->pPath)
        {
            delete d;
            return nullptr;
        }
        d->pNext = g_pDirCache;
        g_pDirCache = d;
        ++g_nDirCache;
        // A new entry always reads its folder.
        forceReload = true;
    }
    if (forceReload || d->dev != st.st_dev || d->ino != st.st_ino || d->tMod.tv_sec != st.st_mtim.tv_sec ||
        d->tMod.tv_nsec != st.st_mtim.tv_nsec)
    {
        d->dev = st.st_dev;
        d->ino = st.st_ino;
        d->tMod = st.st_mtim;
        if (!ReadDirList(d, dir))
        {
            d->tMod.tv_sec = 0; // read again next time
            return nullptr;
        }
    }
    return d;
}

// Builds prefix + name in out, then walks the components after the prefix's last separator,
// replacing each with the spelling found in its parent folder's listing: exact case first, then
// any case. Returns false when a component's folder cannot be listed or holds no such name.
bool ResolvePathCase(const char* prefix, const char* name, char* out, size_t outSize)
{
    if (!prefix || !name || !out || !SafePrintf(out, outSize, "%s%s", prefix, name))
        return false;
    PathToSlash(out);
    // The prefix is taken as it stands up to its last separator; a prefix
    // that does not end in one shares its last component with the name.
    size_t pos = strlen(prefix);
    // Example: prefix "data/Tex" and name "ures/a.png" stop at pos 5, so "Textures" is resolved as
    // one component.
    while (pos > 0 && out[pos - 1] != '/')
        --pos;
    // An absolute path whose prefix holds no separator starts after the root '/', so the root is
    // not taken as an empty component.
    if (pos == 0 && out[0] == '/')
        pos = 1;
    size_t total = strlen(out);
    while (pos < total)
    {
        size_t end = pos;
        while (end < total && out[end] != '/')
            ++end;
        size_t len = end - pos;
        // Empty components (from "//"), "." and ".." are left as written.
        bool special = len == 0 || (len == 1 && out[pos] == '.') || (len == 2 && out[pos] == '.' && out[pos + 1] == '.');
        if (!special)
        {
            char dir[MAX_PATH_LEN];
            char comp[MAX_PATH_LEN];
            // dir is the path resolved so far with its trailing separator, which is also the cache
            // key; components already fixed in out are used to list the next one.
            memcpy(dir, out, pos);
            dir[pos] = 0;
            memcpy(comp, out + pos, len);
            comp[len] = 0;
            tagDIRLIST* d = GetDirList(dir, false);
            if (!d)
                return false;
            // Exact case is tried first, so a folder holding both "a" and "A" keeps the one named.
            i32 idx = d->Index.Find(comp, true);
            if (idx < 0)
                idx = d->Index.Find(comp, false);
            if (idx < 0)
            {
                // A listing read within the folder's time stamp's second may
                // miss a name made in that same second: read it once more.
                if (d->tRead.tv_sec > d->tMod.tv_sec + 1)
                    return false;
                d = GetDirList(dir, true);
                if (!d)
                    return false;
                idx = d->Index.Find(comp, false);
                if (idx < 0)
                    return false;
            }
            memcpy(out + pos, d->ppNames[idx], len);
        }
        // Steps past the separator; after the last component pos exceeds total and the loop ends.
        pos = end + 1;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Paths.

void PathToSlash(char* path)
{
    if (!path)
        return;
    for (; *path; ++path)
        if (*path == '\\')
            *path = '/';
}

// Converts in place, the inverse of PathToSlash.
void PathToBackslash(char* path)
{
    if (!path)
        return;
    for (; *path; ++path)
        if (*path == '/')
            *path = '\\';
}

u32 MakeDirs(const char* path)
{
    return PlatformMakeDirs(path) ? 1 : 0;
}

// Writes all n bytes to fd, going on after short writes and interruptions.
static bool WriteAllTo(int fd, const u8* data, size_t n)
{
    while (n)
    {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure, so a descriptor that accepts nothing cannot loop
        // forever.
        if (w <= 0)
            return false;
        data += w;
        n -= (size_t)w;
    }
    return true;
}

// Writes size bytes of data and then zeroTail zero bytes to path through a temporary file in the
// same folder, which is synced and renamed over path, so a reader sees either the old file or the
// whole new one. Returns 1 on success, 0 (logged) with the previous file in place on any failure.
u32 SaveFileSafely(const char* path, const void* data, u32 size, u32 zeroTail)
{
    // The total must fit in 32 bits; null data is accepted only with size 0.
    if (!path || !*path || (!data && size) || (u64)size + zeroTail > 0xFFFFFFFFu)
        return 0;
    // A link is replaced by a file only when it points nowhere: the file it
    // points to is the one rewritten.
    char target[MAX_PATH_LEN];
    struct stat st;
    // realpath fails for a dangling link, which leaves path naming the link itself.
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && realpath(path, target))
        path = target;
    char tmp[MAX_PATH_LEN + 16];
    // Example: "save.dat" gives "save.dat.XXXXXX.tmp"; mkstemps replaces the six X's and keeps the
    // 4-character ".tmp" suffix.
    if (!SafePrintf(tmp, sizeof(tmp), "%s.XXXXXX.tmp", path))
    {
        if (pLog)
            pLog->Printf(3, "SaveFile: %s NOT written (path too long)", path);
        return 0;
    }
    // mkstemps creates the file exclusively with owner-only permissions, which fchmod then sets to
    // the wanted mode.
    int fd = mkstemps(tmp, 4);
    if (fd < 0)
    {
        if (pLog)
            pLog->Printf(3, "SaveFile: could NOT create %s (%s)", tmp, strerror(errno));
        return 0;
    }
    // The new file takes the old one's permissions (or the usual ones).
    mode_t mode = stat(path, &st) == 0 ? (st.st_mode & 07777) : 0644;
    fchmod(fd, mode);
    static const u8 zeros[4096] = {};
    bool ok = WriteAllTo(fd, (const u8*)data, size);
    for (u32 left = zeroTail; ok && left;)
    {
        u32 chunk = left < sizeof(zeros) ? left : (u32)sizeof(zeros);
        ok = WriteAllTo(fd, zeros, chunk);
        left -= chunk;
    }
    // step names the first call that failed, and err keeps its errno, since later calls may
    // overwrite errno.
    const char* step = ok ? nullptr : "write";
    if (ok && fsync(fd) != 0)
        step = "fsync";
    int err = errno;
    // close is always called; its failure matters only when nothing failed before it.
    if (close(fd) != 0 && !step)
    {
        step = "close";
        err = errno;
    }
    if (!step && rename(tmp, path) != 0)
    {
        step = "rename";
        err = errno;
    }
    if (step)
    {
        // The temporary file is removed on every failure, a failed rename included.
        unlink(tmp);
        if (pLog)
            pLog->Printf(3, "SaveFile: %s NOT written (%s failed: %s); the previous file is kept", path, step,
                         strerror(err));
        return 0;
    }
    // The rename reaches the disk with the folder.
    char dir[MAX_PATH_LEN];
    SafeCopy(dir, sizeof(dir), path);
    char* slash = strrchr(dir, '/');
    if (!slash)
        SafeCopy(dir, sizeof(dir), ".");
    else
        slash[slash == dir ? 1 : 0] = 0;
    int dfd = open(dir, O_RDONLY | O_DIRECTORY);
    if (dfd >= 0)
    {
        // A failed folder sync is not reported: the file is already in place.
        fsync(dfd);
        close(dfd);
    }
    return 1;
}

u32 SaveFile(const char* path, const void* data, u32 size)
{
    return SaveFileSafely(path, data, size, 0);
}

// Copies a name into a path buffer with '/' separators; false (logged) when
// the name is longer than the layer's bound.
static bool TakeName(const char* name, char* out)
{
    if (!name || !*name)
        return false;
    // strnlen stops after XF_MAX_NAME + 1 bytes, so an over-long name is not scanned to its end.
    size_t len = strnlen(name, XF_MAX_NAME + 1);
    if (len > XF_MAX_NAME)
    {
        if (pLog)
            pLog->Printf(3, "CXFile: name %.64s... is too long", name);
        return false;
    }
    // The terminator is copied too, so out needs room for XF_MAX_NAME + 1 bytes.
    memcpy(out, name, len + 1);
    PathToSlash(out);
    return true;
}

// ---------------------------------------------------------------------------
// CXFile.

CXFile::CXFile(const char* archive1Path, const char* archive2Path)
{
    // Opens up to two archives; one that fails to open is logged and left null, and the instance
    // works without it.
    if (pLog)
        pLog->Printf(3, "CXFile::CXFile(%s, %s)", archive1Path ? archive1Path : "", archive2Path ? archive2Path : "");
    // The newest instance becomes the one the static helpers and XF functions use.
    pXFile = this;
    dwSearchMask = XF_SEARCH_ALL;
    bMirror = 0;
    szBaseDir[0] = 0;
    pArchive1 = pArchive2 = nullptr;
    dwZipFlags = 0;
    if (archive1Path && *archive1Path)
    {
        pArchive1 = OpenZip(archive1Path);
        if (!pArchive1 && pLog)
            pLog->Printf(3, "Could NOT open %s!", archive1Path);
    }
    if (archive2Path && *archive2Path)
    {
        pArchive2 = OpenZip(archive2Path);
        if (!pArchive2 && pLog)
            pLog->Printf(3, "Could NOT open %s!", archive2Path);
    }
}

// Writes back every writable record, closes handles and releases buffers, then frees remaining
// shared buffers, the archives and the folder cache; the global pointer is cleared only when it
// still names this instance.
CXFile::~CXFile()
{
    for (tagXF* rec = Files.pHead; rec; rec = rec->next)
    {
        if (rec->bWritable)
            Flush(rec);
        if (rec->hFile)
            fclose(rec->hFile);
        rec->hFile = nullptr;
        ReleaseBuffer(rec);
    }
    Files.RemoveAll();
    // Buffers whose reference count never reached zero are freed here.
    for (tagXFC* c = Buffers.pHead; c; c = c->next)
        MemFree(c->pBuffer);
    Buffers.RemoveAll();
    CloseZip(pArchive1);
    CloseZip(pArchive2);
    pArchive1 = pArchive2 = nullptr;
    ClearPathCaseCache();
    if (pXFile == this)
        pXFile = nullptr;
}

// Linear search of the open list, which lets Close ignore a record that is not open.
bool CXFile::IsOpen(tagXF* rec)
{
    for (tagXF* r = Files.pHead; r; r = r->next)
        if (r == rec)
            return true;
    return false;
}

// Opens prefix + name for reading, retrying with the on-disk case when the exact path is missing,
// and fills rec with the handle, size and the path actually opened. Anything but a regular file,
// and files larger than XF_MAX_FILE_SIZE, are refused.
bool CXFile::OpenLoose(tagXF* rec, const char* prefix, const char* name)
{
    char path[MAX_PATH_LEN];
    if (!SafePrintf(path, sizeof(path), "%s%s", prefix, name))
    {
        if (pLog)
            pLog->Printf(3, "CXFile: %.64s... + %.64s... is too long", prefix, name);
        return false;
    }
    FILE* f = fopen(path, "rb");
    // Only "not found" errors try case resolution; a permission error ends the attempt.
    if (!f && (errno == ENOENT || errno == ENOTDIR))
    {
        // The data names are not always cased like the folders on disk.
        char real[MAX_PATH_LEN];
        if (ResolvePathCase(prefix, name, real, sizeof(real)))
        {
            f = fopen(real, "rb");
            if (f)
                memcpy(path, real, sizeof(path));
        }
    }
    if (!f)
        return false;
    struct stat st;
    // fstat on the open handle checks the file actually opened, not the name.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
    {
        fclose(f);
        return false;
    }
    if ((u64)st.st_size > XF_MAX_FILE_SIZE)
    {
        if (pLog)
            pLog->Printf(3, "CXFile: %s is too large (%lld bytes)", path, (long long)st.st_size);
        fclose(f);
        return false;
    }
    rec->hFile = f;
    rec->pArchive = nullptr;
    rec->iEntry = -1;
    rec->dwSize = (u32)st.st_size;
    memcpy(rec->szPath, path, sizeof(rec->szPath));
    return true;
}

// An archive member whose extraction failed before: it is not tried again.
static bool MemberFailed(const tagXF* rec)
{
    return rec->pArchive && rec->iEntry >= 0 && rec->pArchive->pFailed[rec->iEntry];
}

// Looks the member up and checks it; on success rec refers to the archive entry with no handle,
// and the bytes are extracted into a buffer later.
bool CXFile::OpenMember(tagXF* rec, tagXZIP* zip, const char* member)
{
    i64 idx = LocateMember(zip, member, dwZipFlags);
    if (idx < 0)
        return false;
    zip_stat_t st;
    if (!CheckMember(zip, idx, &st))
        return false;
    rec->hFile = nullptr;
    rec->pArchive = zip;
    rec->iEntry = idx;
    rec->dwSize = (u32)st.size;
    // For the first archive this is the "assets/"-prefixed member name.
    SafeCopy(rec->szPath, sizeof(rec->szPath), member);
    return true;
}

// A new file record for a usable name (copied to nm), or null.
static tagXF* NewRecord(CLL<tagXF>& files, const char* name, char* nm)
{
    if (!TakeName(name, nm))
        return nullptr;
    tagXF* rec = files.New();
    // iEntry -1 marks a record with no archive entry, as MemberFailed expects.
    if (rec)
        rec->iEntry = -1;
    return rec;
}

// Tries, as the search mask allows and in this order, the name as given, under the base folder,
// under the local folder, "assets/" + name in the first archive and name in the second; the first
// hit wins. With load set the bytes go into a shared buffer at once, and a failed load leaves the
// record open without one. In mirror mode the found file is copied too.
tagXF* CXFile::Open(const char* name, u32 load)
{
    char nm[MAX_PATH_LEN];
    tagXF* rec = NewRecord(Files, name, nm);
    if (!rec)
        return nullptr;
    bool found = false;
    if (dwSearchMask & XF_SEARCH_NAME)
        found = OpenLoose(rec, "", nm);
    if (!found && (dwSearchMask & XF_SEARCH_BASE))
        found = OpenLoose(rec, szBaseDir, nm);
    if (!found && (dwSearchMask & XF_SEARCH_LOCAL))
        found = OpenLoose(rec, OSEnv.szLocalDir, nm);
    if (!found && (dwSearchMask & XF_SEARCH_ARCHIVE1) && pArchive1)
    {
        char member[MAX_PATH_LEN];
        if (SafePrintf(member, sizeof(member), "assets/%s", nm))
            found = OpenMember(rec, pArchive1, member);
    }
    if (!found && (dwSearchMask & XF_SEARCH_ARCHIVE2) && pArchive2)
        found = OpenMember(rec, pArchive2, nm);
    if (!found)
    {
        Files.Remove(rec);
        return nullptr;
    }
    // AcquireBuffer returns true only for a fresh buffer, which still has to be filled; a shared
    // one is already loaded.
    if (load && !MemberFailed(rec) && AcquireBuffer(rec) && !FillBuffer(rec))
        ReleaseBuffer(rec);
    if (bMirror)
        Mirror(rec->szPath);
    return rec;
}

// A writable record kept in memory until Flush or Close saves it under its name; capacity is only
// a hint for the first allocation, capped at XF_MAX_FILE_SIZE, and nothing is allocated before the
// first Write.
tagXF* CXFile::CreateMemFile(const char* name, u32 capacity)
{
    char nm[MAX_PATH_LEN];
    tagXF* rec = NewRecord(Files, name, nm);
    if (!rec)
        return nullptr;
    rec->bWritable = 1;
    rec->dwCapacityHint = capacity > XF_MAX_FILE_SIZE ? XF_MAX_FILE_SIZE : capacity;
    // The name, with '/' separators, is the path Flush saves to.
    memcpy(rec->szPath, nm, sizeof(rec->szPath));
    return rec;
}

// Finds the shared-buffer record of a buffer.
static tagXFC* FindShared(CLL<tagXFC>& list, const u8* buf)
{
    for (tagXFC* c = list.pHead; c; c = c->next)
        if (c->pBuffer == buf)
            return c;
    return nullptr;
}

// Gives rec a buffer of dwSize bytes. A loaded buffer with the same archive, size and entry (or
// path, for loose files) is shared by raising its count and false is returned; otherwise a fresh
// 16-byte-aligned buffer is registered as unloaded and true tells the caller to fill it. Records
// that already have data, and writable records, get nothing.
bool CXFile::AcquireBuffer(tagXF* rec)
{
    if (rec->pData || rec->bWritable)
        return false;
    // A loaded buffer of the same source and size is shared.
    for (tagXFC* c = Buffers.pHead; c; c = c->next)
    {
        // Unloaded buffers are never shared, so no record picks up one still being filled or one
        // whose fill failed.
        if (!c->bLoaded || c->pArchive != rec->pArchive || c->dwSize != rec->dwSize)
            continue;
        if (rec->pArchive ? c->iEntry == rec->iEntry : strcmp(c->szPath, rec->szPath) == 0)
        {
            ++c->dwRefs;
            rec->pData = c->pBuffer;
            return false;
        }
    }
    // A zero-size file still gets a one-byte allocation, so pData is non-null.
    u8* buf = (u8*)MemAllocAligned(16, rec->dwSize ? rec->dwSize : 1);
    if (!buf)
    {
        if (pLog)
            pLog->Printf(3, "CXFile: no memory for %s (%u bytes)", rec->szPath, rec->dwSize);
        return false;
    }
    tagXFC* c = Buffers.New();
    if (!c)
    {
        MemFree(buf);
        return false;
    }
    c->pBuffer = buf;
    c->dwSize = rec->dwSize;
    c->dwRefs = 1;
    c->bLoaded = 0;
    c->pArchive = rec->pArchive;
    c->iEntry = rec->iEntry;
    memcpy(c->szPath, rec->szPath, sizeof(c->szPath));
    rec->pData = buf;
    return true;
}

// Reads the whole source into rec's buffer and marks the shared record loaded on success, so later
// opens can share it.
bool CXFile::FillBuffer(tagXF* rec)
{
    tagXFC* c = FindShared(Buffers, rec->pData);
    if (!c)
        return false;
    bool ok;
    if (rec->pArchive)
        ok = ExtractMember(rec->pArchive, rec->iEntry, rec->pData, rec->dwSize);
    else if (rec->hFile)
    {
        // A zero-size file counts as loaded without reading.
        ok = fseek(rec->hFile, 0, SEEK_SET) == 0 &&
             (rec->dwSize == 0 || fread(rec->pData, 1, rec->dwSize, rec->hFile) == rec->dwSize);
        if (!ok && pLog)
            pLog->Printf(3, "CXFile: %s could NOT be read", rec->szPath);
    }
    else
        ok = false;
    c->bLoaded = ok ? 1 : 0;
    return ok;
}

// Writable records own their buffer outright; read records drop one reference, and the last one
// frees the shared buffer.
void CXFile::ReleaseBuffer(tagXF* rec)
{
    if (!rec->pData)
        return;
    if (rec->bWritable)
        MemFree(rec->pData);
    else
    {
        tagXFC* c = FindShared(Buffers, rec->pData);
        if (c && --c->dwRefs == 0)
        {
            MemFree(c->pBuffer);
            Buffers.Remove(c);
        }
    }
    rec->pData = nullptr;
    rec->dwCapacity = 0;
}

// Copies up to n bytes from the position and advances it, returning the count, 0 at the end or on
// failure. Archive records without a buffer extract on their first read; loose records without one
// read through their handle.
u32 CXFile::Read(tagXF* rec, void* dst, u32 n)
{
    if (!rec || !dst || n == 0)
        return 0;
    if (!rec->pData && rec->pArchive && !rec->bWritable)
    {
        if (MemberFailed(rec))
            return 0;
        if (AcquireBuffer(rec) && !FillBuffer(rec))
            ReleaseBuffer(rec);
        if (!rec->pData)
            return 0;
    }
    if (rec->dwPos >= rec->dwSize)
        return 0;
    // Example: size 100, position 90 and n 32 give 10 bytes.
    u32 left = rec->dwSize - rec->dwPos;
    if (n > left)
        n = left;
    if (rec->bWritable)
    {
        // The part beyond what was ever allocated reads as zeros.
        u32 have = rec->dwCapacity > rec->dwPos ? rec->dwCapacity - rec->dwPos : 0;
        if (have > n)
            have = n;
        if (have)
            memcpy(dst, rec->pData + rec->dwPos, have);
        memset((u8*)dst + have, 0, n - have);
    }
    else if (rec->pData)
        memcpy(dst, rec->pData + rec->dwPos, n);
    else if (rec->hFile)
    {
        // Seeks on every read, since FillBuffer may have moved the handle's own position.
        if (fseek(rec->hFile, (long)rec->dwPos, SEEK_SET) != 0)
            return 0;
        // A short fread advances the position only by what was read.
        n = (u32)fread(dst, 1, n, rec->hFile);
    }
    else
        return 0;
    rec->dwPos += n;
    return n;
}

// Writes at the position into a writable record's buffer, growing it as needed, and returns the
// bytes written: fewer when memory or the 32-bit bound runs out.
u32 CXFile::Write(tagXF* rec, const void* src, u32 n)
{
    if (!rec || !rec->bWritable || !src || n == 0)
        return 0;
    // Keeps position + n within 32 bits; at position 0xFFFFFFFF nothing can be written.
    if (n > 0xFFFFFFFFu - rec->dwPos)
        n = 0xFFFFFFFFu - rec->dwPos;
    u32 need = rec->dwPos + n;
    if (need > rec->dwCapacity)
    {
        // Geometric growth; the first block is the capacity asked for at
        // creation, or 4 KiB.
        u64 cap = rec->dwCapacity ? (u64)rec->dwCapacity * 2 : (rec->dwCapacityHint ? rec->dwCapacityHint : 4096u);
        if (cap < need)
            cap = need;
        if (cap > 0xFFFFFFFFu)
            cap = 0xFFFFFFFFu;
        u8* p = (u8*)MemRealloc(rec->pData, (size_t)cap);
        // When the larger block cannot be had, exactly the needed size is tried.
        if (!p && cap > need)
        {
            cap = need;
            p = (u8*)MemRealloc(rec->pData, (size_t)cap);
        }
        if (p)
        {
            // Never-written bytes (a seek past the end) read and save as zeros.
            memset(p + rec->dwCapacity, 0, (size_t)cap - rec->dwCapacity);
            rec->pData = p;
            rec->dwCapacity = (u32)cap;
        }
        else if (pLog)
            pLog->Printf(3, "CXFile: no memory to grow %s to %u bytes", rec->szPath, need);
    }
    // After a failed growth only what fits the old capacity is written.
    if (rec->dwPos >= rec->dwCapacity)
        return 0;
    if (n > rec->dwCapacity - rec->dwPos)
        n = rec->dwCapacity - rec->dwPos;
    memcpy(rec->pData + rec->dwPos, src, n);
    rec->dwPos += n;
    if (rec->dwPos > rec->dwSize)
        rec->dwSize = rec->dwPos;
    // Any write marks the record dirty for Flush.
    rec->bFlushed = 0;
    return n;
}

// whence 1 counts from the position, 2 from the end, any other value from the start; the result is
// clamped to 0..0xFFFFFFFF. Read-only records cannot pass their size, while writable ones grow
// their size but not their buffer, the gap reading and saving as zeros. Returns the new position.
u32 CXFile::Seek(tagXF* rec, i32 offset, u32 whence)
{
    if (!rec)
        return 0;
    i64 base = whence == 1 ? (i64)rec->dwPos : whence == 2 ? (i64)rec->dwSize : 0;
    i64 pos = base + offset;
    if (pos < 0)
        pos = 0;
    if (pos > 0xFFFFFFFFll)
        pos = 0xFFFFFFFFll;
    if (!rec->bWritable)
    {
        if (pos > rec->dwSize)
            pos = rec->dwSize;
    }
    else if ((u32)pos > rec->dwSize)
    {
        rec->dwSize = (u32)pos;
        rec->bFlushed = 0;
    }
    rec->dwPos = (u32)pos;
    return rec->dwPos;
}

u32 CXFile::Tell(tagXF* rec)
{
    return rec ? rec->dwPos : 0;
}

u32 CXFile::GetSize(tagXF* rec)
{
    return rec ? rec->dwSize : 0;
}

// Saves a dirty writable record to its path and returns its size; a clean one returns its size
// without writing, and 0 means failure or a record that is not writable.
u32 CXFile::Flush(tagXF* rec)
{
    if (!rec || !rec->bWritable)
        return 0;
    if (rec->bFlushed)
        return rec->dwSize;
    // The record's folder is made when missing (one level).
    char dir[MAX_PATH_LEN];
    memcpy(dir, rec->szPath, sizeof(dir));
    char* slash = strrchr(dir, '/');
    // A path with no folder, or only the root, needs no folder made.
    if (slash && slash != dir)
    {
        *slash = 0;
        if (!PlatformIsFolder(dir))
            mkdir(dir, 0755);
    }
    // Example: size 10000 after a seek, with 4096 bytes allocated, saves 4096 bytes of data and
    // 5904 zeros.
    u32 have = rec->dwCapacity < rec->dwSize ? rec->dwCapacity : rec->dwSize;
    // A size grown by a seek beyond the buffer is written as zeros.
    if (!SaveFileSafely(rec->szPath, rec->pData, have, rec->dwSize - have))
        return 0;
    u32 written = rec->dwSize;
    rec->bFlushed = 1;
    return written;
}

// Flushes a writable record unless noFlush is set, then frees its handle and buffer and unlinks
// it; a record not in the open list is ignored, so a second Close does nothing.
void CXFile::Close(tagXF* rec, u32 noFlush)
{
    if (!rec || !IsOpen(rec))
        return;
    if (!noFlush && rec->bWritable)
        Flush(rec);
    if (rec->hFile)
        fclose(rec->hFile);
    rec->hFile = nullptr;
    ReleaseBuffer(rec);
    Files.Remove(rec);
}

// Opens without loading and closes without flushing: 1 when any source the search mask allows
// holds the name.
u32 CXFile::Exists(const char* name)
{
    if (!pXFile)
        return 0;
    tagXF* rec = pXFile->Open(name, 0);
    if (!rec)
        return 0;
    pXFile->Close(rec, 1);
    return 1;
}

// The variants of stem (exts) found in one loose folder prefix + the stem's
// own folder, as bits; every bit where the folder cannot be listed.
static u32 LooseVariants(const char* prefix, const char* stem, const char* const* exts, u32 count)
{
    // Example: count 3 gives all = 0b111.
    const u32 all = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
    const size_t prefixLen = strlen(prefix);
    const char* slash = strrchr(stem, '/');
    // A prefix that runs on into the name, or a file in the root folder:
    // left to the opens.
    if ((prefixLen && prefix[prefixLen - 1] != '/') || slash == stem)
        return all;
    // Example: stem "tex/rock" splits into folder "tex" and file "rock"; a stem with no slash
    // lists the prefix's own folder.
    const size_t dirLen = slash ? (size_t)(slash - stem) : 0;
    const char* file = slash ? slash + 1 : stem;
    char sub[MAX_PATH_LEN], dir[MAX_PATH_LEN];
    memcpy(sub, stem, dirLen);
    sub[dirLen] = 0;
    // The folder as named, else as the listings case it; a folder that is
    // nowhere holds nothing.
    if (!SafePrintf(dir, sizeof(dir), "%s%s", prefix, sub))
        return all;
    struct stat st;
    if (dirLen && (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) && !ResolvePathCase(prefix, sub, dir, sizeof(dir)))
        return 0;
    if (!dirLen)
    {
        // The prefix up to its last separator is the folder.
        char* last = strrchr(dir, '/');
        if (last)
            last[1] = 0;
        else
            dir[0] = 0;
    }
    else if (!SafePrintf(dir + strlen(dir), sizeof(dir) - strlen(dir), "/"))
        return all;
    // The listing is keyed as the case resolution keys it: the folder with
    // its separator.
    tagDIRLIST* d = GetDirList(dir, false);
    if (!d)
        return all;
    u32 found = 0;
    bool reread = false;
    for (u32 i = 0; i < count; i++)
    {
        char name[MAX_PATH_LEN];
        if (!SafePrintf(name, sizeof(name), "%s%s", file, exts[i]))
        {
            // A name too long to build is counted as present, leaving the decision to the opens.
            found |= 1u << i;
            continue;
        }
        // A case-insensitive match is enough, since OpenLoose falls back to case resolution.
        if (d->Index.Find(name, false) >= 0)
        {
            found |= 1u << i;
            continue;
        }
        // A listing read within the folder's time stamp's second may miss a
        // name made in that same second: read it once more.
        if (!reread && d->tRead.tv_sec <= d->tMod.tv_sec + 1)
        {
            reread = true;
            d = GetDirList(dir, true);
            if (!d)
                return all;
            if (d->Index.Find(name, false) >= 0)
                found |= 1u << i;
        }
    }
    return found;
}

// Returns one bit per extension whose stem + extension could not be ruled out in the sources the
// mask allows; a clear bit means none of those sources was found to hold that name.
u32 CXFile::FindVariants(const char* stem, const char* const* exts, u32 count)
{
    // Only 32 extensions fit the u32 result.
    if (count > 32)
        count = 32;
    const u32 all = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
    char nm[MAX_PATH_LEN];
    // An unusable stem rules nothing out.
    if (!TakeName(stem, nm))
        return all;
    u32 found = 0;
    if (dwSearchMask & XF_SEARCH_NAME)
        found |= LooseVariants("", nm, exts, count);
    if (dwSearchMask & XF_SEARCH_BASE)
        found |= LooseVariants(szBaseDir, nm, exts, count);
    if (dwSearchMask & XF_SEARCH_LOCAL)
        found |= LooseVariants(OSEnv.szLocalDir, nm, exts, count);
    // Archives are asked only for variants the folders did not find, and the loop stops once every
    // bit is set.
    for (u32 i = 0; i < count && found != all; i++)
    {
        if (found & (1u << i))
            continue;
        char member[MAX_PATH_LEN];
        // A member name too long to build counts as found; the second archive is asked only when
        // the first is not searched, absent or lacks the member.
        if ((dwSearchMask & XF_SEARCH_ARCHIVE1) && pArchive1 &&
            (!SafePrintf(member, sizeof(member), "assets/%s%s", nm, exts[i]) ||
             LocateMember(pArchive1, member, dwZipFlags) >= 0))
            found |= 1u << i;
        else if ((dwSearchMask & XF_SEARCH_ARCHIVE2) && pArchive2 &&
                 (!SafePrintf(member, sizeof(member), "%s%s", nm, exts[i]) ||
                  LocateMember(pArchive2, member, dwZipFlags) >= 0))
            found |= 1u << i;
    }
    return found;
}

// 0 both for a missing file and an empty one.
u32 CXFile::GetFileSize(const char* name)
{
    tagXF* rec = Open(name, 0);
    if (!rec)
        return 0;
    u32 size = rec->dwSize;
    Close(rec, 1);
    return size;
}

// Returns a new MemAlloc buffer with the whole file, for the caller to MemFree, and its size; null
// for missing, empty or unreadable files.
u8* CXFile::ReadAll(const char* name, u32* sizeOut)
{
    if (sizeOut)
        *sizeOut = 0;
    // load 1 fills the shared buffer first, so Read below normally copies from memory.
    tagXF* rec = Open(name, 1);
    if (!rec)
        return nullptr;
    u8* buf = nullptr;
    if (rec->dwSize)
    {
        buf = (u8*)MemAlloc(rec->dwSize);
        if (buf)
        {
            u32 got = Read(rec, buf, rec->dwSize);
            if (got != rec->dwSize)
            {
                if (pLog)
                    pLog->Printf(3, "CXFile: %s could NOT be read completely (%u of %u bytes)", rec->szPath, got,
                                 rec->dwSize);
                MemFree(buf);
                buf = nullptr;
            }
            else if (sizeOut)
                *sizeOut = rec->dwSize;
        }
        else if (pLog)
            pLog->Printf(3, "CXFile: no memory for %s (%u bytes)", rec->szPath, rec->dwSize);
    }
    Close(rec, 1);
    return buf;
}

// Reads the whole file into the caller's buffer; 0 when it is missing, larger than bufferSize or
// not read in full, while an empty file succeeds with size 0.
u32 CXFile::ReadInto(const char* name, void* buffer, u32 bufferSize, u32* sizeOut)
{
    if (sizeOut)
        *sizeOut = 0;
    if (!buffer)
        return 0;
    // Not preloaded: loose files are read straight from their handle.
    tagXF* rec = Open(name, 0);
    if (!rec)
        return 0;
    u32 ok = 0;
    if (rec->dwSize > bufferSize)
    {
        if (pLog)
            pLog->Printf(3, "CXFile: %s (%u bytes) does NOT fit a buffer of %u bytes", rec->szPath, rec->dwSize,
                         bufferSize);
    }
    else if (Read(rec, buffer, rec->dwSize) == rec->dwSize)
    {
        ok = 1;
        if (sizeOut)
            *sizeOut = rec->dwSize;
    }
    Close(rec, 1);
    return ok;
}

// Reads name through the search path and writes it to mirrorPath; an empty or unreadable file is
// not copied.
u32 CXFile::CopyToMirror(const char* name, const char* mirrorPath)
{
    u32 size = 0;
    u8* data = ReadAll(name, &size);
    if (!data)
        return 0;
    u32 ok = SaveFile(mirrorPath, data, size);
    MemFree(data);
    return ok;
}

// Mirror mode: every opened file is copied to "Mirror/" + its path, and a
// texture's ".dds"/".pvr" twin with it.
void CXFile::Mirror(const char* found)
{
    char path[MAX_PATH_LEN];
    SafeCopy(path, sizeof(path), found);
    PathToSlash(path);
    // Only paths inside the working folder are mirrored.
    if (path[0] == '/' || !strcmp(path, "..") || !strncmp(path, "../", 3) || strstr(path, "/../"))
        return;
    char dst[MAX_PATH_LEN];
    if (!SafePrintf(dst, sizeof(dst), "Mirror/%s", path))
        return;
    // Mirroring is off while copying, since CopyToMirror and Exists open files and would otherwise
    // mirror again.
    u32 saved = bMirror;
    bMirror = 0;
    // dst's folders are made first, as the save does not make them.
    MakeDirs(dst);
    CopyToMirror(path, dst);
    size_t len = strlen(path);
    if (len > 4)
    {
        char* ext = path + len - 4;
        // Example: "ui/logo.DDS" also copies "ui/logo.pvr" when it exists; the test ignores case
        // but the twin extension is written lower case.
        const char* twin = !strcasecmp(ext, ".dds") ? ".pvr" : !strcasecmp(ext, ".pvr") ? ".dds" : nullptr;
        if (twin)
        {
            memcpy(ext, twin, 4);
            if (Exists(path) && SafePrintf(dst, sizeof(dst), "Mirror/%s", path))
                CopyToMirror(path, dst);
        }
    }
    bMirror = saved;
}

// Fills out from the archive entry for name, looking in the first archive under "assets/" and then
// in the second, whatever the search mask; loose files are not considered. Returns 0 with out
// zeroed when nothing is found or the entry cannot be stat'ed; sizes over 32 bits are clamped and
// fields libzip did not supply stay 0.
u32 CXFile::GetEntryInfo(const char* name, tagXFSTAT* out, u32 caseSensitive)
{
    if (!out)
        return 0;
    memset(out, 0, sizeof(*out));
    char nm[MAX_PATH_LEN];
    if (!TakeName(name, nm))
        return 0;
    // caseSensitive can only turn case sensitivity on, never off when the instance flags hold it.
    u32 flags = dwZipFlags | (caseSensitive ? XF_ZIP_CASE_SENSITIVE : 0);
    tagXZIP* zip = nullptr;
    i64 idx = -1;
    char member[MAX_PATH_LEN];
    if (pArchive1 && SafePrintf(member, sizeof(member), "assets/%s", nm))
    {
        idx = LocateMember(pArchive1, member, flags);
        zip = pArchive1;
    }
    if (idx < 0 && pArchive2)
    {
        idx = LocateMember(pArchive2, nm, flags);
        zip = pArchive2;
    }
    if (idx < 0)
        return 0;
    zip_stat_t st;
    g_Zip.stat_init(&st);
    if (g_Zip.stat_index(zip->pZip, (zip_uint64_t)idx, 0, &st) != 0)
        return 0;
    out->dwSize = st.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)st.size;
    out->dwCompSize = st.comp_size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)st.comp_size;
    out->dwCrc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    out->dwMethod = (st.valid & ZIP_STAT_COMP_METHOD) ? (u32)st.comp_method : 0;
    out->qwTime = (st.valid & ZIP_STAT_MTIME) ? (i64)st.mtime : 0;
    // The indexed name has '/' separators; an entry left out of the index gives an empty name.
    SafeCopy(out->szName, sizeof(out->szName), zip->ppNames[idx] ? zip->ppNames[idx] : "");
    return 1;
}

// An over-long folder is refused and leaves the base folder empty, so the base step then searches
// the name as given.
void CXFile::SetBaseDir(const char* folder)
{
    if (!SafeCopy(szBaseDir, sizeof(szBaseDir), folder))
    {
        if (pLog)
            pLog->Printf(3, "CXFile: base folder %.64s... is too long", folder);
        szBaseDir[0] = 0;
    }
}

const char* CXFile::GetBaseDir()
{
    // Static, so it reads through the global instance.
    return pXFile ? pXFile->szBaseDir : "";
}

// Replaces the second archive, or only closes it for an empty path, and returns whether one is
// open afterwards.
u32 CXFile::OpenArchive2(const char* path)
{
    // Records still reading from the old archive lose their source.
    for (tagXF* r = Files.pHead; r; r = r->next)
        if (r->pArchive && r->pArchive == pArchive2)
            r->pArchive = nullptr;
    // An unloaded buffer is never shared again, so no new record picks up data from the closed
    // archive.
    for (tagXFC* c = Buffers.pHead; c; c = c->next)
        if (c->pArchive && c->pArchive == pArchive2)
            c->bLoaded = 0, c->pArchive = nullptr;
    CloseZip(pArchive2);
    pArchive2 = nullptr;
    if (path && *path)
    {
        pArchive2 = OpenZip(path);
        if (!pArchive2 && pLog)
            pLog->Printf(3, "Could NOT open %s!", path);
    }
    return pArchive2 ? 1 : 0;
}

u32 CXFile::IsArchive2Open()
{
    return pArchive2 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// stdio-style access.

tagXF* XFOpen(const char* name, const char* mode)
{
    // Any mode containing 'r' opens for reading with the bytes loaded; other modes get null.
    if (!pXFile || !mode || !strchr(mode, 'r'))
        return nullptr;
    return pXFile->Open(name, 1);
}

u32 XFRead(void* ptr, u32 size, u32 count, tagXF* rec)
{
    if (!pXFile)
        return 0;
    // size * count is computed in 64 bits and clamped, so it cannot wrap; the result counts bytes,
    // not items as fread's does.
    u64 n = (u64)size * count;
    if (n > 0xFFFFFFFFu)
        n = 0xFFFFFFFFu;
    return pXFile->Read(rec, ptr, (u32)n);
}

u32 XFSeek(tagXF* rec, i32 offset, u32 whence)
{
    return CXFile::Seek(rec, offset, whence);
}

u32 XFTell(tagXF* rec)
{
    return CXFile::Tell(rec);
}

void XFClose(tagXF* rec)
{
    // A writable record is flushed before it is closed.
    if (pXFile)
        pXFile->Close(rec, 0);
}

// Writes a 32-character name of local date and time plus four random hex groups into out, which
// needs 33 bytes.
void MakeStampName(char* out)
{
    if (!out)
        return;
    time_t now = time(nullptr);
    struct tm t;
    // Zeroed so a failed localtime_r still gives digits rather than garbage.
    memset(&t, 0, sizeof(t));
    localtime_r(&now, &t);
    // Each field is held to its width, so the name is always 32 characters.
    unsigned r[4];
    for (unsigned& v : r)
        v = (unsigned)Rand15() & 0xFFFFu;
    char buf[64];
    snprintf(buf, sizeof(buf), "%04d%02d%02d%02d%02d%02d__%04x%04x%04x%04x", (t.tm_year + 1900) % 10000,
             (t.tm_mon + 1) % 100, t.tm_mday % 100, t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100, r[0], r[1],
             r[2], r[3]);
    // 33 bytes: the 32 characters and the terminator.
    SafeCopy(out, 33, buf);
}
