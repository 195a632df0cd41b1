/*
 * Keeps an INI text as a linked list of owned line strings, plus a second list pointing at the
 * section header nodes, and answers lookups through open-addressed hash tables whose slots point
 * back into those lines. Loading parses raw bytes into lines and saving joins them again; reads
 * find a header, then a key line under it, and copy out the text after '='. AddLine either patches
 * the main table in place or falls back to Changed; removals always call Changed, which bumps the
 * version, drops the section cache and marks both tables stale, so the next lookup rebuilds them.
 * A version-checked cursor lets GetLine and EnumSection walk a section in one pass.
 */
#include "Core/IniFile.h"
#include "Render/Font.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "System/OSEnv.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// These start null; nothing in this file creates them.
CIniFile* pConfigIni = nullptr;
CIniFile* pSceneIni = nullptr;
CIniFile* pTextsIni = nullptr;

// ---------------------------------------------------------------------------
// Text helpers. Case is folded for ASCII letters only.

static inline u8 Fold(u8 c)
{
    // Only 'A'..'Z' are lowered, so bytes of 128 and above, such as UTF-8 sequences, compare
    // exactly.
    return (c >= 'A' && c <= 'Z') ? (u8)(c + 32) : c;
}

// True when the first n characters of text equal those of key without case
// (a shorter text never matches).
static bool PrefixNoCase(const char* text, const char* key, size_t n)
{
    // Stops as soon as text ends, so a short text is never read past its end; key must hold at
    // least n characters.
    for (size_t i = 0; i < n; ++i)
        if (!text[i] || Fold((u8)text[i]) != Fold((u8)key[i]))
            return false;
    return true;
}

static bool IsHeaderLine(const char* line)
{
    size_t n = strlen(line);
    // A header needs both brackets, so "[]" is a header with an empty name while "[abc" is not;
    // such bracket lines still end a section for the lookups.
    return n >= 2 && line[0] == '[' && line[n - 1] == ']';
}

static inline const char* LineText(const tagLINKNODE* n)
{
    // Lines whose text pointer is null read as empty, so every helper below can call strlen on the
    // result.
    return n->data ? (const char*)n->data : "";
}

// The key part of a line for numbered lookups: the text before the first
// '=', starting after the first '_' when the line begins with a digit and
// such a '_' comes before the '='. Null when the line has no '='.
static const char* NumberedKeyPart(const char* line, size_t* len)
{
    const char* eq = strchr(line, '=');
    if (!eq)
        return nullptr;
    const char* start = line;
    if (line[0] >= '0' && line[0] <= '9')
    {
        // Only a '_' before the '=' counts: "12_Name=Hi" gives "Name" (4 characters), while
        // "1abc=x" and "Name=a_b" give the whole text before '='.
        const char* us = (const char*)memchr(line, '_', (size_t)(eq - line));
        if (us)
            start = us + 1;
    }
    *len = (size_t)(eq - start);
    return start;
}

// Copies at most size - 1 characters of src into out, '|' read as LF when
// asked; returns the count.
static u32 CopyOut(char* out, u32 size, const char* src, bool pipeBreaks)
{
    // A null or zero-size buffer is left untouched and counts as 0 copied.
    if (!out || size == 0)
        return 0;
    if (!src)
        src = "";
    u32 i = 0;
    // Example: size 4 and src "a|bc" with pipeBreaks write "a\nb" plus the terminator and return
    // 3.
    for (; i + 1 < size && src[i]; ++i)
        out[i] = (pipeBreaks && src[i] == '|') ? '\n' : src[i];
    out[i] = 0;
    return i;
}

// A new line "key=value" (or "[section]" when key is null), cut to the line
// bound; null when out of memory.
static char* MakeLine(const char* key, const char* value)
{
    // A key line is key, '=' and value; a header is the name and two brackets. Example: key
    // "Volume", value "80" gives 9 characters.
    size_t a = strlen(key ? key : value), b = key ? strlen(value) : 0;
    size_t len = key ? a + 1 + b : a + 2;
    bool cut = len > INI_MAX_LINE;
    if (cut)
        len = INI_MAX_LINE;
    char* text = (char*)MemAlloc(len + 1);
    if (!text)
        return nullptr;
    char* w = text;
    char* end = text + len;
    // put clamps each piece to the room left, so a cut line fills exactly INI_MAX_LINE characters
    // and later pieces are dropped.
    auto put = [&](const char* s, size_t n) {
        size_t room = (size_t)(end - w);
        if (n > room)
            n = room;
        memcpy(w, s, n);
        w += n;
    };
    if (key)
    {
        put(key, a);
        put("=", 1);
        put(value, b);
    }
    else
    {
        put("[", 1);
        put(value, a);
        put("]", 1);
    }
    *w = 0;
    if (cut && pLog)
        pLog->Printf(3, "CIniFile: line %.32s... cut to %u characters", text, INI_MAX_LINE);
    return text;
}

