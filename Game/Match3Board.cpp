// The match-3 board: cells and their flags, runs, possible moves, swaps with
// their slide, falling columns, fresh boards and the per-frame motion.
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Core/Math.h"
#include "Game/Match3.h"
#include "Render/RenderState.h"

#include <cmath>
#include <cstring>

void Vec2Set(f32* v, f32 x, f32 y)
{
    v[0] = x;
    v[1] = y;
}

void CMatch3::ResetCell(tagM3CELL* cell)
{
    Vec2Set(cell->vCellOffset, 0.0f, 0.0f);
    Vec2Set(cell->vCellSpeed, 0.0f, 0.0f);
}

i32 CMatch3::CellIndex(i32 x, i32 y) const
{
    if (x < 0 || y < 0 || x >= dwColumns || y >= dwRows)
        return -1;
    return x + dwColumns * y;
}

bool CMatch3::CellCoords(i32 index, i32* x, i32* y) const
{
    if (index < 0 || dwColumns <= 0 || index >= dwColumns * dwRows)
        return false;
    *x = index % dwColumns;
    *y = index / dwColumns;
    return true;
}

tagM3CELL* CMatch3::CellAt(i32 x, i32 y)
{
    i32 i = CellIndex(x, y);
    return i < 0 ? nullptr : &Cells[i];
}

tagM3CELL* CMatch3::CellAtIndex(i32 index)
{
    if (index < 0 || index >= dwColumns * dwRows || index >= M3_MAX_CELLS)
        return nullptr;
    return &Cells[index];
}

i32 CMatch3::BlockAt(i32 x, i32 y) const
{
    i32 i = CellIndex(x, y);
    return i < 0 ? -1 : Cells[i].dwBlock;
}

u32 CMatch3::CellFlags(i32 x, i32 y) const
{
    i32 i = CellIndex(x, y);
    return i < 0 ? 0 : Cells[i].dwCellFlags;
}

void CMatch3::SetCellFlags(i32 x, i32 y, u32 bits)
{
    if (tagM3CELL* c = CellAt(x, y))
        c->dwCellFlags |= bits;
}

void CMatch3::ClearCellFlags(i32 x, i32 y, u32 bits)
{
    if (tagM3CELL* c = CellAt(x, y))
        c->dwCellFlags &= ~bits;
}

bool CMatch3::IsBlock(i32 x, i32 y, i32 kind) const
{
    i32 i = CellIndex(x, y);
    return i >= 0 && Cells[i].dwBlock == kind;
}

// A cell inside the board that takes part in runs and moves.
static bool IsFree(const tagM3CELL& c)
{
    return !(c.dwCellFlags & M3F_BLOCKED);
}

bool CMatch3::SameBlock(i32 x1, i32 y1, i32 x2, i32 y2) const
{
    i32 a = CellIndex(x1, y1), b = CellIndex(x2, y2);
    return a >= 0 && b >= 0 && IsFree(Cells[a]) && IsFree(Cells[b]) && Cells[a].dwBlock == Cells[b].dwBlock;
}

u32 CMatch3::MarkMatches()
{
    const i32 n = dwColumns * dwRows;
    for (i32 i = 0; i < n; i++)
        if (IsFree(Cells[i]))
            Cells[i].dwCellFlags &= ~M3F_MATCHED;
    for (i32 y = 0; y < dwRows; y++)
        for (i32 x = 0; x < dwColumns; x++)
        {
            if (SameBlock(x, y, x + 1, y) && SameBlock(x, y, x + 2, y))
                for (i32 k = 0; k < 3; k++)
                    Cells[CellIndex(x + k, y)].dwCellFlags |= M3F_MATCHED;
            if (SameBlock(x, y, x, y + 1) && SameBlock(x, y, x, y + 2))
                for (i32 k = 0; k < 3; k++)
                    Cells[CellIndex(x, y + k)].dwCellFlags |= M3F_MATCHED;
        }
    u32 count = 0;
    for (i32 i = 0; i < n; i++)
        if (Cells[i].dwCellFlags & M3F_MATCHED)
            count++;
    return count;
}

