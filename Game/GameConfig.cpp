/*
 * Holds the game's tunable settings and the resources made from them, and reads the level and HUD
 * object files. A key table maps each key of the configuration section to a kind, an offset into
 * tagGAMECONFIG and an optional range. One loop reads the text file into GameCfg through that
 * table and another writes it back; an unparsable or out-of-range value leaves what GameCfg
 * already held. LoadGameConfig reads the file and then makes the fonts, particle texture, sounds,
 * names file and alert style. FreeGameConfig releases them and clears the path that
 * WriteGameConfigDefaults needs, so writing must come first. The level readers count a file's
 * object lines, parse each into a tagLEVELOBJ, and apply the name rules for backgrounds, planes
 * and warnings.
 */
#include "Game/GameConfig.h"
#include "Audio/SoundManager.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/Math.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "Game/Level2D.h"
#include "Gui/MessageBox.h"
#include "Render/Texture.h"
#include "Render/VirtualRes.h"
#include "System/CamView.h"
#include "System/OSEnv.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <fcntl.h>
#include <unistd.h>

// The size is a share of the window height (MakeFont below multiplies it by OSEnv.dwHeight), so
// 0.0625 on a 768-pixel window gives a 48-pixel font.
static tagFONTDEF MakeFont(f32 size, const char* name)
{
    tagFONTDEF f{};
    f.fSize = size;
    f.dwOutlineMode = 2;
    f.fOutlineSize = 0.5f;
    f.dwFlags = 0;
    SafeCopy(f.szName, sizeof(f.szName), name);
    return f;
}

// Both the unchanging defaults and the starting GameCfg come from here, so a key missing from the
// file leaves exactly these values.
static tagGAMECONFIG MakeDefaults()
{
    tagGAMECONFIG c{};
    c.dwMaxBadClicks = 3;
    c.dwMaxBadClickSeries = 3;
    c.dwScorePerItem = 100;
    c.dwScoreBadClick = 50;
    c.fTimeBadClick = 10.0f;
    c.dwComboHits = 2;
    c.fComboSpeed = 2.0f;
    c.dwBonusHits = 7;
    c.dwM3Freq = 5;
    c.Hint = {16.0f, 0.125f, 1, {1, 1, 1, 1}};
    c.Take = {0.85f, 1.25f, 0.25f, 0.125f, 12.0f};
    c.Splash = {{0, 1, 0, 3}, {1, 1, 1, 1}, {1, 0, 0, 1}};
    c.Time.Critical = {0.125f, 0.25f};
    c.Time.Warning = {0.25f, 0.125f};
    c.Time.fAlpha = 0.75f;
    SetParticleDefaults(&c.Particles);
    c.Fonts.Menu = MakeFont(0.0625f, "Data/Res/Fnt/Menu");
    c.Fonts.Hud = MakeFont(0.03125f, "Data/Res/Fnt/Hud");
    c.Fonts.Score = MakeFont(0.03125f, "Data/Res/Fnt/Hud");
    c.Fonts.Splash = MakeFont(0.125f, "Data/Res/Fnt/Hud");
    c.Fonts.Dialog = MakeFont(0.03125f, "Data/Res/Fnt/Hud");
    c.Colors = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    return c;
}

// Never written. ParseFontDef's per-field fallbacks and the Hint.iMode fallback read from it.
const tagGAMECONFIG GameCfgDefaults = MakeDefaults();
tagGAMECONFIG GameCfg = MakeDefaults();
// Starts with the same values that LoadGameConfig uses as the Alerts file's defaults.
tagALERTSTYLE AlertStyle = {0xC0FFFFFFu, 0xFF000000u, 0, 0.32f};
char szConfigPath[MAX_PATH_LEN];
HFNT hfntMenu, hfntHud, hfntScore, hfntSplash, hfntDialog;
HTEX htexParticle;
tagSNDBUFFER *sndBad, *sndClick, *sndHint, *sndPause, *sndSelect, *sndRain;
// The per-language names file, replaced on each LoadNamesFile.
CIniFile* pNames;

// ---- The key table of section "HO" ----

enum CfgKind : u32
{
    CK_INT,
    CK_FLOAT,
    CK_VECTOR,
    CK_COLOR,
    CK_ZONES,
    CK_FONT,
    CK_TEXT
};

struct tagCFGKEY
{
    const char* szKey;
    CfgKind kind;
    // Field casts this offset to the type the kind implies, so a table entry whose kind does not
    // match its member's type would write the wrong width.
    size_t offset; // of the value inside tagGAMECONFIG
    // Numbers outside lo..hi are refused (both 0: not checked).
    f64 lo, hi;
};

