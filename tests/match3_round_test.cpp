// The match-3 round without GL: its level file (good and bad values), the
// start, the zoom, the countdown, tap-tap and swipe input through the input
// state, scoring with the multiplier, the slide back of a swap without a
// run, popped blocks falling out, the refill of a board without moves, the
// timer and the skipped round. Frames run as the game runs them: Update,
// then the motion step that drawing makes.
#include "RenderTestLog.h"
#include "Core/Clock.h"
#include "Core/Math.h"
#include "FilesKit.h"
#include "Game/GameConfig.h"
#include "Game/Match3.h"
#include "Render/RenderState.h"
#include "System/CamView.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/SysMsg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
const u32 W = 1280, H = 720;

// The sounds the round plays, by name; the sound handles are stand-ins that
// only the recorder sees.
std::vector<std::string> played;
tagSNDBUFFER* const kSelect = reinterpret_cast<tagSNDBUFFER*>(0x10);
tagSNDBUFFER* const kBad = reinterpret_cast<tagSNDBUFFER*>(0x20);
tagSNDBUFFER* const kClick = reinterpret_cast<tagSNDBUFFER*>(0x30);
// Has the shape of pfnLevelSound and ignores its last two arguments. It appends one name per sound
// to played in call order, and the tests compare the whole vector, so both the count and the order
// of Select, Bad and Click are checked. A handle that is none of the three constants is logged as
// "?", so an unexpected sound makes the comparison fail.
void Record(tagSNDBUFFER* sound, u32, f32)
{
    played.push_back(sound == kSelect ? "Select" : sound == kBad ? "Bad" : sound == kClick ? "Click" : "?");
}
// Blks separates names by commas and by runs of spaces, and LoadReadsTheLevelFile expects six
// kinds from it. Board reads columns, rows, x, y, cell width and height, so the board covers
// 384..896 by 72..584. Skip gives x, y, width, height and a picture name, so its rectangle ends at
// 1260 and 68.
const char* const kLevel = "[Level]\r\n"
                           "Bkgd=Back\r\n"
                           "Blks=Red, Green,Blue  Yellow,Purple,Cyan\r\n"
                           "Board=8,8,384,72,64,64\r\n"
                           "Cost=50\r\n"
                           "Scaling=1\r\n"
                           "Shadow=0.05\r\n"
                           "Scale=1.35\r\n"
                           "Skip=1100,20,160,48,Skip\r\n";

