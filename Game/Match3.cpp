// The match-3 round: its level file, its view, its input, its scoring and
// its drawing. The board rules are in Match3Board.cpp.
#include "Game/Match3.h"
#include "Audio/SoundManager.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/Math.h"
#include "Game/GameConfig.h"
#include "Game/GameStates.h"
#include "Render/Draw2D.h"
#include "Render/Font.h"
#include "Render/RenderState.h"
#include "Render/Texture.h"
#include "Render/VirtualRes.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/Product.h"
#include "System/SysMsg.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The bonus round's level; the hosting functions at the end return 0 while it is null.
CMatch3* pBonus;
// The bonus round's own camera: Start copies it from cv, UpdateZoom zooms it, and screen and scene
// points convert through it.
tagCAMVIEW bv;

namespace
{
// fTimeLeft starts at 64.5; while it is above the 60-second limit, input is ignored and the
// countdown is drawn.
const f32 kTimeLimit = 60.0f;
const f32 kCountdown = 4.5f;
// Largest board position and cell size a level file may give, in pixels.
const f32 kMaxPlace = 1.0e6f;
const f32 kMaxCell = 4096.0f;
const char* const kSection = "Level";

// Integer fields of a comma list: strtol rules, no overflow.
bool ScanInt(const char*& s, i32* out)
{
    // s moves past the digits only on success, and the value must lie in -2147483647..2147483647.
    // "12, 7" gives 12 and leaves s at the comma.
    char* end = nullptr;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (end == s || errno == ERANGE || v < -2147483647L || v > 2147483647L)
        return false;
    *out = (i32)v;
    s = end;
    return true;
}

bool ScanFloat(const char*& s, f32* out)
{
    char* end = nullptr;
    f32 v = strtof(s, &end);
    // Infinity, NaN and text with no number are refused, and s stays where it was.
    if (end == s || !std::isfinite(v))
        return false;
    *out = v;
    s = end;
    return true;
}

// Skips blanks, one comma and blanks again; false when no comma follows.
bool ScanComma(const char*& s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    if (*s != ',')
        return false;
    s++;
    while (*s == ' ' || *s == '\t')
        s++;
    return true;
}

// The low 32 bits of v truncated towards zero (0 for no number).
u32 TruncLow32(f64 v)
{
    // Non-finite values and magnitudes of 9e18 or more give 0, which keeps the i64 cast in range;
    // 150.7 gives 150.
    if (!std::isfinite(v) || std::fabs(v) >= 9.0e18)
        return 0;
    return (u32)(u64)(i64)v;
}

// The round's name in the log.
const char* const kName = "Match3";

// A number of the level file inside lo..hi; another value is logged and the
// field keeps its value.
void ReadNumber(CIniFile& ini, const char* path, const char* key, f32* field, f32 lo, f32 hi)
{
    // The field's own value is the default, so a missing key keeps it. Scale=200 is outside
    // 0.01..100, so it is logged and 1.35 is kept.
    f32 x = ini.GetFloat(kSection, key, *field);
    if (std::isfinite(x) && x >= lo && x <= hi)
        *field = x;
    else if (pLog)
        pLog->Printf(3, "%s: %s: %s=%g refused, %g kept", kName, path, key, (double)x, (double)*field);
}
} // namespace

CMatch3::CMatch3() : CLevel2D()
{
    dwType = LT_MATCH3;
    ResetFields();
}

CMatch3::~CMatch3()
{
    // Named with its class, so this class's Unload is the one that runs during destruction.
    CMatch3::Unload();
}

void CMatch3::ResetFields()
{
    htexBkgd = htexCell = nullptr;
    memset(htexBlocks, 0, sizeof(htexBlocks));
    dwBlocks = 0;
    dwColumns = dwRows = 0;
    fBoardX = fBoardY = 0.0f;
    fCellW = fCellH = 0.0f;
    // Defaults when the level file gives none: 50 points a block, a largest zoom of 1.35, and a
    // 60-second limit plus the 4.5-second countdown.
    fCost = 50.0f;
    bScaling = 0;
    fShadow = 0.0f;
    fMaxZoom = 1.35f;
    rcBoard = RECT{};
    memset(Cells, 0, sizeof(Cells));
    // Each cell is zeroed first and then given ResetCell's start values.
    for (tagM3CELL& c : Cells)
        ResetCell(&c);
    memset(ptSel, 0, sizeof(ptSel));
    dwSelected = 0;
    dwMoves = 0;
    fTimeLimit = kTimeLimit;
    fTimeLeft = kTimeLimit + kCountdown;
    dwShownScore = 0;
    fFade = 0.0f;
}

