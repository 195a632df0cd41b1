/*
 * Keeps the table of supported languages (built-in, or replaced from the manifest value
 * "Languages"), chooses the current language and its code page into OSEnv, reads the "Config"
 * section of the user configuration, and loads the string table of the current language.
 * SetLanguage rereads the table before it chooses, so manifest pairs take precedence over the
 * built-in ones. ReadConfig's LangID and Encoding keys overwrite whatever language and encoding
 * OSEnv already holds. LoadTexts falls back to entry 0 when the current language has no table
 * file.
 */
#include "System/Config.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "System/OSEnv.h"
#include "System/Product.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

// Twelve code and code-page pairs; ResetLanguageTable copies them back over LanguageTable.
static const tagLANGUAGETABLE kBuiltinLanguages = {
    12,
    {
        {"en", "windows-1252"},
        {"de", "windows-1252"},
        {"fr", "windows-1252"},
        {"it", "windows-1252"},
        {"es", "windows-1252"},
        {"pl", "windows-1250"},
        {"ru", "windows-1251"},
        {"nl", "windows-1252"},
        {"pt", "windows-1252"},
        {"jp", "windows-1252"},
        {"ko", "windows-1252"},
        {"zh", "gb2312"},
    },
};

tagLANGUAGETABLE LanguageTable = kBuiltinLanguages;

void ResetLanguageTable()
{
    LanguageTable = kBuiltinLanguages;
}

void ReadLanguages()
{
    char value[1024];
    if (!GetMetaLine("Languages", value, sizeof(value)))
        return;
    // The count is reset before parsing, so a value with no tokens leaves dwCount 0 and
    // SetLanguage then picks whatever entry 0 still holds.
    LanguageTable.dwCount = 0;
    u32 entry = 0;
    bool haveCode = false;
    // Tokens alternate between code and code page, and the count grows only when a pair is
    // complete: "en, windows-1252, pl" writes "pl" into entry 1 but gives dwCount 1. At most 16
    // entries are filled.
    for (char* tok = strtok(value, ", \t"); tok && entry < 16; tok = strtok(nullptr, ", \t"))
    {
        if (!haveCode)
        {
            SafeCopy(LanguageTable.entries[entry].szCode, sizeof(LanguageTable.entries[entry].szCode), tok);
            haveCode = true;
        }
        else
        {
            SafeCopy(LanguageTable.entries[entry].szCodepage, sizeof(LanguageTable.entries[entry].szCodepage), tok);
            haveCode = false;
            LanguageTable.dwCount = ++entry;
        }
    }
}

// Code-page names must stay shorter than 16 characters: a longer one would
// be cut into a name no converter knows, and every text of the table would
// come back empty. The code page in use is kept instead. True when taken.
static bool UseCodepage(const char* name)
{
    if (strlen(name) >= sizeof(OSEnv.szEncoding))
    {
        if (pLog)
            pLog->Printf(3, "Code page %s is too long, NOT used", name);
        return false;
    }
    SafeCopy(OSEnv.szEncoding, sizeof(OSEnv.szEncoding), name);
    return true;
}

static void UseLanguageEntry(u32 index)
{
    const tagLANGUAGE& e = LanguageTable.entries[index];
    OSEnv.dwLangIndex = index;
    SafeCopy(OSEnv.szLangID, sizeof(OSEnv.szLangID), e.szCode);
    UseCodepage(e.szCodepage);
}

void SetLanguage(const char* code)
{
    ReadLanguages();
    // The requested code is kept even when the table lacks it; a null code is stored as empty and
    // selects entry 0.
    SafeCopy(OSEnv.szLangRequested, sizeof(OSEnv.szLangRequested), code ? code : "");
    u32 index = 0;
    for (u32 i = 0; i < LanguageTable.dwCount && i < 16; ++i)
    {
        if (code && !strcasecmp(LanguageTable.entries[i].szCode, code))
        {
            index = i;
            break;
        }
    }
    // An unknown code leaves index 0, so the first entry is used; if its code page is too long,
    // the previous encoding stays.
    UseLanguageEntry(index);
}

// A render-target side from the configuration: 0 to 16384 pixels; anything
// else keeps the default.
static u32 ReadTargetSize(const char* key, u32 def)
{
    i32 v = pConfigIni->GetInt("Config", key, (i32)def);
    // For example, -1 or 20000 gives def, while 0 and 16384 are taken as they are.
    if (v < 0 || v > 16384)
    {
        if (pLog)
            pLog->Printf(3, "Config: %s=%d is NOT a render-target size, %u used", key, v, def);
        return def;
    }
    return (u32)v;
}