// CFG entries are unchecked (both bounds 0); CFGR entries refuse numbers outside lo..hi.
#define CFG(key, kind, member) {key, kind, offsetof(tagGAMECONFIG, member), 0.0, 0.0}
#define CFGR(key, kind, member, lo, hi) {key, kind, offsetof(tagGAMECONFIG, member), lo, hi}
// Reading and writing both walk this array in order, so its order is the order of the keys
// appended to a written file. The 1e-6 lower bound on Particles.fDensity keeps it above zero.
static const tagCFGKEY kKeys[] = {
    CFGR("dwMaxBadClicks", CK_INT, dwMaxBadClicks, 0.0, 1000.0),
    CFGR("dwMaxBadClickSeries", CK_INT, dwMaxBadClickSeries, 0.0, 1000.0),
    CFGR("dwScorePerItem", CK_INT, dwScorePerItem, 0.0, 1000000.0),
    CFGR("dwScoreBadClick", CK_INT, dwScoreBadClick, 0.0, 1000000.0),
    CFGR("fTimeBadClick", CK_FLOAT, fTimeBadClick, 0.0, 3600.0),
    CFGR("dwComboHits", CK_INT, dwComboHits, 0.0, 1000.0),
    CFGR("fComboSpeed", CK_FLOAT, fComboSpeed, 0.0, 3600.0),
    CFGR("dwBonusHits", CK_INT, dwBonusHits, 0.0, 1000.0),
    CFG("dwM3Freq", CK_INT, dwM3Freq),
    CFG("dwZones", CK_ZONES, dwZones),
    CFGR("Hint.fMaxScale", CK_FLOAT, Hint.fMaxScale, 0.0, 1000.0),
    CFGR("Hint.fSpeed", CK_FLOAT, Hint.fSpeed, 0.0, 1000.0),
    CFGR("Hint.iMode", CK_INT, Hint.iMode, 0.0, 2.0),
    CFG("Hint.c", CK_VECTOR, Hint.c),
    CFGR("Take.fFactor", CK_FLOAT, Take.fFactor, 0.0, 1000.0),
    CFGR("Take.fMaxScale", CK_FLOAT, Take.fMaxScale, 0.0, 1000.0),
    CFGR("Take.fMinScale", CK_FLOAT, Take.fMinScale, 0.0, 1000.0),
    CFGR("Take.fSpeed", CK_FLOAT, Take.fSpeed, 0.0, 1000.0),
    CFGR("Take.fDuration", CK_FLOAT, Take.fDuration, 0.0, 100000.0),
    CFG("Splash.v", CK_VECTOR, Splash.v),
    CFG("Splash.cGood", CK_VECTOR, Splash.cGood),
    CFG("Splash.cBad", CK_VECTOR, Splash.cBad),
    CFGR("Time.Critical.fLimit", CK_FLOAT, Time.Critical.fLimit, 0.0, 1.0),
    CFGR("Time.Critical.fSpeed", CK_FLOAT, Time.Critical.fSpeed, 0.0, 100.0),
    CFGR("Time.Warning.fLimit", CK_FLOAT, Time.Warning.fLimit, 0.0, 1.0),
    CFGR("Time.Warning.fSpeed", CK_FLOAT, Time.Warning.fSpeed, 0.0, 100.0),
    CFGR("Time.fAlpha", CK_FLOAT, Time.fAlpha, 0.0, 1.0),
    CFG("Particles.vSpeed", CK_VECTOR, Particles.vSpeed),
    CFG("Particles.vGravity", CK_VECTOR, Particles.vGravity),
    CFG("Particles.vSpread", CK_VECTOR, Particles.vSpread),
    CFGR("Particles.fSize", CK_FLOAT, Particles.fSize, 0.0, 100.0),
    CFGR("Particles.fDecay", CK_FLOAT, Particles.fDecay, 0.0, 100.0),
    CFGR("Particles.fDecayCurve", CK_FLOAT, Particles.fDecayCurve, 0.0, 100.0),
    CFGR("Particles.fDecayBoost", CK_FLOAT, Particles.fDecayBoost, 0.0, 100.0),
    CFGR("Particles.fPPF", CK_FLOAT, Particles.fPPF, 0.0, 1000.0),
    CFGR("Particles.fDensity", CK_FLOAT, Particles.fDensity, 1e-6, 1000.0),
    CFG("Particles.cBeg", CK_VECTOR, Particles.cBeg),
    CFG("Particles.cEnd", CK_VECTOR, Particles.cEnd),
    CFG("Particles.iMode", CK_INT, Particles.iMode),
    CFG("Particles.szTexName", CK_TEXT, Particles.szTexName),
    CFG("Fonts.Menu", CK_FONT, Fonts.Menu),
    CFG("Fonts.Hud", CK_FONT, Fonts.Hud),
    CFG("Fonts.Score", CK_FONT, Fonts.Score),
    CFG("Fonts.Splash", CK_FONT, Fonts.Splash),
    CFG("Fonts.Dialog", CK_FONT, Fonts.Dialog),
    CFG("Colors.Menu", CK_COLOR, Colors.Menu),
    CFG("Colors.Hud", CK_COLOR, Colors.Hud),
    CFG("Colors.Score", CK_COLOR, Colors.Score),
    CFG("Colors.Splash", CK_COLOR, Colors.Splash),
    CFG("Colors.Dialog", CK_COLOR, Colors.Dialog),
};
#undef CFG
#undef CFGR

template <typename T> static T* Field(tagGAMECONFIG* c, const tagCFGKEY& k)
{
    // Points at the member at the entry's byte offset; the const overload serves GameCfgDefaults.
    return (T*)((u8*)c + k.offset);
}
template <typename T> static const T* Field(const tagGAMECONFIG* c, const tagCFGKEY& k)
{
    return (const T*)((const u8*)c + k.offset);
}

static void LogBad(const char* key, const char* value)
{
    if (pLog)
        pLog->Printf(3, "Game config: %s=%s is not valid, default used", key, value);
}

static bool InRange(const tagCFGKEY& k, f64 v)
{
    // dwM3Freq has bounds 0,0 and so takes any number; dwMaxBadClicks accepts 1000 and refuses
    // 1001. A real range of exactly 0..0 cannot be expressed.
    return (k.lo == 0.0 && k.hi == 0.0) || (v >= k.lo && v <= k.hi);
}

// A number out of its key's range: the value the program has is kept.
static void LogOutOfRange(const tagCFGKEY& k, i32 v, i32 kept)
{
    if (pLog)
        pLog->Printf(3, "Game config: %s=%d is out of range (%.0f to %.0f), %d kept", k.szKey, v, k.lo, k.hi, kept);
}
static void LogOutOfRange(const tagCFGKEY& k, f32 v, f32 kept)
{
    if (pLog)
        pLog->Printf(3, "Game config: %s=%g is out of range (%g to %g), %g kept", k.szKey, (double)v, k.lo, k.hi,
                     (double)kept);
}