void CMatch3::ReleasePictures()
{
    ReleaseTexture(htexBkgd);
    ReleaseTexture(htexCell);
    // Only the first dwBlocks block pictures are released; the count is cleared afterwards.
    for (u32 i = 0; i < dwBlocks && i < M3_MAX_BLOCKS; i++)
    {
        ReleaseTexture(htexBlocks[i]);
        htexBlocks[i] = nullptr;
    }
    htexBkgd = htexCell = nullptr;
    dwBlocks = 0;
    ReleaseTexture(htexSkip);
    ReleaseTexture(htexSkipDown);
    htexSkip = htexSkipDown = nullptr;
}

void CMatch3::Unload()
{
    ReleasePictures();
    ResetFields();
    // The skip rectangle and the splash list are cleared on unload, not by ResetFields.
    rcSkip = RECT{};
    if (pSplashes)
    {
        pSplashes->RemoveAll();
        delete pSplashes;
        pSplashes = nullptr;
    }
}

// A picture of the round's folder through the level files' picture loader;
// 0 when the name does not fit or nothing loads.
static HTEX LoadPicture(const char* folder, const char* name, const char* suffix)
{
    // A name that IsDataPictureName refuses loads nothing.
    if (!IsDataPictureName(name, folder))
        return nullptr;
    char path[MAX_PATH_LEN];
    // A path that does not fit the buffer makes SafePrintf return false, and the picture is
    // skipped.
    if (!SafePrintf(path, sizeof(path), "%s%s%s", folder, name, suffix))
    {
        if (pLog)
            pLog->Printf(3, "%s: picture name %s%s is too long, NOT loaded", kName, name, suffix);
        return nullptr;
    }
    f32 u = 1.0f, v = 1.0f;
    // The u and v scales that the loader reports are not kept.
    HTEX t = pfnLevelPicture ? pfnLevelPicture(path, &u, &v) : nullptr;
    if (!t && pLog)
        pLog->Printf(3, "%s: picture %s NOT loaded", kName, path);
    return t;
}

u32 CMatch3::Load(u32 type, const char* path, const char* name)
{
    (void)type;
    (void)name;
    // A second load replaces the first one's pictures.
    Unload();
    char folder[MAX_PATH_LEN] = "";
    if (path)
    {
        const char* slash = strrchr(path, '/');
        // The folder keeps its trailing slash: "Data/L/M3/Level.ini" gives "Data/L/M3/", and a
        // path without a slash gives an empty folder.
        size_t len = slash ? (size_t)(slash - path) + 1 : 0;
        if (len < sizeof(folder))
        {
            memcpy(folder, path, len);
            folder[len] = 0;
        }
    }
    CIniFile ini;
    // An unread file is only logged; ReadLevelFile still runs on the empty file.
    if (!path || !ini.LoadPlain(path))
    {
        if (pLog)
            pLog->Printf(3, "%s: %s NOT read", kName, path ? path : "(no file)");
    }
    ReadLevelFile(&ini, folder, path ? path : "(no file)");
    // A fresh splash list for this round, since Unload deleted the previous one.
    pSplashes = new CLL<tagSPLASH>();
    ResetFrameClock();
    return 1;
}

