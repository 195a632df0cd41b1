// Level and HUD files: the demo levels read into the objects, planes, names
// and warnings they were made with (pictures from ImageMagick, WebP and JPEG
// tools), the HUD keywords, and bad files that must be logged, never crash.
#include "TexGLFixture.h"
#include "Audio/SoundManager.h"
#include "Core/IniFile.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "FilesKit.h"
#include "Fx/ParticleSettings.h"
#include "Game/GameConfig.h"
#include "Game/Level2D.h"
#include "Render/Jpeg.h"
#include "System/CamView.h"
#include "System/OSEnv.h"
#include "System/SysMsg.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using textest::TexGLTest;

namespace
{
struct Res
{
    const char* folder;
    u32 w, h;
};
// Row 0 is the default chosen in SetUp; the resolution tests loop over both rows and call UseRes
// for each.
const Res kRes[] = {{"0720", 1280, 720}, {"1080", 1920, 1080}};

class LevelTest : public TexGLTest
{
protected:
    // Calls the base setup first and stops if it skipped or failed fatally, so no global is
    // touched. It then fixes a known start for every test: JPEG alpha on, the 1280 x 720 row and
    // English names. The assertion stops every test early with a hint when the generated demo data
    // is absent, since most tests load from Data/.
    void SetUp() override
    {
        TexGLTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        bJpegAlpha = true;
        UseRes(kRes[0]);
        SafeCopy(OSEnv.szLangID, sizeof(OSEnv.szLangID), "en");
        ASSERT_TRUE(CXFile::Exists("Data/H01/0720/Level.ini"))
            << "no demo data: run python3 tools/make_demo_data.py";
    }
    // Deletes the global names table that LoadNamesFile or LoadGameConfig may have built, so the
    // next test starts without one. Nulling it keeps a later delete harmless, and the base
    // teardown runs last.
    void TearDown() override
    {
        delete pNames;
        pNames = nullptr;
        TexGLTest::TearDown();
    }
    // The game scene, window and safe frame of a resolution row.
    static void UseRes(const Res& r)
    {
        // The game scene and the window get the same size. The safe frame is the 4:3 area of full
        // height, centred across the width: at 1280 x 720 it is 960 wide, so it runs from 160 to
        // 1120; at 1920 x 1080 it is 1440 wide and runs from 240 to 1680.
        cv.dwGameWidth = OSEnv.dwWidth = r.w;
        cv.dwGameHeight = OSEnv.dwHeight = r.h;
        SafeCopy(cv.szResFolder, sizeof(cv.szResFolder), r.folder);
        u32 w = r.h * 4 / 3;
        cv.rcSafe[0] = (i32)((r.w - w) / 2);
        cv.rcSafe[1] = 0;
        cv.rcSafe[2] = cv.rcSafe[0] + (i32)w;
        cv.rcSafe[3] = (i32)r.h;
    }
    static std::string Found(const char* folder)
    {
        char path[MAX_PATH_LEN];
        SafeCopy(path, sizeof(path), folder);
        return FindLevelFile(path, sizeof(path)) ? path : std::string("<none>");
    }
    // Log lines holding text.
    std::vector<std::string> LogWith(const std::string& text, size_t from = 0) const
    {
        // Starts at index from, so a caller that notes log->Lines().size() before an action counts
        // only the lines that action wrote.
        std::vector<std::string> out;
        const std::vector<std::string> lines = log->Lines();
        for (size_t i = from; i < lines.size(); i++)
            if (lines[i].find(text) != std::string::npos)
                out.push_back(lines[i]);
        return out;
    }
    // A linear search on szFile; nullptr when no record has that file, which tests use to show
    // that a line produced no record.
    static const tagLEVELOBJ* ByFile(const CLevel2D& l, const char* file)
    {
        for (u32 i = 0; i < l.dwObjects; i++)
            if (!strcmp(l.pObjects[i].szFile, file))
                return &l.pObjects[i];
        return nullptr;
    }
    // A level file in the temporary folder; its path.
    std::string Write(const std::string& name, const std::string& text)
    {
        // The same name always gives the same path, so the loops below overwrite one file per
        // case. EXPECT rather than ASSERT still returns the path after a failed write.
        std::string path = Path(name + "/Level.ini");
        EXPECT_TRUE(fileskit::WriteFile(path, text));
        return path;
    }
};

TEST_F(LevelTest, FindLevelFileLooksInTheChosenResolutionFolder)
{
    // With row 0 chosen in SetUp, the folder name resolves to its 0720 subfolder; after
    // UseRes(kRes[1]) it resolves to 1080.
    EXPECT_EQ(Found("H01"), "Data/H01/0720/Level.ini");
    EXPECT_EQ(Found("HUD"), "Data/HUD/0720/Level.ini");
    UseRes(kRes[1]);
    EXPECT_EQ(Found("H04"), "Data/H04/1080/Level.ini");
    char folder[MAX_PATH_LEN] = "H77";
    // An unknown folder returns zero and leaves the buffer holding the folder name.
    EXPECT_EQ(FindLevelFile(folder, sizeof(folder)), 0u);
    EXPECT_STREQ(folder, "H77");
    // A result that does not fit leaves the folder as it was.
    char small[12] = "H01";
    // "Data/H01/0720/Level.ini" is 23 characters plus a terminator, which does not fit in 12
    // bytes.
    EXPECT_EQ(FindLevelFile(small, sizeof(small)), 0u);
    EXPECT_STREQ(small, "H01");
}

TEST_F(LevelTest, DemoLevelsReadAtEveryResolution)
{
    // Each pass loads every demo level at one resolution, reusing one CLevel2D per pass so each
    // Load replaces the previous contents.
    for (const Res& r : kRes)
    {
        SCOPED_TRACE(r.folder);
        UseRes(r);
        CLevel2D level;
        log->Clear();
        // Taken right after Clear, so the count checked later is every warning from all four loads
        // of this pass together.
        size_t warningsBefore = LogWith("Warning: ").size();

        // The plain level: a background and twelve items with silhouettes.
        ASSERT_EQ(level.Load(LT_PICTURES, Found("H01").c_str(), "H01"), 1u);
        // Object 0 is the background; objects 1 to 12 are the twelve items.
        ASSERT_EQ(level.dwObjects, 13u);
        EXPECT_EQ(level.pObjects[0].bBackground, 1u);
        EXPECT_NE(level.pObjects[0].htex, nullptr) << "the JPEG background";
        for (u32 i = 1; i < 13; i++)
        {
            const tagLEVELOBJ& o = level.pObjects[i];
            EXPECT_EQ(o.bBackground, 0u) << o.szFile;
            EXPECT_NE(o.htex, nullptr) << o.szFile;
            EXPECT_NE(o.htexB, nullptr) << o.szFile;
            EXPECT_EQ(o.dwWarnings, 0u) << o.szFile;
            EXPECT_EQ(o.dwPlane, PLANE_NORMAL);
        }
        // A picture level keeps the lower-case name taken from the file field; the same item in a
        // word level gets capitals below.
        EXPECT_STREQ(level.pObjects[1].szName, "red apple");

        // Planes, overlay, dropped and dummy lines, planted warnings.
        ASSERT_EQ(level.Load(LT_WORDS, Found("H02").c_str(), "H02"), 1u);
        // The lamp line is read but gives no record, so ByFile finds nothing for it.
        EXPECT_EQ(level.dwObjects, 16u) << "the lighting line takes no record";
        EXPECT_EQ(ByFile(level, "H02_00_lighting_lamp"), nullptr);
        // One row per record: picture and second say whether htex and htexB must be set.
        struct Expect
        {
            const char* file;
            u32 bg, plane;
            f32 parallax, scale, darken;
            u32 warnings;
            bool picture, second;
        } expect[] = {
            {"H02_00_bkgd_sky", 1, 0, 1.0f, 1.0f, 1.0f, 0, true, false},
            {"H02_00_3plane_hills", 1, 16, 0.75f, 1.0f / 0.75f, 1.0f, 0, true, false},
            // Planes apply after the picture: the tree has its silhouette.
            {"H02_00_tree", 1, 16, 0.75f, 1.0f / 0.75f, 1.0f, 0, true, true},
            {"H02_00_2plane_bkgd_ground", 1, 0, 1.0f, 1.0f, 1.0f, 0, true, false},
            {"H02_01_red_apple", 0, 0, 1.0f, 1.0f, 1.0f, 0, true, true},
            {"H02_90_golden_bell", 0, 0, 1.0f, 1.0f, 1.0f, LVLWARN_SAFE, true, true},
            {"H02_91_tiny_ring", 0, 0, 1.0f, 1.0f, 1.0f, LVLWARN_SMALL, true, true},
            {"H02_92_dummy_marker", 0, 0, 1.0f, 1.0f, 1.0f, 0, false, false},
            {"H02_00_darken_shade", 1, 1, 1.0f, 1.0f, 0.55f, 0, true, false},
        };
        for (const Expect& e : expect)
        {
            const tagLEVELOBJ* o = ByFile(level, e.file);
            ASSERT_NE(o, nullptr) << e.file;
            EXPECT_EQ(o->bBackground, e.bg) << e.file;
            EXPECT_EQ(o->dwPlane, e.plane) << e.file;
            EXPECT_FLOAT_EQ(o->fParallax, e.parallax) << e.file;
            EXPECT_FLOAT_EQ(o->fPlaneScale, e.scale) << e.file;
            EXPECT_FLOAT_EQ(o->fDarken, e.darken) << e.file;
            EXPECT_EQ(o->dwWarnings, e.warnings) << e.file;
            EXPECT_EQ(o->htex != nullptr, e.picture) << e.file;
            EXPECT_EQ(o->htexB != nullptr, e.second) << e.file;
        }
        // The dummy marker has no pictures at all but is still counted as a record.
        EXPECT_EQ(ByFile(level, "H02_92_dummy_marker")->bDummy, 1u);
        // Names of a word level: from the names file, or prettified.
        EXPECT_STREQ(ByFile(level, "H02_01_red_apple")->szName, "Red Apple");
        EXPECT_STREQ(ByFile(level, "H02_02_brown_cup")->szName, "Brown Cup");
        EXPECT_STREQ(ByFile(level, "H02_90_golden_bell")->szName, "Golden Bell");

        // Forty items, one of them WebP and one JPEG with an alpha companion.
        ASSERT_EQ(level.Load(LT_SHAPES, Found("H03").c_str(), "H03"), 1u);
        // Forty items plus the background at index 0.
        EXPECT_EQ(level.dwObjects, 41u);
        for (u32 i = 1; i < level.dwObjects; i++)
        {
            EXPECT_NE(level.pObjects[i].htex, nullptr) << level.pObjects[i].szFile;
            EXPECT_EQ(level.pObjects[i].bBackground, 0u) << level.pObjects[i].szFile;
        }
        tagITEXINFO info;
        GetTextureInfo(level.pObjects[7].htex, &info);
        EXPECT_EQ(level.pObjects[7].htex->dwKind, (u32)TEXKIND_JPG);
        // Index 7 holds the JPEG item, which gets four components from its _a.jpg companion; index
        // 6 holds the WebP item.
        EXPECT_EQ(info.dwComponents, 4u) << "alpha from the _a.jpg picture";
        EXPECT_EQ(level.pObjects[6].htex->dwKind, (u32)TEXKIND_WEP);

        // Spot the difference: items outside the safe frame give no warning
        // there, but do in a word level.
        ASSERT_EQ(level.Load(LT_DIFFERENCES, Found("H04").c_str(), "H04"), 1u);
        // A spot-the-difference level sets no per-object warning, even for items outside the safe
        // frame.
        EXPECT_EQ(level.dwObjects, 7u);
        for (u32 i = 0; i < level.dwObjects; i++)
            EXPECT_EQ(level.pObjects[i].dwWarnings, 0u);
        std::vector<std::string> warnings = LogWith("Warning: ");
        // Only two warnings come from the four loads since the log was cleared. Their paths lie
        // under Data/H02 and their texts match the safe and small warnings set on the H02 items
        // above, so the H04 difference level logged none.
        ASSERT_EQ(warnings.size() - warningsBefore, 2u);
        std::string dir = std::string("Data/H02/") + r.folder + "/";
        EXPECT_NE(warnings[warningsBefore].find("Warning: " + dir + "Outside is not in the safe frame!"),
                  std::string::npos)
            << warnings[warningsBefore];
        EXPECT_NE(warnings[warningsBefore + 1].find("Warning: " + dir + "Tiny may be too small!"), std::string::npos)
            << warnings[warningsBefore + 1];
        // The same H04 file read as a word level sets LVLWARN_SAFE on exactly one object.
        ASSERT_EQ(level.Load(LT_WORDS, Found("H04").c_str(), "H04"), 1u);
        u32 warned = 0;
        for (u32 i = 0; i < level.dwObjects; i++)
            warned += level.pObjects[i].dwWarnings == LVLWARN_SAFE;
        EXPECT_EQ(warned, 1u);
        // Unload frees the object array and leaves the pointer null.
        level.Unload();
        EXPECT_EQ(level.pObjects, nullptr);
    }
}

TEST_F(LevelTest, NamesFollowTheLanguage)
{
    // LoadNamesFile reads the names for the current language; the level loaded next takes its word
    // names from them.
    SafeCopy(OSEnv.szLangID, sizeof(OSEnv.szLangID), "de");
    LoadNamesFile();
    CLevel2D level;
    ASSERT_EQ(level.Load(LT_WORDS, Found("H02").c_str(), "H02"), 1u);
    EXPECT_STREQ(ByFile(level, "H02_01_red_apple")->szName, "Roter Apfel");
    EXPECT_STREQ(ByFile(level, "H02_03_gold_ball")->szName, "Goldener Ball");
    SafeCopy(OSEnv.szLangID, sizeof(OSEnv.szLangID), "en");
    // ReloadTexts rebuilds the names for the new language without reading the level again.
    level.ReloadTexts();
    EXPECT_STREQ(ByFile(level, "H02_01_red_apple")->szName, "Red Apple");
    // Other types keep the names as the file field gives them.
    ASSERT_EQ(level.Load(LT_PICTURES, Found("H02").c_str(), "H02"), 1u);
    // A picture level neither translates nor prettifies, and ReloadTexts keeps that.
    EXPECT_STREQ(ByFile(level, "H02_01_red_apple")->szName, "red apple");
    level.ReloadTexts();
    EXPECT_STREQ(ByFile(level, "H02_01_red_apple")->szName, "red apple");
}

TEST_F(LevelTest, HudKeywordsAndRectangles)
{
    for (const Res& r : kRes)
    {
        SCOPED_TRACE(r.folder);
        UseRes(r);
        // HUD positions in the data scale with the width against 1280, and S rounds to the nearest
        // pixel: at 1920, s is 1.5, so S(620) is 930, S(165) is 248 (247.5 plus 0.5, then cut) and
        // S(425) + 2 is 640.
        const f32 s = (f32)r.w / 1280.0f;
        auto S = [s](i32 v) { return (i32)(v * s + 0.5f); };
        CLevel2D level;
        // Nine hints are asked for, above the five hint objects the HUD file holds at indices 3 to
        // 7.
        OSEnv.dwHints = 9;
        level.LoadHud(Found("HUD").c_str(), 0);
        // Indices: menu 1, hint counter 2, hints 3 to 7, points 8, items 9, the two timers 10 and
        // 11, an icon 12, text 13 and a dummy 14.
        ASSERT_EQ(level.dwHudObjects, 15u) << "torch and zoom are dropped";
        EXPECT_EQ(level.iHudMenu, 1u);
        EXPECT_EQ(level.iHudHint[0], 2u);
        for (u32 n = 1; n <= 5; n++)
            EXPECT_EQ(level.iHudHint[n], 2 + n);
        EXPECT_EQ(level.iHudPoints, 8u);
        EXPECT_EQ(level.iHudItems, 9u);
        EXPECT_EQ(level.iHudTime0, 10u);
        EXPECT_EQ(level.iHudTime, 11u);
        EXPECT_EQ(level.fTimeLimit, 300.0f);
        EXPECT_EQ(level.pHudObjects[12].bIcon, 1u);
        EXPECT_EQ(level.iHudText, 13u);
        EXPECT_EQ(level.pHudObjects[13].bText, 1u);
        EXPECT_EQ(level.pHudObjects[14].bDummy, 1u);
        EXPECT_EQ(level.pHudObjects[14].htex, nullptr);
        EXPECT_EQ(level.pHudObjects[14].htexB, nullptr);
        EXPECT_NE(level.pHudObjects[1].htex, nullptr);
        EXPECT_EQ(level.pHudObjects[1].htexB, nullptr) << "no second picture in the HUD";
        EXPECT_EQ(OSEnv.dwHints, 5u) << "at most dwMaxHints";
        // The HUD area is the panel; the level-end text lies outside it.
        EXPECT_EQ(level.rcHud.left, 0);
        EXPECT_EQ(level.rcHud.top, S(620));
        EXPECT_EQ(level.rcHud.right, (i32)r.w);
        EXPECT_EQ(level.rcHud.bottom, (i32)r.h);
        EXPECT_EQ(level.rcMenu.left, S(165));
        // At 1920 x 1080, S(710) - 2 on the next line is 1063.
        EXPECT_EQ(level.rcItems.left, S(425) + 2) << "two pixels inside the items object";
        EXPECT_EQ(level.rcItems.bottom, S(710) - 2);
        EXPECT_EQ(level.rcText.top, S(200));

        // Loading another HUD into the same level replaces the time limit; UnloadHud then clears
        // the object count and the rectangles.
        level.LoadHud(Found("HUDShort").c_str(), 0);
        EXPECT_EQ(level.fTimeLimit, 10.0f);
        level.UnloadHud();
        EXPECT_EQ(level.dwHudObjects, 0u);
        EXPECT_EQ(level.rcHud.right, 0);
    }
}

TEST_F(LevelTest, HudWithoutObjectsOrMenu)
{
    CLevel2D level;
    // With no file, the HUD area defaults to the middle three fifths of the width and the bottom
    // fifth of the height: 256 to 1024 across and 576 to 720 down at 1280 x 720.
    level.LoadHud(Path("none/Level.ini").c_str(), 0);
    EXPECT_EQ(level.dwHudObjects, 0u);
    EXPECT_EQ(level.rcHud.left, 1280 * 2 / 10);
    EXPECT_EQ(level.rcHud.top, 720 * 8 / 10);
    EXPECT_EQ(level.rcHud.right, 1280 * 8 / 10);
    EXPECT_EQ(level.rcHud.bottom, 720);
    EXPECT_EQ(level.rcItems.left, 1280 * 2 / 10 + 2);
    EXPECT_EQ(level.rcMenu.right, 0) << "no pause button";

    // Two objects whose pictures A and B do not exist in the temporary folder; only their
    // rectangles are used.
    std::string path = Write("hud", "[Level]\r\nNumFiles=2\r\nA=5, 6, 50, 60, 0, 0, 0, 0, 0, 0, 0, Hud_00_bar\r\n"
                                    "B=100, 100, 120, 120, 0, 0, 0, 0, 0, 0, 0, Hud_01_points\r\n");
    level.LoadHud(path.c_str(), 0);
    ASSERT_EQ(level.dwHudObjects, 2u);
    EXPECT_EQ(level.rcMenu.left, 5) << "no menu object: the rectangle of object 0";
    EXPECT_EQ(level.rcMenu.bottom, 60);
    EXPECT_EQ(level.rcPoints.left, 100);
    EXPECT_EQ(level.pHudObjects[0].htex, nullptr) << "a missing HUD picture stays missing";
    // In the HUD a missing picture does not turn the object into a background, unlike a level
    // object (see the bad-file table).
    EXPECT_EQ(level.pHudObjects[0].bBackground, 0u);
}

// Object lines of the bad-file table ("%d" fields; the picture keys have
// no files unless named "Obj").
const char* kLine = "=10, 10, 100, 100, 0, 0, 0, 0, 0, 0, 0, ";

// The text starts with a zero byte, so the case below builds its string with an explicit length to
// keep the bytes after it.
const char kBinary[] = "\x00\xff[Level]\r\nNumFiles=2\r\n\x01=\x02,";

TEST_F(LevelTest, BadFilesAreLoggedNeverACrash)
{
    // An empty level file; each case below overwrites it, and Obj.png next to it is the only
    // picture a key can find.
    std::string good = Write("good", "");
    ASSERT_TRUE(textest::MakePlasma("PNG32:" + Path("good/Obj.png"), 90, 90, false, 3, ""));
    struct Case
    {
        const char* what;
        std::string text;
        u32 objects;    // records read
        const char* logged; // a log line holding this, or null
    } cases[] = {
        {"a hundred thousand objects claimed", "[Level]\r\nNumFiles=100000\r\nObj" + std::string(kLine) + "a_b_bkgd\r\nObj" +
                                                  kLine + "a_b_one\r\n",
         2, "NumFiles=100000 but only 2"},
        {"negative count", "[Level]\r\nNumFiles=-5\r\nObj" + std::string(kLine) + "a_b_c\r\n", 0, "NumFiles=-5"},
        {"truncated", "[Level]\r\nNumFiles=3\r\nObj" + std::string(kLine) + "a_b_bkgd\r\nObj=10, 10, 1", 1,
         "too few fields"},
        {"too many fields", "[Level]\r\nNumFiles=2\r\nObj" + std::string(kLine) + "a_b_bkgd\r\nObj" + kLine +
                                "a_b_c extra\r\n",
         1, "too many fields"},
        {"a comma in the file field", "[Level]\r\nNumFiles=2\r\nObj" + std::string(kLine) + "x,y\r\nObj" + kLine +
                                          "a_b_c\r\n",
         1, "too many fields"},
        {"no file field", "[Level]\r\nNumFiles=1\r\nObj=1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,\r\n", 0, "too few"},
        {"letters for numbers", "[Level]\r\nNumFiles=1\r\nObj=a, b, c, d, 0, 0, 0, 0, 0, 0, 0, x\r\n", 0, "too few"},
        {"huge coordinates", "[Level]\r\nNumFiles=1\r\nObj=99999999999, 0, 5, 5, 0, 0, 0, 0, 0, 0, 0, x\r\n", 0,
         "too few"},
        {"flags out of range", "[Level]\r\nNumFiles=1\r\nObj=10, 10, 100, 100, 0, 0, 0, 0, 7, -1, 2, a_b_c\r\n", 1,
         "flag 9 of Obj is 7"},
        {"keys without pictures", "[Level]\r\nNumFiles=3\r\nNone" + std::string(kLine) + "a_b_c\r\nGone" + kLine +
                                      "a_b_d\r\nObj" + kLine + "a_b_e\r\n",
         3, "good/Gone: picture could NOT be read"},
        {"no item picture at all", "[Level]\r\nNumFiles=2\r\nNone" + std::string(kLine) + "a_b_c\r\nGone" + kLine +
                                       "a_b_d\r\n",
         0, "no item picture could be read, the level is NOT loaded"},
        {"an empty value ends the reading", "[Level]\r\nNumFiles=3\r\nObj" + std::string(kLine) + "a_b_c\r\nObj=\r\nObj" +
                                                kLine + "a_b_d\r\n",
         1, nullptr},
        {"a long file field", "[Level]\r\nNumFiles=1\r\nObj" + std::string(kLine) + std::string(400, 'f') + "\r\n", 1,
         "cut to 259"},
        {"a long key", "[Level]\r\nNumFiles=1\r\n" + std::string(300, 'K') + kLine + "a_b_c\r\n", 1,
         "is too long"},
        {"no section", "NumFiles=3\r\n", 0, "good/Level.ini has no section Level: no objects read"},
        {"a misspelt count", "[Level]\r\nNumFile=2\r\nObj" + std::string(kLine) + "a_b_bkgd\r\nObj" + kLine + "a_b_c\r\n",
         0, "good/Level.ini has no key NumFiles in section Level: no objects read"},
        {"binary", std::string(kBinary, sizeof(kBinary) - 1), 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string path = Write("good", c.text);
        // Clear and before together count only lines logged by this case's Load.
        log->Clear();
        size_t before = log->Lines().size();
        CLevel2D level;
        // The return value is not checked here; the record count and the log line are.
        level.Load(LT_WORDS, path.c_str(), "x");
        EXPECT_EQ(level.dwObjects, c.objects);
        if (c.logged)
        {
            bool found = false;
            std::vector<std::string> lines = log->Lines();
            for (size_t i = before; i < lines.size(); i++)
                found |= lines[i].find(c.logged) != std::string::npos;
            EXPECT_TRUE(found) << "no log line with: " << c.logged;
        }
        // Whatever the input, every file name stays terminated inside its buffer and every flag
        // stays 0 or 1.
        for (u32 i = 0; i < level.dwObjects; i++)
        {
            EXPECT_LT(strlen(level.pObjects[i].szFile), sizeof(level.pObjects[i].szFile));
            EXPECT_LE(level.pObjects[i].bBackground, 1u);
            EXPECT_LE(level.pObjects[i].bChosen, 1u);
            EXPECT_LE(level.pObjects[i].bFound, 1u);
        }
        // None and Gone have no picture file: their records stay but become backgrounds, and Obj
        // remains the one item, so the level still loads.
        if (std::string(c.what) == "keys without pictures")
            for (u32 i = 0; i < 2; i++)
            {
                EXPECT_EQ(level.pObjects[i].htex, nullptr);
                EXPECT_EQ(level.pObjects[i].bBackground, 1u) << "a missing picture makes a background";
            }
        // Fields nine to eleven hold 7, -1 and 2; the reader logs the first and leaves bChosen and
        // bFound at zero.
        if (std::string(c.what) == "flags out of range")
        {
            EXPECT_EQ(level.pObjects[0].bChosen, 0u);
            EXPECT_EQ(level.pObjects[0].bFound, 0u);
        }
    }
}

// Items in the 4:3 margin are warned about as outside the safe frame; an
// item no tap can reach (no pixel on the screen: wholly beyond an edge, or
// an empty rectangle) gets a warning of its own, as a play that picks it is
// never won. The view goes below the scene only as far as a taller
// background reaches. 1280 x 720, safe frame 160..1120.
TEST_F(LevelTest, ItemsOutsideTheScreenAreWarnedAsNeverFound)
{
    // The background is 1280 x 800, taller than the 720 scene, so the view may reach rows 720 to
    // 799 but no further.
    Write("edge", "");
    ASSERT_TRUE(textest::MakePlasma("PNG32:" + Path("edge/Obj.png"), 40, 40, false, 3, ""));
    const struct
    {
        const char* what;
        const char* rect;
        u32 warnings;
    } cases[] = {
        {"inside the safe frame", "600, 300, 640, 340", 0},
        {"in the margin", "10, 300, 50, 340", LVLWARN_SAFE},
        {"across the right edge", "1260, 300, 1300, 340", LVLWARN_SAFE},
        {"the last column", "1279, 300, 1319, 340", LVLWARN_SAFE},
        {"beyond the right edge", "1280, 300, 1320, 340", LVLWARN_OFFSCREEN},
        {"beyond the left edge", "-40, 300, 0, 340", LVLWARN_OFFSCREEN},
        {"above the top", "600, -100, 640, -60", LVLWARN_OFFSCREEN},
        {"below the background", "600, 800, 640, 840", LVLWARN_OFFSCREEN},
        {"below the scene, on a taller background", "600, 760, 640, 800", LVLWARN_SAFE},
        {"far away", "99999, 99999, 100040, 100040", LVLWARN_OFFSCREEN},
        {"an empty rectangle", "600, 300, 600, 340", LVLWARN_OFFSCREEN},
        {"an upside-down rectangle", "600, 340, 640, 300", LVLWARN_OFFSCREEN},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path =
            Write("edge", std::string("[Level]\r\nNumFiles=2\r\nObj=0, 0, 1280, 800, 0, 0, 0, 0, 0, 0, 0, a_b_bkgd\r\n"
                                      "Obj=") +
                              c.rect + ", 0, 0, 0, 0, 0, 0, 0, a_b_item\r\n");
        const size_t from = log->Lines().size();
        CLevel2D level;
        // An item that can never be found still leaves the level loadable; only its warning flag
        // changes.
        ASSERT_EQ(level.Load(LT_WORDS, path.c_str(), "x"), 1u);
        ASSERT_EQ(level.dwObjects, 2u);
        EXPECT_EQ(level.pObjects[1].bBackground, 0u) << "still an item: the play rules stay";
        EXPECT_EQ(level.pObjects[1].dwWarnings, c.warnings);
        // Exactly one log line names the off-screen item, and exactly one safe-frame line appears
        // when LVLWARN_SAFE is set; the table never sets both.
        const bool offscreen = (c.warnings & LVLWARN_OFFSCREEN) != 0;
        EXPECT_EQ(LogWith("Warning: " + Path("edge/Obj") + " has no pixel on the screen and can never be found!", from)
                      .size(),
                  offscreen ? 1u : 0u);
        EXPECT_EQ(LogWith("is not in the safe frame!", from).size(), (c.warnings & LVLWARN_SAFE) ? 1u : 0u);
    }
}

// Pictures the reader refuses (16-bit PNGs from ImageMagick): each one is
// named in the log, and a level left without any item that way is refused
// as one that could not be loaded instead of being won at once. One item
// that reads is enough to play.
TEST_F(LevelTest, LevelWhoseItemPicturesCannotBeReadIsRefused)
{
    // Made with mkdir because MakePlasma and convert write into a folder that must already exist.
    ASSERT_EQ(fileskit::Shell("mkdir -p '" + Path("deep") + "'"), 0);
    ASSERT_TRUE(textest::MakePlasma("PNG32:" + Path("deep/Bkgd.png"), 64, 64, false, 1, ""));
    // Three 16-bit PNGs, the kind the picture reader refuses.
    for (const char* name : {"Cup", "Key", "Hat"})
        ASSERT_EQ(fileskit::Shell("convert -size 40x40 gradient:red-blue -depth 16 'PNG48:" +
                                  Path(std::string("deep/") + name + ".png") + "'"),
                  0);
    ASSERT_TRUE(textest::MakePlasma("PNG32:" + Path("deep/Good.png"), 40, 40, false, 2, ""));
    const std::string lines = "Bkgd" + std::string(kLine) + "a_b_bkgd\r\nCup" + kLine + "a_b_cup\r\nKey" + kLine +
                              "a_b_key\r\nHat" + kLine + "a_b_hat\r\n";
    struct Case
    {
        const char* what;
        std::string text;
        u32 loaded, items;
    } cases[] = {
        {"16-bit pictures only", "[Level]\r\nNumFiles=4\r\n" + lines, 0, 0},
        {"one item reads", "[Level]\r\nNumFiles=5\r\n" + lines + "Good" + kLine + "a_b_good\r\n", 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = Write("deep", c.text);
        const size_t from = log->Lines().size();
        CLevel2D level;
        EXPECT_EQ(level.Load(LT_WORDS, path.c_str(), "x"), c.loaded);
        for (const char* name : {"Cup", "Key", "Hat"})
            EXPECT_EQ(LogWith(std::string("deep/") + name + ": picture could NOT be read", from).size(), 1u) << name;
        EXPECT_EQ(LogWith("Bkgd: picture could NOT be read", from).size(), 0u);
        EXPECT_EQ(LogWith("no item picture could be read", from).size(), c.loaded ? 0u : 1u);
        // A refused level frees everything: no records and a null array.
        if (!c.loaded)
        {
            EXPECT_EQ(level.dwObjects, 0u);
            EXPECT_EQ(level.pObjects, nullptr);
            continue;
        }
        u32 items = 0;
        for (u32 i = 0; i < level.dwObjects; i++)
            items += level.pObjects[i].bBackground ? 0 : 1;
        EXPECT_EQ(items, c.items);
    }
}

// Picture names from level, menu and match-3 files that climb out of the
// data folder are refused, and the refusal is logged.
TEST_F(LevelTest, PictureNamesThatLeaveTheDataFolderAreRefused)
{
    const struct
    {
        const char* name;
        bool ok;
    } names[] = {
        {"Obj", true},       {"sub/Obj", true},   {"a..b", true},        {"..a/x", true},
        {"../Obj", false},   {"a/../../x", false}, {"x/..", false},      {"..", false},
        {"/etc/x", false},   {"\\x", false},      {"..\\x", false},    {"a\\..\\x", false},
    };
    for (const auto& n : names)
    {
        const size_t from = log->Lines().size();
        // The second argument is the text that starts the log line, here "file".
        EXPECT_EQ(IsDataPictureName(n.name, "file"), n.ok) << n.name;
        EXPECT_EQ(
            LogWith(std::string("file: picture name ") + n.name + " leaves the data folder, NOT loaded", from).size(),
            n.ok ? 0u : 1u)
            << n.name;
    }

    // A level line whose key climbs to a picture that exists is not loaded.
    ASSERT_EQ(fileskit::Shell("mkdir -p '" + Path("up/in") + "'"), 0);
    ASSERT_TRUE(textest::MakePlasma("PNG32:" + Path("up/Obj.png"), 40, 40, false, 3, ""));
    ASSERT_TRUE(textest::MakePlasma("PNG32:" + Path("up/in/Bkgd.png"), 64, 64, false, 4, ""));
    // Object 0 is Bkgd, object 1 the climbing key and object 2 Key, whose picture is copied in
    // below before the load.
    const std::string path = Write("up/in", "[Level]\r\nNumFiles=3\r\nBkgd" + std::string(kLine) +
                                                 "a_b_bkgd\r\n../Obj" + kLine + "a_b_up\r\nKey" + kLine + "a_b_c\r\n");
    ASSERT_TRUE(fileskit::Shell("cp '" + Path("up/Obj.png") + "' '" + Path("up/in/Key.png") + "'") == 0);
    const size_t from = log->Lines().size();
    CLevel2D level;
    EXPECT_EQ(level.Load(LT_WORDS, path.c_str(), "x"), 1u);
    ASSERT_EQ(level.dwObjects, 3u);
    // The refused picture is not read even though up/Obj.png exists, and its record becomes a
    // background.
    EXPECT_EQ(level.pObjects[1].htex, nullptr);
    EXPECT_EQ(level.pObjects[1].bBackground, 1u);
    EXPECT_NE(level.pObjects[2].htex, nullptr);
    EXPECT_EQ(LogWith("picture name ../Obj leaves the data folder, NOT loaded", from).size(), 1u);
}

TEST_F(LevelTest, MoreLinesThanCountedAndTheCallback)
{
    std::string text = "[Level]\r\nNumFiles=2\r\n";
    for (int i = 0; i < 5; i++)
        text += "K" + std::to_string(i) + kLine + "a_b_item" + std::to_string(i) + "\r\n";
    std::string path = Write("more", text);
    CLevel2D screen;
    tagLEVELOBJ* objects = nullptr;
    u32 count = 0;
    // Static so the capture-less lambda can count calls without capturing anything.
    static u32 calls;
    calls = 0;
    // ReadLevelIni fills the caller's pointer and count, calling the callback once for each record
    // read with 0 as its first argument.
    EXPECT_EQ(ReadLevelIni(&screen, path.c_str(), &objects, &count, [](u32 zero, tagLEVELOBJ* o) {
                  EXPECT_EQ(zero, 0u);
                  EXPECT_NE(o, nullptr);
                  calls++;
              }),
              1u);
    // Only the counted two lines are read. Their names drop everything up to the second underscore
    // without prettifying, so "a_b_item1" becomes "item1".
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(calls, 2u);
    EXPECT_STREQ(objects[1].szName, "item1");
    // The array comes from the memory manager, so the caller frees it with MemFree.
    MemFree(objects);
}

TEST_F(LevelTest, LoadKeepsStatisticsOfOtherScreensAndUnloadOfEmpty)
{
    CLevel2D level;
    dwStartScore = 7;
    dwTries = 3;
    LevelResult = LR_WON;
    level.fTimeLimit = 42.0f;
    // Unloading a level with nothing loaded leaves its fields alone.
    level.Unload();
    EXPECT_EQ(level.fTimeLimit, 42.0f) << "an empty screen is not reset";
    // A menu load keeps the score, tries and result of the play in progress; a word level resets
    // all three.
    EXPECT_EQ(level.Load(LT_MENU, Found("H01").c_str(), nullptr), 1u);
    EXPECT_EQ(dwStartScore, 7u);
    EXPECT_EQ(dwTries, 3u);
    EXPECT_EQ(LevelResult, (u32)LR_WON);
    EXPECT_EQ(level.Load(LT_WORDS, Found("H01").c_str(), nullptr), 1u);
    EXPECT_EQ(dwStartScore, 0u);
    EXPECT_EQ(dwTries, 0u);
    EXPECT_EQ(LevelResult, (u32)LR_NONE);
    // A type from nowhere is read as a word level.
    EXPECT_EQ(level.Load(99, Found("H01").c_str(), nullptr), 1u);
    EXPECT_EQ(level.dwType, (u32)LT_WORDS);
    // A failed load also leaves no objects from the level loaded before it.
    EXPECT_EQ(level.Load(LT_WORDS, Path("missing/Level.ini").c_str(), nullptr), 0u);
    EXPECT_EQ(level.dwObjects, 0u);
}

TEST_F(LevelTest, ReportResultWritesTheTimedEvent)
{
    CLevel2D level;
    struct Case
    {
        u32 result;
        bool bonus;
        const char* line;
    } cases[] = {
        {LR_WON, false, "Level No: 4, Tries: 2, Result: Won, Score: 150, Time Left: 12.50"},
        {LR_FAILED, false, "Level No: 4, Tries: 2, Result: Failed, Score: 150, Time Left: 12.50"},
        {LR_SKIPPED, true, "Bonus No: 4, Tries: 2, Result: Skipped, Score: 150, Time Left: 12.50"},
        {9, false, "Level No: 4, Tries: 2, Result: Aborted, Score: 150, Time Left: 12.50"},
    };
    CLevel2D bonus;
    for (const Case& c : cases)
    {
        // All inputs are set again on each pass because ReportResult resets LevelResult.
        OSEnv.dwLvlNo = 3;
        OSEnv.dwScore = 1150;
        dwStartScore = 1000;
        dwTries = 2;
        level.fTimeLeft = 12.5f;
        level.pBonusLevel = c.bonus ? &bonus : nullptr;
        LevelResult = c.result;
        // The level score is 1150 - 1000 = 150. Level number 3 is shown as 4, the time left with
        // two decimals, and an unknown result 9 as Aborted. A non-null pBonusLevel turns "Level
        // No" into "Bonus No".
        level.ReportResult();
        EXPECT_EQ(LevelResult, (u32)LR_NONE);
        EXPECT_EQ(dwLevelScore, 150u);
        EXPECT_EQ(LogWith(c.line).size(), 1u) << c.line;
    }
    // Cleared so that level no longer points at bonus once the test ends.
    level.pBonusLevel = nullptr;
}

TEST_F(LevelTest, GameConfigOfTheDemoData)
{
    // The manager is reached later through pSoundManager, which this test deletes at the end.
    new CSoundManager();
    // Odd start values make the copy from the configuration visible.
    ParticleSettings.fSize = 99.0f;
    ParticleSettings.szTexName[0] = 0;
    LoadGameConfig("ZUMR");
    EXPECT_STREQ(szConfigPath, "Data/Res/Cfg/ZUMR.cfg.txt");
    // The take sparkles get the configuration's particle settings.
    EXPECT_FLOAT_EQ(ParticleSettings.fSize, GameCfg.Particles.fSize);
    EXPECT_FLOAT_EQ(ParticleSettings.cBeg.z, GameCfg.Particles.cBeg[2]);
    EXPECT_STREQ(ParticleSettings.szTexName, GameCfg.Particles.szTexName);
    EXPECT_EQ(GameCfg.dwZones[1], 1u) << "the timer runs from level 1";
    EXPECT_EQ(GameCfg.dwM3Freq, 0xFFFFFFFFu);
    for (HFNT f : {hfntMenu, hfntHud, hfntScore, hfntSplash, hfntDialog})
        EXPECT_NE(f, nullptr);
    EXPECT_NE(hfntMenu, hfntHud);
    EXPECT_NE(htexParticle, nullptr);
    // Sound buffers are checked only when the manager is ready, since without audio they may stay
    // empty.
    if (pSoundManager->bReady)
    {
        for (tagSNDBUFFER* snd : {sndBad, sndClick, sndHint, sndPause, sndSelect, sndRain})
            EXPECT_NE(snd, nullptr);
    }
    EXPECT_EQ(AlertStyle.dwBkgd, 0xC0FFFFFFu);
    EXPECT_EQ(AlertStyle.dwText, 0xFF000000u);
    EXPECT_FLOAT_EQ(AlertStyle.fWidth, 0.32f);
    ASSERT_NE(pNames, nullptr);
    EXPECT_NE(pNames->FindKey("en", "red apple"), nullptr);

    // FreeGameConfig releases the fonts, particle texture, sounds and names and clears the path.
    FreeGameConfig();
    for (HFNT f : {hfntMenu, hfntHud, hfntScore, hfntSplash, hfntDialog})
        EXPECT_EQ(f, nullptr);
    EXPECT_EQ(htexParticle, nullptr);
    EXPECT_EQ(sndBad, nullptr);
    EXPECT_EQ(pNames, nullptr);
    EXPECT_STREQ(szConfigPath, "");
    EXPECT_EQ(GameCfg.dwScorePerItem, 100u);
    // Restores the defaults so later tests do not see the demo configuration.
    GameCfg = GameCfgDefaults;
    delete pSoundManager;
    pSoundManager = nullptr;
}

TEST(LevelNames, DisplayNamesAndPrettify)
{
    struct Case
    {
        const char* file;
        const char* name;
        const char* pretty;
    } cases[] = {
        {"Obj_01_red_apple", "red apple", "Red Apple"},
        {"a_b_c_d", "c d", "C D"},
        {"NoUnderscore", "nounderscore", "Nounderscore"},
        {"One_Two", "two", "Two"},
        {"x_y_", "", ""},
        {"x_y_a__", "a  ", "A"},
        {"H01_00_BKGD_Meadow", "bkgd meadow", "Bkgd Meadow"},
    };
    for (const Case& c : cases)
    {
        // SetDisplayName drops the text up to the second underscore and lowercases the rest with
        // underscores as spaces: "a_b_c_d" gives "c d", a name with one underscore keeps what
        // follows it, and a name without one is kept whole. PrettifyName then capitalises each
        // word and trims trailing spaces, so "a  " becomes "A".
        tagLEVELOBJ o{};
        SafeCopy(o.szFile, sizeof(o.szFile), c.file);
        CLevel2D::SetDisplayName(&o);
        EXPECT_STREQ(o.szName, c.name) << c.file;
        PrettifyName(o.szName);
        EXPECT_STREQ(o.szName, c.pretty) << c.file;
    }
    char one[] = " ";
    PrettifyName(one);
    EXPECT_STREQ(one, " ") << "a one-character text stays";
    // PrettifyName also turns underscores into spaces and drops the trailing space.
    char text[] = "red_apple ";
    PrettifyName(text);
    EXPECT_STREQ(text, "Red Apple");
}
} // namespace