// ---------------------------------------------------------------------------
// The index: open-addressed tables of sections and keys. Each entry points
// at a line node; its key text is read from the line itself, so replacing a
// line's value needs no index change. Entries keep the first line in file
// order for each (kind, scope, key), which is what the linear walk finds.

enum
{
    IK_SECTION = 0, // key: the header name; scope null
    IK_KEY = 1,     // key: the text before the first '='; scope: its header
    IK_NUMBERED = 2 // key: the numbered key part; scope: its header
};

// A slot is free when pLine is null; dwHash is kept so probes can skip unequal keys without
// reading line text.
struct tagINISLOT
{
    tagLINKNODE* pLine;
    tagLINKNODE* pScope;
    u32 dwHash;
    u32 dwKind;
};

// dwMask is the slot count minus one (a power of two); bValid is cleared whenever lines may have
// moved between scopes, and lookups then rebuild the table.
struct tagINITABLE
{
    tagINISLOT* pSlots;
    u32 dwMask;
    u32 nUsed;
    u32 bValid;
};

struct tagINIINDEX
{
    tagINITABLE Main;     // sections and keys
    tagINITABLE Numbered; // numbered key parts, built when first asked for
    tagLINKNODE* pTailScope; // the scope a line appended at the end joins
};

// Locates the key text of a line for one kind without copying it. A section name is the line minus
// its brackets, so the line must be a header. False means the line has no entry of that kind: no
// '=', or a numbered part longer than INI_MAX_KEYPART, the same bound LinearFindKeyNumbered
// applies.
static bool EntryKey(u32 kind, const char* line, const char** p, size_t* n)
{
    if (kind == IK_SECTION)
    {
        *p = line + 1;
        *n = strlen(line) - 2;
        return true;
    }
    if (kind == IK_KEY)
    {
        const char* eq = strchr(line, '=');
        if (!eq)
            return false;
        *p = line;
        *n = (size_t)(eq - line);
        return true;
    }
    *p = NumberedKeyPart(line, n);
    return *p && *n <= INI_MAX_KEYPART;
}

