// The match-3 board rules against an independent brute-force model written
// here: runs found as maximal lines of equal free blocks, moves found by
// trying every swap that could complete a pair or a gap, random boards from
// a generator of the test's own, plus hand-drawn boards for the edge cases.
#include "Core/Clock.h"
#include "Core/Math.h"
#include "Game/Match3.h"
#include "Render/RenderState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// Cell width and height in scene units. Swap, drop and fill speeds are checked as fractions of
// these.
const f32 kW = 64.0f, kH = 48.0f;

// Sets only size, kind count, cell size and partner links (-1 means unlinked). Callers such as
// Drawn and Randomise fill in kinds, flags and scale.
std::unique_ptr<CMatch3> MakeBoard(i32 cols, i32 rows, u32 kinds)
{
    auto m = std::make_unique<CMatch3>();
    m->dwColumns = cols;
    m->dwRows = rows;
    m->dwBlocks = kinds;
    m->fCellW = kW;
    m->fCellH = kH;
    for (i32 i = 0; i < cols * rows; i++)
        m->Cells[i].iPartner = -1;
    return m;
}

// Rows of letters: 'A'.. a free block of kind 0.., 'a'.. a blocked one.
std::unique_ptr<CMatch3> Drawn(const std::vector<std::string>& rows, u32 kinds = 6)
{
    // The column count comes from the first row's length, so every row is read as being that wide.
    auto m = MakeBoard((i32)rows[0].size(), (i32)rows.size(), kinds);
    for (i32 y = 0; y < m->dwRows; y++)
        for (i32 x = 0; x < m->dwColumns; x++)
        {
            char ch = rows[y][x];
            tagM3CELL* c = m->CellAt(x, y);
            bool blocked = ch >= 'a' && ch <= 'z';
            // The kind is the letter's distance from 'A' or 'a', so 'C' and 'c' are both kind 2.
            c->dwBlock = blocked ? ch - 'a' : ch - 'A';
            // Lower-case cells get BLOCKED and MOVING together, the flags a block in motion
            // carries.
            c->dwCellFlags = blocked ? M3F_BLOCKED | M3F_MOVING : 0;
            c->fCellScale = 1.0f;
        }
    return m;
}

