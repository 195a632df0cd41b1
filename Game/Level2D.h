// The level screen: a hidden-object or spot-the-difference level, and the
// base class of every game screen. A screen is a list of picture objects read
// from a Level.ini file, seen through the 2D camera cv.
#pragma once
#include "Core/LinkList.h"
#include "Core/Math.h"
#include "Core/Types.h"
#include "Render/RenderState.h"

// Screen types; types below LT_MATCH3 are levels.
enum : u32
{
    LT_WORDS = 0,
    LT_PICTURES = 1,
    LT_SHAPES = 2,
    LT_DIFFERENCES = 3,
    LT_MATCH3 = 4,
    LT_MENU = 5,
    LT_MAP = 6,
    LT_DIALOG = 7,
    LT_COUNT = 8
};

// Warning flags of an object.
#define LVLWARN_SMALL 0x10000u
#define LVLWARN_SAFE 0x20000u

// Plane modes of an object.
#define PLANE_NORMAL 0u
#define PLANE_DARKEN 1u
#define PLANE_PARALLAX 16u

#define LEVELOBJ_FILE_LEN 260
#define LEVELOBJ_LABEL_LEN 16

class CSingleEmitter;
struct tagSPLASH;

// One picture object of a screen file.
struct tagLEVELOBJ
{
    RECT rc;     // game-scene pixels of the unzoomed screen
    RECT rcLoad; // rc as read
    HTEX htex;
    HTEX htexB;  // the "_b" picture: hint glow and item shape
    f32 fUScale, fVScale;
    u32 bBackground;
    u32 bIcon;
    u32 bText;
    u32 bDummy;
    u32 bChosen;
    u32 bFound;
    f32 fTake;
    VECTOR4 vTake;
    u32 bHinted;
    f32 fHint;
    f32 fTakeAlpha;
    u32 dwButtonState;
    u32 dwWarnings;
    CSingleEmitter* pTakeEmitter[2];
    u32 dwPlane;
    f32 fParallax;
    f32 fPlaneScale;
    f32 fDarken;
    char szLabel[LEVELOBJ_LABEL_LEN];
    char szFile[LEVELOBJ_FILE_LEN];
    char szName[LEVELOBJ_FILE_LEN];
};

class CLevel2D
{
public:
    CLevel2D();
    virtual ~CLevel2D();
    CLevel2D(const CLevel2D&) = delete;
    CLevel2D& operator=(const CLevel2D&) = delete;

    // Reads the screen's level file; non-zero when it has objects. name is
    // not used.
    virtual u32 Load(u32 type, const char* path, const char* name);
    virtual void Start();
    virtual void Update();
    virtual void Render();
    virtual void Unload();
    virtual void ReportResult();
    virtual void ReloadTexts();

    // The HUD file of the level and its environment code.
    void LoadHud(const char* path, u32 env);
    void UnloadHud();
    // One camera step (zoom, centre limits, drag, glide).
    void UpdateCamera();
    // szName from szFile.
    static void SetDisplayName(tagLEVELOBJ* obj);
    // The HUD rules of one object read from the HUD file (its index in the
    // block); false when the line is dropped.
    bool ReadHudRules(const char* folder, const char* key, tagLEVELOBJ* obj, u32 index);

    u32 dwType;
    u32 dwObjects;
    u32 dwItemsLeft;
    u32 dwItemsPerPlay;
    u32 dwTakesRunning;
    u32 dwMaxHints;
    f32 fTimeLimit;
    f32 fTimeLeft;
    u32 dwBadClicks;
    u32 dwBadClickSeries;
    u32 dwCombo;
    f32 fLastHitTime;
    u32 dwBonusCount;
    tagLEVELOBJ* pObjects;
    u32 dwHudObjects;
    tagLEVELOBJ* pHudObjects;
    u32 iHudMenu;
    u32 iHudHint[6];
    u32 iHudPoints, iHudItems, iHudTime0, iHudTime, iHudText;
    RECT rcHud;
    RECT rcMenu, rcHint, rcPoints, rcItems, rcText;
    f32 fFade, fFadeTarget;
    f32 fItemScroll, fItemsWidth;
    CLL<tagSPLASH>* pSplashes;
    u32 bShowSafeFrame;
    i32 iHudSlide, iHudSlideTarget;
    RECT rcSkip;
    HTEX htexSkip, htexSkipDown;
    u32 bBonusPlayed;
    CLevel2D* pBonusLevel;
    u32 dwShownScore;

private:
    // Looks each object's name up in the names file (LT_WORDS), prettifying
    // the names it lacks.
    void TranslateNames();
};

// Rewrites a name in place: '_' to blanks, words capitalised, trailing
// blanks removed.
void PrettifyName(char* text);
// 1 when the screen point, seen through cv, lies inside the scene rectangle.
u32 HitTestSceneRect(const POINT* point, const RECT* rect);

// Level results.
enum : u32
{
    LR_NONE = 0,
    LR_WON = 1,
    LR_FAILED = 2,
    LR_SKIPPED = 3
};

extern CLevel2D* pLevel;
extern u32 dwStartScore, dwLevelScore, dwTries, LevelResult;