static u32 HashEntry(u32 kind, const tagLINKNODE* scope, const char* p, size_t n)
{
    // FNV-1a over case-folded bytes, so keys differing only in ASCII case hash alike, just as
    // PrefixNoCase compares them.
    u32 h = 2166136261u;
    for (size_t i = 0; i < n; ++i)
    {
        h ^= Fold((u8)p[i]);
        h *= 16777619u;
    }
    // Mixing in the scope pointer and kind sends the same key under different headers to different
    // slots; the final shifts and multiply spread the bits that the mask keeps.
    u64 s = (u64)(uintptr_t)scope;
    h ^= (u32)(s >> 4) * 0x9E3779B1u ^ (u32)(s >> 36) * 0x85EBCA6Bu ^ kind * 0xC2B2AE35u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

static void TableFree(tagINITABLE* t)
{
    MemFree(t->pSlots);
    t->pSlots = nullptr;
    t->dwMask = 0;
    t->nUsed = 0;
    t->bValid = 0;
}

static bool TableAlloc(tagINITABLE* t, u32 entries)
{
    TableFree(t);
    // Slots are a power of two at least twice the entries plus 64. Example: 100 lines need 264, so
    // 512 slots with mask 511. A full build therefore never reaches the half-full limit of
    // TableAdd.
    u64 size = 64;
    while (size < (u64)entries * 2 + 64)
        size <<= 1;
    // More than 2^30 slots is refused; the lookups then fall back to the linear walk.
    if (size > 0x40000000u)
        return false;
    // Zeroed memory marks every slot free.
    t->pSlots = (tagINISLOT*)MemCalloc((size_t)size * sizeof(tagINISLOT));
    if (!t->pSlots)
        return false;
    t->dwMask = (u32)size - 1;
    return true;
}

static tagLINKNODE* TableFind(const tagINITABLE* t, u32 kind, const tagLINKNODE* scope, const char* key, size_t n)
{
    u32 h = HashEntry(kind, scope, key, n);
    // Linear probing ends at the first free slot; TableAdd keeps at least half the slots free, so
    // the loop always finds one.
    for (u32 s = h & t->dwMask; t->pSlots[s].pLine; s = (s + 1) & t->dwMask)
    {
        const tagINISLOT& slot = t->pSlots[s];
        // Cheap checks first; line text is compared only when hash, kind and scope all agree.
        if (slot.dwHash != h || slot.dwKind != kind || slot.pScope != scope)
            continue;
        const char* p;
        size_t len;
        if (EntryKey(kind, LineText(slot.pLine), &p, &len) && len == n && PrefixNoCase(p, key, n))
            return slot.pLine;
    }
    return nullptr;
}

// Adds a line unless its key is already there (the earlier line stays).
// False when the table is too full: it must then be rebuilt.
static bool TableAdd(tagINITABLE* t, u32 kind, tagLINKNODE* scope, tagLINKNODE* line)
{
    const char* p;
    size_t n;
    // A line with no entry of this kind is not a failure, so true is returned.
    if (!EntryKey(kind, LineText(line), &p, &n))
        return true;
    // Refuses to fill more than half the slots. Example: with 512 slots the 257th entry fails.
    if ((u64)(t->nUsed + 1) * 2 > (u64)t->dwMask + 1)
        return false;
    // During TableBuild lines arrive in file order, so the entry kept is the first match of the
    // linear walk.
    if (TableFind(t, kind, scope, p, n))
        return true;
    u32 h = HashEntry(kind, scope, p, n);
    u32 s = h & t->dwMask;
    while (t->pSlots[s].pLine)
        s = (s + 1) & t->dwMask;
    t->pSlots[s] = {line, scope, h, kind};
    ++t->nUsed;
    return true;
}

// Walks every line once: sections, and either plain or numbered keys.
static bool TableBuild(tagINITABLE* t, CLinkList* lines, bool numbered, tagLINKNODE** tailScope)
{
    // Sized for every line, whatever its kind.
    if (!TableAlloc(t, lines->dwCount))
        return false;
    tagLINKNODE* scope = nullptr;
    for (tagLINKNODE* n = lines->pHead; n; n = n->next)
    {
        const char* text = LineText(n);
        // Any line starting with '[' closes the current scope and only a full header opens a new
        // one, so keys after a malformed bracket line, or before the first header, stay unindexed,
        // as the linear walk never reaches them either.
        if (text[0] == '[')
        {
            bool header = IsHeaderLine(text);
            scope = header ? n : nullptr;
            // The numbered table holds only numbered key parts; sections always come from Main.
            if (header && !numbered && !TableAdd(t, IK_SECTION, nullptr, n))
                return false;
        }
        else if (scope && !TableAdd(t, numbered ? IK_NUMBERED : IK_KEY, scope, n))
            return false;
    }
    // The scope still open at the last line is where AddLine places lines appended at the end.
    if (tailScope)
        *tailScope = scope;
    t->bValid = 1;
    return true;
}

// ---------------------------------------------------------------------------
// CIniFile.

CIniFile::CIniFile()
    : bHasBom(0), pLines(new CLinkList()), pSections(new CLinkList()), pCachedSection(nullptr), pTable(nullptr),
      nTable(0), pTable2(nullptr), nTable2(0), bLinearLookup(0), pIndex(new tagINIINDEX()), dwVersion(0),
      pEntryScope(nullptr), pEntryLine(nullptr), dwEntryIndex(0), dwEntryVersion(0)
{
}

// Delegates so the lists and index exist before LoadPlain; the load's result is not kept, and a
// failed load leaves an empty object.
CIniFile::CIniFile(const char* name) : CIniFile()
{
    LoadPlain(name);
}

CIniFile::~CIniFile()
{
    // Reset frees every line's text and the pair tables; the fresh empty lists it makes are
    // deleted just after.
    Reset();
    delete pLines;
    delete pSections;
    if (pIndex)
    {
        TableFree(&pIndex->Main);
        TableFree(&pIndex->Numbered);
        delete pIndex;
    }
}

void CIniFile::Changed()
{
    // The new version makes the GetLine cursor stale; the cached section node may be about to be
    // freed; stale tables get their slots freed and reallocated by the next lookup.
    ++dwVersion;
    pCachedSection = nullptr;
    if (pIndex)
    {
        pIndex->Main.bValid = 0;
        pIndex->Numbered.bValid = 0;
    }
}

void CIniFile::Reset()
{
    if (pLines)
        for (tagLINKNODE* n = pLines->pHead; n; n = n->next)
            MemFree(n->data);
    delete pLines;
    delete pSections;
    pLines = new CLinkList();
    pSections = new CLinkList();
    MemFree(pTable);
    MemFree(pTable2);
    pTable = pTable2 = nullptr;
    nTable = nTable2 = 0;
    bHasBom = 0;
    if (pIndex)
    {
        TableFree(&pIndex->Main);
        TableFree(&pIndex->Numbered);
    }
    // Changed also drops the cursor and section cache, which still point into the old lists.
    Changed();
}

void CIniFile::ParseText(const u8* data, u32 size)
{
    if (!data || !pLines || !pSections)
        return;
    u32 p = 0;
    // A UTF-8 byte order mark is skipped and remembered in bHasBom.
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
    {
        bHasBom = 1;
        p = 3;
    }
    u32 cut = 0;
    while (p < size)
    {
        u32 start = p;
        // A line ends at CR or LF, and the loop below swallows the whole run of them, so
        // "[A]\r\n\r\nk=v" gives two lines and empty lines are lost.
        while (p < size && data[p] != '\r' && data[p] != '\n')
            ++p;
        u32 len = p - start;
        // An over-long line keeps its first INI_MAX_LINE bytes; the rest up to the line end is
        // discarded, since p already stands there.
        if (len > INI_MAX_LINE)
        {
            len = INI_MAX_LINE;
            ++cut;
        }
        while (p < size && (data[p] == '\r' || data[p] == '\n'))
            ++p;
        char* text = (char*)MemAlloc(len + 1);
        // A line that cannot be allocated or linked is dropped and parsing goes on with the next.
        if (!text)
            continue;
        memcpy(text, data + start, len);
        text[len] = 0;
        tagLINKNODE* node = pLines->AddTail(text);
        if (!node)
        {
            MemFree(text);
            continue;
        }
        if (IsHeaderLine(text))
            pSections->AddTail(node);
    }
    if (cut && pLog)
        pLog->Printf(3, "CIniFile: %u line(s) longer than %u characters cut", cut, INI_MAX_LINE);
    // Lines are appended to whatever is already held, so the index is marked stale rather than
    // patched.
    Changed();
}

u32 CIniFile::LoadPlain(const char* name)
{
    if (!pXFile || !name)
        return 0;
    u32 size = 0;
    u8* data = pXFile->ReadAll(name, &size);
    if (!data)
        return 0;
    // UTF-16 text is not this format.
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xFE && data[2] == '[')
    {
        if (pLog)
            pLog->Printf(3, "CIniFile: %s is UTF-16 text, NOT loaded", name);
        MemFree(data);
        return 0;
    }
    ParseText(data, size);
    MemFree(data);
    // Returns 1 for any data read, even text that yields no lines.
    return 1;
}