// Each test starts from a new temp folder, log, input and round. SetUp also resets the globals the
// round reads (OSEnv, cv, RenderState, the frame values, LevelResult), because those outlive a
// single test.
class Match3RoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing X characters in place, so the template must be a writable
        // array; the ASSERT stops the test if no folder could be made.
        char tmpl[] = "/tmp/zumr-m3-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        log = std::make_unique<RenderTestLog>();
        OSEnv.dwWidth = cv.dwGameWidth = W;
        OSEnv.dwHeight = cv.dwGameHeight = H;
        // A score of 1000 lets the start test see it copied to dwShownScore and dwStartScore, and
        // the scoring tests measure every change from it.
        OSEnv.dwScore = 1000;
        // The tests expect the round to move game state from 17 to 18 when its time runs out or it
        // is skipped, so each test begins in 17.
        OSEnv.dwGameState = 17;
        cv.fScale = 1.0f;
        cv.vCenter[0] = cv.vCenter[1] = 0.5f;
        // One zoom step per frame: UpdateZoom right after Start gives a scale of exactly 0.0625,
        // and 1.35 is reached in 22 frames.
        RenderState.FadeSpeed = 0.0625f;
        // With these frame values each Frame takes 1/60 s off the timer: 270 frames bring 64.5 s
        // down to the 60 s limit, and a whole round takes 3870 frames.
        fFI = 1.0f;
        fFrameRate = 60.0f;
        LevelResult = LR_NONE;
        input = std::make_unique<CInput>();
        pInput = input.get();
        round = std::make_unique<CMatch3>();
        // The round's sound hook is swapped for Record and restored in TearDown; the three handles
        // are set so Record can tell the sounds apart.
        savedSound = pfnLevelSound;
        pfnLevelSound = Record;
        sndSelect = kSelect;
        sndBad = kBad;
        sndClick = kClick;
        played.clear();
    }
    void TearDown() override
    {
        // ClearTimedEvents drops the "Bonus" event that Start registers, so it does not carry into
        // the next test.
        pfnLevelSound = savedSound;
        sndSelect = sndBad = sndClick = nullptr;
        round.reset();
        pInput = nullptr;
        input.reset();
        ClearTimedEvents();
        log.reset();
        // Removes the whole temp folder, level files included; the path comes from mkdtemp and is
        // wrapped in single quotes for the shell.
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string Write(const std::string& text)
    {
        // Every Write goes to the same path, so a new text replaces the last one. The round looks
        // for its pictures in this M3 folder, which is why the log lines name dir/M3.
        std::string path = dir + "/M3/Level.ini";
        // EXPECT rather than ASSERT lets the helper still return the path, so a failed write shows
        // up both here and in the Load that follows.
        EXPECT_TRUE(fileskit::WriteFile(path, text));
        return path;
    }
    bool LogHas(const std::string& text) const
    {
        // Any substring of any captured line counts, so a check can name just the end of a message
        // such as "refused".
        for (const std::string& l : log->Lines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Loaded, started and past the countdown.
    void Play()
    {
        // Load returns 1 for good and bad files alike, so the dwBlocks check is what shows the
        // level was actually read.
        ASSERT_EQ(round->Load(LT_MATCH3, Write(kLevel).c_str(), nullptr), 1u);
        ASSERT_EQ(round->dwBlocks, 6u);
        // A fixed seed makes Start fill the same board on every run.
        SetRandSeed(1234);
        round->Start();
        // Start puts fTimeLeft 4.5 s above the limit. At 1/60 s per frame that is 270 frames; the
        // cap of 280 only stops a countdown that never ends.
        for (int f = 0; f < 280 && round->fTimeLeft > round->fTimeLimit; f++)
            Frame();
        ASSERT_LE(round->fTimeLeft, round->fTimeLimit);
    }
    // One frame as the game runs it.
    void Frame()
    {
        // Update, then StepCells, is the order the game uses. bReleased is cleared afterwards so
        // that a release is seen by only one Update.
        round->Update();
        round->StepCells();
        pInput->State[0].bReleased = 0;
    }
    // A board with many moves and no run, kind (x / 2 + y) mod 6:
    //   0 0 1 1 2 2 3 3
    //   1 1 2 2 3 3 4 4
    //   2 2 3 3 4 4 5 5 ...
    // and a few cells set.
    void Lay(const std::vector<std::pair<std::pair<int, int>, int>>& set = {})
    {
        // (x / 2 + y) % 6 gives equal pairs across a row and a different kind in each row of a
        // column. So no three line up, yet most swaps make a run. iPartner -1 marks no swap in
        // progress, which Swapping relies on.
        for (i32 y = 0; y < round->dwRows; y++)
            for (i32 x = 0; x < round->dwColumns; x++)
            {
                tagM3CELL* c = round->CellAt(x, y);
                *c = tagM3CELL{(x / 2 + y) % 6, -1, 0, 1.0f, {0, 0}, {0, 0}};
            }
        // Each entry is ((column, row), kind) and overwrites the pattern after it is laid. For
        // example, {{2, 0}, 0} turns row 0 into 0 0 0 1 2 2 3 3.
        for (auto& s : set)
            round->CellAt(s.first.first, s.first.second)->dwBlock = s.second;
    }
    // The screen point over the centre of a cell, through the round's view.
    POINT ScreenOf(f32 col, f32 row) const
    {
        // Inverts the view: scene point minus the origin in pixels, times the scale. After Play,
        // cell (0,0) centres on scene (416, 104); with scale 1.35 and origin 0.1296, x becomes
        // (416 - 165.9) * 1.35 ≈ 337.6, rounded to 338.
        const f32 S = bv.fScale;
        f32 x = round->fBoardX + (col + 0.5f) * round->fCellW, y = round->fBoardY + (row + 0.5f) * round->fCellH;
        return POINT{(i32)std::lround((x - W * bv.vOrigin[0]) * S), (i32)std::lround((y - H * bv.vOrigin[1]) * S)};
    }
    void Release(POINT press, POINT at)
    {
        // Only pointer 0 is driven. sx and sy hold where the press began and x and y where it was
        // released; the round reads the difference to tell a tap from a swipe.
        tagPOINTERSTATE& p = pInput->State[0];
        p.bReleased = 1;
        p.sx = press.x;
        p.sy = press.y;
        p.x = at.x;
        p.y = at.y;
        Frame();
    }
    void Tap(f32 col, f32 row)
    {
        POINT p = ScreenOf(col, row);
        Release(p, p);
    }
    void Swipe(f32 col, f32 row, i32 dx, i32 dy)
    {
        POINT p = ScreenOf(col, row);
        // dx and dy are screen pixels measured from the cell centre, not scene pixels.
        Release(p, POINT{p.x + dx, p.y + dy});
    }
    // Frames until the score changes (at most limit); the change.
    i64 FramesUntilScored(int limit = 60)
    {
        // The difference is taken in i64 so a falling score would show as negative; 0 means
        // nothing scored within limit frames.
        const u32 before = OSEnv.dwScore;
        for (int f = 0; f < limit && OSEnv.dwScore == before; f++)
            Frame();
        return (i64)OSEnv.dwScore - (i64)before;
    }
    std::vector<std::string> Splashes() const
    {
        std::vector<std::string> out;
        // Walks the splash list from its head; a round with no list yields an empty vector.
        for (tagSPLASH* s = round->pSplashes ? round->pSplashes->pHead : nullptr; s; s = s->next)
            out.push_back(s->szText);
        return out;
    }
    std::vector<i32> Kinds() const
    {
        std::vector<i32> k;
        for (i32 i = 0; i < round->dwColumns * round->dwRows; i++)
            k.push_back(round->Cells[i].dwBlock);
        return k;
    }
    u32 Swapping() const
    {
        // One swap marks both cells with a partner, so a swap in progress counts 2 and none counts
        // 0.
        u32 n = 0;
        for (i32 i = 0; i < round->dwColumns * round->dwRows; i++)
            n += round->Cells[i].iPartner != -1;
        return n;
    }

    PFNLEVELSOUND savedSound = nullptr;
    std::string dir;
    std::unique_ptr<RenderTestLog> log;
    std::unique_ptr<CInput> input;
    std::unique_ptr<CMatch3> round;
};

TEST_F(Match3RoundTest, LoadReadsTheLevelFile)
{
    ASSERT_EQ(round->Load(LT_MATCH3, Write(kLevel).c_str(), nullptr), 1u);
    EXPECT_EQ(round->dwBlocks, 6u);
    EXPECT_EQ(round->dwColumns, 8);
    EXPECT_EQ(round->dwRows, 8);
    EXPECT_EQ(round->fBoardX, 384.0f);
    EXPECT_EQ(round->fBoardY, 72.0f);
    EXPECT_EQ(round->fCellW, 64.0f);
    EXPECT_EQ(round->fCost, 50.0f);
    EXPECT_EQ(round->bScaling, 1u);
    EXPECT_FLOAT_EQ(round->fShadow, 0.05f);
    EXPECT_FLOAT_EQ(round->fMaxZoom, 1.35f);
    // rcBoard is the position plus 8 cells of 64 each way: 384 + 512 and 72 + 512.
    EXPECT_EQ(round->rcBoard.left, 384);
    EXPECT_EQ(round->rcBoard.top, 72);
    EXPECT_EQ(round->rcBoard.right, 384 + 512);
    EXPECT_EQ(round->rcBoard.bottom, 72 + 512);
    // rcSkip comes from "1100,20,160,48": right is 1100 + 160 = 1260 and bottom is 20 + 48 = 68.
    EXPECT_EQ(round->rcSkip.left, 1100);
    EXPECT_EQ(round->rcSkip.right, 1260);
    EXPECT_EQ(round->rcSkip.bottom, 68);
    EXPECT_NE(round->pSplashes, nullptr);
    EXPECT_EQ(round->dwObjects, 0u);
    // The pictures are looked for in the file's folder.
    EXPECT_TRUE(LogHas(dir + "/M3/Back NOT loaded"));
    EXPECT_TRUE(LogHas(dir + "/M3/Yellow NOT loaded"));
    // The skip button's name is looked up twice, with _0 and _1 suffixes.
    EXPECT_TRUE(LogHas(dir + "/M3/Skip_0 NOT loaded"));
    EXPECT_TRUE(LogHas(dir + "/M3/Skip_1 NOT loaded"));
    // Unload clears blocks, board, splashes and skip rectangle, but fCost keeps its loaded value.
    round->Unload();
    EXPECT_EQ(round->dwBlocks, 0u);
    EXPECT_EQ(round->dwColumns, 0);
    EXPECT_EQ(round->fCost, 50.0f);
    EXPECT_EQ(round->pSplashes, nullptr);
    EXPECT_EQ(round->rcSkip.right, 0);
}

struct FileCase
{
    const char* name;
    const char* lines;    // under [Level]
    u32 blocks;           // dwBlocks afterwards
    i32 cols, rows;
    f32 cost, zoom;
    // An empty string skips the log check; the test detects this by its first character.
    const char* logLine;  // a line the log must hold, or ""
};

// Absent or refused keys leave cost 50 and zoom 1.35. A refused board leaves 0 columns and rows,
// while a board that allows no move keeps its size but ends with 0 blocks. A 20x17 board is cut to
// 16x16, and 18 names to 16.
const FileCase kFiles[] = {
    {"no keys: defaults, round closed", "", 0, 0, 0, 50.0f, 1.35f, ""},
    {"a board too large is cut to 16 a side", "Blks=a,b,c\r\nBoard=20,17,0,0,32,32\r\n", 3, 16, 16, 50, 1.35f,
     "cut to at most 16"},
    {"no columns: board refused", "Blks=a,b,c\r\nBoard=0,8,0,0,64,64\r\n", 0, 0, 0, 50, 1.35f, "Board 0,8,0,0,64,64 refused"},
    {"negative rows: board refused", "Blks=a,b,c\r\nBoard=8,-2,0,0,64,64\r\n", 0, 0, 0, 50, 1.35f, "refused"},
    {"cells under a pixel: board refused", "Blks=a,b,c\r\nBoard=8,8,0,0,0.5,64\r\n", 0, 0, 0, 50, 1.35f, "refused"},
    {"too few fields: board refused", "Blks=a,b,c\r\nBoard=8,8,0,0\r\n", 0, 0, 0, 50, 1.35f, "refused"},
    {"a count beyond the integers: board refused", "Blks=a,b,c\r\nBoard=99999999999,8,0,0,64,64\r\n", 0, 0, 0, 50,
     1.35f, "refused"},
    {"a position out of range: board refused", "Blks=a,b,c\r\nBoard=8,8,1e30,0,64,64\r\n", 0, 0, 0, 50, 1.35f,
     "refused"},
    {"two kinds allow no move: round closed", "Blks=a,b\r\nBoard=8,8,0,0,64,64\r\n", 0, 8, 8, 50, 1.35f,
     "allows no move"},
    {"a 2x2 board allows no move", "Blks=a,b,c,d\r\nBoard=2,2,0,0,64,64\r\n", 0, 2, 2, 50, 1.35f, "allows no move"},
    {"names after the sixteenth are ignored",
     "Blks=a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r\r\nBoard=8,8,0,0,64,64\r\n", 16, 8, 8, 50, 1.35f, "are ignored"},
    {"cost, zoom as given", "Blks=a,b,c\r\nBoard=4,4,0,0,64,64\r\nCost=12.5\r\nScale=2\r\n", 3, 4, 4, 12.5f, 2.0f, ""},
    {"no zoom of 0", "Blks=a,b,c\r\nBoard=4,4,0,0,64,64\r\nScale=0\r\n", 3, 4, 4, 50, 1.35f, "Scale=0 refused"},
    {"no cost that is no number", "Blks=a,b,c\r\nBoard=4,4,0,0,64,64\r\nCost=nan\r\n", 3, 4, 4, 50, 1.35f, "refused"},
    {"a block picture that climbs out of the data folder", "Blks=a,../../b,c\r\nBoard=4,4,0,0,64,64\r\n", 3, 4, 4,
     50, 1.35f, "picture name ../../b leaves the data folder, NOT loaded"},
    {"a background from the root folder", "Bkgd=/etc/hostname\r\nBlks=a,b,c\r\nBoard=4,4,0,0,64,64\r\n", 3, 4, 4,
     50, 1.35f, "picture name /etc/hostname leaves the data folder, NOT loaded"},
    {"a skip button that climbs", "Blks=a,b,c\r\nBoard=4,4,0,0,64,64\r\nSkip=1,2,3,4,..\\Skip\r\n", 3, 4, 4, 50,
     1.35f, "picture name ..\\Skip leaves the data folder, NOT loaded"},
};

TEST_F(Match3RoundTest, BadValuesAreLoggedAndRefused)
{
    for (const FileCase& c : kFiles)
    {
        SCOPED_TRACE(c.name);
        log->Clear();
        // A fresh CMatch3 per case keeps one file's values from leaking into the next, while Write
        // overwrites the one level file.
        CMatch3 m;
        std::string text = std::string("[Level]\r\n") + c.lines;
        // Load reports 1 in every case, so only the fields and the log show how the file was
        // taken.
        EXPECT_EQ(m.Load(LT_MATCH3, Write(text).c_str(), nullptr), 1u);
        EXPECT_EQ(m.dwBlocks, c.blocks);
        EXPECT_EQ(m.dwColumns, c.cols);
        EXPECT_EQ(m.dwRows, c.rows);
        EXPECT_EQ(m.fCost, c.cost);
        EXPECT_EQ(m.fMaxZoom, c.zoom);
        if (*c.logLine)
        {
            EXPECT_TRUE(LogHas(c.logLine));
        }
    }
    CMatch3 missing;
    // Nothing was ever written at this path. The missing file still gives 1 and no blocks, and the
    // log says it was not read.
    EXPECT_EQ(missing.Load(LT_MATCH3, (dir + "/none/Level.ini").c_str(), nullptr), 1u);
    EXPECT_EQ(missing.dwBlocks, 0u);
    EXPECT_TRUE(LogHas("/none/Level.ini NOT read"));
}

TEST_F(Match3RoundTest, StartFillsTheBoardAndBeginsTheCountdown)
{
    ASSERT_EQ(round->Load(LT_MATCH3, Write(kLevel).c_str(), nullptr), 1u);
    // These view and limit values are changed before Start to show what it overwrites. bv takes cv
    // as a copy (width 1111 kept), but its centre, scale and zoom range, and the time limit, are
    // set afresh.
    cv.vCenter[0] = 0.3f;
    cv.fZoomMax = 2.0f;
    cv.dwGameWidth = 1111;
    round->fTimeLimit = 10.0f;
    SetRandSeed(7);
    round->Start();
    EXPECT_EQ(bv.dwGameWidth, 1111u) << "bv is a copy of cv";
    EXPECT_EQ(bv.fScale, 0.0f);
    EXPECT_EQ(bv.fZoomMin, 1.0f);
    EXPECT_FLOAT_EQ(bv.fZoomMax, 1.35f);
    EXPECT_EQ(bv.vCenter[0], 0.5f);
    EXPECT_EQ(bv.vOrigin[0], 0.0f);
    EXPECT_EQ(bv.rcCenterLimits[3], 0.5f);
    // The limit becomes 60 s whatever it was before, and the timer starts 4.5 s above it for the
    // countdown.
    EXPECT_EQ(round->fTimeLimit, 60.0f);
    EXPECT_EQ(round->fTimeLeft, 64.5f);
    EXPECT_EQ(round->dwShownScore, 1000u);
    EXPECT_EQ(dwStartScore, 1000u);
    // Start registers a timed event by this name, which TearDown clears.
    EXPECT_NE(FindTimedEvent("Bonus"), nullptr);
    // The filled board has no run to pop and at least one move.
    EXPECT_EQ(round->MarkMatches(), 0u);
    EXPECT_GT(round->FindMoves(), 0u);
}

TEST_F(Match3RoundTest, TheViewZoomsInFromNothing)
{
    Play();
    // 0.0625 per frame: 1.35 is reached in 22 frames and held.
    EXPECT_FLOAT_EQ(bv.fScale, 1.35f);
    // Origin 0.5 - 0.5 / S keeps the centre fixed: at 1.35 it is 0.1296. The centre may move
    // between 0.3704 and 0.6296, that is 0.5 ± 0.5 * 0.35 / 1.35.
    EXPECT_FLOAT_EQ(bv.vOrigin[0], 0.5f - 0.5f / 1.35f);
    EXPECT_FLOAT_EQ(bv.vOrigin[1], 0.5f - 0.5f / 1.35f);
    EXPECT_FLOAT_EQ(bv.rcCenterLimits[0], 0.5f - 0.5f * 0.35f / 1.35f);
    EXPECT_FLOAT_EQ(bv.rcCenterLimits[3], 0.5f + 0.5f * 0.35f / 1.35f);

    // A second Start drops the scale to 0 again, and one UpdateZoom adds a single FadeSpeed step.
    round->Start();
    round->UpdateZoom();
    EXPECT_FLOAT_EQ(bv.fScale, 0.0625f);
    EXPECT_EQ(bv.vOrigin[0], 0.0f) << "below 1 the origin stays";
}

TEST_F(Match3RoundTest, NoInputDuringTheCountdownButTheTimerRuns)
{
    ASSERT_EQ(round->Load(LT_MATCH3, Write(kLevel).c_str(), nullptr), 1u);
    round->Start();
    // 269 frames: the input of the 270th comes with 60 + 1/60 s left.
    for (int f = 0; f < 270; f++)
    {
        // The first 30 frames are idle; after that, swipes and taps on (3,4) alternate each frame,
        // and none of them selects or swaps during the countdown.
        if (f < 30)
            Frame();
        else if (f % 2)
            Swipe(3, 4, 60, 0);
        else
            Tap(3, 4);
        ASSERT_EQ(Swapping(), 0u) << "frame " << f;
        ASSERT_EQ(round->dwSelected, 0u);
    }
    // 270 frames of 1/60 s take 4.5 s off the 64.5 s start.
    EXPECT_NEAR(round->fTimeLeft, 60.0f, 1e-3f);
    // Float steps of 1/60 s may leave the countdown a hair above 60 s.
    int extra = 0;
    while (round->fTimeLeft > round->fTimeLimit && extra < 5)
    {
        Frame();
        extra++;
    }
    // At most one extra frame may be needed to bring the timer down to the limit.
    EXPECT_LE(extra, 1);
    // The first swipe after the countdown starts a swap, which marks two cells.
    Swipe(3, 4, 60, 0);
    EXPECT_EQ(Swapping(), 2u) << "the countdown is over";
}

TEST_F(Match3RoundTest, ASwipeThatMakesARunScoresThreeTimesTheCost)
{
    Play();
    // Swapping (2,1) up with (2,0) makes row 1 read 1 1 1 2 3 3 4 4.
    Lay();
    // Before the swap, row 0 reads 0 0 1 1 2 2 3 3 and row 1 reads 1 1 2 2 3 3 4 4.
    ASSERT_EQ(round->MarkMatches(), 0u);
    played.clear();
    // dy -40 is upward and past the 32-pixel threshold, while dx 3 is too small to compete; one
    // Select sounds as the swap begins.
    Swipe(2, 1, 3, -40);
    EXPECT_EQ(played, std::vector<std::string>{"Select"});
    EXPECT_EQ(round->CellAt(2, 1)->iPartner, round->CellIndex(2, 0));
    // The kinds are exchanged at once while the slide runs, so (2,1) already holds 1.
    EXPECT_EQ(round->BlockAt(2, 1), 1);
    // Three blocks at a cost of 50 each give 150, with one Click per popped block after the
    // Select.
    EXPECT_EQ(FramesUntilScored(), 150);
    EXPECT_EQ(played, (std::vector<std::string>{"Select", "Click", "Click", "Click"}));
    EXPECT_EQ(Splashes(), (std::vector<std::string>{"+50", "+50", "+50"}));
    // Popped cells are popping and blocked, and their matched flag is already cleared.
    for (int x = 0; x <= 2; x++)
        EXPECT_EQ(round->CellFlags(x, 1) & (M3F_POPPING | M3F_BLOCKED | M3F_MATCHED), M3F_POPPING | M3F_BLOCKED);
    EXPECT_EQ(Swapping(), 0u);

    // The popped blocks shrink, drop out, and the columns fall; no hole.
    for (int f = 0; f < 20; f++)
        Frame();
    // After 20 frames nothing is popping and every cell holds a kind from 0 to 5, so the holes
    // have been filled.
    for (i32 i = 0; i < 64; i++)
    {
        EXPECT_FALSE(round->Cells[i].dwCellFlags & M3F_POPPING) << i;
        EXPECT_GE(round->Cells[i].dwBlock, 0);
        EXPECT_LT(round->Cells[i].dwBlock, 6);
    }
    // Column 1 fell one row: (1,1) takes the 0 that was at (1,0). Column 2 gets back the 2 that
    // had been swapped up to (2,0).
    EXPECT_EQ(round->BlockAt(1, 1), 0) << "the block above fell into the row";
    EXPECT_EQ(round->BlockAt(2, 1), 2) << "the block swapped up fell back";
}

TEST_F(Match3RoundTest, TapTapAndSwipes)
{
    struct Case
    {
        const char* name;
        // Each pair is a press point and a release point; the cell indices below are column + 8 *
        // row.
        std::vector<std::pair<POINT, POINT>> releases; // press, release (cells as 100 * col + row centres)
        u32 swapping;
        i32 partnerOf;   // cell index whose partner is checked, -1 none
        i32 partner;
        size_t selects;  // Select sounds played
    };
    Play();
    auto at = [&](f32 c, f32 r) { return ScreenOf(c, r); };
    auto moved = [&](POINT p, i32 dx, i32 dy) { return POINT{p.x + dx, p.y + dy}; };
    // 33 screen pixels is the smallest movement in these cases that counts as a swipe; 32 does
    // not.
    const i32 t = 33; // more than half a cell (32 scene pixels)
    // Select sounds when a swap is attempted, not on a first tap: two taps on neighbours give one,
    // and a swipe that cannot move still gives one. A tap outside the board leaves no selection,
    // so the later taps on (0,4) and (1,4) pair up. In the reset case the swipe clears the
    // selection of (5,5), so tapping (5,6) does not swap.
    const Case cases[] = {
        {"two neighbours tapped", {{at(3, 4), at(3, 4)}, {at(4, 4), at(4, 4)}}, 2, 3 + 8 * 4, 4 + 8 * 4, 1},
        {"the same cell twice", {{at(3, 4), at(3, 4)}, {at(3, 4), at(3, 4)}}, 0, -1, 0, 0},
        {"cells that are not neighbours", {{at(3, 4), at(3, 4)}, {at(4, 5), at(4, 5)}}, 0, -1, 0, 0},
        {"a tap 16 pixels off is a tap", {{at(3, 4), moved(at(3, 4), 16, -16)}, {at(3, 5), at(3, 5)}}, 2, 3 + 8 * 4,
         3 + 8 * 5, 1},
        {"a tap outside the board selects nothing",
         {{at(-1, 4), at(-1, 4)}, {at(0, 4), at(0, 4)}, {at(1, 4), at(1, 4)}},
         2,
         1 + 8 * 4,
         0 + 8 * 4,
         1},
        {"swipe right", {{at(2, 2), moved(at(2, 2), t, 0)}}, 2, 2 + 8 * 2, 3 + 8 * 2, 1},
        {"swipe left", {{at(2, 2), moved(at(2, 2), -t, 5)}}, 2, 2 + 8 * 2, 1 + 8 * 2, 1},
        {"swipe up", {{at(2, 2), moved(at(2, 2), 0, -t)}}, 2, 2 + 8 * 2, 2 + 8 * 1, 1},
        {"swipe down", {{at(2, 2), moved(at(2, 2), -20, t)}}, 2, 2 + 8 * 2, 2 + 8 * 3, 1},
        {"horizontal wins a tie", {{at(2, 2), moved(at(2, 2), t, t)}}, 2, 2 + 8 * 2, 3 + 8 * 2, 1},
        {"half a cell is not enough", {{at(2, 2), moved(at(2, 2), 32, 0)}}, 0, -1, 0, 0},
        {"a swipe resets a selection",
         {{at(5, 5), at(5, 5)}, {at(2, 2), moved(at(2, 2), 0, t)}, {at(5, 6), at(5, 6)}},
         2,
         2 + 8 * 2,
         2 + 8 * 3,
         1},
        // Nothing moves, but the swipe is heard.
        {"a swipe off the last column moves nothing", {{at(7, 1), moved(at(7, 1), t, 0)}}, 0, -1, 0, 1},
        {"a swipe off the top moves nothing", {{at(3, 0), moved(at(3, 0), 0, -t)}}, 0, -1, 0, 1},
        {"a swipe begun left of the board moves nothing", {{at(-0.9f, 3), moved(at(-0.9f, 3), t, 0)}}, 0, -1, 0, 1},
        {"a swipe begun above the board moves nothing", {{at(2, -0.9f), moved(at(2, -0.9f), 0, t)}}, 0, -1, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Lay wipes any swap left by the previous case. dwSelected is cleared so a selection left
        // over from it does not pair with this case's first tap.
        Lay();
        round->dwSelected = 0;
        played.clear();
        for (auto& r : c.releases)
            Release(r.first, r.second);
        EXPECT_EQ(Swapping(), c.swapping);
        EXPECT_EQ(played, std::vector<std::string>(c.selects, "Select"));
        if (c.partnerOf >= 0)
        {
            EXPECT_EQ(round->Cells[c.partnerOf].iPartner, c.partner);
        }
    }
}

TEST_F(Match3RoundTest, ASwapWithoutARunSlidesBack)
{
    Play();
    Lay();
    const std::vector<i32> before = Kinds();
    const u32 score = OSEnv.dwScore;
    played.clear();
    // Swapping (0,0) kind 0 down with (0,1) kind 1 makes row 0 read 1 0 1 1, row 1 read 0 1 2 2
    // and column 0 read 1 0 2 3, so no three line up.
    Swipe(0, 0, 0, 40);
    EXPECT_EQ(Swapping(), 2u);
    EXPECT_NE(Kinds(), before);
    // Ten frames of slide, then the round sees no run and slides back.
    bool back = false;
    // The loop stops on the first frame the kinds match again; 13 frames leaves room past the
    // ten-frame slide.
    for (int f = 0; f < 13 && !back; f++)
    {
        Frame();
        back = Kinds() == before;
    }
    EXPECT_TRUE(back);
    EXPECT_EQ(Swapping(), 0u);
    const tagM3CELL* c = round->CellAt(0, 0);
    // The kinds are restored before the cell has slid home, so the slide back starts from the
    // swapped offset.
    EXPECT_EQ(c->dwCellFlags & M3F_MOVING, M3F_MOVING) << "the slide back runs";
    EXPECT_NE(c->vCellOffset[1], 0.0f);
    for (int f = 0; f < 15; f++)
        Frame();
    EXPECT_EQ(Kinds(), before);
    EXPECT_EQ(round->CellFlags(0, 0) & (M3F_MOVING | M3F_BLOCKED), 0u);
    EXPECT_EQ(OSEnv.dwScore, score);
    EXPECT_TRUE(Splashes().empty());
    // Select sounds as the swap begins, then Bad when it is found to make no run.
    EXPECT_EQ(played, (std::vector<std::string>{"Select", "Bad"}));
}

struct MultiCase
{
    const char* name;
    std::vector<std::pair<std::pair<int, int>, int>> set;
    // In one frame, the first three blocks score one cost each and every further block scores one
    // cost more than the last. Four blocks give 1+1+1+2 = 5 costs; six give 1+1+1+2+3+4 = 12.
    i64 costs; // score in multiples of fCost
    std::vector<std::string> texts;
};

TEST_F(Match3RoundTest, RunsCompletedInOneFrameScoreWithTheMultiplier)
{
    // Rows of the laid board: 0 0 1 1 2 2 3 3, 1 1 2 2 3 3 4 4, 2 2 3 3 4 4 5 5.
    const MultiCase cases[] = {
        {"three", {{{2, 0}, 0}}, 3, {"+50", "+50", "+50"}},
        {"four", {{{2, 0}, 0}, {{3, 0}, 0}}, 5, {"+50", "+50", "+50", "+100"}},
        {"five", {{{2, 0}, 0}, {{3, 0}, 0}, {{4, 0}, 0}}, 8, {"+50", "+50", "+50", "+100", "+150"}},
        {"two runs of three", {{{2, 0}, 0}, {{2, 2}, 2}}, 12, {"+50", "+50", "+50", "+100", "+150", "+200"}},
        {"a corner of two runs", {{{2, 0}, 0}, {{0, 1}, 0}, {{0, 2}, 0}}, 8, {"+50", "+50", "+50", "+100", "+150"}},
    };
    Play();
    for (const MultiCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Lay puts the runs on the board directly, so they are found in the first frame; the
        // previous case's splashes are removed first. The corner case shares (0,0) between its row
        // and column runs and counts it once: five blocks, 8 costs.
        Lay(c.set);
        round->pSplashes->RemoveAll();
        // A limit of one frame checks that all runs are scored in the same Update.
        EXPECT_EQ(FramesUntilScored(1), c.costs * 50);
        EXPECT_EQ(Splashes(), c.texts);
    }
}

TEST_F(Match3RoundTest, ScoreTextsStartAtTheTopOfTheBlockOnScreen)
{
    Play();
    // Column 0, rows 3 to 5, becomes kind 5: a vertical run of three.
    Lay({{{0, 3}, 5}, {{0, 4}, 5}, {{0, 5}, 5}});
    round->CellAt(0, 4)->vCellOffset[0] = 0.0f;
    round->pSplashes->RemoveAll();
    // At 12.4 per block the score rises by 36, not 37.2, and the text reads "+12": each block's
    // share is cut to a whole number before it is added and shown.
    round->fCost = 12.4f;
    ASSERT_EQ(FramesUntilScored(1), 36);
    ASSERT_EQ(round->pSplashes->dwCount, 3u);
    // Splashes are listed in cell order, so the second one belongs to the middle block (0,4).
    const tagSPLASH* s = round->pSplashes->pHead->next; // (0,4)
    EXPECT_STREQ(s->szText, "+12");
    EXPECT_EQ(s->dwColour, 0x80FFFFFFu);
    EXPECT_EQ(s->vEase.x, 0.0f);
    EXPECT_EQ(s->vEase.y, 1.0f);
    EXPECT_EQ(s->vEase.w, 180.0f);
    // Scaling on: 0.9 of the 64-pixel cell, so the top is 3.2 pixels down.
    const f32 S = 1.35f, ox = 0.5f - 0.5f / S, oy = ox;
    // Scene to screen is (scene / size - origin) * scale * size. The cell's x centre is 416; its
    // top is 72 + 4 * 64 plus half of 64 - 57.6, that is 3.2.
    EXPECT_NEAR(s->vPos.x, ((384.0f + 32.0f) / W - ox) * S * W, 1e-2f);
    EXPECT_NEAR(s->vPos.y, ((72.0f + 4 * 64.0f + 3.2f) / H - oy) * S * H, 1e-2f);
}

TEST_F(Match3RoundTest, ABoardWithoutMovesIsReplaced)
{
    Play();
    // Two alternating kinds per row pair: no run and no move.
    for (i32 y = 0; y < 8; y++)
        for (i32 x = 0; x < 8; x++)
            *round->CellAt(x, y) = tagM3CELL{x % 2 + 2 * (y % 2), -1, 0, 1.0f, {0, 0}, {0, 0}};
    // x % 2 + 2 * (y % 2) alternates two kinds along each even row and two others along each odd
    // row, so no swap lines three up.
    ASSERT_EQ(round->FindMoves(), 0u);
    // One frame is enough for the round to notice there are no moves and lay a new board that has
    // moves and no run.
    Frame();
    EXPECT_EQ(round->dwMoves, 0u);
    EXPECT_GT(round->FindMoves(), 0u);
    EXPECT_EQ(round->MarkMatches(), 0u);
    // An offset below -400 at (0,0) means the new blocks start well above the board.
    EXPECT_LT(round->CellAt(0, 0)->vCellOffset[1], -400.0f) << "the new board drops in from above";
}

TEST_F(Match3RoundTest, TheTimerEndsTheRound)
{
    struct
    {
        const char* name;
        u32 resultBefore, resultAfter;
    } cases[] = {{"time up", LR_NONE, LR_WON}, {"skipped", LR_SKIPPED, LR_SKIPPED}};
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Play();
        // Blocks still falling do not hold the end back.
        round->SwapCells(0, 1);
        // Swapping cells 0 and 1 leaves blocks in motion, and a part-done fade is set, when the
        // time runs out.
        round->fFade = 0.7f;
        OSEnv.dwGameState = 17;
        LevelResult = c.resultBefore;
        // 1.5 / 60 s lasts into a second frame: the first leaves 0.5 / 60 and keeps state 17, and
        // the second reaches 0 and ends the round. A skipped round with 0 s left ends in its first
        // frame.
        round->fTimeLeft = c.resultBefore == LR_SKIPPED ? 0.0f : 1.5f / 60.0f;
        Frame();
        if (c.resultBefore != LR_SKIPPED)
        {
            EXPECT_EQ(OSEnv.dwGameState, 17u);
            Frame();
        }
        EXPECT_EQ(OSEnv.dwGameState, 18u);
        EXPECT_EQ(round->fTimeLeft, 0.0f);
        // Ending also zeroes the time and the fade. A round that times out is won, while a skipped
        // one stays skipped.
        EXPECT_EQ(round->fFade, 0.0f);
        EXPECT_EQ(LevelResult, c.resultAfter);
    }
}

TEST_F(Match3RoundTest, AWholeRoundLastsSixtyFourAndAHalfSeconds)
{
    Play();
    // Play already ran the 270 countdown frames. 3870 frames is 64.5 s at 60 per second, and 2
    // frames of slack allow for float steps.
    int frames = 270;
    while (OSEnv.dwGameState == 17 && frames < 5000)
    {
        Frame();
        frames++;
    }
    EXPECT_NEAR(frames, 3870, 2);
    EXPECT_EQ(LevelResult, LR_WON);
}
} // namespace

namespace
{
TEST_F(Match3RoundTest, AWonLevelGetsTheRoundEveryFewLevels)
{
    ASSERT_EQ(round->Load(LT_MATCH3, Write(kLevel).c_str(), nullptr), 1u);
    // pBonus points the bonus-round functions at this round; it is cleared at the end.
    pBonus = round.get();
    const u32 savedFreq = GameCfg.dwM3Freq, savedLevel = OSEnv.dwLvlNo;
    // The round is due when the 1-based level is a multiple of every: levels 5 and 10 with every
    // 5, or any level with every 1, but not 4 or 6. It is not due if already played, if the round
    // has no blocks, or when every is 0 or 0xFFFFFFFF.
    const struct
    {
        u32 every, level; // level: 1-based
        u32 played, blocks;
        u32 due;
    } cases[] = {
        {5, 5, 0, 6, 1},  {5, 10, 0, 6, 1}, {5, 4, 0, 6, 0},          {5, 6, 0, 6, 0}, {1, 1, 0, 6, 1},
        {5, 5, 1, 6, 0},  {5, 5, 0, 0, 0},  {0xFFFFFFFFu, 5, 0, 6, 0}, {0, 5, 0, 6, 0},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "every " << c.every << " level " << c.level);
        CLevel2D level;
        // rcItems is 80 pixels high (710 - 630), and a started round sets the HUD slide target to
        // minus that height.
        level.rcItems = RECT{270, 630, 1070, 710};
        level.bBonusPlayed = c.played;
        GameCfg.dwM3Freq = c.every;
        // dwLvlNo counts from 0, so level 5 is stored as 4.
        OSEnv.dwLvlNo = c.level - 1;
        round->dwBlocks = c.blocks;
        OSEnv.dwGameState = 18;
        EXPECT_EQ(BonusRoundDue(&level), c.due);
        // StartBonusRound returns the same answer as BonusRoundDue. When it starts the round, it
        // sets pBonusLevel and game state 17 and gives a fresh countdown and zoom, as Start does.
        EXPECT_EQ(StartBonusRound(&level), c.due);
        EXPECT_EQ(level.pBonusLevel, c.due ? round.get() : nullptr);
        EXPECT_EQ(OSEnv.dwGameState, c.due ? 17u : 18u);
        if (c.due)
        {
            EXPECT_EQ(level.bBonusPlayed, 1u);
            EXPECT_EQ(level.iHudSlideTarget, -80) << "the HUD rises by the item list's height";
            EXPECT_EQ(round->fTimeLeft, 64.5f);
            EXPECT_EQ(bv.fScale, 0.0f);
            // With bBonusPlayed now set, the same level is not due a second time.
            EXPECT_EQ(BonusRoundDue(&level), 0u) << "once per level";
        }
        // The level's bonus pointer is dropped before the level goes out of scope.
        level.pBonusLevel = nullptr;
    }
    // Restores the block count that the cases changed, and the saved config and level number.
    round->dwBlocks = 6;
    GameCfg.dwM3Freq = savedFreq;
    OSEnv.dwLvlNo = savedLevel;
    pBonus = nullptr;
}

TEST_F(Match3RoundTest, TheSkipButtonEndsTheRoundAsSkipped)
{
    Play();
    CLevel2D level;
    level.pBonusLevel = round.get();
    // Stand-in handles: the HUD only tests that both pictures exist.
    round->htexSkip = round->htexSkipDown = reinterpret_cast<HTEX>(&level);
    played.clear();
    LevelResult = LR_NONE;
    tagPOINTERSTATE& p = pInput->State[0];
    p.bReleased = 1;
    // (1150, 40) lies inside rcSkip (1100..1260 by 20..68), and a press and release at the same
    // point make a tap.
    p.sx = p.x = 1150;
    p.sy = p.y = 40;
    // This level Update takes the tap: Select sounds, the timer drops to 0 and the result becomes
    // skipped.
    level.Update();
    // Cleared so the second Update does not see the tap again.
    p.bReleased = 0;
    EXPECT_EQ(played, std::vector<std::string>{"Select"});
    EXPECT_EQ(round->fTimeLeft, 0.0f);
    EXPECT_EQ(LevelResult, LR_SKIPPED);
    EXPECT_EQ(OSEnv.dwGameState, 17u) << "the round ends in its next update";
    // This second level Update moves the state to 18 and leaves the result skipped.
    level.Update();
    EXPECT_EQ(OSEnv.dwGameState, 18u);
    EXPECT_EQ(LevelResult, LR_SKIPPED);
    // Both picture handles are cleared before the level and the round go away.
    round->htexSkip = round->htexSkipDown = nullptr;
    level.pBonusLevel = nullptr;
}
} // namespace