// A random board: kinds from the test's own generator; some cells blocked,
// some carrying stale MATCHED and HINT marks.
void Randomise(CMatch3* m, std::mt19937& rng, double blockedShare)
{
    // Each cell gets three independent draws: blocked with the given share, then stale MATCHED and
    // stale HINT with 0.2 each. The searches must clear or keep these marks correctly.
    std::uniform_int_distribution<int> kind(0, (int)m->dwBlocks - 1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (i32 i = 0; i < m->dwColumns * m->dwRows; i++)
    {
        tagM3CELL& c = m->Cells[i];
        c.dwBlock = kind(rng);
        c.dwCellFlags = 0;
        if (u(rng) < blockedShare)
            c.dwCellFlags |= M3F_BLOCKED;
        if (u(rng) < 0.2)
            c.dwCellFlags |= M3F_MATCHED;
        if (u(rng) < 0.2)
            c.dwCellFlags |= M3F_HINT;
        c.iPartner = -1;
        c.fCellScale = 1.0f;
    }
}

// The brute-force model of a board: kinds and freeness copied out.
struct Model
{
    int cols, rows;
    // Kinds in row-major order, index x + cols * y, the same layout as the board's Cells.
    std::vector<int> kind;
    std::vector<bool> freeCell;

    // Copies kinds and freeness once. Later changes to the board, such as MarkMatches' flags, are
    // not seen by the model.
    explicit Model(CMatch3& m) : cols(m.dwColumns), rows(m.dwRows)
    {
        for (int i = 0; i < cols * rows; i++)
        {
            kind.push_back(m.Cells[i].dwBlock);
            freeCell.push_back(!(m.Cells[i].dwCellFlags & M3F_BLOCKED));
        }
    }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < cols && y < rows; }
    int At(int x, int y) const { return kind[x + cols * y]; }
    // Places outside the board count as not free, so neighbour tests need no separate bounds
    // check.
    bool Free(int x, int y) const { return Inside(x, y) && freeCell[x + cols * y]; }

    // Cells on a maximal line of three or more equal free blocks.
    std::vector<bool> Runs() const
    {
        // The outer loop takes two passes. Pass 0 walks each column top to bottom, and pass 1
        // walks each row left to right.
        std::vector<bool> on(cols * rows, false);
        for (int horizontal = 0; horizontal < 2; horizontal++)
        {
            const int lines = horizontal ? rows : cols, len = horizontal ? cols : rows;
            for (int l = 0; l < lines; l++)
            {
                int start = 0;
                // p runs one past the end, so the last run is closed when p reaches len.
                for (int p = 1; p <= len; p++)
                {
                    auto cell = [&](int q) { return horizontal ? std::make_pair(q, l) : std::make_pair(l, q); };
                    auto [sx, sy] = cell(start);
                    bool same = false;
                    if (p < len)
                    {
                        auto [x, y] = cell(p);
                        // A cell extends the run only if it and the run's first cell are both free
                        // and of equal kind. A blocked cell therefore always ends a run.
                        same = Free(x, y) && Free(sx, sy) && At(x, y) == At(sx, sy);
                    }
                    if (!same)
                    {
                        // For row A A A B, the run starts at 0 and p = 3 differs; 3 - 0 = 3, so
                        // cells 0 to 2 are marked. A run begun on a blocked cell always has length
                        // one.
                        if (p - start >= 3 && Free(sx, sy))
                            for (int q = start; q < p; q++)
                            {
                                auto [x, y] = cell(q);
                                on[x + cols * y] = true;
                            }
                        start = p;
                    }
                }
            }
        }
        return on;
    }

    // How often the free cell (x, y) starts a move: for each of the four
    // shapes (pair or gap, horizontal or vertical) whose other cell is free
    // and of its kind, whether some swap of the missing place with a
    // neighbour outside the shape brings that kind in.
    int MovesAt(int x, int y) const
    {
        // A blocked cell never starts a move.
        if (!Free(x, y))
            return 0;
        const int k = At(x, y);
        int count = 0;
        for (int vertical = 0; vertical < 2; vertical++)
            for (int gap = 0; gap < 2; gap++)
            {
                const int ux = vertical ? 0 : 1, uy = vertical ? 1 : 0;
                // Starting at (1,0) horizontally, the pair's other cell is (2,0). The gap's other
                // cell is (3,0), with (2,0) as the missing place.
                const int ox = x + ux * (gap ? 2 : 1), oy = y + uy * (gap ? 2 : 1);
                if (!Free(ox, oy) || At(ox, oy) != k)
                    continue;
                std::vector<std::pair<int, int>> spots;
                // A gap has one missing place, between its two cells. A pair has two, one beyond
                // each end.
                if (gap)
                    spots = {{x + ux, y + uy}};
                else
                    spots = {{x + 2 * ux, y + 2 * uy}, {x - ux, y - uy}};
                bool found = false;
                for (auto [sx, sy] : spots)
                {
                    if (!Inside(sx, sy))
                        continue;
                    const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                    for (auto& dd : d)
                    {
                        int nx = sx + dd[0], ny = sy + dd[1];
                        // Neighbours inside the shape are skipped, since moving one of the shape's
                        // own blocks cannot add a third.
                        bool inShape = (nx == x && ny == y) || (nx == ox && ny == oy);
                        // Only the shape's two cells must be free. The neighbour that would be
                        // swapped in may be blocked and still counts.
                        if (Inside(nx, ny) && !inShape && At(nx, ny) == k)
                            found = true;
                    }
                }
                // A shape counts once, however many swaps would complete it.
                count += found ? 1 : 0;
            }
        return count;
    }
};

// One setup for the random tests: board size, kind count and the share of blocked cells.
struct Size
{
    i32 cols, rows;
    u32 kinds;
    double blocked;
};

// Includes one-cell-wide boards (1x9, 12x1), where runs and moves can only lie along one
// direction.
const Size kSizes[] = {
    {8, 8, 6, 0.0}, {8, 8, 6, 0.25}, {16, 16, 3, 0.1}, {16, 16, 16, 0.0}, {3, 2, 3, 0.0},
    {1, 9, 2, 0.1}, {12, 1, 2, 0.0},  {5, 7, 4, 0.3},   {16, 3, 5, 0.0},  {2, 16, 3, 0.2},
};

