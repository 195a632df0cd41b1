/*
 * Loads a screen's picture objects through ReadLevelIni, frees them, builds their display names
 * and reads the HUD that lies over a level. Load resets the shared score counters only for level
 * types, then drops the previous objects and rejects a level whose items all lost their pictures.
 * LoadHud begins with UnloadHud, which also stops sounds, weather and every emitter, then rebuilds
 * the HUD rectangles and a new splash list. The destructor calls only FreeHud, so destroying a
 * screen leaves those running effects alone.
 */
#include "Game/Level2D.h"
#include "Audio/SoundManager.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Fx/EmitterManager.h"
#include "Game/GameConfig.h"
#include "Render/Texture.h"
#include "System/CamView.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/SysMsg.h"

#include <cstdlib>
#include <cstring>

CLevel2D* pLevel;
// dwStartScore is OSEnv.dwScore at Start, ReportResult derives dwLevelScore from it, and
// LevelResult goes back to LR_NONE after each report.
u32 dwStartScore, dwLevelScore, dwTries, LevelResult;

CLevel2D::CLevel2D()
    : dwType(LT_WORDS), dwObjects(0), dwItemsLeft(0), dwItemsPerPlay(12), dwTakesRunning(0), dwMaxHints(5),
      fTimeLimit(300.0f), fTimeLeft(300.0f), dwBadClicks(0), dwBadClickSeries(0), dwCombo(0), fLastHitTime(0.0f),
      dwBonusCount(0), pObjects(nullptr), dwHudObjects(0), pHudObjects(nullptr), iHudMenu(0), iHudHint{},
      iHudPoints(0), iHudItems(0), iHudTime0(0), iHudTime(0), iHudText(0), rcHud{}, rcMenu{}, rcHint{}, rcPoints{},
      rcItems{}, rcText{}, fFade(0.0f), fFadeTarget(1.0f), fItemScroll(0.0f), fItemsWidth(0.0f), pSplashes(nullptr),
      bShowSafeFrame(0), iHudSlide(0), iHudSlideTarget(0), rcSkip{}, htexSkip(nullptr), htexSkipDown(nullptr),
      bBonusPlayed(0), pBonusLevel(nullptr), dwShownScore(0)
{
}

// The destructor frees what the screen owns; the sounds, the weather and
// the emitters are the level's to stop (UnloadHud), not every screen's.
CLevel2D::~CLevel2D()
{
    FreeHud();
    CLevel2D::Unload();
}

u32 CLevel2D::Load(u32 type, const char* path, const char* name)
{
    (void)name;
    // An unknown type is logged and read as a word level rather than failing the load.
    if (type >= LT_COUNT)
    {
        if (pLog)
            pLog->Printf(3, "Level type %u is unknown, read as %u", type, (unsigned)LT_WORDS);
        type = LT_WORDS;
    }
    // Menu, map and dialog screens leave the running level's score, tries and result untouched.
    if (type < LT_MATCH3)
    {
        dwStartScore = 0;
        dwLevelScore = 0;
        dwTries = 0;
        LevelResult = LR_NONE;
    }
    Unload();
    dwType = type;
    ReadLevelIni(this, path, &pObjects, &dwObjects, nullptr);
    if (dwType < LT_MATCH3 && NoItemPictureRead())
    {
        if (pLog)
            pLog->Printf(3, "%s: no item picture could be read, the level is NOT loaded", path ? path : "(no file)");
        Unload();
        return 0;
    }
    if (dwType == LT_WORDS)
        TranslateNames();
    fFade = 0.0f;
    fFadeTarget = 1.0f;
    ResetFrameClock();
    // Returns 0 when the file gave no objects, even though the screen then counts as loaded with
    // nothing in it.
    return pObjects && dwObjects > 0 ? 1 : 0;
}

bool CLevel2D::NoItemPictureRead() const
{
    bool lost = false;
    // One non-background object is enough to answer false. True needs every object to be a
    // background and at least one to carry LVLWARN_NOPICTURE, and an empty list gives false.
    for (u32 i = 0; i < dwObjects && pObjects; i++)
    {
        if (!pObjects[i].bBackground)
            return false;
        lost = lost || (pObjects[i].dwWarnings & LVLWARN_NOPICTURE);
    }
    return lost;
}

void CLevel2D::Unload()
{
    if (!pObjects)
        return;
    for (u32 i = 0; i < dwObjects; i++)
    {
        ReleaseTexture(pObjects[i].htex);
        ReleaseTexture(pObjects[i].htexB);
        pObjects[i].htex = pObjects[i].htexB = nullptr;
        StopTakeEffect(i);
    }
    // These are the constructor's defaults, so the next file does not inherit this level's limits.
    fTimeLimit = fTimeLeft = 300.0f;
    dwObjects = dwItemsLeft = dwTakesRunning = dwBadClicks = dwBadClickSeries = dwCombo = dwBonusCount = 0;
    dwItemsPerPlay = 12;
    dwMaxHints = 5;
    fLastHitTime = 0.0f;
    MemFree(pObjects);
    pObjects = nullptr;
}