void CMatch3::ReadLevelFile(CIniFile* file, const char* folder, const char* path)
{
    CIniFile& ini = *file;
    char value[INI_MAX_LINE + 1];
    ini.GetString(kSection, "Bkgd", "Bkgd", value, sizeof(value));
    htexBkgd = LoadPicture(folder, value, "");
    ini.GetString(kSection, "Cell", "Cell", value, sizeof(value));
    htexCell = LoadPicture(folder, value, "");

    // A Blks list sets the block kinds; without one, dwBlocks stays 0 and LoadBonusRound reports
    // no round.
    if (ini.GetString(kSection, "Blks", "", value, sizeof(value)))
    {
        dwBlocks = 0;
        for (char* tok = strtok(value, ", \t"); tok; tok = strtok(nullptr, ", \t"))
        {
            if (dwBlocks == M3_MAX_BLOCKS)
            {
                if (pLog)
                    pLog->Printf(3, "%s: %s: block pictures after the %dth are ignored", kName, path,
                                 M3_MAX_BLOCKS);
                break;
            }
            // A kind whose picture does not load still takes part; it is
            // drawn at 0.9 of the cell.
            htexBlocks[dwBlocks++] = LoadPicture(folder, tok, "");
        }
    }

    if (ini.GetString(kSection, "Board", "", value, sizeof(value)))
    {
        const char* s = value;
        i32 cols = 0, rows = 0;
        f32 v[4] = {};
        // Board takes six fields in order: "8, 8, 100, 50, 64, 64" means 8 columns and 8 rows
        // placed at 100, 50 with 64-pixel cells.
        bool ok = ScanInt(s, &cols) && ScanComma(s) && ScanInt(s, &rows);
        for (int i = 0; i < 4 && ok; i++)
            ok = ScanComma(s) && ScanFloat(s, &v[i]);
        // Counts must be positive, the position within a million pixels, and each cell side
        // between 1 and 4096. A refused line leaves the board as ResetFields set it.
        ok = ok && cols > 0 && rows > 0 && std::fabs(v[0]) <= kMaxPlace && std::fabs(v[1]) <= kMaxPlace &&
             v[2] >= 1.0f && v[3] >= 1.0f && v[2] <= kMaxCell && v[3] <= kMaxCell;
        if (!ok)
        {
            if (pLog)
                pLog->Printf(3, "%s: %s: Board %s refused (columns, rows, x, y, cell width and height)", kName,
                             path, value);
        }
        else
        {
            if ((cols > M3_MAX_SIDE || rows > M3_MAX_SIDE) && pLog)
                pLog->Printf(3, "%s: %s: board of %dx%d cut to at most %d a side", kName, path, (int)cols,
                             (int)rows, M3_MAX_SIDE);
            // Oversized boards are cut, not refused: a count above M3_MAX_SIDE becomes
            // M3_MAX_SIDE.
            dwColumns = cols > M3_MAX_SIDE ? M3_MAX_SIDE : cols;
            dwRows = rows > M3_MAX_SIDE ? M3_MAX_SIDE : rows;
            fBoardX = v[0];
            fBoardY = v[1];
            fCellW = v[2];
            fCellH = v[3];
        }
    }

    ReadNumber(ini, path, "Cost", &fCost, -1.0e9f, 1.0e9f);
    bScaling = (u32)ini.GetInt(kSection, "Scaling", (i32)bScaling);
    ReadNumber(ini, path, "Shadow", &fShadow, -10.0f, 10.0f);
    ReadNumber(ini, path, "Scale", &fMaxZoom, 0.01f, 100.0f);

    if (ini.GetString(kSection, "Skip", "", value, sizeof(value)))
    {
        const char* s = value;
        i32 r[4] = {};
        bool ok = ScanInt(s, &r[0]);
        for (int i = 1; i < 4 && ok; i++)
            ok = ScanComma(s) && ScanInt(s, &r[i]);
        // After the four numbers, a comma and a non-empty picture name must follow; s then points
        // at that name.
        ok = ok && ScanComma(s) && *s;
        for (int i = 0; i < 4 && ok; i++)
            ok = r[i] > -1000000 && r[i] < 1000000;
        if (ok)
        {
            // x, y, width and height become edges: "10, 20, 100, 40, Skip" gives 10,20 to 110,60,
            // with the pictures Skip_0 and Skip_1.
            rcSkip = RECT{r[0], r[1], r[0] + r[2], r[1] + r[3]};
            htexSkip = LoadPicture(folder, s, "_0");
            htexSkipDown = LoadPicture(folder, s, "_1");
        }
        else if (pLog)
            pLog->Printf(3, "%s: %s: Skip %s refused (x, y, width, height, picture)", kName, path, value);
    }

    // A board that allows no move drops every block kind, so dwBlocks 0 marks the round as
    // unusable.
    if (dwBlocks && !BoardPlayable())
    {
        if (pLog)
            pLog->Printf(3, "%s: %s: a board of %dx%d with %u block kinds allows no move, the round is NOT used",
                         kName, path, (int)dwColumns, (int)dwRows, (unsigned)dwBlocks);
        for (u32 i = 0; i < dwBlocks; i++)
        {
            ReleaseTexture(htexBlocks[i]);
            htexBlocks[i] = nullptr;
        }
        dwBlocks = 0;
    }

    dwShownScore = 0;
    fFade = 0.0f;
    const i32 bx = (i32)fBoardX, by = (i32)fBoardY;
    // The board rectangle in scene pixels: 8 columns of 64 starting at x 100 end at 612.
    rcBoard = RECT{bx, by, (i32)(fCellW * (f32)dwColumns) + bx, (i32)(fCellH * (f32)dwRows) + by};
}