// A colour component in 0..1 to a byte, rounded, so that writing a colour as
// floats and reading it again gives the same byte.
static u8 ColorToByte(f32 f)
{
    // The negated test also catches NaN, so NaN and negative values give 0. A value of 0.5 gives
    // 127.5, which rounds to 128.
    if (!(f > 0.0f))
        return 0;
    if (f >= 1.0f)
        return 255;
    return (u8)lrintf(f * 255.0f);
}

static bool ScanVector(const char* text, f32* out)
{
    f32 v[4];
    int used = 0;
    // All four numbers must be read, and text after the fourth one is not examined.
    if (sscanf(text, "%f,%f,%f,%f%n", &v[0], &v[1], &v[2], &v[3], &used) != 4)
        return false;
    // The result is copied only after all four numbers pass, so one non-finite component leaves
    // the whole old vector in place.
    for (f32 x : v)
        if (!std::isfinite(x))
            return false;
    memcpy(out, v, sizeof(v));
    return true;
}

// Accepts "size,mode,outline,name" or "size,mode,outline,flags,name", e.g.
// "0.05,2,0.5,Data/Res/Fnt/Hud". A malformed line returns false and leaves font untouched.
bool ParseFontDef(const char* text, tagFONTDEF* font, const tagFONTDEF* defaults)
{
    f32 size = 0.0f, outline = 0.0f;
    int mode = 0, used = 0;
    // The %n check makes sure the comma after the outline size was really consumed.
    if (sscanf(text, "%f,%d,%f,%n", &size, &mode, &outline, &used) != 3 || !used)
        return false;
    const char* rest = text + used;
    // The five-field form has the flags before the name.
    int flags = 0, used2 = 0;
    // An integer followed by a comma right after the third field is taken as the flags.
    bool hasFlags = sscanf(rest, "%d,%n", &flags, &used2) == 1 && used2 > 0;
    if (hasFlags)
        rest += used2;
    while (*rest == ' ' || *rest == '\t')
        rest++;
    size_t len = strcspn(rest, " \t\r\n");
    if (!len || len >= sizeof(font->szName))
        return false;
    // The name is one token: blanks followed by more text, or a name that does not fit szName,
    // refuse the whole line.
    if (rest[len + strspn(rest + len, " \t\r\n")])
        return false;

    // The fields are set on a copy, so a refused line changes nothing. A single field out of range
    // falls back to its default while the line still counts as read.
    tagFONTDEF f = *font;
    memcpy(f.szName, rest, len);
    f.szName[len] = 0;
    // Each field out of its range takes the default.
    f.fSize = size;
    if (!std::isfinite(size) || size <= 0.0f || size > 1.0f)
    {
        LogBad("font size", text);
        f.fSize = defaults->fSize;
    }
    f.dwOutlineMode = (u32)mode;
    if (mode < 0 || mode > 3)
    {
        LogBad("font outline mode", text);
        f.dwOutlineMode = defaults->dwOutlineMode;
    }
    f.fOutlineSize = outline;
    if (!std::isfinite(outline) || outline < 0.0f || outline > 64.0f)
    {
        LogBad("font outline size", text);
        f.fOutlineSize = defaults->fOutlineSize;
    }
    // The four-field form keeps the font's current flags.
    if (hasFlags)
        f.dwFlags = (u32)flags;
    *font = f;
    return true;
}

// A key absent from the file makes the getter return the current value, so GameCfg is unchanged
// for it; a null ini changes nothing.
void ReadGameConfigValues(CIniFile* ini)
{
    if (!ini)
        return;
    char text[257];
    for (const tagCFGKEY& k : kKeys)
    {
        switch (k.kind)
        {
        case CK_INT:
        {
            i32* v = Field<i32>(&GameCfg, k);
            // The current value is passed as the default, so a missing key writes back what was
            // already there.
            i32 r = ini->GetInt(GAMECFG_SECTION, k.szKey, *v);
            if (InRange(k, r))
                *v = r;
            else
                LogOutOfRange(k, r, *v);
            break;
        }
        case CK_FLOAT:
        {
            f32* v = Field<f32>(&GameCfg, k);
            f32 r = ini->GetFloat(GAMECFG_SECTION, k.szKey, *v);
            // The finiteness test comes first, so NaN or infinity is logged as invalid rather than
            // as out of range, and the old value is kept.
            if (!std::isfinite(r))
                LogBad(k.szKey, "nan");
            else if (InRange(k, r))
                *v = r;
            else
                LogOutOfRange(k, r, *v);
            break;
        }
        default:
        {
            // A missing text-form key is skipped rather than parsed as an empty string, which
            // would log it as invalid.
            if (!ini->FindKey(GAMECFG_SECTION, k.szKey))
                break;
            ini->GetString(GAMECFG_SECTION, k.szKey, "", text, sizeof(text));
            bool ok = true;
            if (k.kind == CK_VECTOR)
                ok = ScanVector(text, Field<f32>(&GameCfg, k));
            else if (k.kind == CK_COLOR)
            {
                f32 c[4];
                ok = ScanVector(text, c);
                if (ok)
                {
                    // The colour is stored as four bytes in component order, so "1,0,0,1" becomes
                    // the bytes 255,0,0,255.
                    u8* b = (u8*)Field<u32>(&GameCfg, k);
                    for (int i = 0; i < 4; i++)
                        b[i] = ColorToByte(c[i]);
                }
            }
            else if (k.kind == CK_ZONES)
            {
                int z[4];
                // The four zone numbers are stored as unsigned, so a negative number turns into a
                // large one.
                ok = sscanf(text, "%d,%d,%d,%d", &z[0], &z[1], &z[2], &z[3]) == 4;
                if (ok)
                    for (int i = 0; i < 4; i++)
                        Field<u32>(&GameCfg, k)[i] = (u32)z[i];
            }
            else if (k.kind == CK_FONT)
                ok = ParseFontDef(text, Field<tagFONTDEF>(&GameCfg, k), Field<tagFONTDEF>(&GameCfgDefaults, k));
            else if (k.kind == CK_TEXT)
            {
                // The buffer is one byte longer than a path, so a value that is too long reaches
                // MAX_PATH_LEN characters and is refused instead of being cut.
                char full[MAX_PATH_LEN + 1];
                ini->GetString(GAMECFG_SECTION, k.szKey, "", full, sizeof(full));
                ok = strlen(full) < MAX_PATH_LEN;
                if (ok)
                    SafeCopy(Field<char>(&GameCfg, k), MAX_PATH_LEN, full);
            }
            if (!ok)
                LogBad(k.szKey, text);
            break;
        }
        }
    }
    // A frequency of 0 in the file is replaced by the largest u32.
    if (GameCfg.dwM3Freq == 0)
        GameCfg.dwM3Freq = 0xFFFFFFFFu;
    if (GameCfg.Hint.iMode < 0 || GameCfg.Hint.iMode > 2)
    {
        if (pLog)
            pLog->Printf(3, "Game config: Hint.iMode=%d is not 0, 1 or 2, default used", GameCfg.Hint.iMode);
        GameCfg.Hint.iMode = GameCfgDefaults.Hint.iMode;
    }
}