// There are ten sizes times 60 seeds. Each board is checked cell by cell for MATCHED, HINT and
// untouched other bits, then for both returned counts.
TEST(Match3Board, RandomBoardsGiveTheRunsAndMovesOfTheBruteForceModel)
{
    for (const Size& s : kSizes)
        for (u32 seed = 1; seed <= 60; seed++)
        {
            SCOPED_TRACE(testing::Message() << s.cols << "x" << s.rows << " kinds " << s.kinds << " seed " << seed);
            auto m = MakeBoard(s.cols, s.rows, s.kinds);
            // The seed mixes in the column count, so equal seeds on sizes of different width give
            // different boards.
            std::mt19937 rng(seed * 7919u + (u32)s.cols);
            Randomise(m.get(), rng, s.blocked);
            // Flags are saved before either search, for the blocked cells' marks and the check
            // that other bits survive.
            std::vector<u32> before;
            for (i32 i = 0; i < s.cols * s.rows; i++)
                before.push_back(m->Cells[i].dwCellFlags);
            // The model is built from the randomised board before MarkMatches or FindMoves touches
            // it.
            Model model(*m);
            std::vector<bool> runs = model.Runs();

            u32 matched = m->MarkMatches();
            u32 moves = m->FindMoves();

            u32 expectMatched = 0, expectMoves = 0;
            for (i32 y = 0; y < s.rows; y++)
                for (i32 x = 0; x < s.cols; x++)
                {
                    const i32 i = x + s.cols * y;
                    const bool blocked = before[i] & M3F_BLOCKED;
                    // A blocked cell keeps its marks; a free one has them
                    // from this search only.
                    const bool wantMatched = blocked ? (before[i] & M3F_MATCHED) != 0 : runs[i];
                    const int at = model.MovesAt(x, y);
                    const bool wantHint = blocked ? (before[i] & M3F_HINT) != 0 : at > 0;
                    expectMatched += wantMatched;
                    expectMoves += at;
                    ASSERT_EQ((m->Cells[i].dwCellFlags & M3F_MATCHED) != 0, wantMatched) << "cell " << x << "," << y;
                    ASSERT_EQ((m->Cells[i].dwCellFlags & M3F_HINT) != 0, wantHint) << "cell " << x << "," << y;
                    // Every bit other than MATCHED and HINT must be as before, so neither search
                    // may touch BLOCKED or MOVING.
                    ASSERT_EQ(m->Cells[i].dwCellFlags & ~(M3F_MATCHED | M3F_HINT),
                              before[i] & ~(M3F_MATCHED | M3F_HINT));
                }
            EXPECT_EQ(matched, expectMatched);
            // Moves are summed over starting cells, so a cell that starts two shapes adds two.
            EXPECT_EQ(moves, (u32)expectMoves);
        }
}

// A hand-drawn board with its expected match count and marks, and its expected move count and hint
// cells.
struct DrawnCase
{
    const char* name;
    std::vector<std::string> rows;
    u32 matched;
    std::vector<std::string> marks; // 'M' matched, '.' not
    u32 moves;
    std::vector<std::string> hints; // 'H' first cell of a move, '.' not
};

// A cell that starts more than one move still shows a single H. In the corner case, 8 is 3 across
// row 0 plus 3 down each of columns 0 and 3, less the shared corner (0,0).
const DrawnCase kDrawn[] = {
    {"four in a row are all marked", {"AAAA", "BCDE"}, 4, {"MMMM", "...."}, 2, {"H.H.", "...."}},
    {"a moving block between them breaks the run", {"AAaA", "BCDE"}, 0, {"....", "...."}, 1, {"H...", "...."}},
    {"X X _ X counts on the first X", {"AABA"}, 0, {"...."}, 1, {"H..."}},
    {"a gap closed from below", {"ABA", "CAD"}, 0, {"...", "..."}, 1, {"H..", "..."}},
    {"a vertical gap closed from the side", {"AB", "CA", "AD"}, 0, {"..", "..", ".."}, 1, {"H.", "..", ".."}},
    {"a pair and a gap sharing a block", {"ABAACA", "DEFBAE"}, 0, {"......", "......"}, 2, {"..HH..", "......"}},
    {"only the pair must be free: a blocked third block still counts", {"AABa"}, 0, {"...."}, 1, {"H..."}},
    {"a blocked pair cell gives no move", {"AaBA"}, 0, {"...."}, 0, {"...."}},
    {"runs across and down share a corner",
     {"AAAB", "ACDB", "AEFB"},
     8,
     {"MMMM", "M..M", "M..M"},
     2,
     {".H..", "H...", "...."}},
};

TEST(Match3Board, DrawnBoards)
{
    for (const DrawnCase& c : kDrawn)
    {
        SCOPED_TRACE(c.name);
        auto m = Drawn(c.rows);
        // Taken before MarkMatches, so the model sees the drawn kinds and freeness.
        Model model(*m);
        EXPECT_EQ(m->MarkMatches(), c.matched);
        for (i32 y = 0; y < m->dwRows; y++)
            for (i32 x = 0; x < m->dwColumns; x++)
                EXPECT_EQ((m->CellFlags(x, y) & M3F_MATCHED) != 0, c.marks[y][x] == 'M') << x << "," << y;
        u32 moves = m->FindMoves();
        int expect = 0;
        for (i32 y = 0; y < m->dwRows; y++)
            for (i32 x = 0; x < m->dwColumns; x++)
                expect += model.MovesAt(x, y);
        // The board is checked against the model and against the table separately. A wrong table
        // entry and a wrong model then fail on different lines.
        EXPECT_EQ(moves, (u32)expect) << "the model disagrees";
        EXPECT_EQ(moves, c.moves);
        for (i32 y = 0; y < m->dwRows; y++)
            for (i32 x = 0; x < m->dwColumns; x++)
                EXPECT_EQ((m->CellFlags(x, y) & M3F_HINT) != 0, c.hints[y][x] == 'H') << x << "," << y;
    }
}

