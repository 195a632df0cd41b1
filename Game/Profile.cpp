/*
 * Keeps the player's profile as one global CIniFile and moves values between it and OSEnv.
 * LoadProfile and SaveProfile move the whole file at szProfilePath with szProfilePass. The Read
 * functions pull the slot, names and progress into OSEnv, checking each against its range and
 * logging what they replace. The Write functions put them back into the "Config" section or into
 * the section named by OSEnv.szSlot. ReadProfileSlot has to run before the per-slot readers, since
 * it sets dwSlot and szSlot, and szSlot names the section they read.
 */
#include "Game/Profile.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/XFile.h"
#include "Game/GameConfig.h"
#include "Game/Level2D.h"
#include "System/CamView.h"
#include "System/OSEnv.h"
#include "System/Product.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Null until the first LoadProfile. Every reader and writer here then does nothing, or falls back
// to its defaults.
CIniFile* pProfile;
// An empty path makes LoadProfile and SaveProfile return 0 without touching any file.
char szProfilePath[MAX_PATH_LEN];
char szProfilePass[256];

void CutUtf8(char* text, size_t maxBytes)
{
    size_t len = strlen(text);
    if (len <= maxBytes)
        return;
    // Example: "abé" is a, b, 0xC3, 0xA9; with maxBytes 3, text[3] is the continuation byte 0xA9,
    // so cut steps back to 2 and the text becomes "ab" rather than ending in half a character.
    size_t cut = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (cut > 0 && ((u8)text[cut] & 0xC0) == 0x80)
        cut--;
    text[cut] = 0;
}

static bool FileExists(const char* path)
{
    return access(path, F_OK) == 0;
}

u32 LoadProfile()
{
    // The profile object is made on the first call even when no path is set, so later Set calls
    // have somewhere to go.
    if (!pProfile)
        pProfile = new CIniFile();
    if (!pProfile || !szProfilePath[0])
        return 0;
    if (pProfile->Load(szProfilePath, szProfilePass))
        return 1;
    // A failed Load of a file that is not there (a first run) renames nothing.
    if (FileExists(szProfilePath))
    {
        char bak[MAX_PATH_LEN + 8];
        snprintf(bak, sizeof(bak), "%s.bak", szProfilePath);
        bool kept = rename(szProfilePath, bak) == 0;
        if (pLog)
            pLog->Printf(3, "Profile %s could NOT be read; %s %s", szProfilePath, kept ? "kept as" : "NOT kept as",
                         bak);
    }
    return 0;
}

u32 SaveProfile()
{
    if (!pProfile || !szProfilePath[0])
        return 0;
    if (pProfile->Save(szProfilePath, szProfilePass))
        return 1;
    if (pLog)
        pLog->Printf(3, "Profile %s NOT saved; the previous one is kept", szProfilePath);
    return 0;
}

static u32 ClampU32(i32 v, u32 lo, u32 hi, const char* key)
{
    // Widening to i64 compares a negative v with the unsigned bounds correctly. Example: v = -3
    // with lo 0 gives r = 0, and the replacement is logged.
    if (v >= (i64)lo && v <= (i64)hi)
        return (u32)v;
    u32 r = v < (i64)lo ? lo : hi;
    if (pLog)
        pLog->Printf(3, "Profile: %s=%d is out of range, %u used", key, v, r);
    return r;
}