// The integer and float kinds are set directly and skip the append with continue. The other kinds
// are formatted into text and appended, in the same forms the reader accepts.
void WriteGameConfigValues(CIniFile* ini)
{
    char text[MAX_PATH_LEN + 128];
    for (const tagCFGKEY& k : kKeys)
    {
        switch (k.kind)
        {
        case CK_INT:
            ini->SetInt(GAMECFG_SECTION, k.szKey, *Field<i32>(&GameCfg, k));
            continue;
        case CK_FLOAT:
            ini->SetFloat(GAMECFG_SECTION, k.szKey, *Field<f32>(&GameCfg, k));
            continue;
        case CK_VECTOR:
        case CK_COLOR:
        {
            f32 c[4];
            // Colour bytes go back to 0..1 floats, so the written form matches what ScanVector and
            // ColorToByte read.
            if (k.kind == CK_COLOR)
                ColorUnpackRGBA((const u8*)Field<u32>(&GameCfg, k), c);
            else
                memcpy(c, Field<f32>(&GameCfg, k), sizeof(c));
            snprintf(text, sizeof(text), "%f,%f,%f,%f", c[0], c[1], c[2], c[3]);
            break;
        }
        case CK_ZONES:
        {
            const i32* z = Field<i32>(&GameCfg, k);
            snprintf(text, sizeof(text), "%d,%d,%d,%d", z[0], z[1], z[2], z[3]);
            break;
        }
        case CK_FONT:
        {
            const tagFONTDEF* f = Field<tagFONTDEF>(&GameCfg, k);
            // Fonts are always written in the five-field form, flags included.
            snprintf(text, sizeof(text), "%f,%d,%f,%d,%s", f->fSize, (int)f->dwOutlineMode, f->fOutlineSize,
                     (int)f->dwFlags, f->szName);
            break;
        }
        case CK_TEXT:
            SafeCopy(text, sizeof(text), Field<char>(&GameCfg, k));
            break;
        }
        ini->AppendToSection(GAMECFG_SECTION, k.szKey, text);
    }
}

// ---- Loading and freeing ----

static HFNT MakeFont(const tagFONTDEF& f)
{
    // The font's fraction is turned into pixels of the current window height. A font that fails to
    // load is logged and its null handle kept; FreeGameConfig skips null fonts.
    HFNT font = CreateFont(f.szName, f.fSize * (f32)OSEnv.dwHeight, 0, 0, 0, f.dwOutlineMode, f.fOutlineSize,
                           f.dwFlags);
    if (!font && pLog)
        pLog->Printf(3, "Game config: font %s NOT loaded", f.szName);
    return font;
}

void LoadNamesFile()
{
    // Any earlier names file is dropped. If the path does not fit, an empty file object stays in
    // its place.
    delete pNames;
    pNames = new CIniFile();
    char path[MAX_PATH_LEN];
    if (pNames && SafePrintf(path, sizeof(path), "Data/Res/Cfg/Names%s.ini", OSEnv.szLangID))
        pNames->LoadPlain(path);
}