TEST(Match3Board, OneCellCountsForEachOfItsFourShapes)
{
    // (2,2) has a pair and a gap to the right and downwards; (1,1) completes
    // both pairs and (3,3) both gaps.
    auto m = Drawn({
        "BCDEFB",
        "CAEFBC",
        "DEAAAF",
        "EFAACD",
        "FBACDE",
        "BCEFBC",
    });
    Model model(*m);
    // From (2,2), the right pair's other cell is (3,2) and the right gap's is (4,2). Downwards,
    // the pair's is (2,3) and the gap's is (2,4), all 'A'.
    EXPECT_EQ(model.MovesAt(2, 2), 4);
    u32 moves = m->FindMoves();
    int expect = 0;
    for (int y = 0; y < model.rows; y++)
        for (int x = 0; x < model.cols; x++)
            expect += model.MovesAt(x, y);
    EXPECT_EQ(moves, (u32)expect);
    EXPECT_TRUE(m->CellFlags(2, 2) & M3F_HINT);
}

TEST(Match3Board, AFallingBlockIsNotMarkedUntilItSettles)
{
    // The third cell is kind 0 but blocked and moving, falling from one cell above at a twelfth of
    // a cell per frame.
    auto m = Drawn({"AAa", "BCD"});
    tagM3CELL* c = m->CellAt(2, 0);
    c->vCellOffset[1] = -kH;
    c->vCellSpeed[1] = kH / 12.0f;
    // While (2,0) is blocked, the row holds only a pair of free A's, so nothing is marked.
    EXPECT_EQ(m->MarkMatches(), 0u);
    // fFI is a global frame factor shared by every test. At 1, each StepCells moves a block by
    // exactly its speed.
    fFI = 1.0f;
    // One cell at a twelfth of a cell per frame.
    for (int i = 0; i < 12; i++)
    {
        // Each frame settles before it checks and steps after, so the block is still blocked at
        // every check. After the twelfth step its offset is zero, and the final SettleCells frees
        // it, leaving AAA.
        m->SettleCells();
        EXPECT_EQ(m->MarkMatches(), 0u) << "frame " << i;
        m->StepCells();
    }
    m->SettleCells();
    EXPECT_EQ(m->CellFlags(2, 0) & (M3F_BLOCKED | M3F_MOVING), 0u);
    EXPECT_EQ(m->MarkMatches(), 3u);
}

TEST(Match3Board, PlacesAndAccessorsOutsideTheBoard)
{
    auto m = Drawn({"ABC", "DEF"});
    struct
    {
        i32 x, y, index;
    } places[] = {{0, 0, 0}, {2, 0, 2}, {0, 1, 3}, {2, 1, 5}, {3, 0, -1}, {-1, 0, -1}, {0, 2, -1}, {0, -1, -1}};
    for (auto& p : places)
    {
        // CellIndex is x + columns * y on the board and -1 off it. The other accessors follow it:
        // a null cell off the board and block -1.
        EXPECT_EQ(m->CellIndex(p.x, p.y), p.index) << p.x << "," << p.y;
        EXPECT_EQ(m->CellAt(p.x, p.y) != nullptr, p.index >= 0);
        EXPECT_EQ(m->BlockAt(p.x, p.y), p.index >= 0 ? m->Cells[p.index].dwBlock : -1);
    }
    i32 x = 77, y = 77;
    // On this 3x2 board, 6 is one past the last index; the rest are negative or far out.
    for (i32 bad : {-1, 6, 255, 256, 100000})
    {
        EXPECT_FALSE(m->CellCoords(bad, &x, &y));
        EXPECT_EQ(m->CellAtIndex(bad), nullptr);
    }
    // A failed CellCoords leaves both outputs as they were.
    EXPECT_EQ(x, 77);
    EXPECT_TRUE(m->CellCoords(5, &x, &y));
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);
    // Flag writes off the board are ignored, and reading flags off the board gives 0.
    m->SetCellFlags(5, 5, M3F_HINT);
    m->ClearCellFlags(-1, 0, ~0u);
    EXPECT_EQ(m->CellFlags(9, 9), 0u);
    m->SetCellFlags(1, 1, M3F_HINT);
    EXPECT_EQ(m->CellFlags(1, 1), M3F_HINT);
    m->ClearCellFlags(1, 1, M3F_HINT);
    EXPECT_EQ(m->CellFlags(1, 1), 0u);
    // Cell (1,0) holds 'B', which is kind 1. IsBlock is false anywhere off the board.
    EXPECT_TRUE(m->IsBlock(1, 0, 1));
    EXPECT_FALSE(m->IsBlock(4, 0, 0));
    EXPECT_FALSE(m->SameBlock(0, 0, 5, 0));
}

// ---- Swaps and motion ----

