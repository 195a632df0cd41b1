// The match-3 bonus round: a board of at most 16 x 16 cells, each holding a
// block of one of a few kinds. The player swaps neighbouring blocks to make
// runs of three or more of one kind; runs pop, score and are refilled from
// the top. The round runs inside a won level for a 4.5 s countdown and 60 s
// of play.
//
// The board rules (runs, moves, swaps, falling, refilling, the per-frame
// motion) are plain loops over the cell array and need no GL, so they run in
// tests as they run in the game. Render draws the board and steps every
// cell's motion once per drawn frame through StepCells.
#pragma once
#include "Game/Level2D.h"
#include "System/CamView.h"

class CIniFile;

// Cell flags.
#define M3F_BLOCKED 0x1u      // excluded from runs and moves (moving or popping)
#define M3F_MOVING 0x2u       // the block is sliding or falling
#define M3F_HINT 0x100u       // first cell of a possible move
#define M3F_MATCHED 0x200u    // part of a run
#define M3F_POPPING 0x10000u  // scored; shrinking before removal

#define M3_MAX_SIDE 16
#define M3_MAX_CELLS (M3_MAX_SIDE * M3_MAX_SIDE)
#define M3_MAX_BLOCKS 16

// One cell of the board.
struct tagM3CELL
{
    i32 dwBlock;        // block kind, 0 .. dwBlocks - 1
    i32 iPartner;       // index of the cell this one was swapped with, -1 none
    u32 dwCellFlags;    // M3F_ bits
    f32 fCellScale;     // drawing scale: 1, falling to 0 while the block pops
    f32 vCellOffset[2]; // drawing offset in pixels from the cell's place
    f32 vCellSpeed[2];  // pixels per frame at which the offset returns to 0
};
static_assert(sizeof(tagM3CELL) == 32, "a cell record is 32 bytes");

class CMatch3 : public CLevel2D
{
public:
    CMatch3();
    ~CMatch3() override;

    // Reads the round's level file at path; type and name are not used.
    // Always 1: a file that is missing or refused leaves dwBlocks 0 and the
    // round never opens.
    u32 Load(u32 type, const char* path, const char* name) override;
    // The keys of a level file already read; pictures are named from folder
    // and go through the level files' picture loader. path names the file in
    // the log.
    void ReadLevelFile(CIniFile* ini, const char* folder, const char* path);
    void Start() override;
    void Update() override;
    void Render() override;
    void Unload() override;

    // One step of the round's zoom.
    void UpdateZoom();
    // Scores one matched cell with multiplier m: pop, splash text, score.
    void AddScoreSplash(tagM3CELL* cell, i32 column, i32 row, u32 m);

    // ---- The board ----
    i32 CellIndex(i32 x, i32 y) const;
    // false (outputs untouched) for an index outside the board.
    bool CellCoords(i32 index, i32* x, i32* y) const;
    tagM3CELL* CellAt(i32 x, i32 y);
    tagM3CELL* CellAtIndex(i32 index);
    i32 BlockAt(i32 x, i32 y) const;
    u32 CellFlags(i32 x, i32 y) const;
    void SetCellFlags(i32 x, i32 y, u32 bits);
    void ClearCellFlags(i32 x, i32 y, u32 bits);
    bool IsBlock(i32 x, i32 y, i32 kind) const;
    // Both inside, free and of one kind.
    bool SameBlock(i32 x1, i32 y1, i32 x2, i32 y2) const;
    // Marks the runs of three or more; the number of cells marked afterwards.
    u32 MarkMatches();
    // Marks and counts the possible moves (a cell counts up to four times).
    u32 FindMoves();
    // Starts the swap of two cells with its slide.
    void SwapCells(i32 a, i32 b);
    void SwapCellsFinal(i32 a, i32 b);
    // Removes cell (x, y): the blocks above fall one row and a block of kind
    // (a random one for -1) enters at the top.
    void DropColumn(i32 x, i32 y, i32 kind);
    // A fresh board with no run and at least one move; the number of moves
    // (0 when the board allows none).
    u32 FillBoard();
    static void ResetCell(tagM3CELL* cell);
    // The motion of one cell for one drawn frame, and of every cell.
    void StepCell(tagM3CELL* cell);
    void StepCells();
    // Finished motions free their cells.
    void SettleCells();
    // 1 when the board's size and kinds allow a run and a move.
    bool BoardPlayable() const;

    HTEX htexBkgd;
    HTEX htexCell;
    HTEX htexBlocks[M3_MAX_BLOCKS];
    u32 dwBlocks;
    i32 dwColumns, dwRows;
    f32 fBoardX, fBoardY;
    f32 fCellW, fCellH;
    f32 fCost;
    u32 bScaling;
    f32 fShadow;
    f32 fMaxZoom;
    RECT rcBoard;
    tagM3CELL Cells[M3_MAX_CELLS];
    i32 ptSel[2][2];
    u32 dwSelected;
    u32 dwMoves;

private:
    // The field values of construction and unloading.
    void ResetFields();
    void ReleasePictures();
    // The cell under a screen point (floor division; may lie outside).
    void ScreenToCell(i32 sx, i32 sy, i32* column, i32* row) const;
    void HandleInput();
    void Resolve();
    // Drawn size of a cell's block.
    void BlockSize(const tagM3CELL* cell, f32* w, f32* h) const;
    // A game-scene point in screen pixels through bv.
    void SceneToScreen(f32* x, f32* y) const;
    void DrawSplashes();
    void DrawCountdown();
};

// Value of a two-float vector.
void Vec2Set(f32* v, f32 x, f32 y);
// 1 when the screen point, seen through the round's view bv, lies inside the
// scene rectangle (left and top included).
u32 HitTestBonusRect(const POINT* point, const RECT* rect);

// The round's place in the game. LoadBonusRound loads pBonus from the
// folder "M3" unless it is loaded (1 when it is loaded afterwards).
// BonusRoundDue tells whether a won level gets the round now: the round is
// loaded, the level has not had it, and the level's number (dwLvlNo + 1) is
// a multiple of the configured bonus frequency. StartBonusRound then hands
// the level over to it: the round starts, the HUD slides up by the item
// list's height, a sound no longer plays on several channels at once, and
// the game plays again (1 when started).
u32 LoadBonusRound();
u32 BonusRoundDue(const CLevel2D* level);
u32 StartBonusRound(CLevel2D* level);

extern CMatch3* pBonus;
// The round's view block, a copy of cv made when the round starts.
extern tagCAMVIEW bv;