u32 CMatch3::FindMoves()
{
    const i32 n = dwColumns * dwRows;
    for (i32 i = 0; i < n; i++)
        if (IsFree(Cells[i]))
            Cells[i].dwCellFlags &= ~M3F_HINT;
    // The places that complete a pair or a gap, relative to (x, y), for the
    // horizontal patterns; the vertical ones are the same with x and y
    // exchanged.
    static const i32 kPair[6][2] = {{3, 0}, {2, -1}, {2, 1}, {-2, 0}, {-1, -1}, {-1, 1}};
    static const i32 kGap[2][2] = {{1, -1}, {1, 1}};
    u32 count = 0;
    for (i32 y = 0; y < dwRows; y++)
        for (i32 x = 0; x < dwColumns; x++)
        {
            tagM3CELL& c = Cells[CellIndex(x, y)];
            if (!IsFree(c))
                continue;
            const i32 k = c.dwBlock;
            for (i32 vertical = 0; vertical < 2; vertical++)
            {
                // (dx, dy) along the pattern becomes (dy, dx) when vertical.
                auto holds = [&](i32 a, i32 b) {
                    return vertical ? IsBlock(x + b, y + a, k) : IsBlock(x + a, y + b, k);
                };
                // The other cell of the pair or gap at distance d is free and
                // of the kind, and one of the places holds the kind too.
                auto pattern = [&](i32 d, const i32(*places)[2], size_t m) {
                    if (!(vertical ? SameBlock(x, y, x, y + d) : SameBlock(x, y, x + d, y)))
                        return;
                    for (size_t i = 0; i < m; i++)
                        if (holds(places[i][0], places[i][1]))
                        {
                            c.dwCellFlags |= M3F_HINT;
                            count++;
                            return;
                        }
                };
                pattern(1, kPair, 6);
                pattern(2, kGap, 2);
            }
        }
    return count;
}

void CMatch3::SwapCells(i32 a, i32 b)
{
    tagM3CELL* ca = CellAtIndex(a);
    tagM3CELL* cb = CellAtIndex(b);
    if (!ca || !cb || ca == cb || (ca->dwCellFlags & M3F_POPPING) || (cb->dwCellFlags & M3F_POPPING))
        return;
    i32 xa, ya, xb, yb;
    if (!CellCoords(a, &xa, &ya) || !CellCoords(b, &xb, &yb))
        return;
    const f32 w = fCellW, h = fCellH;
    // Each block starts drawn at its old place and slides to the new one at
    // a tenth of a cell per frame.
    if (xb > xa)
    {
        ca->vCellOffset[0] = -w;
        ca->vCellSpeed[0] = w / 10.0f;
        cb->vCellOffset[0] = w;
        cb->vCellSpeed[0] = -w / 10.0f;
    }
    else if (xb < xa)
    {
        cb->vCellOffset[0] = -w;
        cb->vCellSpeed[0] = w / 10.0f;
        ca->vCellOffset[0] = w;
        ca->vCellSpeed[0] = -w / 10.0f;
    }
    else if (yb > ya)
    {
        ca->vCellOffset[1] = -h;
        ca->vCellSpeed[1] = h / 10.0f;
        cb->vCellOffset[1] = h;
        cb->vCellSpeed[1] = -h / 10.0f;
    }
    else
    {
        cb->vCellOffset[1] = -h;
        cb->vCellSpeed[1] = h / 10.0f;
        ca->vCellOffset[1] = h;
        ca->vCellSpeed[1] = -h / 10.0f;
    }
    tagM3CELL t = *ca;
    *ca = *cb;
    *cb = t;
    ca->iPartner = b;
    cb->iPartner = a;
    ca->dwCellFlags |= M3F_BLOCKED | M3F_MOVING;
    cb->dwCellFlags |= M3F_BLOCKED | M3F_MOVING;
}

void CMatch3::SwapCellsFinal(i32 a, i32 b)
{
    SwapCells(a, b);
    if (tagM3CELL* ca = CellAtIndex(a))
        ca->iPartner = -1;
    if (tagM3CELL* cb = CellAtIndex(b))
        cb->iPartner = -1;
}

// A random block kind.
static i32 RandomKind(u32 kinds)
{
    return kinds ? (i32)((u32)Rand15() % kinds) : 0;
}

void CMatch3::DropColumn(i32 x, i32 y, i32 kind)
{
    if (CellIndex(x, y) < 0)
        return;
    const f32 h = fCellH;
    for (i32 r = y; r >= 1; r--)
    {
        tagM3CELL& to = Cells[CellIndex(x, r)];
        to = Cells[CellIndex(x, r - 1)];
        to.vCellOffset[1] -= h;
        to.vCellSpeed[1] = ((f32)r / (f32)dwRows + 1.0f) * h / 12.0f;
        to.dwCellFlags |= M3F_BLOCKED | M3F_MOVING;
    }
    // A swapped pair stays linked: links to the records that fell now point
    // one row lower.
    const i32 n = dwColumns * dwRows;
    for (i32 i = 0; i < n; i++)
    {
        i32 px, py;
        if (Cells[i].iPartner >= 0 && CellCoords(Cells[i].iPartner, &px, &py) && px == x && py < y)
            Cells[i].iPartner += dwColumns;
    }
    tagM3CELL& top = Cells[CellIndex(x, 0)];
    top.dwBlock = kind == -1 ? RandomKind(dwBlocks) : kind;
    top.fCellScale = 1.0f;
    top.iPartner = -1;
    top.dwCellFlags = M3F_BLOCKED | M3F_MOVING;
    Vec2Set(top.vCellOffset, 0.0f, -h);
    Vec2Set(top.vCellSpeed, 0.0f, h / 12.0f);
}