void LoadGameConfig(const char* code)
{
    // Fonts, the particle texture and the sounds are made inside the virtual resolution; the alert
    // style is set after leaving it.
    EnterVirtualResolution();
    // A null code gives the path "Data/Res/Cfg/.cfg.txt".
    SafePrintf(szConfigPath, sizeof(szConfigPath), "Data/Res/Cfg/%s.cfg.txt", code ? code : "");
    {
        CIniFile cfg;
        if (!cfg.LoadPlain(szConfigPath) && pLog)
            pLog->Printf(3, "Game config: %s NOT found, defaults used", szConfigPath);
        // It runs even when the file is missing; every key is then absent, so GameCfg keeps its
        // values.
        ReadGameConfigValues(&cfg);
    }
    hfntMenu = MakeFont(GameCfg.Fonts.Menu);
    hfntHud = MakeFont(GameCfg.Fonts.Hud);
    hfntScore = MakeFont(GameCfg.Fonts.Score);
    hfntSplash = MakeFont(GameCfg.Fonts.Splash);
    hfntDialog = MakeFont(GameCfg.Fonts.Dialog);

    // The take sparkles read their settings from the emitters' own record.
    ParticleSettings = GameCfg.Particles;
    // A texture that fails to load leaves htexParticle null, and only a log line marks it.
    htexParticle = LoadTexture(GameCfg.Particles.szTexName, 0, nullptr);
    if (!htexParticle && pLog)
        pLog->Printf(3, "Game config: particle texture %s NOT loaded", GameCfg.Particles.szTexName);

    if (pSoundManager)
    {
        sndBad = pSoundManager->LoadSound("Data/Res/Sfx/Bad.wav");
        sndClick = pSoundManager->LoadSound("Data/Res/Sfx/Click.wav");
        sndHint = pSoundManager->LoadSound("Data/Res/Sfx/Hint.wav");
        sndPause = pSoundManager->LoadSound("Data/Res/Sfx/Pause.wav");
        sndSelect = pSoundManager->LoadSound("Data/Res/Sfx/Select.wav");
        sndRain = pSoundManager->LoadSound("Data/Res/Sfx/Rain.wav");
    }
    LoadNamesFile();
    LeaveVirtualResolution();

    CIniFile alerts;
    alerts.LoadPlain("Data/Res/Cfg/Alerts.cfg.txt");
    char text[64];
    alerts.GetString("Alerts", "dwBkgd", "0xC0FFFFFF", text, sizeof(text));
    // Base 16 accepts the "0x" prefix of values such as the default "0xC0FFFFFF".
    AlertStyle.dwBkgd = (u32)strtoul(text, nullptr, 16);
    alerts.GetString("Alerts", "dwText", "0xFF000000", text, sizeof(text));
    AlertStyle.dwText = (u32)strtoul(text, nullptr, 16);
    AlertStyle.dwFlags = (u32)alerts.GetInt("Alerts", "dwFlags", 0);
    f32 width = alerts.GetFloat("Alerts", "fWidth", 0.32f);
    // A width outside (0, 1], or one that is not finite, falls back to 0.32.
    AlertStyle.fWidth = std::isfinite(width) && width > 0.0f && width <= 1.0f ? width : 0.32f;
    // Yes/no boxes and toasts are written in the dialog font.
    SetMessageBoxStyle(hfntDialog, AlertStyle.dwBkgd, AlertStyle.dwText, AlertStyle.dwFlags, AlertStyle.fWidth);
}

// Writes the current values back only to a loose, writable configuration file. Opening it through
// pXFile reveals whether it came from an archive and where it really lies.
void WriteGameConfigDefaults()
{
    if (!pXFile || !szConfigPath[0])
        return;
    tagXF* rec = pXFile->Open(szConfigPath, 0);
    if (!rec)
        return;
    bool loose = rec->pArchive == nullptr;
    if (loose)
        SafeCopy(szConfigPath, sizeof(szConfigPath), rec->szPath);
    pXFile->Close(rec, 1);
    // A configuration in an archive, or in a folder the program may not
    // write (an installed game), is quietly left alone.
    if (!loose || access(szConfigPath, W_OK) != 0)
        return;
    CIniFile cfg;
    // The existing file is loaded first, so its lines outside the key table survive the rewrite.
    cfg.LoadPlain(szConfigPath);
    WriteGameConfigValues(&cfg);
    if (!cfg.SavePlain(szConfigPath) && pLog)
        pLog->Printf(3, "Game config: %s NOT written", szConfigPath);
}

// Only the five bad-click and score values are set back to their starting numbers; the rest of
// GameCfg keeps what was read.
void FreeGameConfig()
{
    if (pSoundManager)
        pSoundManager->StopAll();
    GameCfg.fTimeBadClick = 10.0f;
    GameCfg.dwMaxBadClicks = 3;
    GameCfg.dwMaxBadClickSeries = 3;
    GameCfg.dwScorePerItem = 100;
    GameCfg.dwScoreBadClick = 50;
    ReleaseTexture(htexParticle);
    htexParticle = nullptr;
    // The box and the toast let go of the dialog font before it goes.
    SetMessageBoxStyle(nullptr, AlertStyle.dwBkgd, AlertStyle.dwText, AlertStyle.dwFlags, AlertStyle.fWidth);
    for (HFNT* f : {&hfntMenu, &hfntHud, &hfntScore, &hfntSplash, &hfntDialog})
    {
        if (*f)
            ReleaseFont(*f);
        *f = nullptr;
    }
    for (tagSNDBUFFER** s : {&sndBad, &sndClick, &sndHint, &sndPause, &sndSelect, &sndRain})
    {
        if (*s && pSoundManager)
            pSoundManager->FreeSound(*s);
        *s = nullptr;
    }
    delete pNames;
    pNames = nullptr;
    // With an empty path, WriteGameConfigDefaults does nothing until the next LoadGameConfig.
    szConfigPath[0] = 0;
}

// ---- Level files ----

u32 FindLevelFile(char* folder, size_t size)
{
    // folder goes in as a level folder name and comes out as the full path of its Level.ini. The
    // external-storage form is tried before the data form. For "Park" and a resolution folder
    // "Hi", the second form is "Data/Park/Hi/Level.ini".
    if (!folder || !size)
        return 0;
    char path[MAX_PATH_LEN];
    for (const char* form : {"/sdcard/VBQ/Data/%s/%s/Level.ini", "Data/%s/%s/Level.ini"})
    {
        if (!SafePrintf(path, sizeof(path), form, folder, cv.szResFolder))
            continue;
        // A path that exists but does not fit the caller's buffer is passed over; when no form
        // qualifies, folder is left unchanged and 0 returned.
        if (CXFile::Exists(path) && strlen(path) < size)
        {
            SafeCopy(folder, size, path);
            return 1;
        }
    }
    return 0;
}

static HTEX LoadLevelPicture(const char* name, f32* uScale, f32* vScale)
{
    tagITEXINFO info;
    // The UV scales are written only when the texture loaded, so the caller's values survive a
    // failure.
    HTEX tex = LoadTexture(name, 0, &info);
    if (tex)
    {
        *uScale = info.fUScale;
        *vScale = info.fVScale;
    }
    return tex;
}

// Loaded through this pointer so another loader can be set in its place.
PFNLEVELPICTURE pfnLevelPicture = LoadLevelPicture;