void ReadProfileSlot()
{
    CIniFile* p = pProfile;
    if (!p)
        return;
    i32 slot = p->GetInt("Config", "OSEnv.dwSlot", (i32)OSEnv.dwSlot);
    // The slot must be 0 to PROFILE_SLOTS - 1, since it indexes Slots and becomes the one-digit
    // section name.
    OSEnv.dwSlot = slot >= 0 && slot < PROFILE_SLOTS ? (u32)slot : 0;
    if ((u32)slot != OSEnv.dwSlot && pLog)
        pLog->Printf(3, "Profile: slot %d is out of range, 0 used", slot);
    // szSlot is the digit of the slot ("0" to "2"), the name of that slot's section.
    OSEnv.szSlot[0] = (char)('0' + OSEnv.dwSlot);
    OSEnv.szSlot[1] = 0;
    for (u32 i = 0; i < PROFILE_SLOTS; i++)
    {
        char key[32], name[256];
        snprintf(key, sizeof(key), "OSEnv.Slots[%u].szName", i);
        p->GetString("Config", key, "", name, sizeof(name));
        // Names longer than the field are cut at a character boundary before copying, so SafeCopy
        // never splits a UTF-8 sequence.
        CutUtf8(name, sizeof(OSEnv.Slots[i].szName) - 1);
        if (IsBlankName(name))
            name[0] = 0;
        SafeCopy(OSEnv.Slots[i].szName, sizeof(OSEnv.Slots[i].szName), name);
    }
    char* current = OSEnv.Slots[OSEnv.dwSlot].szName;
    // A current slot without a name gets the localised "Player" text, so a current player always
    // has a name.
    if (!current[0])
    {
        char name[1024];
        SafeCopy(name, sizeof(name), GetText("Player", 1));
        CutUtf8(name, sizeof(OSEnv.Slots[0].szName) - 1);
        SafeCopy(current, sizeof(OSEnv.Slots[0].szName), name);
    }
    // Reads the section that szSlot, set just above, now names.
    ReadSlotProgress();
}

void ReadSlotProgress()
{
    CIniFile* p = pProfile;
    if (!p)
        return;
    // The level is clamped to the level table when it is built.
    i32 lvl = p->GetInt(OSEnv.szSlot, "OSEnv.dwLvlNo", 0);
    OSEnv.dwLvlNo = ClampU32(lvl, 0, 0x7FFFFFFF, "OSEnv.dwLvlNo");
    // The highest level reached starts equal to the stored level; WriteProfileExit uses it to
    // decide whether the level is written back.
    OSEnv.dwMaxLvlNo = OSEnv.dwLvlNo;
    OSEnv.dwScore = ClampU32(p->GetInt(OSEnv.szSlot, "OSEnv.dwScore", 0), 0, 0x7FFFFFFF, "OSEnv.dwScore");
    // Hints default to 5, the same count that CreateProfilePlayer gives a new player.
    OSEnv.dwHints = ClampU32(p->GetInt(OSEnv.szSlot, "OSEnv.dwHints", 5), 0, 0x7FFFFFFF, "OSEnv.dwHints");
}

void WriteProfileExit(f32 soundVolume, f32 musicVolume)
{
    CIniFile* p = pProfile;
    if (!p)
        return;
    // The stored level is only overwritten when the current level is not below the highest
    // reached. A player back on an earlier level keeps the later one stored.
    if (OSEnv.dwMaxLvlNo <= OSEnv.dwLvlNo)
    {
        OSEnv.dwMaxLvlNo = OSEnv.dwLvlNo;
        p->SetInt(OSEnv.szSlot, "OSEnv.dwLvlNo", (i32)OSEnv.dwLvlNo);
    }
    p->SetInt(OSEnv.szSlot, "OSEnv.dwScore", (i32)OSEnv.dwScore);
    p->SetInt(OSEnv.szSlot, "OSEnv.dwHints", (i32)OSEnv.dwHints);
    p->SetInt(OSEnv.szSlot, "CLevel2D.dwType", pLevel ? (i32)pLevel->dwType : 0);
    WriteSlotVolumes(soundVolume, musicVolume);
    p->SetFloat(OSEnv.szSlot, "cv.fScale", cv.fScale);
    p->SetFloat(OSEnv.szSlot, "cv.vCenter.x", cv.vCenter[0]);
    p->SetFloat(OSEnv.szSlot, "cv.vCenter.y", cv.vCenter[1]);
    WriteProfileNames();
}

void WriteProfileNames()
{
    CIniFile* p = pProfile;
    if (!p)
        return;
    p->SetInt("Config", "OSEnv.dwSlot", (i32)OSEnv.dwSlot);
    for (u32 i = 0; i < PROFILE_SLOTS; i++)
    {
        char key[32];
        snprintf(key, sizeof(key), "OSEnv.Slots[%u].szName", i);
        p->SetString("Config", key, OSEnv.Slots[i].szName);
    }
}