void CLevel2D::ReportResult()
{
    // The level number is reported one-based, and the score is counted from what the player had at
    // Start.
    dwLevelScore = OSEnv.dwScore - dwStartScore;
    const char* word = "Aborted";
    if (LevelResult == LR_WON)
        word = "Won";
    else if (LevelResult == LR_FAILED)
        word = "Failed";
    else if (LevelResult == LR_SKIPPED)
        word = "Skipped";
    EndTimedEvent(pBonusLevel ? "Bonus" : "Level", "No: %d, Tries: %d, Result: %s, Score: %d, Time Left: %.2f",
                  (int)(OSEnv.dwLvlNo + 1), (int)dwTries, word, (int)dwLevelScore, (double)fTimeLeft);
    LevelResult = LR_NONE;
}

void CLevel2D::TranslateNames()
{
    for (u32 i = 0; i < dwObjects && pObjects; i++)
    {
        tagLEVELOBJ& o = pObjects[i];
        if (pNames && pNames->FindKey(OSEnv.szLangID, o.szName))
        {
            char text[LEVELOBJ_FILE_LEN];
            pNames->GetString(OSEnv.szLangID, o.szName, "", text, sizeof(text));
            // text is the same size as szName and GetString is bounded by it, so copying the whole
            // buffer back stays inside szName.
            memcpy(o.szName, text, sizeof(text));
        }
        else
            PrettifyName(o.szName);
    }
}

void CLevel2D::ReloadTexts()
{
    LoadNamesFile();
    // The names file is always reread, but only word levels rebuild szName from szFile, because
    // TranslateNames overwrites szName in place.
    if (dwType != LT_WORDS || !pObjects)
        return;
    for (u32 i = 0; i < dwObjects; i++)
        SetDisplayName(&pObjects[i]);
    TranslateNames();
}

static char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

static char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

void CLevel2D::SetDisplayName(tagLEVELOBJ* obj)
{
    const char* from = obj->szFile;
    // The name starts after the second underscore, or after the first if there is only one, and
    // the rest is lowercased with blanks for '_'. For example, "lvl_03_Red_apple" becomes "red
    // apple", "a_Cup" becomes "cup", and a name without '_' is kept whole.
    const char* first = strchr(from, '_');
    if (first)
    {
        const char* second = strchr(first + 1, '_');
        from = second ? second + 1 : first + 1;
    }
    SafeCopy(obj->szName, sizeof(obj->szName), from);
    for (char* p = obj->szName; *p; p++)
        *p = *p == '_' ? ' ' : AsciiLower(*p);
}

void PrettifyName(char* text)
{
    if (!text)
        return;
    bool wordStart = true;
    for (char* p = text; *p; p++)
    {
        if (*p == '_')
            *p = ' ';
        *p = wordStart ? AsciiUpper(*p) : AsciiLower(*p);
        // A blank, including one made from '_', starts the next word. For example, "RED_apple_"
        // becomes "Red Apple " and then "Red Apple" once the trailing blank is cut. The len > 1
        // test keeps a one-character string.
        wordStart = *p == ' ';
    }
    size_t len = strlen(text);
    while (len > 1 && text[len - 1] == ' ')
        text[--len] = 0;
}

// ---- The HUD ----

bool CLevel2D::ReadHudRules(const char* folder, const char* key, tagLEVELOBJ* obj, u32 index)
{
    const char* name = obj->szName;
    // HUD lines whose names contain "torch" or "zoom" are dropped, and the caller learns this from
    // the false result.
    if (strstr(name, "torch") || strstr(name, "zoom"))
        return false;
    if (strstr(name, "dummy"))
        obj->bDummy = 1;
    else
        obj->htex = LoadHudPicture(folder, key, obj);
    if (strstr(name, "menu"))
        iHudMenu = index;
    if (strstr(name, "hint0"))
        iHudHint[0] = index;
    // Each of hint1 to hint5 takes its own slot, and dwMaxHints only ever grows here.
    for (u32 n = 1; n <= 5; n++)
    {
        char word[8] = {'h', 'i', 'n', 't', (char)('0' + n), 0};
        if (strstr(name, word))
        {
            iHudHint[n] = index;
            if (dwMaxHints < n)
                dwMaxHints = n;
        }
    }
    if (strstr(name, "points"))
        iHudPoints = index;
    if (strstr(name, "items"))
        iHudItems = index;
    if (strstr(name, "time0"))
        iHudTime0 = index;
    else if (strstr(name, "time"))
    {
        iHudTime = index;
        char* end = nullptr;
        // The digits are read from the fifth character onward. For a name starting with "time",
        // "time90" sets 90 s, while "time" alone, a non-positive value or one of 1e7 or more keeps
        // the current limit and logs it.
        const char* digits = strlen(name) > 4 ? name + 4 : "";
        f32 limit = strtof(digits, &end);
        if (end != digits && limit > 0.0f && limit < 1e7f)
            fTimeLimit = limit;
        else if (pLog)
            pLog->Printf(3, "HUD: %s gives no time limit, %.0f s kept", key, (double)fTimeLimit);
    }
    if (strstr(name, "icon"))
        obj->bIcon = 1;
    if (strstr(name, "text"))
    {
        obj->bText = 1;
        iHudText = index;
    }
    return true;
}