// Coordinates beyond this are no screen position.
static const long kMaxCoord = 1 << 20;

// A line is eleven integers, each followed by a comma, and then one file name. Numbers 1 to 4 are
// the rectangle and 9 to 11 the background, chosen and found flags.
// "10,20,110,80,0,0,0,0,0,1,0,Key" gives rc (10,20)-(110,80), chosen 1, file "Key".
u32 ParseLevelLine(const char* key, const char* value, tagLEVELOBJ* obj)
{
    long v[11];
    const char* p = value;
    for (int i = 0; i < 11; i++)
    {
        char* end = nullptr;
        errno = 0;
        v[i] = strtol(p, &end, 10);
        if (end == p)
            return LEVELLINE_FEW;
        // A number that overflows long or lies beyond ±1048576 is reported the same way as a
        // missing one.
        if (errno || v[i] > kMaxCoord || v[i] < -kMaxCoord)
            return LEVELLINE_FEW;
        p = end;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p != ',')
            return LEVELLINE_FEW;
        p++;
    }
    while (*p == ' ' || *p == '\t')
        p++;
    size_t len = strcspn(p, " \t\r\n");
    if (!len)
        return LEVELLINE_FEW;
    // A comma inside the name, or text after it, means there are extra fields.
    if (memchr(p, ',', len) || p[len + strspn(p + len, " \t\r\n")])
        return LEVELLINE_MANY;
    // A name too long for szFile is cut and logged, and the line still counts as read.
    if (len >= sizeof(obj->szFile))
    {
        if (pLog)
            pLog->Printf(3, "Level file: the file field of %s is cut to %u characters", key,
                         (unsigned)sizeof(obj->szFile) - 1);
        len = sizeof(obj->szFile) - 1;
    }
    memcpy(obj->szFile, p, len);
    obj->szFile[len] = 0;
    obj->rc = {(i32)v[0], (i32)v[1], (i32)v[2], (i32)v[3]};
    obj->rcLoad = obj->rc;
    u32* flags[3] = {&obj->bBackground, &obj->bChosen, &obj->bFound};
    for (int i = 0; i < 3; i++)
    {
        long f = v[8 + i];
        // Any flag other than 0 or 1 is logged with its 1-based field number and stored as 0.
        if (f != 0 && f != 1 && pLog)
            pLog->Printf(3, "Level file: flag %d of %s is %ld, read as 0", 9 + i, key, f);
        *flags[i] = f == 1 ? 1 : 0;
    }
    return LEVELLINE_OK;
}

// Longest key and value of a level file line.
#define LEVEL_LINE_MAX (INI_MAX_LINE + 1)

// The object lines of section "Level": index of the next one and its key
// and value; false at an empty value or the section's end.
struct tagLEVELLINES
{
    CIniFile* ini;
    u32 index;
    char key[LEVEL_LINE_MAX];
    char value[LEVEL_LINE_MAX];

    // Entries are read by index, and "NumFiles" is skipped in any case. The first entry with an
    // empty value ends the walk, even when object lines follow it.
    bool Next()
    {
        for (;;)
        {
            ini->GetEntry("Level", key, sizeof(key), index++, "", value, sizeof(value));
            if (!value[0])
                return false;
            if (strcasecmp(key, "NumFiles"))
                return true;
        }
    }
};

// Gives the smaller of NumFiles and the object lines found before the first empty value;
// NumFiles=5 with three lines gives 3 and a log line.
u32 CountLevelObjects(CIniFile* ini, const char* path)
{
    i32 claimed = ini->GetInt("Level", "NumFiles", 0);
    if (claimed <= 0)
    {
        if (claimed < 0 && pLog)
            pLog->Printf(3, "Level file %s: NumFiles=%d, read as 0", path, claimed);
        return 0;
    }
    tagLEVELLINES* lines = new tagLEVELLINES();
    if (!lines)
        return 0;
    lines->ini = ini;
    u32 have = 0;
    while (have < (u32)claimed && lines->Next())
        have++;
    delete lines;
    if (have < (u32)claimed && pLog)
        pLog->Printf(3, "Level file %s: NumFiles=%d but only %u object lines", path, claimed, have);
    return have;
}

bool IsDataPictureName(const char* name, const char* file)
{
    if (!name)
        return false;
    // A leading slash of either kind, or any ".." part between slashes, marks the name as leaving
    // the data folder. "a/../b" is refused, while "..b" is not, since that part is three
    // characters long.
    bool climbs = name[0] == '/' || name[0] == '\\';
    for (const char* p = name; *p && !climbs;)
    {
        const size_t len = strcspn(p, "/\\");
        climbs = len == 2 && p[0] == '.' && p[1] == '.';
        p += len;
        if (*p)
            p++;
    }
    if (climbs && pLog)
        pLog->Printf(3, "%s: picture name %s leaves the data folder, NOT loaded", file ? file : "(no file)", name);
    return !climbs;
}

// The picture of an object: the folder followed by the key (and suffix).
static HTEX LoadObjectPicture(const char* folder, const char* key, const char* suffix, tagLEVELOBJ* obj)
{
    // A refused or over-long name loads nothing, and only the main picture sets the object's UV
    // scales.
    if (!IsDataPictureName(key, folder))
        return nullptr;
    char name[MAX_PATH_LEN];
    if (!SafePrintf(name, sizeof(name), "%s%s%s", folder, key, suffix))
    {
        if (pLog)
            pLog->Printf(3, "Level file: picture name of %s is too long", key);
        return nullptr;
    }
    f32 u = 1.0f, v = 1.0f;
    HTEX tex = pfnLevelPicture(name, &u, &v);
    // The second ("_b") picture is optional; a missing main one is named.
    if (!tex && !*suffix && pLog)
        pLog->Printf(3, "%s: picture could NOT be read", name);
    if (tex && !*suffix)
    {
        obj->fUScale = u;
        obj->fVScale = v;
    }
    return tex;
}