u32 CIniFile::Load(const char* name, const char* passphrase)
{
    if (OSEnv.dwDipSw & DIPSW_PLAIN_SAVES)
        return LoadPlain(name);
    return LoadEncrypted(name, passphrase);
}

char* CIniFile::BuildText(const char* lineEnd, u32* sizeOut)
{
    *sizeOut = 0;
    if (!pLines || !pLines->pHead)
        return nullptr;
    // Two passes: the first sums each line, its line end and the extra empty line before each
    // header that is not the first line; the second writes exactly that many bytes. Example with
    // CR LF and lines "[A]", "k=v", "[B]": 5 + 5 + 7 = 17 bytes.
    size_t le = strlen(lineEnd), total = 0;
    for (tagLINKNODE* n = pLines->pHead; n; n = n->next)
    {
        const char* t = LineText(n);
        total += strlen(t) + le;
        if (n != pLines->pHead && IsHeaderLine(t))
            total += le;
    }
    // Keeps the size within u32 for sizeOut; the terminator is written but not counted.
    if (total > 0xFFFFFFF0u)
        return nullptr;
    char* text = (char*)MemAlloc(total + 1);
    if (!text)
    {
        if (pLog)
            pLog->Printf(3, "CIniFile: no memory for %u bytes of text", (u32)total);
        return nullptr;
    }
    char* w = text;
    for (tagLINKNODE* n = pLines->pHead; n; n = n->next)
    {
        const char* t = LineText(n);
        size_t len = strlen(t);
        if (n != pLines->pHead && IsHeaderLine(t))
        {
            memcpy(w, lineEnd, le);
            w += le;
        }
        memcpy(w, t, len);
        w += len;
        memcpy(w, lineEnd, le);
        w += le;
    }
    *w = 0;
    *sizeOut = (u32)total;
    return text;
}

u32 CIniFile::SavePlain(const char* path)
{
    // With no lines nothing is written, so an existing file keeps its content.
    if (!path || !pLines || !pLines->dwCount)
        return 0;
    u32 size = 0;
    char* text = BuildText("\r\n", &size);
    if (!text)
        return 0;
    u32 ok = SaveFile(path, text, size);
    MemFree(text);
    return ok;
}

u32 CIniFile::Save(const char* path, const char* passphrase)
{
    if (OSEnv.dwDipSw & DIPSW_PLAIN_SAVES)
        return SavePlain(path);
    return SaveEncrypted(path, passphrase);
}

// ---------------------------------------------------------------------------
// Lookups.

tagLINKNODE* CIniFile::LinearFindSection(const char* section)
{
    size_t n = strlen(section);
    // Walks only the header list, in file order; the length check (name plus two brackets) stops
    // "[Ab]" matching a search for "A".
    for (tagLINKNODE* s = pSections->pHead; s; s = s->next)
    {
        const char* t = LineText((tagLINKNODE*)s->data);
        if (strlen(t) == n + 2 && PrefixNoCase(t + 1, section, n))
            return (tagLINKNODE*)s->data;
    }
    return nullptr;
}