void CMatch3::Start()
{
    // bv starts as a copy of the game camera. A scale of 0 hides the board until UpdateZoom grows
    // it, and centre limits of 0.5 pin the view to the middle.
    bv = cv;
    bv.fZoomMin = 1.0f;
    bv.fZoomMax = fMaxZoom;
    bv.fScale = 0.0f;
    Vec2Set(bv.vCenter, 0.5f, 0.5f);
    Vec2Set(bv.vOrigin, 0.0f, 0.0f);
    for (f32& l : bv.rcCenterLimits)
        l = 0.5f;
    FillBoard();
    memset(ptSel, 0, sizeof(ptSel));
    dwSelected = 0;
    fTimeLimit = kTimeLimit;
    fTimeLeft = kTimeLimit + kCountdown;
    fFade = 0.0f;
    fFadeTarget = 1.0f;
    // The shown score and the round's start score both begin at the player's current total.
    dwShownScore = OSEnv.dwScore;
    StartTimedEvent("Bonus");
    dwLevelScore = 0;
    dwStartScore = OSEnv.dwScore;
}

void CMatch3::UpdateZoom()
{
    // The scale grows by FadeSpeed times fFI each frame until it reaches fZoomMax.
    f32 S = bv.fScale + RenderState.FadeSpeed * fFI;
    if (S > bv.fZoomMax)
        S = bv.fZoomMax;
    bv.fScale = S;
    // Below a scale of 1, the limits and the origin are left as they are.
    if (S < 1.0f)
        return;
    const f32 d = S - bv.fZoomMin;
    // Example: a scale of 1.35 and a minimum of 1 give d 0.35, which keeps the centre within about
    // 0.370..0.630.
    const f32 lo = 0.5f - 0.5f * d / S, hi = 0.5f + 0.5f * d / S;
    bv.rcCenterLimits[0] = bv.rcCenterLimits[2] = lo;
    bv.rcCenterLimits[1] = bv.rcCenterLimits[3] = hi;
    for (int a = 0; a < 2; a++)
    {
        f32& c = bv.vCenter[a];
        c = c < lo ? lo : (c > hi ? hi : c);
        // The origin is the view's top-left corner in scene fractions, half a view before the
        // centre.
        bv.vOrigin[a] = c - 0.5f / S;
    }
}

// The scene point under a screen point through bv; false while the board
// is not shown (no zoom yet).
static bool BonusScenePoint(i32 sx, i32 sy, i32* x, i32* y)
{
    // This inverts SceneToScreen: at scale 2, origin 0.25 and width 800, screen x 100 becomes
    // scene x 100/2 + 200 = 250.
    const f64 S = bv.fScale;
    if (!std::isfinite(S) || S <= 0.0)
        return false;
    *x = ScenePixel(sx / S + (f64)OSEnv.dwWidth * bv.vOrigin[0]);
    *y = ScenePixel(sy / S + (f64)OSEnv.dwHeight * bv.vOrigin[1]);
    return true;
}

u32 HitTestBonusRect(const POINT* point, const RECT* rect)
{
    if (!point || !rect)
        return 0;
    POINT scene;
    if (!BonusScenePoint(point->x, point->y, &scene.x, &scene.y))
        return 0;
    return PtInRectI(&scene, rect) ? 1 : 0;
}