// The plane values an object gets; ReadObjectLines carries one of these from line to line so a
// plane word affects the lines after it.
struct tagPLANE
{
    u32 dwPlane;
    f32 fParallax, fPlaneScale, fDarken;
};

static void SetPlane(tagLEVELOBJ* obj, const tagPLANE& p)
{
    obj->dwPlane = p.dwPlane;
    obj->fParallax = p.fParallax;
    obj->fPlaneScale = p.fPlaneScale;
    obj->fDarken = p.fDarken;
}

// Whether a tap can ever reach a pixel of rc: taps land on the screen, and
// the view moves inside the game scene, further down only as far as a
// background taller than the scene (Camera.cpp). Hit tests take the left and
// top edges and leave out the right and bottom ones, so an empty rectangle
// is never hit.
static bool HasPixelOnScreen(const RECT& rc, const tagLEVELOBJ* background)
{
    // The game scene's size is used, or the window's when the scene has none. With a 1024-wide
    // scene, rc.left 1000 is reachable while rc.left 1024 is not.
    const i64 width = cv.dwGameWidth ? cv.dwGameWidth : OSEnv.dwWidth;
    i64 height = cv.dwGameHeight ? cv.dwGameHeight : OSEnv.dwHeight;
    if (background && background->rc.bottom > height)
        height = background->rc.bottom;
    return rc.left < rc.right && rc.top < rc.bottom && rc.left < width && rc.right > 0 && rc.top < height &&
           rc.bottom > 0;
}

// The level rules of one object after its line was read: false when the
// line is dropped. background is the file's first object.
static bool ApplyLevelRules(CLevel2D* screen, const char* folder, const char* key, tagLEVELOBJ* obj, u32 filled,
                            tagPLANE* plane, const tagLEVELOBJ* background)
{
    const char* name = obj->szName;
    if (strstr(name, "lighting"))
        return false;
    if (filled == 0)
        obj->bBackground = 1;
    if (strstr(name, "bkgd"))
        obj->bBackground = 1;
    if (strstr(name, "dummy"))
        obj->bDummy = 1;
    if (!obj->bDummy)
    {
        obj->htex = LoadObjectPicture(folder, key, "", obj);
        // Without a main picture the object becomes a background; a non-background also gets a
        // missing-picture warning. Only a non-background with a main picture looks for the "_b"
        // picture.
        if (!obj->htex)
        {
            if (!obj->bBackground)
                obj->dwWarnings |= LVLWARN_NOPICTURE;
            obj->bBackground = 1;
        }
        else if (!obj->bBackground)
            obj->htexB = LoadObjectPicture(folder, key, "_b", obj);
    }
    // The words are tested in this order, so a name holding several uses only the first. "darken"
    // changes this object only, while "3plane", "2plane" and "1plane" also set the plane for the
    // following lines.
    if (strstr(name, "darken") || strstr(name, "darker"))
    {
        obj->dwWarnings &= ~LVLWARN_NOPICTURE; // a background of its own
        obj->bBackground = 1;
        SetPlane(obj, {PLANE_DARKEN, 1.0f, 1.0f, 0.55f});
    }
    else if (strstr(name, "3plane"))
    {
        obj->dwWarnings &= ~LVLWARN_NOPICTURE;
        obj->bBackground = 1;
        *plane = {PLANE_PARALLAX, 0.75f, 1.0f / 0.75f, 1.0f};
        SetPlane(obj, *plane);
    }
    else if (strstr(name, "2plane"))
    {
        *plane = {PLANE_NORMAL, 1.0f, 1.0f, 1.0f};
        SetPlane(obj, *plane);
    }
    else if (strstr(name, "1plane"))
    {
        obj->dwWarnings &= ~LVLWARN_NOPICTURE;
        obj->bBackground = 1;
        *plane = {PLANE_PARALLAX, 1.25f, 1.0f, 1.0f};
        SetPlane(obj, *plane);
    }
    else
    {
        // With no plane word, the object takes the carried plane; anything in a parallax plane is
        // a background and loses the missing-picture warning.
        SetPlane(obj, *plane);
        if (plane->dwPlane == PLANE_PARALLAX)
        {
            obj->dwWarnings &= ~LVLWARN_NOPICTURE;
            obj->bBackground = 1;
        }
    }

    // Placement checks apply only to non-background objects of screens whose type is at most
    // LT_SHAPES; cv.rcSafe holds left, top, right, bottom.
    if (!obj->bBackground && screen && screen->dwType <= LT_SHAPES)
    {
        char picture[MAX_PATH_LEN];
        SafePrintf(picture, sizeof(picture), "%s%s", folder, key);
        const i32* safe = cv.rcSafe;
        if (!HasPixelOnScreen(obj->rc, background))
        {
            // Not a matter of the 4:3 margin: this item can never be tapped,
            // so a play that picks it is never won.
            obj->dwWarnings |= LVLWARN_OFFSCREEN;
            if (pLog)
                pLog->Printf(3, "Warning: %s has no pixel on the screen and can never be found!", picture);
        }
        else if (obj->rc.left < safe[0] || obj->rc.top < safe[1] || obj->rc.right > safe[2] ||
                 obj->rc.bottom > safe[3])
        {
            obj->dwWarnings |= LVLWARN_SAFE;
            if (pLog)
                pLog->Printf(3, "Warning: %s is not in the safe frame!", picture);
        }
        // The size warning is raised only when the object is below a fortieth of the window in
        // both directions; on 1024x768 that means under 25 by 19 pixels.
        if ((i64)obj->rc.right - obj->rc.left < (i64)(OSEnv.dwWidth / 40) &&
            (i64)obj->rc.bottom - obj->rc.top < (i64)(OSEnv.dwHeight / 40))
        {
            obj->dwWarnings |= LVLWARN_SMALL;
            if (pLog)
                pLog->Printf(3, "Warning: %s may be too small!", picture);
        }
    }
    return true;
}

