// INI text files held in memory as ordered lines with an index.
//
// Format: lines end at CR or LF (a run of them ends one line, so blank lines
// vanish on loading); "[name]" starts a section; "key=value" lines belong to
// the section above them, up to the next line starting with '['. Keys and
// section names match without case; nothing is trimmed. A '|' in a value
// reads as a line break. Any other line is kept and saved unchanged.
//
// Lookups go through a hash index over sections and keys that keeps the
// first match of a linear walk, so large string tables can be queried every
// frame.
#pragma once
#include "Core/LinkList.h"
#include "Core/Types.h"

// The longest line the object holds; longer lines are cut (logged).
#define INI_MAX_LINE 4095u
// Key parts compared by the numbered lookup hold at most this many characters.
#define INI_MAX_KEYPART 255u
// DIP-switch bit: profiles are written and read as plain text.
#define DIPSW_PLAIN_SAVES 0x20000000u

typedef void (*PFNINIENUM)(const char* key, const char* value, void* user);

struct tagINIINDEX;

class CIniFile
{
public:
    CIniFile();
    explicit CIniFile(const char* name);
    ~CIniFile();
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    // Frees every line, both tables and the index; clears bHasBom.
    void Reset();

    // Reads name through the file layer and appends its lines. 0 when the
    // file is missing, empty or refused (UTF-16 text).
    u32 LoadPlain(const char* name);
    // Plain when the DIP-switch bit DIPSW_PLAIN_SAVES is set, else encrypted.
    // 0 when missing, not decrypted, or decrypted to something that is not
    // text (a wrong passphrase): the object is then unchanged.
    u32 Load(const char* name, const char* passphrase);
    // Every line with CR LF, an empty line before each section header but the
    // first line. 0 when there are no lines (the file is left alone) or the
    // file cannot be written.
    u32 SavePlain(const char* path);
    u32 Save(const char* path, const char* passphrase);
    // Splits text into lines and appends them (the load's parser).
    void ParseText(const u8* data, u32 size);

    i32 GetInt(const char* section, const char* key, i32 def);
    f32 GetFloat(const char* section, const char* key, f32 def);
    // Copies the value (each '|' written as LF) or the default (unchanged)
    // into out, at most size - 1 characters, terminated; returns the count.
    u32 GetString(const char* section, const char* key, const char* def, char* out, u32 size);
    // GetString, then the result goes through Translate.
    u32 GetText(const char* section, const char* key, const char* def, char* out, u32 size);
    // GetString matching keys through FindKeyNumbered.
    u32 GetStringNumbered(const char* section, const char* key, const char* def, char* out, u32 size);
    // Key and value of the index-th line of a section (counted from 0); past
    // its end keyOut is empty and valueOut gets def. Returns the value's length.
    u32 GetEntry(const char* section, char* keyOut, u32 keySize, u32 index, const char* def, char* valueOut,
                 u32 valueSize);
    // Calls back for each line of the section with a non-empty value, up to
    // the first line whose key and value are both empty (the section's end).
    // Returns the number of lines walked.
    u32 EnumSection(const char* section, char* keyBuf, u32 keySize, char* valueBuf, u32 valueSize, void* user,
                    PFNINIENUM callback);
    // Draws every value of the section once with the font, so that its
    // glyphs are in the font's atlas before they are needed. Returns the
    // lines walked.
    u32 WarmUpGlyphs(const char* section, struct tagFONTINFO* font);

    // key null: the section is deleted; value null: the key is deleted; an
    // existing key gets the new value; a new key goes right behind the
    // section header (so keys added one after another end up reversed); a new
    // section is appended at the end of the file.
    void SetString(const char* section, const char* key, const char* value);
    // As SetString, but a new key of an existing section is appended as the
    // last line of the file.
    void AppendString(const char* section, const char* key, const char* value);
    // As SetString, but a new key of an existing section becomes the
    // section's last line (wherever the section lies in the file).
    void AppendToSection(const char* section, const char* key, const char* value);
    void SetInt(const char* section, const char* key, i32 value);
    void SetFloat(const char* section, const char* key, f32 value);
    void DeleteSection(const char* section);
    void DeleteKey(const char* section, const char* key);
    u32 HasSection(const char* section);
    // The index-th line node after the section header, null past its end.
    tagLINKNODE* GetLine(const char* section, u32 index);

    // Header line node of a section (the first in file order), or null.
    tagLINKNODE* FindSection(const char* section);
    // First line of the section whose text starts with key and '='.
    tagLINKNODE* FindKey(const char* section, const char* key);
    // First line of the section whose key part equals key, the key part of a
    // line starting with a digit being the text after its first '_'.
    tagLINKNODE* FindKeyNumbered(const char* section, const char* key);

    // Character-pair tables: the value of "Table" ("Table2") of the section.
    void LoadTable(const char* section);
    void LoadTable2(const char* section);
    void Translate(char* text);
    void Translate2(char* text);
    void TranslateBack2(char* text);

    u32 bHasBom;
    CLinkList* pLines;    // data: the line text (MemAlloc), without line end
    CLinkList* pSections; // data: the header's node in pLines
    tagLINKNODE* pCachedSection;
    char* pTable;
    i32 nTable;
    char* pTable2;
    i32 nTable2;
    // Walks the lines for every lookup instead of using the index (for
    // checking the index against the plain walk).
    u32 bLinearLookup;

private:
    u32 LoadEncrypted(const char* name, const char* passphrase);
    u32 SaveEncrypted(const char* path, const char* passphrase);
    // The file text with the given line end; null when empty or no memory.
    char* BuildText(const char* lineEnd, u32* sizeOut);
    void Put(const char* section, const char* key, const char* value, bool append);
    tagLINKNODE* AddLine(char* text, tagLINKNODE* after, bool atEnd);
    void RemoveLine(tagLINKNODE* line);
    void RebuildSections();
    void Changed();
    tagLINKNODE* KeyInScope(tagLINKNODE* header, const char* key);
    tagLINKNODE* LinearFindSection(const char* section);
    tagLINKNODE* LinearFindKey(tagLINKNODE* header, const char* key);
    tagLINKNODE* LinearFindKeyNumbered(tagLINKNODE* header, const char* key);
    void LoadPairTable(const char* section, const char* key, char** table, i32* count);

    tagINIINDEX* pIndex;
    u32 dwVersion; // bumped at every change of the line structure
    // Last GetEntry/GetLine position, valid while dwVersion is unchanged.
    tagLINKNODE* pEntryScope;
    tagLINKNODE* pEntryLine;
    u32 dwEntryIndex;
    u32 dwEntryVersion;
};

// The user configuration and the scene object of the engine.
extern CIniFile* pConfigIni;
extern CIniFile* pSceneIni;
extern CIniFile* pTextsIni; // the string table of the current language