struct SwapCase
{
    const char* name;
    i32 ax, ay, bx, by;
    // Offsets and speeds of the records that end at a and at b.
    f32 offA[2], speedA[2], offB[2], speedB[2];
};

// In "b right of a", the record now at a came from one cell to the right. Its offset starts at +kW
// and its speed is -kW/10, so it slides left to rest.
const SwapCase kSwaps[] = {
    {"b right of a", 1, 1, 2, 1, {kW, 0}, {-kW / 10, 0}, {-kW, 0}, {kW / 10, 0}},
    {"b left of a", 1, 1, 0, 1, {-kW, 0}, {kW / 10, 0}, {kW, 0}, {-kW / 10, 0}},
    {"b below a", 1, 1, 1, 2, {0, kH}, {0, -kH / 10}, {0, -kH}, {0, kH / 10}},
    {"b above a", 1, 1, 1, 0, {0, -kH}, {0, kH / 10}, {0, kH}, {0, -kH / 10}},
};

TEST(Match3Board, SwapsSlideEachBlockFromItsOldPlace)
{
    for (const SwapCase& s : kSwaps)
    {
        SCOPED_TRACE(s.name);
        auto m = Drawn({"ABC", "DEF", "BCA"});
        const i32 a = m->CellIndex(s.ax, s.ay), b = m->CellIndex(s.bx, s.by);
        const i32 kindA = m->Cells[a].dwBlock, kindB = m->Cells[b].dwBlock;
        // SwapCells exchanges the kinds, links the two cells as partners, and blocks both while
        // they move.
        m->SwapCells(a, b);
        const tagM3CELL &ca = m->Cells[a], &cb = m->Cells[b];
        EXPECT_EQ(ca.dwBlock, kindB);
        EXPECT_EQ(cb.dwBlock, kindA);
        EXPECT_EQ(ca.iPartner, b);
        EXPECT_EQ(cb.iPartner, a);
        EXPECT_EQ(ca.dwCellFlags, M3F_BLOCKED | M3F_MOVING);
        EXPECT_EQ(cb.dwCellFlags, M3F_BLOCKED | M3F_MOVING);
        for (int k = 0; k < 2; k++)
        {
            EXPECT_FLOAT_EQ(ca.vCellOffset[k], s.offA[k]);
            EXPECT_FLOAT_EQ(ca.vCellSpeed[k], s.speedA[k]);
            EXPECT_FLOAT_EQ(cb.vCellOffset[k], s.offB[k]);
            EXPECT_FLOAT_EQ(cb.vCellSpeed[k], s.speedB[k]);
        }
        // Drawn places: each block starts where it was.
        auto drawnAt = [&](i32 index, const tagM3CELL& c) {
            i32 x, y;
            m->CellCoords(index, &x, &y);
            return std::make_pair(x * kW + c.vCellOffset[0], y * kH + c.vCellOffset[1]);
        };
        // The drawn place is the cell place plus the offset, so right after the swap each block
        // appears where it stood before.
        EXPECT_EQ(drawnAt(a, ca), std::make_pair(s.bx * kW, s.by * kH));
        EXPECT_EQ(drawnAt(b, cb), std::make_pair(s.ax * kW, s.ay * kH));

        // A tenth of a cell per frame: ten frames at frame factor 1 (and a
        // last one for the rounding left by tenths that floats do not hold).
        fFI = 1.0f;
        for (int f = 0; f < 10; f++)
        {
            m->SettleCells();
            EXPECT_TRUE(ca.dwCellFlags & M3F_MOVING) << "frame " << f;
            m->StepCells();
        }
        // After ten steps the offset is near zero but may miss it by float rounding.
        EXPECT_NEAR(ca.vCellOffset[0] + ca.vCellOffset[1], 0.0f, 1e-3f);
        // One more step lands exactly on zero and stops both speeds, never passing beyond.
        m->StepCells();
        for (const tagM3CELL* c : {&ca, &cb})
        {
            EXPECT_EQ(c->vCellOffset[0], 0.0f);
            EXPECT_EQ(c->vCellOffset[1], 0.0f);
            EXPECT_EQ(c->vCellSpeed[0], 0.0f);
            EXPECT_EQ(c->vCellSpeed[1], 0.0f);
        }
        // StepCells only moves; SettleCells clears BLOCKED and MOVING once the motion has stopped.
        m->SettleCells();
        EXPECT_EQ(ca.dwCellFlags, 0u);
        EXPECT_EQ(cb.dwCellFlags, 0u);
        EXPECT_EQ(ca.iPartner, b) << "the partner link stays until the round decides";

        // SwapCellsFinal exchanges the kinds again, putting kindA back at a, and drops both
        // partner links.
        m->SwapCellsFinal(a, b);
        EXPECT_EQ(m->Cells[a].dwBlock, kindA);
        EXPECT_EQ(m->Cells[a].iPartner, -1);
        EXPECT_EQ(m->Cells[b].iPartner, -1);
    }
}