// Reads up to count object lines into objects with the level or HUD rules;
// the number filled.
static u32 ReadObjectLines(CLevel2D* screen, CIniFile* ini, const char* folder, tagLEVELOBJ* objects, u32 count,
                           bool hud)
{
    // Dropped lines reuse their cleared slot, so the kept objects stay contiguous and filled
    // counts only them.
    tagLEVELLINES* lines = new tagLEVELLINES();
    if (!lines)
        return 0;
    lines->ini = ini;
    tagPLANE plane = {PLANE_NORMAL, 1.0f, 1.0f, 1.0f};
    u32 filled = 0;
    while (filled < count && lines->Next())
    {
        tagLEVELOBJ* obj = &objects[filled];
        // The slot is cleared first because parsing fills only some fields, and the rules read
        // flags such as bDummy and bBackground.
        memset(obj, 0, sizeof(*obj));
        u32 r = ParseLevelLine(lines->key, lines->value, obj);
        if (r != LEVELLINE_OK)
        {
            if (pLog)
                pLog->Printf(3, "Level file: line %s has too %s fields, skipped", lines->key,
                             r == LEVELLINE_FEW ? "few" : "many");
            memset(obj, 0, sizeof(*obj));
            continue;
        }
        // The display name is set before the rules, which test obj->szName.
        CLevel2D::SetDisplayName(obj);
        bool keep = hud ? screen->ReadHudRules(folder, lines->key, obj, filled)
                        : ApplyLevelRules(screen, folder, lines->key, obj, filled, &plane, objects);
        if (!keep)
        {
            memset(obj, 0, sizeof(*obj));
            continue;
        }
        filled++;
    }
    delete lines;
    return filled;
}

u32 ReadLevelObjects(CLevel2D* screen, CIniFile* ini, const char* folder, tagLEVELOBJ** objects, u32* count,
                     PFNLEVELOBJ callback)
{
    *objects = nullptr;
    *count = CountLevelObjects(ini, folder);
    if (!*count)
        return 0;
    *objects = (tagLEVELOBJ*)MemCalloc((size_t)*count * sizeof(tagLEVELOBJ));
    if (!*objects)
    {
        if (pLog)
            pLog->Printf(3, "Level file %s: no memory for %u objects", folder, *count);
        *count = 0;
        return 0;
    }
    *count = ReadObjectLines(screen, ini, folder, *objects, *count, false);
    if (callback)
        for (u32 i = 0; i < *count; i++)
            callback(0, &(*objects)[i]);
    return *count > 0;
}

// The folder of path: up to and including its last '/'.
static void FolderOf(const char* path, char* out, size_t size)
{
    // "Data/Park/Hi/Level.ini" gives "Data/Park/Hi/"; a path without a slash, or a folder too long
    // for out, gives an empty string.
    const char* slash = strrchr(path, '/');
    size_t len = slash ? (size_t)(slash - path + 1) : 0;
    if (len >= size)
        len = 0;
    memcpy(out, path, len);
    out[len] = 0;
}

// A level file without its section or its object count reads as a file
// without objects; the log names what is missing, as a misspelt key is
// otherwise hard to find.
static void LogMissingCount(CIniFile* ini, const char* path)
{
    if (!pLog)
        return;
    // Only logs; reading goes on and finds no objects.
    if (!ini->FindSection("Level"))
        pLog->Printf(3, "Level file %s has no section Level: no objects read", path);
    else if (!ini->FindKey("Level", "NumFiles"))
        pLog->Printf(3, "Level file %s has no key NumFiles in section Level: no objects read", path);
}

u32 ReadLevelIni(CLevel2D* screen, const char* path, tagLEVELOBJ** objects, u32* count, PFNLEVELOBJ callback)
{
    *objects = nullptr;
    *count = 0;
    if (!path)
        return 0;
    CIniFile ini;
    if (!ini.LoadPlain(path))
    {
        if (pLog)
            pLog->Printf(3, "Level file %s NOT found", path);
        return 0;
    }
    LogMissingCount(&ini, path);
    char folder[MAX_PATH_LEN];
    FolderOf(path, folder, sizeof(folder));
    return ReadLevelObjects(screen, &ini, folder, objects, count, callback);
}

u32 ReadHudObjectsFrom(CLevel2D* screen, CIniFile* ini, const char* folder, tagLEVELOBJ** objects)
{
    *objects = nullptr;
    u32 count = CountLevelObjects(ini, folder);
    if (!count)
        return 0;
    *objects = (tagLEVELOBJ*)MemCalloc((size_t)count * sizeof(tagLEVELOBJ));
    if (!*objects)
        return 0;
    count = ReadObjectLines(screen, ini, folder, *objects, count, true);
    // When no line is kept the array is freed and the pointer nulled, so the caller owns memory
    // only for a nonzero count.
    if (!count)
    {
        MemFree(*objects);
        *objects = nullptr;
    }
    return count;
}

u32 ReadHudObjects(CLevel2D* screen, const char* path, tagLEVELOBJ** objects)
{
    *objects = nullptr;
    CIniFile ini;
    // Unlike ReadLevelIni, a missing HUD file returns 0 without a log line.
    if (!path || !ini.LoadPlain(path))
        return 0;
    LogMissingCount(&ini, path);
    char folder[MAX_PATH_LEN];
    FolderOf(path, folder, sizeof(folder));
    return ReadHudObjectsFrom(screen, &ini, folder, objects);
}

HTEX LoadHudPicture(const char* folder, const char* key, tagLEVELOBJ* obj)
{
    // Loads only the main picture, with no "_b" suffix, and sets the object's UV scales when it
    // succeeds.
    return LoadObjectPicture(folder, key, "", obj);
}
