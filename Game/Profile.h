// The player's profile: an INI file in the local data folder, encrypted with
// the product's passphrase, with a "Config" section (current slot, player
// names) and one section per slot ("0" to "2") holding the progress.
#pragma once
#include "Core/Types.h"

class CIniFile;

extern CIniFile* pProfile;
extern char szProfilePath[MAX_PATH_LEN];
extern char szProfilePass[256];

#define PROFILE_SLOTS 3

// Reads the profile file into pProfile (made when missing). A file that
// exists but cannot be read is kept beside it as "<path>.bak" first, so the
// next save cannot overwrite the only copy. 1 when the file was read.
u32 LoadProfile();
// Writes pProfile to a temporary file, flushes it to the disk and renames it
// over the profile: a failed or interrupted save leaves the old profile
// whole. 1 when the new profile is in place.
u32 SaveProfile();
// The slot, player names and progress of the current slot from pProfile,
// each checked against its range.
void ReadProfileSlot();
// Level, score and hints of the current slot's section (szSlot), each
// checked against its range; dwMaxLvlNo follows the level.
void ReadSlotProgress();
// The current slot and the three player names into section "Config".
void WriteProfileNames();
// A new or reset player's progress into the current slot's section: level
// 0, score, hints, item-list mode and both tutorial flags.
void WriteNewSlotProgress();
// The progress of the current slot and the "Config" values into pProfile
// (the exit's writes; volumes and view included).
void WriteProfileExit(f32 soundVolume, f32 musicVolume);
// The sound and music volumes of the current slot (1.0 where none is stored
// or the stored one is no number within 0..1), and their writing.
void ReadSlotVolumes(f32* sound, f32* music);
void WriteSlotVolumes(f32 sound, f32 music);
// True when a name holds nothing but spaces (plain or no-break ones): such
// a name reads as an empty slot.
bool IsBlankName(const char* name);
// Drops the spaces at both ends of a name, in place.
void TrimName(char* name);
// Cuts text to at most maxBytes bytes at a UTF-8 character boundary.
void CutUtf8(char* text, size_t maxBytes);
// A float of the current slot, or def when it is no number within lo..hi.
f32 ReadProfileFloat(const char* key, f32 def, f32 lo, f32 hi);
// The stored item-list mode (LT_WORDS to LT_SHAPES; others read as 0).
u32 ReadProfileListMode();