tagLINKNODE* CIniFile::LinearFindKey(tagLINKNODE* header, const char* key)
{
    size_t n = strlen(key);
    // A scope ends at any line starting with '[', header or not. The key must be followed directly
    // by '=', so "Vol" does not match "Volume=3"; a key holding '=' matches on the line's whole
    // text.
    for (tagLINKNODE* l = header->next; l; l = l->next)
    {
        const char* t = LineText(l);
        if (t[0] == '[')
            break;
        if (PrefixNoCase(t, key, n) && t[n] == '=')
            return l;
    }
    return nullptr;
}

tagLINKNODE* CIniFile::LinearFindKeyNumbered(tagLINKNODE* header, const char* key)
{
    size_t n = strlen(key);
    for (tagLINKNODE* l = header->next; l; l = l->next)
    {
        const char* t = LineText(l);
        if (t[0] == '[')
            break;
        size_t len;
        const char* part = NumberedKeyPart(t, &len);
        // Applies the same length bound as EntryKey so the walk and the numbered table agree.
        if (part && len <= INI_MAX_KEYPART && len == n && PrefixNoCase(part, key, n))
            return l;
    }
    return nullptr;
}

tagLINKNODE* CIniFile::FindSection(const char* section)
{
    if (!section || !pLines || !pSections)
        return nullptr;
    tagLINKNODE* found;
    // The last section found is checked first; every removal calls Changed, which clears it, so
    // the cached node is still linked.
    if (pCachedSection)
    {
        const char* t = LineText(pCachedSection);
        size_t n = strlen(section);
        if (strlen(t) == n + 2 && PrefixNoCase(t + 1, section, n))
            return pCachedSection;
    }
    if (bLinearLookup || !pIndex)
        found = LinearFindSection(section);
    else
    {
        // A failed build frees the table and falls back to the walk; bValid stays 0, so the next
        // lookup tries the build again.
        if (!pIndex->Main.bValid && !TableBuild(&pIndex->Main, pLines, false, &pIndex->pTailScope))
        {
            TableFree(&pIndex->Main);
            found = LinearFindSection(section);
        }
        else
            found = TableFind(&pIndex->Main, IK_SECTION, nullptr, section, strlen(section));
    }
    if (found)
        pCachedSection = found;
    return found;
}

tagLINKNODE* CIniFile::KeyInScope(tagLINKNODE* header, const char* key)
{
    // A null header (missing section) gives null, so FindKey needs no check of its own.
    if (!header || !key)
        return nullptr;
    // A key holding '=' matches on the line's text, not on its key part.
    if (bLinearLookup || !pIndex || strchr(key, '='))
        return LinearFindKey(header, key);
    if (!pIndex->Main.bValid && !TableBuild(&pIndex->Main, pLines, false, &pIndex->pTailScope))
    {
        TableFree(&pIndex->Main);
        return LinearFindKey(header, key);
    }
    // With no '=' in key, a line whose text before its first '=' equals key is exactly a line
    // starting with key and '=', so table and walk agree.
    return TableFind(&pIndex->Main, IK_KEY, header, key, strlen(key));
}

tagLINKNODE* CIniFile::FindKey(const char* section, const char* key)
{
    return KeyInScope(FindSection(section), key);
}

tagLINKNODE* CIniFile::FindKeyNumbered(const char* section, const char* key)
{
    tagLINKNODE* header = FindSection(section);
    if (!header || !key)
        return nullptr;
    if (bLinearLookup || !pIndex)
        return LinearFindKeyNumbered(header, key);
    size_t n = strlen(key);
    // No indexed key part is longer than INI_MAX_KEYPART, so a longer key can never match.
    if (n > INI_MAX_KEYPART)
        return nullptr;
    // The numbered table is built only on first use and after each change; it never records
    // pTailScope.
    if (!pIndex->Numbered.bValid && !TableBuild(&pIndex->Numbered, pLines, true, nullptr))
    {
        TableFree(&pIndex->Numbered);
        return LinearFindKeyNumbered(header, key);
    }
    return TableFind(&pIndex->Numbered, IK_NUMBERED, header, key, n);
}

u32 CIniFile::HasSection(const char* section)
{
    return FindSection(section) ? 1 : 0;
}

// The index-th line after header, before the next line starting with '['.
// Sequential indices continue from the previous position.
tagLINKNODE* CIniFile::GetLine(const char* section, u32 index)
{
    tagLINKNODE* header = FindSection(section);
    if (!header)
        return nullptr;
    tagLINKNODE* l;
    u32 i;
    // The cursor is reused only for the same section, an unchanged version and an index not below
    // the stored one, so a walk 0, 1, 2, ... moves one line per call and a repeated index returns
    // at once.
    if (dwEntryVersion == dwVersion && pEntryScope == header && pEntryLine && dwEntryIndex <= index)
    {
        l = pEntryLine;
        i = dwEntryIndex;
    }
    else
    {
        l = header->next;
        i = 0;
    }
    // Counts every line, with or without '=', and stops at any line starting with '['.
    while (l && LineText(l)[0] != '[' && i < index)
    {
        l = l->next;
        ++i;
    }
    // Running out of lines, or reaching a bracket line, before index means past the end; the
    // cursor is then left as it was.
    if (!l || LineText(l)[0] == '[')
        return nullptr;
    pEntryScope = header;
    pEntryLine = l;
    dwEntryIndex = i;
    dwEntryVersion = dwVersion;
    return l;
}