bool CMatch3::BoardPlayable() const
{
    const i32 c = dwColumns, r = dwRows;
    if (dwBlocks < 3 || c < 1 || r < 1 || c > M3_MAX_SIDE || r > M3_MAX_SIDE)
        return false;
    // Some pattern has to fit: X X _ X along a line of four, or a pair or a
    // gap of three with its third block one line aside.
    return c >= 4 || r >= 4 || (c >= 3 && r >= 2) || (r >= 3 && c >= 2);
}

// Random boards drawn before the board is built cell by cell; a board of
// many cells and few kinds almost never comes out without a run.
static const u32 kRandomBoards = 256;
// Boards built cell by cell before giving up (a playable board nearly
// always has a move after one).
static const u32 kBuiltBoards = 4096;

u32 CMatch3::FillBoard()
{
    if (!BoardPlayable())
    {
        if (pLog)
            pLog->Printf(3, "Match3: a board of %dx%d with %u kinds allows no move, NOT filled", (int)dwColumns,
                         (int)dwRows, (unsigned)dwBlocks);
        return 0;
    }
    const f32 h = fCellH;
    for (u32 attempt = 0; attempt < kRandomBoards + kBuiltBoards; attempt++)
    {
        const bool built = attempt >= kRandomBoards;
        for (i32 y = 0; y < dwRows; y++)
            for (i32 x = 0; x < dwColumns; x++)
            {
                tagM3CELL& c = Cells[CellIndex(x, y)];
                i32 kind = RandomKind(dwBlocks);
                // Built boards redraw a kind that would end a run of three
                // to the left or above (three kinds always leave one).
                while (built && ((x >= 2 && BlockAt(x - 1, y) == kind && BlockAt(x - 2, y) == kind) ||
                                 (y >= 2 && BlockAt(x, y - 1) == kind && BlockAt(x, y - 2) == kind)))
                    kind = (kind + 1) % (i32)dwBlocks;
                c.dwBlock = kind;
                c.fCellScale = 1.0f;
                c.iPartner = -1;
                c.dwCellFlags = 0;
                Vec2Set(c.vCellOffset, 0.0f, -((f32)dwRows * h));
                Vec2Set(c.vCellSpeed, 0.0f, ((f32)y / (f32)dwRows + 1.0f) * h * 0.25f);
            }
        if (MarkMatches())
            continue;
        if (u32 moves = FindMoves())
            return moves;
    }
    if (pLog)
        pLog->Printf(3, "Match3: no board of %dx%d with %u kinds without a run and with a move was found",
                     (int)dwColumns, (int)dwRows, (unsigned)dwBlocks);
    return 0;
}

// One axis of a cell's motion.
static void StepAxis(f32* offset, f32* speed)
{
    f32 step = std::fabs(*speed) * fFI;
    if (std::fabs(*offset) < step)
        step = std::fabs(*offset);
    *offset += *speed > 0.0f ? step : -step;
    if (*offset == 0.0f)
        *speed = 0.0f;
}

void CMatch3::StepCell(tagM3CELL* cell)
{
    StepAxis(&cell->vCellOffset[0], &cell->vCellSpeed[0]);
    StepAxis(&cell->vCellOffset[1], &cell->vCellSpeed[1]);
    if (cell->dwCellFlags & M3F_POPPING)
    {
        cell->fCellScale -= RenderState.FadeSpeed * fFI;
        if (cell->fCellScale < 0.0f)
            cell->fCellScale = 0.0f;
    }
}

void CMatch3::StepCells()
{
    const i32 n = dwColumns * dwRows;
    for (i32 i = 0; i < n; i++)
        StepCell(&Cells[i]);
}

void CMatch3::SettleCells()
{
    const i32 n = dwColumns * dwRows;
    for (i32 i = 0; i < n; i++)
    {
        tagM3CELL& c = Cells[i];
        if ((c.dwCellFlags & M3F_MOVING) && c.vCellSpeed[0] == 0.0f && c.vCellSpeed[1] == 0.0f)
            c.dwCellFlags &= ~(M3F_MOVING | M3F_BLOCKED);
    }
}