TEST(Match3Board, SwapsThatChangeNothing)
{
    auto m = Drawn({"ABC", "DEF"});
    // Cell 4 is popping, so any swap that involves it must be refused.
    m->Cells[4].dwCellFlags = M3F_POPPING | M3F_BLOCKED;
    tagM3CELL before[M3_MAX_CELLS];
    memcpy(before, m->Cells, sizeof(before));
    const struct
    {
        i32 a, b;
    } cases[] = {{-1, 1}, {0, -1}, {-1, -1}, {4, 1}, {1, 4}, {0, 6}, {6, 0}, {2, 2}, {1000, 0}};
    for (auto& c : cases)
    {
        m->SwapCells(c.a, c.b);
        // Compares the whole array, partner links and motion fields included, so a half-done swap
        // also fails.
        EXPECT_EQ(memcmp(before, m->Cells, sizeof(before)), 0) << c.a << " " << c.b;
    }
}

TEST(Match3Board, MotionNeverOvershootsAtAnyFrameFactor)
{
    for (f32 fi : {0.25f, 1.0f, 1.7f, 3.0f, 25.0f})
    {
        SCOPED_TRACE(fi);
        fFI = fi;
        auto m = Drawn({"AB"});
        m->SwapCells(0, 1);
        int frames = 0;
        // Runs until both speeds stop, capped at 1000 steps so a motion that never settles still
        // ends the loop.
        while ((m->Cells[0].vCellSpeed[0] != 0.0f || m->Cells[1].vCellSpeed[0] != 0.0f) && frames < 1000)
        {
            f32 before = m->Cells[0].vCellOffset[0];
            m->StepCells();
            frames++;
            // The record now at 0 came from the right: its offset goes from
            // +w down to 0, never below.
            EXPECT_LE(m->Cells[0].vCellOffset[0], before);
            EXPECT_GE(m->Cells[0].vCellOffset[0], 0.0f);
            EXPECT_LE(m->Cells[1].vCellOffset[0], 0.0f);
        }
        // The slide lasts ten frames at factor 1. At 1.7, 10 / 1.7 = 5.88, so 6 or 7 steps; at 25
        // it takes one or two. The 1e-4 keeps an exact quotient, such as 10 / 0.25 = 40, from
        // rounding up to 41.
        const int least = (int)std::ceil(10.0f / fi - 1e-4f);
        EXPECT_GE(frames, least);
        EXPECT_LE(frames, least + 1);
        EXPECT_EQ(m->Cells[0].vCellOffset[0], 0.0f);
        EXPECT_EQ(m->Cells[1].vCellOffset[0], 0.0f);
    }
    fFI = 1.0f;
}

TEST(Match3Board, PoppingBlocksShrinkAtTheFadeSpeed)
{
    auto m = Drawn({"AB"});
    // FadeSpeed is global render state, so it is saved and later restored for the other tests.
    const f32 saved = RenderState.FadeSpeed;
    RenderState.FadeSpeed = 0.0625f;
    fFI = 2.0f;
    m->Cells[0].dwCellFlags = M3F_POPPING | M3F_BLOCKED;
    m->Cells[0].fCellScale = 1.0f;
    m->StepCells();
    // Scale falls by FadeSpeed times the frame factor: 1 - 0.0625 * 2 = 0.875. The cell that is
    // not popping keeps scale 1.
    EXPECT_FLOAT_EQ(m->Cells[0].fCellScale, 0.875f);
    EXPECT_FLOAT_EQ(m->Cells[1].fCellScale, 1.0f);
    for (int i = 0; i < 20; i++)
        m->StepCells();
    // At 0.125 per step the scale reaches zero after eight steps. It is then held at zero, never
    // going below.
    EXPECT_EQ(m->Cells[0].fCellScale, 0.0f);
    RenderState.FadeSpeed = saved;
    fFI = 1.0f;
}

// ---- Falling and filling ----

