// The game configuration: the tuning values of section "HO" of
// "Data/Res/Cfg/<code>.cfg.txt", the game's fonts, sounds and particle
// texture, the names file, the message-box style, the search for level files
// and the reader of the Level.ini files that describe every screen.
#pragma once
#include "Core/Types.h"
#include "Fx/ParticleSettings.h"
#include "Render/Font.h"
#include "Render/RenderState.h"

class CIniFile;
class CLevel2D;
struct tagLEVELOBJ;
struct tagSNDBUFFER;

// A font as the configuration gives it: size as a share of the screen
// height, outline mode, outline size, font flags and the file name without
// extension.
struct tagFONTDEF
{
    f32 fSize;
    u32 dwOutlineMode; // 0 none, 1 stroke, 2 outer border, 3 inner border
    f32 fOutlineSize;
    u32 dwFlags;
    char szName[MAX_PATH_LEN];
};

// Every value of section "HO" in the order it is read and written.
struct tagGAMECONFIG
{
    u32 dwMaxBadClicks;
    u32 dwMaxBadClickSeries;
    u32 dwScorePerItem;
    u32 dwScoreBadClick;
    f32 fTimeBadClick;
    u32 dwComboHits; // 0: every hit scores a multiple
    f32 fComboSpeed;
    u32 dwBonusHits; // 0: every hit earns a hint
    u32 dwM3Freq; // 0xFFFFFFFF: never
    u32 dwZones[4];
    struct
    {
        f32 fMaxScale, fSpeed;
        i32 iMode; // 0 alpha, 1 additive, 2 source colour
        f32 c[4];
    } Hint;
    struct
    {
        f32 fFactor, fMaxScale, fMinScale, fSpeed, fDuration;
    } Take;
    struct
    {
        f32 v[4]; // start value, end value, start time, duration
        f32 cGood[4], cBad[4];
    } Splash;
    struct
    {
        struct
        {
            f32 fLimit, fSpeed;
        } Critical, Warning;
        f32 fAlpha;
    } Time;
    // The take particles' settings, handed to the emitters as they are.
    tagPARTICLESETTINGS Particles;
    struct
    {
        tagFONTDEF Menu, Hud, Score, Splash, Dialog;
    } Fonts;
    // Packed colours (bytes R, G, B, A).
    struct
    {
        u32 Menu, Hud, Score, Splash, Dialog;
    } Colors;
};

// The in-game message box's style from "Data/Res/Cfg/Alerts.cfg.txt".
struct tagALERTSTYLE
{
    u32 dwBkgd;  // panel colour
    u32 dwText;  // text colour
    u32 dwFlags; // font flags
    f32 fWidth;  // wrap width as a share of the screen width
};

extern tagGAMECONFIG GameCfg;
extern const tagGAMECONFIG GameCfgDefaults;
extern tagALERTSTYLE AlertStyle;
extern char szConfigPath[MAX_PATH_LEN];
extern HFNT hfntMenu, hfntHud, hfntScore, hfntSplash, hfntDialog;
extern HTEX htexParticle;
extern tagSNDBUFFER *sndBad, *sndClick, *sndHint, *sndPause, *sndSelect, *sndRain;
extern CIniFile* pNames;

// Section of the game configuration.
#define GAMECFG_SECTION "HO"

// The largest score: the profile stores it as a signed 32-bit number.
#define SCORE_MAX 0x7FFFFFFFu
// score + points, held at SCORE_MAX.
inline u32 AddScore(u32 score, u64 points)
{
    const u64 sum = (u64)(score < SCORE_MAX ? score : SCORE_MAX) + (points < SCORE_MAX ? points : SCORE_MAX);
    return sum < SCORE_MAX ? (u32)sum : SCORE_MAX;
}

// Reads the configuration of the product code, makes the fonts, sounds and
// particle texture, and reads the names and alerts files.
void LoadGameConfig(const char* code);
// Writes every "HO" key with its current value back into the loose
// configuration file (nothing for a file inside an archive, or none).
void WriteGameConfigDefaults();
// Releases what LoadGameConfig made and puts the scoring values back.
void FreeGameConfig();
// The values of section "HO" of ini in table order; a missing key leaves its
// value. Bad values are logged and take the default.
void ReadGameConfigValues(CIniFile* ini);
// Sets every "HO" key of ini from the current values, in table order.
void WriteGameConfigValues(CIniFile* ini);
// Scans a font value of the five- or four-field form into font; false (font
// unchanged) when it is not one.
bool ParseFontDef(const char* text, tagFONTDEF* font, const tagFONTDEF* defaults);
// (Re)reads the names file of the current language into pNames.
void LoadNamesFile();

// Looks for "Data/<folder>/<resolution folder>/Level.ini" (first under the
// device developer folder). 1 with the found path in folder, else 0 and
// folder unchanged.
u32 FindLevelFile(char* folder, size_t size);

// Loads an object's picture (the texture loader by default; the fuzz target
// replaces it).
typedef HTEX (*PFNLEVELPICTURE)(const char* name, f32* uScale, f32* vScale);
extern PFNLEVELPICTURE pfnLevelPicture;
// Whether a picture name read from a level, menu or match-3 file (file)
// stays inside the data folder: a name with a ".." component or a leading
// "/" (either slash counts) is refused with a log line.
bool IsDataPictureName(const char* name, const char* file);

typedef void (*PFNLEVELOBJ)(u32 zero, tagLEVELOBJ* obj);
// Reads the objects of a level file for screen (its dwType decides the
// warnings). 1 when objects were read; *objects is a MemAlloc block.
u32 ReadLevelIni(CLevel2D* screen, const char* path, tagLEVELOBJ** objects, u32* count, PFNLEVELOBJ callback);
// The same from a file already in memory; folder is the prefix of the
// pictures' names.
u32 ReadLevelObjects(CLevel2D* screen, CIniFile* ini, const char* folder, tagLEVELOBJ** objects, u32* count,
                     PFNLEVELOBJ callback);

// The objects of a HUD file, read with the HUD rules of screen; the number
// read (0: none, *objects null).
u32 ReadHudObjects(CLevel2D* screen, const char* path, tagLEVELOBJ** objects);
u32 ReadHudObjectsFrom(CLevel2D* screen, CIniFile* ini, const char* folder, tagLEVELOBJ** objects);
// The picture of a HUD object (no "_b" picture).
HTEX LoadHudPicture(const char* folder, const char* key, tagLEVELOBJ* obj);

// What one object line of a level file holds.
enum
{
    LEVELLINE_OK = 0,
    LEVELLINE_FEW = 1,  // fewer than twelve fields
    LEVELLINE_MANY = 2, // text after the file field
};
// Scans the value of an object line into obj (rc, rcLoad, the three flags,
// szFile). The flags take 0 or 1; other values are logged and read as 0.
u32 ParseLevelLine(const char* key, const char* value, tagLEVELOBJ* obj);
// NumFiles of a level file, bounded by the object lines it has (a larger
// claim is logged).
u32 CountLevelObjects(CIniFile* ini, const char* path);