// ---------------------------------------------------------------------------
// Reads.

u32 CIniFile::GetString(const char* section, const char* key, const char* def, char* out, u32 size)
{
    tagLINKNODE* l = FindKey(section, key);
    if (l)
        return CopyOut(out, size, LineText(l) + strlen(key) + 1, true);
    return CopyOut(out, size, def, false);
}

u32 CIniFile::GetText(const char* section, const char* key, const char* def, char* out, u32 size)
{
    u32 n = GetString(section, key, def, out, size);
    // Translate runs over the default too.
    if (out && size)
        Translate(out);
    return n;
}

u32 CIniFile::GetStringNumbered(const char* section, const char* key, const char* def, char* out, u32 size)
{
    tagLINKNODE* l = FindKeyNumbered(section, key);
    // The value starts after the line's first '=', since a numbered prefix makes the line's key
    // longer than key.
    if (l)
        return CopyOut(out, size, strchr(LineText(l), '=') + 1, true);
    return CopyOut(out, size, def, false);
}

i32 CIniFile::GetInt(const char* section, const char* key, i32 def)
{
    tagLINKNODE* l = FindKey(section, key);
    if (!l)
        return def;
    const char* v = LineText(l) + strlen(key) + 1;
    char* end = nullptr;
    errno = 0;
    // strtoll skips leading white space and stops at the first non-digit, so "12abc" reads 12 and
    // "abc" gives def.
    long long x = strtoll(v, &end, 10);
    if (end == v)
        return def;
    // Out-of-range values are clamped: "99999999999" gives INT_MAX.
    if (x > INT_MAX)
        return INT_MAX;
    if (x < INT_MIN)
        return INT_MIN;
    return (i32)x;
}

f32 CIniFile::GetFloat(const char* section, const char* key, f32 def)
{
    tagLINKNODE* l = FindKey(section, key);
    if (!l)
        return def;
    const char* v = LineText(l) + strlen(key) + 1;
    char* end = nullptr;
    f32 x = strtof(v, &end);
    if (end == v)
        return def;
    return x;
}

u32 CIniFile::GetEntry(const char* section, char* keyOut, u32 keySize, u32 index, const char* def, char* valueOut,
                       u32 valueSize)
{
    if (keyOut && keySize)
        keyOut[0] = 0;
    tagLINKNODE* l = GetLine(section, index);
    if (!l)
        return CopyOut(valueOut, valueSize, def, false);
    const char* t = LineText(l);
    const char* eq = strchr(t, '=');
    // The key is the text before the first '=', or the whole line when it has none; the value is
    // then empty.
    size_t klen = eq ? (size_t)(eq - t) : strlen(t);
    if (keyOut && keySize)
    {
        // The key is cut to keySize - 1 characters without notice.
        if (klen > keySize - 1)
            klen = keySize - 1;
        memcpy(keyOut, t, klen);
        keyOut[klen] = 0;
    }
    return CopyOut(valueOut, valueSize, eq ? eq + 1 : "", true);
}

u32 CIniFile::EnumSection(const char* section, char* keyBuf, u32 keySize, char* valueBuf, u32 valueSize, void* user,
                          PFNINIENUM callback)
{
    if (!keyBuf || !keySize || !valueBuf || !valueSize)
        return 0;
    // The walk ends at the section's end, not at the first line that reads
    // as an empty key and value (a line that is just "=").
    u32 i = 0;
    // GetLine ends the walk at the section's end; the GetEntry that follows asks for the same
    // index and so hits the cursor without walking.
    for (; GetLine(section, i); ++i)
    {
        GetEntry(section, keyBuf, keySize, i, "", valueBuf, valueSize);
        // Lines with an empty value count in the result but are not passed to callback.
        if (valueBuf[0] && callback)
            callback(keyBuf, valueBuf, user);
    }
    return i;
}

// Draws one value in opaque white at the origin with the font (its outline
// glyphs too when it has an outline), then goes back to the default font.
static void WarmUpCallback(const char*, const char* value, void* user)
{
    // user carries the font handle passed by WarmUpGlyphs.
    HFNT font = (HFNT)user;
    ResetTextBatches();
    SelectFont(font);
    HFNT current = GetCurrentFont();
    u32 flags = GetFontFlags();
    bool outline = current && current->fOutlineSize != 0.0f;
    // The outline flag is set only for this draw, and the previous flags come back after it.
    if (outline)
        SetFontFlags(flags | FONT_OUTLINE);
    DrawText(0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, value);
    if (outline)
        SetFontFlags(flags);
    SelectDefaultFont(1);
    EndText();
}