// Division rounding down, so that points left of or above the board give
// negative places.
static i32 FloorDiv(i32 a, i32 b)
{
    i32 q = a / b;
    // Division truncates toward zero, so -5/64 gives 0; a nonzero remainder with mixed signs
    // lowers the result to -1.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void CMatch3::ScreenToCell(i32 sx, i32 sy, i32* column, i32* row) const
{
    i32 x, y;
    const i32 cw = (i32)fCellW, ch = (i32)fCellH;
    // Cells under one pixel, or a board not yet shown, give -1 for both.
    if (cw < 1 || ch < 1 || !BonusScenePoint(sx, sy, &x, &y))
    {
        *column = *row = -1;
        return;
    }
    *column = FloorDiv(x - rcBoard.left, cw);
    *row = FloorDiv(y - rcBoard.top, ch);
}

void CMatch3::HandleInput()
{
    // Input is handled only on the frame the pointer is released, and only after the countdown.
    if (!pInput || fTimeLeft > fTimeLimit || !pInput->State[0].bReleased)
        return;
    const tagPOINTERSTATE& p = pInput->State[0];
    const i32 dx = p.x - p.sx, dy = p.y - p.sy;

    // Tap-tap.
    POINT at = {p.x, p.y};
    if (pInput->IsTap(0) && HitTestBonusRect(&at, &rcBoard))
    {
        i32 column, row;
        ScreenToCell(p.x, p.y, &column, &row);
        // Cells whose size is not a whole number of pixels leave a sliver of
        // the board rectangle past the last cell: it selects nothing.
        if (CellIndex(column, row) >= 0)
        {
            ptSel[dwSelected][0] = column;
            ptSel[dwSelected][1] = row;
            if (++dwSelected == 2)
            {
                // Two taps on cells one step apart, up, down, left or right, swap them; any other
                // pair is forgotten.
                if (std::abs(ptSel[0][0] - ptSel[1][0]) + std::abs(ptSel[0][1] - ptSel[1][1]) == 1)
                {
                    PlayLevelSound(sndSelect);
                    SwapCells(CellIndex(ptSel[0][0], ptSel[0][1]), CellIndex(ptSel[1][0], ptSel[1][1]));
                }
                dwSelected = 0;
            }
        }
    }

    // Swipe: the block under the press point moves towards the larger
    // movement, horizontal first.
    const f32 t = 0.5f * (fCellW < fCellH ? fCellW : fCellH);
    if (std::fabs((f32)dx) > t || std::fabs((f32)dy) > t)
    {
        dwSelected = 0;
        i32 column, row;
        ScreenToCell(p.sx, p.sy, &column, &row);
        i32 nc = column, nr = row;
        // A horizontal movement of at least t wins. Otherwise the vertical sign decides, and the
        // last branch covers a downward swipe.
        if ((f32)dx <= -t)
            nc--;
        else if ((f32)dx >= t)
            nc++;
        else if ((f32)dy <= -t)
            nr--;
        else
            nr++;
        PlayLevelSound(sndSelect);
        // The swipe moves the block from the press point, not the one at the release point.
        SwapCells(CellIndex(column, row), CellIndex(nc, nr));
    }
}

void CMatch3::Resolve()
{
    u32 scored = 0;
    // scored counts matched cells in scan order: the first three get multiplier 1, the fourth gets
    // 2 and the fifth gets 3.
    auto score = [&](tagM3CELL* cell, i32 x, i32 y) {
        scored++;
        AddScoreSplash(cell, x, y, scored > 3 ? scored - 2 : 1);
    };
    for (i32 y = 0; y < dwRows; y++)
        for (i32 x = 0; x < dwColumns; x++)
        {
            const i32 i = CellIndex(x, y);
            tagM3CELL& c = Cells[i];
            if (c.dwCellFlags & M3F_BLOCKED)
                continue;
            // A cell whose iPartner is set still has a swap to be judged here.
            if (c.iPartner != -1)
            {
                const i32 j = c.iPartner;
                tagM3CELL* partner = CellAtIndex(j);
                if (partner && !(c.dwCellFlags & M3F_MATCHED) && !(partner->dwCellFlags & M3F_MATCHED))
                {
                    // The swap made no run: both blocks slide back.
                    PlayLevelSound(sndBad);
                    SwapCells(i, j);
                    Cells[i].iPartner = -1;
                    partner->iPartner = -1;
                    continue;
                }
                // Both links are cleared, so each swap is judged only once.
                c.iPartner = -1;
                if (partner)
                    partner->iPartner = -1;
            }
            if (c.dwCellFlags & M3F_MATCHED)
                score(&c, x, y);
        }
}

void CMatch3::Update()
{
    // Order matters. Input swaps blocks, SettleCells and MarkMatches find runs, and FindMoves
    // counts the moves left. Resolve scores or swaps back, and fully shrunk popping cells then
    // drop their column.
    UpdateZoom();
    HandleInput();
    SettleCells();
    MarkMatches();
    dwMoves = FindMoves();
    Resolve();
    for (i32 y = 0; y < dwRows; y++)
        for (i32 x = 0; x < dwColumns; x++)
        {
            const tagM3CELL& c = Cells[CellIndex(x, y)];
            if ((c.dwCellFlags & M3F_POPPING) && c.fCellScale == 0.0f)
                DropColumn(x, y, -1);
        }
    // A board with no move left is refilled, as long as it can be playable at all.
    if (dwMoves == 0 && BoardPlayable())
        FillBoard();
    // fFI divided by the frame rate gives this frame's seconds; a zero frame rate stops the clock.
    fTimeLeft -= fFrameRate > 0.0f ? fFI / fFrameRate : 0.0f;
    if (fTimeLeft <= 0.0f)
    {
        fTimeLeft = 0.0f;
        // Running out of time ends the round as won, but an earlier result is kept.
        OSEnv.dwGameState = GS_WON;
        fFade = 0.0f;
        if (LevelResult == LR_NONE)
            LevelResult = LR_WON;
    }
}

void CMatch3::BlockSize(const tagM3CELL* cell, f32* w, f32* h) const
{
    const i32 k = cell->dwBlock;
    HTEX t = k >= 0 && (u32)k < dwBlocks && k < M3_MAX_BLOCKS ? htexBlocks[k] : nullptr;
    // The picture's own scaled size is used unless Scaling is set or the kind has no picture; in
    // that case the block fills 0.9 of the cell.
    if (!bScaling && t)
    {
        *w = (f32)t->dwWidth * t->fUScale;
        *h = (f32)t->dwHeight * t->fVScale;
    }
    else
    {
        *w = 0.9f * fCellW;
        *h = 0.9f * fCellH;
    }
    *w *= cell->fCellScale;
    *h *= cell->fCellScale;
}

void CMatch3::SceneToScreen(f32* x, f32* y) const
{
    // A zero screen size counts as 1, so the division stays defined.
    const f32 W = OSEnv.dwWidth ? (f32)OSEnv.dwWidth : 1.0f, H = OSEnv.dwHeight ? (f32)OSEnv.dwHeight : 1.0f;
    const f32 S = bv.fScale;
    *x = (*x / W - bv.vOrigin[0]) * S * W;
    *y = (*y / H - bv.vOrigin[1]) * S * H;
}

void CMatch3::AddScoreSplash(tagM3CELL* cell, i32 column, i32 row, u32 m)
{
    PlayLevelSound(sndClick);
    // The block starts its pop at full size and is blocked from matching again while it shrinks.
    cell->fCellScale = 1.0f;
    cell->dwCellFlags &= ~M3F_MATCHED;
    cell->dwCellFlags |= M3F_POPPING | M3F_BLOCKED;
    f32 w, h;
    BlockSize(cell, &w, &h);
    (void)w;
    // The splash sits at the cell's centre horizontally and at the top of the block vertically.
    f32 x = fBoardX + (f32)column * fCellW + fCellW / 2.0f + cell->vCellOffset[0];
    f32 y = fBoardY + (f32)row * fCellH + (fCellH - h) / 2.0f + cell->vCellOffset[1];
    SceneToScreen(&x, &y);
    // Points are cost times multiplier, so 50 and 3 give "+150".
    const f64 points = (f64)fCost * (f64)m;
    if (!pSplashes)
        pSplashes = new CLL<tagSPLASH>();
    if (tagSPLASH* s = pSplashes ? pSplashes->New() : nullptr)
    {
        s->vPos = VECTOR4{x, y, 0.0f, 1.0f};
        s->vEase = VECTOR4{0.0f, 1.0f, 0.0f, 3.0f * fFrameRate};
        s->dwColour = 0x80FFFFFFu;
        SafePrintf(s->szText, sizeof(s->szText), "+%.0f", points);
    }
    // TruncLow32 turns the points into the u32 that AddScore takes.
    OSEnv.dwScore = AddScore(OSEnv.dwScore, TruncLow32(points));
}

// ---- Drawing ----

void CMatch3::Render()
{
    const f32 W = (f32)OSEnv.dwWidth, H = (f32)OSEnv.dwHeight;
    const f32 S = bv.fScale;
    SetView2D(0.5f, 0.5f, 1.0f, 1.0f);
    const u32 state = OSEnv.dwGameState;
    f32 veil = fFade < 0.0f ? 0.0f : (fFade > 1.0f ? 1.0f : fFade);
    // Once the round is won or failed, the veil is half dark; otherwise it follows fFade clamped
    // to 0..1, up to alpha 128.
    const u32 alpha = state == GS_WON || state == GS_FAILED ? 0x80u : (u32)(veil * 128.0f);
    DrawQuad2DZ(nullptr, 0.0f, 0.0f, 0.0f, W, H, 0.0f, 0.0f, 1.0f, 1.0f, alpha << 24);

    // Before the first zoom step the board is not shown at all.
    const bool shown = S > 0.0f && W > 0.0f && H > 0.0f;
    if (shown)
    {
        SetView2D(bv.vCenter[0], bv.vCenter[1], S, S);
        if (htexBkgd)
            DrawQuad2D(htexBkgd, 0.0f, 0.0f, W, H, 0.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFFFFu);
        // Cells and blocks are clipped to the board, which is given as fractions of the screen.
        SetScissor2D(1, fBoardX / W, fBoardY / H, (f32)dwColumns * fCellW / W, (f32)dwRows * fCellH / H);
        if (htexCell)
            for (i32 y = 0; y < dwRows; y++)
                for (i32 x = 0; x < dwColumns; x++)
                    DrawQuad2D(htexCell, fBoardX + (f32)x * fCellW, fBoardY + (f32)y * fCellH, fCellW, fCellH, 0.0f,
                               0.0f, 1.0f, 1.0f, 0xFFFFFFFFu);
    }
    for (i32 y = 0; y < dwRows; y++)
        for (i32 x = 0; x < dwColumns; x++)
        {
            tagM3CELL& c = Cells[CellIndex(x, y)];
            if (shown)
            {
                f32 w, h;
                BlockSize(&c, &w, &h);
                f32 px = fBoardX + (f32)x * fCellW + (fCellW - w) / 2.0f + c.vCellOffset[0];
                f32 py = fBoardY + (f32)y * fCellH + (fCellH - h) / 2.0f + c.vCellOffset[1];
                // Blocks at rest snap to whole pixels, while shrinking ones keep their fractions
                // so the animation stays smooth.
                if (c.fCellScale == 1.0f)
                {
                    px = std::floor(px + 0.5f);
                    py = std::floor(py + 0.5f);
                }
                const i32 k = c.dwBlock;
                HTEX t = k >= 0 && (u32)k < dwBlocks && k < M3_MAX_BLOCKS ? htexBlocks[k] : nullptr;
                // The shadow is offset by fShadow times the block size: 0.05 of a 60-pixel block
                // is 3 pixels.
                if (fShadow != 0.0f)
                    DrawQuad2D(t, px + fShadow * w, py + fShadow * h, w, h, 0.0f, 0.0f, 1.0f, 1.0f, 0x80000000u);
                DrawQuad2D(t, px, py, w, h, 0.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFFFFu);
            }
            // Each cell's animation steps here once per drawn frame, also while the board is not
            // shown.
            StepCell(&c);
        }
    if (shown)
        SetScissor(0, 0, 0, 0, 0);

    DrawSplashes();
    DrawCountdown();
    SelectFont(nullptr);
    SetView2D(0.5f, 0.5f, 1.0f, 1.0f);
}

void CMatch3::DrawSplashes()
{
    if (!pSplashes)
        return;
    SelectFont(hfntSplash);
    SetTextPixelSnap(0);
    for (tagSPLASH* n = pSplashes->pHead; n;)
    {
        // s rises along an ease-out curve. Past 0.5 the text fades, so at 0.75 its alpha is half,
        // and past 1 the splash is removed.
        const f32 s = Ease(&n->vEase.x, EASE_CUBIC | EASE_OUT);
        SetFontScale(0.5f * s);
        u32 colour = n->dwColour;
        if (s >= 0.5f)
            colour = (colour & 0x00FFFFFFu) | ((u32)ColorFloatToByte(RemapClamped(s, 0.5f, 1.0f, 1.0f, 0.0f)) << 24);
        f32 size[2] = {};
        MeasureText(n->szText, size, 0);
        DrawText(n->vPos.x - size[0] / 2.0f, n->vPos.y - size[1] / 2.0f, n->vPos.z, colour, n->szText);
        SetFontScale(1.0f);
        n->vEase.z += fFI;
        if (s > 1.0f)
        {
            n = pSplashes->Remove(n);
            continue;
        }
        // In the second half, the splash drifts up by s times fFI.
        if (s > 0.5f)
            n->vPos.y -= s * fFI;
        n = n->next;
    }
    SetTextPixelSnap(1);
}

void CMatch3::DrawCountdown()
{
    const f32 d = fTimeLeft - fTimeLimit;
    // Drawn only in the last 4 seconds of the countdown: d 3.7 shows "3", and below 1 the
    // localized "Go!" appears.
    if (!(d > 0.0f && d <= 4.0f))
        return;
    SelectFont(hfntSplash);
    const u32 flags = SetFontFlags(FONT_SHADOW);
    char text[64];
    if (d >= 1.0f)
        SafePrintf(text, sizeof(text), "%d", (int)d);
    else
        SafeCopy(text, sizeof(text), GetText("Go!", 1));
    // The alpha pulses with the fractional part of fTimeLeft, once per second.
    const u32 a = ColorFloatToByte(Impulse(fTimeLeft - std::trunc(fTimeLeft), 1.0f));
    // Centred on the board and converted to screen pixels.
    f32 x = ((f32)rcBoard.left + (f32)rcBoard.right) / 2.0f, y = ((f32)rcBoard.top + (f32)rcBoard.bottom) / 2.0f;
    SceneToScreen(&x, &y);
    f32 size[2] = {};
    MeasureText(text, size, 0);
    DrawText(x - size[0] / 2.0f, y - size[1] / 2.0f, 0.0f, (a << 24) | 0x00FFFFFFu, text);
    SetFontFlags(flags);
}

// ---- Hosting ----

u32 LoadBonusRound()
{
    if (!pBonus)
        return 0;
    // A round is loaded only while it has no block kinds, so a missing or unplayable M3 level is
    // tried again on each call.
    if (!pBonus->dwBlocks)
    {
        char path[MAX_PATH_LEN] = "M3";
        if (FindLevelFile(path, sizeof(path)))
            pBonus->Load(LT_MATCH3, path, nullptr);
    }
    return pBonus->dwBlocks ? 1 : 0;
}

u32 BonusRoundDue(const CLevel2D* level)
{
    const u32 every = GameCfg.dwM3Freq;
    // Due on every dwM3Freq-th level: with 3, levels 3, 6 and 9 (dwLvlNo 2, 5 and 8). A frequency
    // of 0 turns bonus rounds off, and each level plays at most one.
    return pBonus && pBonus->dwBlocks && level && !level->bBonusPlayed && every &&
                   (OSEnv.dwLvlNo + 1) % every == 0
               ? 1
               : 0;
}

u32 StartBonusRound(CLevel2D* level)
{
    if (!BonusRoundDue(level))
        return 0;
    level->bBonusPlayed = 1;
    level->pBonusLevel = pBonus;
    pBonus->Start();
    // The HUD slides up by the height of the level's item area.
    level->SlideHud(-(level->rcItems.bottom - level->rcItems.top));
    if (pSoundManager)
        pSoundManager->dwFlags &= ~SNDMGR_MULTIPLAY;
    OSEnv.dwGameState = GS_PLAY;
    return 1;
}
