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
// An object that would have been an item lost its picture: it could not be
// read (the object became a background).
#define LVLWARN_NOPICTURE 0x40000u
// An item with no pixel on the screen (wholly outside it, or an empty
// rectangle): no tap can find it.
#define LVLWARN_OFFSCREEN 0x80000u

// Plane modes of an object.
#define PLANE_NORMAL 0u
#define PLANE_DARKEN 1u
#define PLANE_PARALLAX 16u

#define LEVELOBJ_FILE_LEN 260
#define LEVELOBJ_LABEL_LEN 16

class CSingleEmitter;
class CEmitter;
struct tagSNDBUFFER;

// One floating score text of the HUD.
struct tagSPLASH
{
    VECTOR4 vPos;  // x, y, 0, 1 in screen pixels
    VECTOR4 vEase; // start value, end value, time in frames, duration in frames
    u32 dwColour;  // packed colour
    char szText[256];
    tagSPLASH* prev;
    tagSPLASH* next;

    tagSPLASH() : vPos{0.0f, 0.0f, 0.0f, 1.0f}, vEase{0.0f, 0.0f, 0.0f, 1.0f} {}
};

// One picture object of a screen file.
struct tagLEVELOBJ
{
    RECT rc;     // game-scene pixels of the unzoomed screen
    RECT rcLoad; // rc as read
    HTEX htex;
    HTEX htexB;  // the "_b" picture: hint glow and item shape
    f32 fUScale, fVScale; // used part of the picture's texture (its size; the drawers apply it themselves)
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

    // 1 when the screen point hits the object (the twin in the other half and
    // three times the object's size around it in spot-the-difference levels).
    u32 HitTest(const POINT* point, const tagLEVELOBJ* obj);
    // Pause and hint buttons and the back key; while the match-3 round runs,
    // pause and skip.
    void HandleHudInput();
    void HandleBonusHudInput();
    // The take animation of a found item: started by a hit, stepped once per
    // drawn frame, stopped when it has shrunk or run its time.
    void StartTakeEffect(u32 index);
    void UpdateTakeEffect(u32 index);
    void StopTakeEffect(u32 index);

    // The HUD without and with the match-3 round, and the level-end screen
    // (drawn in the won and failed states only; TickHud moves the fade).
    void DrawHud();
    void DrawBonusHud();
    void DrawLevelEnd(f32 fade, f32 target);
    // Starts the HUD slide towards target pixels (negative: up).
    void SlideHud(i32 target);
    // The weather of an environment code (1-3 snow, 4-5 rain, 6-7 fog).
    void StartWeather(u32 code);
    // A random object index for picking items, given the number of objects
    // still free (see Start).
    u32 PickFreeObject(u32 free) const;
    // A level whose objects are all backgrounds because the pictures of
    // its items could not be read: nothing could be found in it.
    bool NoItemPictureRead() const;

    // The state a drawn frame advances: hint glows, the time bar's blink,
    // the shown score, the item list scroll, the take animations and their
    // count, the splash texts and the level-end screen. The drawing calls it
    // once per frame; tests call it alone to run the rules without GL.
    void TickHud();
    // Moves a shown score ten points towards the total.
    static void CountShownScore(u32* shown);
    // The won screen's conversion of one second left into points.
    void ConvertTimeLeft();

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

    // Drawn size and slot of an item of the pictures and shapes lists.
    void ItemPictureSize(const tagLEVELOBJ& o, f32* w, f32* h, f32* slot) const;
    // The won message: the level's own text (true) or "Well done!".
    bool LevelWonText(char* out, size_t size) const;
    // The time zone of the current level: the timer's speed in seconds per
    // second (0 stops it; in zone 3 no bonus hints are given).
    u32 TimeZone() const;

private:
    // Frees the HUD objects and the splash list.
    void FreeHud();
    // One step of the HUD slide.
    void StepHudSlide();
    // A click on the picture at the tap's release position.
    void Click(const POINT& at);
    // The hint button: glows the next item when there is one.
    void UseHint();
    // A new splash text at (x, y).
    void AddSplash(f32 x, f32 y, const f32* colour, const char* text);
    // Pieces of the HUD drawing.
    void DrawHudObjects(bool panel);
    void DrawHudIcons();
    void DrawTimeBar(f32 ratio);
    void DrawScore(u32 shown, bool centreOffset);
    void DrawItemList();
    void DrawSplashes();
    void DrawTakeEffect(u32 index);
    // The share of the time left (1 without a positive limit: no timer).
    static f32 TimeRatio(f32 left, f32 limit);

    // Looks each object's name up in the names file (LT_WORDS), prettifying
    // the names it lacks.
    void TranslateNames();
};

// The camera of the game screens: zoom on from 1.0 to 2.0, glide speed 8,
// no target, the centre held in the middle; the input's wheel zoom gets that
// range and inputZoom.
void SetScreenCamera(f32 inputZoom);
// Rewrites a name in place: '_' to blanks, words capitalised, trailing
// blanks removed.
void PrettifyName(char* text);
// 1 when the screen point, seen through cv, lies inside the scene rectangle.
u32 HitTestSceneRect(const POINT* point, const RECT* rect);
// A scene coordinate as a whole pixel, truncated towards zero and kept in
// the integer range.
i32 ScenePixel(f64 v);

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
// The level's weather emitter, 0 when none.
extern CEmitter* pWeather;

// Draws an object of the current level at its plane's zoom, and its hint glow.
void DrawLevelObject(const tagLEVELOBJ* obj, u32 colour);
void DrawLevelObjectGlow(const tagLEVELOBJ* obj, u32 colour);
// Stops all sounds, the weather and every emitter.
void StopLevelEffects();

// Helpers the game screens share: alpha blending for the drawing that
// follows (the state on entry goes into *entry); a fade value moved towards
// its target by the fade speed.
void BeginAlphaBlend(tagRENDERSTATE* entry);
// 2D drawing in screen pixels without the camera, with alpha blending.
void BeginScreen2D(tagRENDERSTATE* entry);
void MoveFade(f32* fade, f32 target);
// Width and height of a rectangle as floats; a colour with its alpha byte
// replaced.
inline f32 RectWidthF(const RECT& r)
{
    return (f32)((i64)r.right - r.left);
}
inline f32 RectHeightF(const RECT& r)
{
    return (f32)((i64)r.bottom - r.top);
}
inline u32 WithAlphaByte(u32 colour, u32 alpha)
{
    return (colour & 0x00FFFFFFu) | (alpha << 24);
}

// What the rules take from outside, replaceable by tests: the seconds of the
// combo clock (GetSeconds by default) and the sound output (the sound
// manager by default; flags 2 loops, the gain is applied when not 1).
typedef f32 (*PFNLEVELSECONDS)();
typedef void (*PFNLEVELSOUND)(tagSNDBUFFER* sound, u32 flags, f32 gain);
extern PFNLEVELSECONDS pfnLevelSeconds;
extern PFNLEVELSOUND pfnLevelSound;
// Plays a sound through pfnLevelSound.
void PlayLevelSound(tagSNDBUFFER* sound, u32 flags = 0, f32 gain = 1.0f);