u32 CIniFile::WarmUpGlyphs(const char* section, tagFONTINFO* font)
{
    // Values longer than 2047 characters are drawn only in part, and keys are cut to 255.
    char key[256], value[2048];
    return EnumSection(section, key, sizeof(key), value, sizeof(value), font, WarmUpCallback);
}

// ---------------------------------------------------------------------------
// Changes.

void CIniFile::RebuildSections()
{
    // Rebuilds the header list from scratch in file order, which LinearFindSection and the
    // first-match rule rely on.
    pSections->RemoveAll();
    for (tagLINKNODE* n = pLines->pHead; n; n = n->next)
        if (IsHeaderLine(LineText(n)))
            pSections->AddTail(n);
}

// Links a new line behind after, or at the end of the file, and keeps the
// index up to date where that is cheap. Frees text when it cannot be linked.
tagLINKNODE* CIniFile::AddLine(char* text, tagLINKNODE* after, bool atEnd)
{
    tagLINKNODE* node = atEnd ? pLines->AddTail(text) : pLines->InsertAfter(after, text);
    if (!node)
    {
        MemFree(text);
        return nullptr;
    }
    // Only the version is bumped here, not Changed, so the section cache and Main table survive
    // when the new line can be indexed in place; the numbered table is always made stale.
    ++dwVersion;
    tagINITABLE* main = pIndex ? &pIndex->Main : nullptr;
    bool indexed = main && main->bValid;
    if (pIndex)
        pIndex->Numbered.bValid = 0;
    if (text[0] == '[')
    {
        bool header = IsHeaderLine(text);
        // At the end a bracket line only affects what follows it: a header becomes the tail scope
        // and gets its section entry, any other bracket line closes the tail scope.
        if (atEnd)
        {
            if (header)
                pSections->AddTail(node);
            if (indexed)
            {
                pIndex->pTailScope = header ? node : nullptr;
                // When TableAdd reports a full table, it is marked stale so the next lookup
                // rebuilds it with room for every line.
                if (header && !TableAdd(main, IK_SECTION, nullptr, node))
                    main->bValid = 0;
            }
        }
        else
        {
            // A bracket line in the middle changes which lines belong where.
            if (header)
                RebuildSections();
            Changed();
        }
        return node;
    }
    if (indexed)
    {
        tagLINKNODE* scope = atEnd ? pIndex->pTailScope : after;
        // Inserted in the middle, the line's scope is known cheaply only when it directly follows
        // a header; otherwise the table goes stale. Appended while no scope is open, the line
        // stays unindexed, as in TableBuild.
        if (!atEnd && (!after || !IsHeaderLine(LineText(after))))
            main->bValid = 0;
        else if (scope && !TableAdd(main, IK_KEY, scope, node))
            main->bValid = 0;
    }
    return node;
}

void CIniFile::RemoveLine(tagLINKNODE* line)
{
    // The header check runs before the text is freed, and a removed header leaves the header list
    // so lookups cannot reach it.
    if (IsHeaderLine(LineText(line)))
    {
        for (tagLINKNODE* s = pSections->pHead; s; s = s->next)
            if (s->data == line)
            {
                pSections->Remove(s);
                break;
            }
    }
    MemFree(line->data);
    pLines->Remove(line);
    // Needed because keys below a removed header now fall into the scope above it.
    Changed();
}

void CIniFile::Put(const char* section, const char* key, const char* value, bool append)
{
    if (!section || !pLines || !pSections)
        return;
    if (!key)
    {
        DeleteSection(section);
        return;
    }
    // KeyInScope accepts a null header, so a missing section reads as a missing key.
    tagLINKNODE* header = FindSection(section);
    tagLINKNODE* line = KeyInScope(header, key);
    if (!value)
    {
        if (line)
            RemoveLine(line);
        return;
    }
    char* text = MakeLine(key, value);
    if (!text)
        return;
    // Replacing the text keeps the node, so index entries, the cursor and the header list stay
    // valid.
    if (line)
    {
        MemFree(line->data);
        line->data = text;
        // The key part stays the same unless the key itself holds '='.
        if (strchr(key, '=') && pIndex)
        {
            pIndex->Main.bValid = 0;
            pIndex->Numbered.bValid = 0;
        }
        return;
    }
    // A key holding '=' may share its key part with a line already indexed.
    if (strchr(key, '=') && pIndex)
        pIndex->Main.bValid = 0;
    // SetString puts a new key right after the header, AppendString at the file's end; a missing
    // section is created at the end with the key after it.
    if (header && !append)
        AddLine(text, header, false);
    else if (header)
        AddLine(text, nullptr, true);
    else
    {
        char* head = MakeLine(nullptr, section);
        if (!head)
        {
            MemFree(text);
            return;
        }
        // If the header line is linked but the key line fails, the empty section stays.
        if (AddLine(head, nullptr, true))
            AddLine(text, nullptr, true);
        else
            MemFree(text);
    }
}