void CLevel2D::LoadHud(const char* path, u32 env)
{
    UnloadHud();
    dwHudObjects = ReadHudObjects(this, path, &pHudObjects);
    if (dwHudObjects)
    {
        // Object 0 is always part of the union whatever its flags. Taps inside rcHud go to the HUD
        // and not to the picture.
        rcHud = pHudObjects[0].rc;
        for (u32 i = 1; i < dwHudObjects; i++)
            if (!pHudObjects[i].bIcon && !pHudObjects[i].bText)
                UnionRectI(&rcHud, &rcHud, &pHudObjects[i].rc);
        // The role indices default to 0, so a role missing from the file takes object 0's
        // rectangle.
        rcMenu = pHudObjects[iHudMenu].rc;
        rcHint = pHudObjects[iHudHint[0]].rc;
        rcPoints = pHudObjects[iHudPoints].rc;
        rcItems = pHudObjects[iHudItems].rc;
        rcText = pHudObjects[iHudText].rc;
    }
    else
    {
        // Without HUD objects, every HUD rectangle except rcMenu becomes the lower band. For
        // example, 1280x720 gives (256,576)-(1024,720).
        RECT r = {(i32)(OSEnv.dwWidth * 2 / 10), (i32)(OSEnv.dwHeight * 8 / 10), (i32)(OSEnv.dwWidth * 8 / 10),
                  (i32)OSEnv.dwHeight};
        rcHud = rcHint = rcPoints = rcItems = rcText = r;
    }
    // The item list is inset two pixels on each side.
    rcItems.left += 2;
    rcItems.top += 2;
    rcItems.right -= 2;
    rcItems.bottom -= 2;
    // Hints already held are capped at the number of hint slots this HUD has.
    if (OSEnv.dwHints > dwMaxHints)
        OSEnv.dwHints = dwMaxHints;
    fFade = 0.0f;
    fFadeTarget = 1.0f;
    fItemScroll = fItemsWidth = 0.0f;
    StartWeather(env);
    // The previous list was deleted by FreeHud inside UnloadHud, so the old list is not leaked.
    pSplashes = new CLL<tagSPLASH>();
    ResetFrameClock();
}

void CLevel2D::FreeHud()
{
    if (pHudObjects)
    {
        for (u32 i = 0; i < dwHudObjects; i++)
            ReleaseTexture(pHudObjects[i].htex);
        MemFree(pHudObjects);
        pHudObjects = nullptr;
        dwHudObjects = 0;
        // The indices and rectangles are reset so that a later HUD lacking a role does not index
        // past its own array.
        iHudMenu = iHudPoints = iHudItems = iHudTime0 = iHudTime = iHudText = 0;
        memset(iHudHint, 0, sizeof(iHudHint));
        rcHud = rcMenu = rcHint = rcPoints = rcItems = rcText = RECT{};
    }
    // The splash list is freed even when there were no HUD objects.
    delete pSplashes;
    pSplashes = nullptr;
}

void CLevel2D::UnloadHud()
{
    FreeHud();
    fFade = 0.0f;
    fFadeTarget = 1.0f;
    fItemScroll = fItemsWidth = 0.0f;
    // Unlike FreeHud, this also ends the level's running sounds, weather and emitters.
    if (pSoundManager)
        pSoundManager->StopAll();
    if (pWeather && pEmitterManager)
        pEmitterManager->Remove(pWeather);
    pWeather = nullptr;
    if (pEmitterManager)
    {
        // The take emitters go with the rest: the objects forget them.
        for (u32 i = 0; i < dwObjects && pObjects; i++)
            pObjects[i].pTakeEmitter[0] = pObjects[i].pTakeEmitter[1] = nullptr;
        pEmitterManager->RemoveAll();
    }
}