void ReadConfig()
{
    if (!pConfigIni)
        return;
    char text[17];
    if (pConfigIni->FindKeyNumbered("Config", "DIPSW"))
    {
        pConfigIni->GetStringNumbered("Config", "DIPSW", "", text, sizeof(text));
        unsigned v = 0;
        // A value that does not parse as hex leaves dwDipSw unchanged, but the line is still
        // logged.
        if (sscanf(text, "%x", &v) == 1)
            OSEnv.dwDipSw = v;
        if (pLog)
            pLog->Printf(3, "Read DIP switch 0x%08x", OSEnv.dwDipSw);
    }
    if (pConfigIni->FindKeyNumbered("Config", "LangID"))
    {
        pConfigIni->GetStringNumbered("Config", "LangID", "", text, sizeof(text));
        // The ID is stored even when the table lacks it; dwLangIndex and the encoding change only
        // on a match.
        SafeCopy(OSEnv.szLangID, sizeof(OSEnv.szLangID), text);
        if (pLog)
            pLog->Printf(4, "Forced language to %s", OSEnv.szLangID);
        for (u32 i = 0; i < LanguageTable.dwCount && i < 16; ++i)
        {
            if (!strcasecmp(LanguageTable.entries[i].szCode, text))
            {
                OSEnv.dwLangIndex = i;
                if (UseCodepage(LanguageTable.entries[i].szCodepage) && pLog)
                    pLog->Printf(4, "  Using encoding %s", OSEnv.szEncoding);
                break;
            }
        }
    }
    if (pConfigIni->FindKeyNumbered("Config", "Encoding"))
    {
        // One character more than a code-page name may have, so that a
        // name that is too long is seen as such and not cut.
        pConfigIni->GetStringNumbered("Config", "Encoding", "", text, sizeof(text));
        if (UseCodepage(text) && pLog)
            pLog->Printf(4, "Forced encoding to %s", OSEnv.szEncoding);
    }
    RenderState.bDisableDXT = (u32)pConfigIni->GetInt("Config", "DisableDXT", (i32)RenderState.bDisableDXT);
    RenderState.bDisablePVR = (u32)pConfigIni->GetInt("Config", "DisablePVR", (i32)RenderState.bDisablePVR);
    RenderState.bDisableATC = (u32)pConfigIni->GetInt("Config", "DisableATC", (i32)RenderState.bDisableATC);
    RenderState.bDisableETC = (u32)pConfigIni->GetInt("Config", "DisableETC", (i32)RenderState.bDisableETC);
    RenderState.bForcePOW2 = (u32)pConfigIni->GetInt("Config", "ForcePOW2", (i32)RenderState.bForcePOW2);
    dwRTXSize = ReadTargetSize("RTXSize", dwRTXSize);
    dwRTYSize = ReadTargetSize("RTYSize", dwRTYSize);
    // The shadow sizes default to 8 rather than to their previous values, so a missing key resets
    // them.
    dwShadowRTXSize = ReadTargetSize("ShadowRTXSize", 8);
    dwShadowRTYSize = ReadTargetSize("ShadowRTYSize", 8);
}

// Loads the desktop table, then the plain one, of the current language.
static u32 LoadTextsOfCurrent()
{
    char path[MAX_PATH_LEN];
    // The desktop variant is tried only when a bit of 0x11 is set in dwPlatform; otherwise only
    // the plain file is tried.
    if ((OSEnv.dwPlatform & 0x11) && SafePrintf(path, sizeof(path), "Data/Res/Cfg/Texts%sPC.ini", OSEnv.szLangID) &&
        pTextsIni->LoadPlain(path))
        return 1;
    if (SafePrintf(path, sizeof(path), "Data/Res/Cfg/Texts%s.ini", OSEnv.szLangID) && pTextsIni->LoadPlain(path))
        return 1;
    return 0;
}

u32 LoadTexts()
{
    // The old table is freed before the new one is made, so after a failed load pTextsIni is empty
    // and the earlier strings are gone.
    delete pTextsIni;
    pTextsIni = new CIniFile();
    if (!pTextsIni)
        return 0;
    if (LoadTextsOfCurrent())
        return 1;
    // The whole language (ID, index, code page) switches to entry 0 before its files are tried
    // once; the result reports whether that worked.
    UseLanguageEntry(0);
    return LoadTextsOfCurrent();
}