void WriteNewSlotProgress()
{
    CIniFile* p = pProfile;
    if (!p)
        return;
    // Level 0 is written whatever dwLvlNo holds.
    p->SetInt(OSEnv.szSlot, "OSEnv.dwLvlNo", 0);
    p->SetInt(OSEnv.szSlot, "OSEnv.dwScore", (i32)OSEnv.dwScore);
    p->SetInt(OSEnv.szSlot, "OSEnv.dwHints", (i32)OSEnv.dwHints);
    p->SetInt(OSEnv.szSlot, "CLevel2D.dwType", pLevel ? (i32)pLevel->dwType : 0);
    p->SetInt(OSEnv.szSlot, "Tutorial", (i32)OSEnv.dwTutorial);
    p->SetInt(OSEnv.szSlot, "TutorialExt", (i32)OSEnv.dwTutorialExt);
}

void ReadSlotVolumes(f32* sound, f32* music)
{
    // A null pointer skips that volume. Both are limited to 0..1 with 1.0 as the default.
    if (sound)
        *sound = ReadProfileFloat("SoundVolume", 1.0f, 0.0f, 1.0f);
    if (music)
        *music = ReadProfileFloat("MusicVolume", 1.0f, 0.0f, 1.0f);
}

void WriteSlotVolumes(f32 sound, f32 music)
{
    if (!pProfile)
        return;
    pProfile->SetFloat(OSEnv.szSlot, "SoundVolume", sound);
    pProfile->SetFloat(OSEnv.szSlot, "MusicVolume", music);
}

// Length of the space at text: a plain space (1), a no-break space (2 bytes
// of UTF-8) or none (0).
static size_t SpaceAt(const char* text)
{
    if (text[0] == ' ')
        return 1;
    if ((u8)text[0] == 0xC2 && (u8)text[1] == 0xA0)
        return 2;
    return 0;
}

bool IsBlankName(const char* name)
{
    if (!name)
        return true;
    // Steps over one space (1 or 2 bytes) at a time; the first byte that starts no space proves
    // the name is not blank. An empty name counts as blank.
    for (size_t n; *name; name += n)
        if (!(n = SpaceAt(name)))
            return false;
    return true;
}

void TrimName(char* name)
{
    if (!name)
        return;
    size_t start = 0, n;
    // Example: "  ab  " gives start 2; the loop leaves end at 4, after the last non-space byte,
    // and the result is "ab". A name of only spaces ends with end == start and becomes empty.
    while ((n = SpaceAt(name + start)) != 0)
        start += n;
    size_t end = start;
    for (size_t i = start; name[i];)
    {
        n = SpaceAt(name + i);
        if (!n)
        {
            // One byte of a character: the end follows it.
            i++;
            end = i;
        }
        else
            i += n;
    }
    memmove(name, name + start, end - start);
    name[end - start] = 0;
}

f32 ReadProfileFloat(const char* key, f32 def, f32 lo, f32 hi)
{
    f32 v = pProfile ? pProfile->GetFloat(OSEnv.szSlot, key, def) : def;
    // NaN and infinities fail isfinite and are replaced, like values outside lo..hi.
    if (std::isfinite(v) && v >= lo && v <= hi)
        return v;
    if (pLog)
        pLog->Printf(3, "Profile: %s is out of range, %.2f used", key, (double)def);
    return def;
}

u32 ReadProfileListMode()
{
    i32 mode = pProfile ? pProfile->GetInt(OSEnv.szSlot, "CLevel2D.dwType", 0) : 0;
    // Modes outside LT_WORDS..LT_SHAPES are logged and read as LT_WORDS.
    if (mode >= (i32)LT_WORDS && mode <= (i32)LT_SHAPES)
        return (u32)mode;
    if (pLog)
        pLog->Printf(3, "Profile: item-list mode %d is out of range, 0 used", mode);
    return LT_WORDS;
}