TEST(Match3Board, DropColumnLetsTheColumnFallAndLeavesNoHole)
{
    // 200 random boards up to 16x16, with 3 to 16 kinds. Every third seed drops kind -1, which
    // lets the board pick the new top block's kind; only its range is checked.
    for (u32 seed = 1; seed <= 200; seed++)
    {
        std::mt19937 rng(seed);
        const i32 cols = 1 + (i32)(rng() % 16), rows = 1 + (i32)(rng() % 16);
        const u32 kinds = 3 + rng() % 14;
        auto m = MakeBoard(cols, rows, kinds);
        Randomise(m.get(), rng, 0.2);
        for (i32 i = 0; i < cols * rows; i++)
        {
            // Random offsets show that DropColumn carries each record's offsets down, then shifts
            // them one cell up.
            m->Cells[i].vCellOffset[1] = (f32)(rng() % 20) - 10.0f;
            m->Cells[i].vCellOffset[0] = (f32)(rng() % 7);
        }
        tagM3CELL before[M3_MAX_CELLS];
        memcpy(before, m->Cells, sizeof(before));
        const i32 x = (i32)(rng() % cols), y = (i32)(rng() % rows);
        const i32 kind = seed % 3 == 0 ? -1 : (i32)(rng() % kinds);
        // Seeds the game's own random source, so the board's pick for kind -1 repeats per seed.
        SetRandSeed(seed);
        m->DropColumn(x, y, kind);
        SCOPED_TRACE(testing::Message() << "seed " << seed << " drop " << x << "," << y);
        for (i32 r = 0; r < rows; r++)
            for (i32 c = 0; c < cols; c++)
            {
                const tagM3CELL& now = m->Cells[c + cols * r];
                ASSERT_GE(now.dwBlock, 0);
                ASSERT_LT(now.dwBlock, (i32)kinds);
                // Other columns and cells below the drop place must be byte-identical to before.
                if (c != x || r > y)
                {
                    ASSERT_EQ(memcmp(&now, &before[c + cols * r], sizeof(now)), 0) << c << "," << r;
                    continue;
                }
                // The top cell gets a fresh record one cell above its place, unlinked, at full
                // scale and falling at a twelfth of a cell per frame.
                if (r == 0)
                {
                    if (kind != -1)
                    {
                        EXPECT_EQ(now.dwBlock, kind);
                    }
                    EXPECT_EQ(now.dwCellFlags, M3F_BLOCKED | M3F_MOVING);
                    EXPECT_EQ(now.iPartner, -1);
                    EXPECT_EQ(now.fCellScale, 1.0f);
                    EXPECT_EQ(now.vCellOffset[0], 0.0f);
                    EXPECT_EQ(now.vCellOffset[1], -kH);
                    EXPECT_EQ(now.vCellSpeed[0], 0.0f);
                    EXPECT_FLOAT_EQ(now.vCellSpeed[1], kH / 12.0f);
                    continue;
                }
                const tagM3CELL& from = before[c + cols * (r - 1)];
                EXPECT_EQ(now.dwBlock, from.dwBlock);
                // Each cell from the top down to the drop place takes the record from the row
                // above. That record is now blocked and moving, with its offset one cell higher.
                EXPECT_EQ(now.dwCellFlags, from.dwCellFlags | M3F_BLOCKED | M3F_MOVING);
                EXPECT_EQ(now.vCellOffset[0], from.vCellOffset[0]);
                EXPECT_FLOAT_EQ(now.vCellOffset[1], from.vCellOffset[1] - kH);
                // Speed grows with the row. On an 8-row board, row 4 falls at (4/8 + 1) * 48 / 12
                // = 6 units per frame.
                EXPECT_FLOAT_EQ(now.vCellSpeed[1], ((f32)r / (f32)rows + 1.0f) * kH / 12.0f);
                // Lower rows fall faster.
                if (r >= 2)
                {
                    // Only rows that both took records from above are compared. Row 0 holds the
                    // fresh block and uses the flat speed.
                    EXPECT_GT(now.vCellSpeed[1], m->Cells[c + cols * (r - 1)].vCellSpeed[1]);
                }
            }
    }
}

TEST(Match3Board, DropColumnOnTheTopRowOnlyReplacesTheTopCell)
{
    // Dropping on the top row replaces only (1,0) with kind 4, since no rows lie above it.
    auto m = Drawn({"ABC", "DEF"});
    tagM3CELL before[M3_MAX_CELLS];
    memcpy(before, m->Cells, sizeof(before));
    m->DropColumn(1, 0, 4);
    EXPECT_EQ(m->Cells[1].dwBlock, 4);
    for (i32 i : {0, 2, 3, 4, 5})
        EXPECT_EQ(memcmp(&m->Cells[i], &before[i], sizeof(tagM3CELL)), 0) << i;
    memcpy(before, m->Cells, sizeof(before));
    // Places off the board leave every cell unchanged.
    for (auto [x, y] : {std::make_pair(-1, 0), std::make_pair(3, 0), std::make_pair(0, 2), std::make_pair(0, -1)})
        m->DropColumn(x, y, 1);
    EXPECT_EQ(memcmp(before, m->Cells, sizeof(before)), 0);
}