void CIniFile::SetString(const char* section, const char* key, const char* value)
{
    Put(section, key, value, false);
}

void CIniFile::AppendString(const char* section, const char* key, const char* value)
{
    Put(section, key, value, true);
}

void CIniFile::AppendToSection(const char* section, const char* key, const char* value)
{
    tagLINKNODE* header = section && pLines ? FindSection(section) : nullptr;
    // Anything but a new key in an existing section is left to Put with append, which also creates
    // a missing section at the end of the file.
    if (!header || !key || !value || KeyInScope(header, key))
    {
        Put(section, key, value, true);
        return;
    }
    tagLINKNODE* last = header;
    // last stops before the next bracket line, so the new key joins this section; in an empty
    // section it is the header itself, which AddLine can index in place.
    for (tagLINKNODE* l = header->next; l && LineText(l)[0] != '['; l = l->next)
        last = l;
    char* text = MakeLine(key, value);
    if (!text)
        return;
    if (strchr(key, '=') && pIndex)
        pIndex->Main.bValid = 0;
    AddLine(text, last, false);
}

void CIniFile::SetInt(const char* section, const char* key, i32 value)
{
    // 16 bytes hold "-2147483648" and its terminator.
    char buf[16];
    snprintf(buf, sizeof(buf), "%d", value);
    SetString(section, key, buf);
}

void CIniFile::SetFloat(const char* section, const char* key, f32 value)
{
    char buf[64];
    // %f gives six decimals, "1.500000" for 1.5; even the largest float, 39 digits plus sign and
    // decimals, fits in 64 bytes.
    snprintf(buf, sizeof(buf), "%f", (double)value);
    SetString(section, key, buf);
}

void CIniFile::DeleteKey(const char* section, const char* key)
{
    // Only the first matching line of the section is removed.
    tagLINKNODE* line = FindKey(section, key);
    if (line)
        RemoveLine(line);
}

void CIniFile::DeleteSection(const char* section)
{
    tagLINKNODE* header = FindSection(section);
    if (!header)
        return;
    for (tagLINKNODE* s = pSections->pHead; s; s = s->next)
        if (s->data == header)
        {
            pSections->Remove(s);
            break;
        }
    // Removes the header and every following line up to the next full header; unlike the lookups,
    // bracket lines that are not headers go with it. Only the first section of that name is
    // removed.
    tagLINKNODE* n = header;
    do
    {
        tagLINKNODE* next = n->next;
        MemFree(n->data);
        pLines->Remove(n);
        n = next;
    } while (n && !IsHeaderLine(LineText(n)));
    Changed();
}

// ---------------------------------------------------------------------------
// Character-pair tables.

void CIniFile::LoadPairTable(const char* section, const char* key, char** table, i32* count)
{
    MemFree(*table);
    *table = nullptr;
    *count = 0;
    // A buffer of one line's length holds any value. The value passes through GetString, so a '|'
    // in it becomes LF before it is paired.
    char buf[INI_MAX_LINE + 1];
    u32 n = GetString(section, key, "", buf, sizeof(buf));
    *table = MemStrDup(buf);
    // Each pair is two characters, from and to; an odd last character is ignored. Example: "aAbB"
    // gives 2 pairs.
    if (*table)
        *count = (i32)(n / 2);
}

void CIniFile::LoadTable(const char* section)
{
    LoadPairTable(section, "Table", &pTable, &nTable);
}

void CIniFile::LoadTable2(const char* section)
{
    LoadPairTable(section, "Table2", &pTable2, &nTable2);
}

// Replaces each character equal to the from-byte of a pair by its to-byte;
// the first matching pair wins and each character is replaced once.
static void PairTranslate(char* text, const char* table, i32 count, int from)
{
    if (!text || !table)
        return;
    // from 0 maps each pair's first byte to its second, from 1 the reverse. Example with "aAbB"
    // forward: "cab" becomes "cAB".
    for (; *text; ++text)
        for (i32 i = 0; i < count; ++i)
            if (table[2 * i + from] == *text)
            {
                *text = table[2 * i + 1 - from];
                break;
            }
}

void CIniFile::Translate(char* text)
{
    PairTranslate(text, pTable, nTable, 0);
}

void CIniFile::Translate2(char* text)
{
    // Translate2 and TranslateBack2 run the second table in opposite directions.
    PairTranslate(text, pTable2, nTable2, 0);
}

void CIniFile::TranslateBack2(char* text)
{
    PairTranslate(text, pTable2, nTable2, 1);
}