TEST(Match3Board, ASwappedPairStaysLinkedWhenItsColumnFalls)
{
    // The pair at (0,0)-(1,0) slides while (0,2) pops: the record at (0,0)
    // falls to (0,1), and both links follow it.
    auto m = Drawn({"ABC", "DEF", "BCA"});
    m->SwapCells(m->CellIndex(0, 0), m->CellIndex(1, 0));
    const i32 moved = m->Cells[m->CellIndex(0, 0)].dwBlock;
    // The column's records move down one row. Partner indexes on both sides are rewritten to the
    // new place, and the emptied (0,0) is left unlinked.
    m->DropColumn(0, 2, 5);
    EXPECT_EQ(m->BlockAt(0, 1), moved);
    EXPECT_EQ(m->CellAt(0, 1)->iPartner, m->CellIndex(1, 0));
    EXPECT_EQ(m->CellAt(1, 0)->iPartner, m->CellIndex(0, 1));
    EXPECT_EQ(m->CellAt(0, 0)->iPartner, -1);
    // A vertical pair falls together and stays linked to itself.
    auto v = Drawn({"AB", "CD", "EF", "BA"});
    // A vertical pair in column 1. Dropping at (1,3) moves both records down to (1,1) and (1,2),
    // each linked to the other's new index.
    v->SwapCells(v->CellIndex(1, 0), v->CellIndex(1, 1));
    v->DropColumn(1, 3, 0);
    EXPECT_EQ(v->CellAt(1, 1)->iPartner, v->CellIndex(1, 2));
    EXPECT_EQ(v->CellAt(1, 2)->iPartner, v->CellIndex(1, 1));
}

TEST(Match3Board, FilledBoardsHaveNoRunAndSomeMove)
{
    for (const Size& s : kSizes)
    {
        // Boards with fewer than three kinds are skipped. The 8x8 case with 2 kinds is expected to
        // be unplayable.
        if (s.kinds < 3)
            continue;
        for (u32 seed = 1; seed <= 25; seed++)
        {
            SCOPED_TRACE(testing::Message() << s.cols << "x" << s.rows << " kinds " << s.kinds << " seed " << seed);
            auto m = MakeBoard(s.cols, s.rows, s.kinds);
            SetRandSeed(seed);
            // FillBoard returns its move count, which must be positive and match the model's sum.
            u32 moves = m->FillBoard();
            Model model(*m);
            std::vector<bool> runs = model.Runs();
            int expect = 0;
            for (i32 y = 0; y < s.rows; y++)
                for (i32 x = 0; x < s.cols; x++)
                {
                    const tagM3CELL& c = *m->CellAt(x, y);
                    ASSERT_FALSE(runs[x + s.cols * y]) << x << "," << y;
                    ASSERT_GE(c.dwBlock, 0);
                    ASSERT_LT(c.dwBlock, (i32)s.kinds);
                    // A fresh board carries no flag except possibly HINT.
                    EXPECT_EQ(c.dwCellFlags & ~M3F_HINT, 0u);
                    EXPECT_EQ(c.iPartner, -1);
                    EXPECT_EQ(c.fCellScale, 1.0f);
                    EXPECT_EQ(c.vCellOffset[0], 0.0f);
                    // Every block starts the board's height above its place. It falls at a quarter
                    // cell per frame scaled by (y / rows + 1): with 8 rows, row 4 falls at 1.5 *
                    // 12 = 18.
                    EXPECT_FLOAT_EQ(c.vCellOffset[1], -(f32)s.rows * kH);
                    EXPECT_FLOAT_EQ(c.vCellSpeed[1], ((f32)y / (f32)s.rows + 1.0f) * kH * 0.25f);
                    expect += model.MovesAt(x, y);
                }
            EXPECT_GT(moves, 0u);
            EXPECT_EQ(moves, (u32)expect);
        }
    }
}

TEST(Match3Board, FillBoardUsesEveryKind)
{
    auto m = MakeBoard(8, 8, 6);
    std::vector<int> seen(6, 0);
    SetRandSeed(99);
    for (int round = 0; round < 20; round++)
    {
        m->FillBoard();
        for (int i = 0; i < 64; i++)
            seen[m->Cells[i].dwBlock]++;
    }
    // Each kind must appear more than half its even share over 20 fills: 64 * 20 / 6 / 2 = 106 in
    // integer division.
    for (int k = 0; k < 6; k++)
        EXPECT_GT(seen[k], 64 * 20 / 6 / 2) << "kind " << k;
}

TEST(Match3Board, BoardsThatAllowNoMoveAreNotFilled)
{
    const struct
    {
        i32 cols, rows;
        u32 kinds;
        bool playable;
    } cases[] = {
        {8, 8, 2, false}, {8, 8, 0, false}, {2, 2, 6, false}, {3, 1, 6, false}, {1, 3, 6, false},
        {0, 5, 6, false}, {4, 1, 3, true},  {1, 4, 3, true},  {3, 2, 3, true},  {2, 3, 3, true},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows << " kinds " << c.kinds);
        auto m = MakeBoard(c.cols, c.rows, c.kinds);
        EXPECT_EQ(m->BoardPlayable(), c.playable);
        SetRandSeed(5);
        u32 moves = m->FillBoard();
        // FillBoard yields moves exactly when BoardPlayable says the board can hold one.
        EXPECT_EQ(moves > 0, c.playable);
    }
}
} // namespace
