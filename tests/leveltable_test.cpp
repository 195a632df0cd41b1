// The level table: folder scans of random level trees (loose and in a ZIP
// archive) against find and sort -V, and the configured level list with its
// environments.
#include "Core/IniFile.h"
#include "Core/XFile.h"
#include "FilesKit.h"
#include "Game/GameConfig.h"
#include "Game/Level2D.h"
#include "Game/LevelTable.h"
#include "RenderTestLog.h"
#include "System/CamView.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace fileskit;

namespace
{
class LevelTableTest : public ::testing::Test
{
protected:
    // Each test runs inside its own temporary folder, so relative paths such as Data/H01 resolve
    // there. The resolution folder "0720" set here is the one that Level() writes by default and
    // that the find pattern in the first test expects.
    void SetUp() override
    {
        ASSERT_FALSE(T.path.empty());
        // The old working folder is saved so that TearDown can return to it; a failed getcwd or
        // chdir stops the test before anything is written.
        ASSERT_NE(getcwd(oldCwd, sizeof(oldCwd)), nullptr);
        ASSERT_EQ(chdir(T.path.c_str()), 0);
        SafeCopy(cv.szResFolder, sizeof(cv.szResFolder), "0720");
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "ZUMR");
        OSEnv.dwLvlNo = 0;
        OSEnv.dwDipSw = 0;
    }
    // OSEnv is global and shared by all tests, so the level number, level count, switches and code
    // are put back for the next test.
    void TearDown() override
    {
        ASSERT_EQ(chdir(oldCwd), 0);
        OSEnv.dwLvlNo = 0;
        OSEnv.dwLevels = 0;
        OSEnv.dwDipSw = 0;
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "ZUMR");
    }
    // Writes a minimal level file for folder k. For example, k = 3 with the default resolution
    // gives "Data/H03/0720/Level.ini".
    static void Level(int k, const char* res = "0720")
    {
        char path[64];
        snprintf(path, sizeof(path), "Data/H%02d/%s/Level.ini", k, res);
        ASSERT_TRUE(WriteFile(path, "[Level]\r\nNumFiles=0\r\n"));
    }
    // Returns the paths of the first dwLevels records in table order, so it can be compared with a
    // sorted list from the shell.
    static std::vector<std::string> Paths()
    {
        std::vector<std::string> v;
        for (u32 i = 0; i < OSEnv.dwLevels; i++)
            v.push_back(LevelTable[i].szPath);
        return v;
    }
    // Blank lines are dropped, so the trailing newline of the shell output adds no empty entry.
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> v;
        std::istringstream in(text);
        std::string l;
        while (std::getline(in, l))
            if (!l.empty())
                v.push_back(l);
        return v;
    }
    RenderTestLog log; // the log and the file layer
    // Its path becomes the working folder in SetUp, and Data.zip is later opened through it.
    TempDir T;
    char oldCwd[4096];
};

TEST_F(LevelTableTest, FolderScansMatchFindInFoldersAndArchives)
{
    // The random trees are built with python3 and archived with zip; without these tools the test
    // is skipped.
    if (!HaveTool("python3") || !HaveTool("zip"))
        GTEST_SKIP();
    for (int seed : {1, 2, 3})
    {
        SCOPED_TRACE(seed);
        // Each seed starts from an empty folder, so no tree or archive from the previous seed is
        // left over.
        ASSERT_EQ(Shell("rm -rf Data Data.zip"), 0);
        // Random trees: levels with gaps, folders of another resolution,
        // folders without a level file.
        ASSERT_EQ(Shell("python3 -c \"import os,random\n"
                        "r=random.Random(" + std::to_string(seed) + ")\n"
                        "for k in range(1,101):\n"
                        "  x=r.random()\n"
                        "  if x<0.3: continue\n"
                        "  res='0720' if x<0.75 else r.choice(['1080','0640'])\n"
                        "  d='Data/H%02d/%s'%(k,res)\n"
                        "  os.makedirs(d)\n"
                        "  if x<0.7 or res!='0720': open(d+'/Level.ini','w').write('[Level]\\nNumFiles=0\\n')\n\""),
                  0);
        // With sort -V, H100 comes after H99 (as plain sort would put it before H99) and folders
        // are ordered by number. In the random tree, only 0720 folders that have a level file
        // count. Folders drawn at 0.70 to 0.75 are 0720 folders without the file, and 1080 or 0640
        // folders have the file but are not counted.
        std::vector<std::string> expected = Lines(RunOut("find Data -path 'Data/H*/0720/Level.ini' | sort -V"));
        // About 40 of the 100 folders should qualify; more than 20 makes sure the seed produced a
        // tree worth checking.
        ASSERT_GT(expected.size(), 20u);
        // 1000 lies past any possible table, so the clamp below always has something to do.
        OSEnv.dwLvlNo = 1000;
        BuildLevelTable();
        EXPECT_EQ(Paths(), expected);
        EXPECT_EQ(OSEnv.dwLvlNo, OSEnv.dwLevels - 1) << "clamped to the table";
        for (u32 i = 0; i < OSEnv.dwLevels; i++)
        {
            int k = 0;
            // The folder number is read back from the path. For example, "Data/H07/0720/Level.ini"
            // gives k = 7 and an expected index of 6.
            ASSERT_EQ(sscanf(LevelTable[i].szPath, "Data/H%d/", &k), 1);
            EXPECT_EQ(LevelTable[i].dwIndex, (u32)(k - 1));
            // The name is the folder part after "Data/": three characters such as "H07", or four
            // for "H100".
            EXPECT_EQ(std::string(LevelTable[i].szName), std::string(LevelTable[i].szPath).substr(5, k < 100 ? 3 : 4));
        }

        // The same tree from the data archive, the loose tree removed.
        ASSERT_EQ(Shell("zip -qr Data.zip Data && rm -rf Data"), 0);
        // Whatever pXFile holds before the archive object is made is put back after that object is
        // deleted.
        CXFile* loose = pXFile;
        // The loose Data tree was just removed, so any path the scan finds can only come from
        // Data.zip, which is opened by its full path in the temporary folder.
        CXFile* archive = new CXFile("", (T / "Data.zip").c_str());
        BuildLevelTable();
        EXPECT_EQ(Paths(), expected);
        delete archive;
        pXFile = loose;
    }
}

TEST_F(LevelTableTest, ConfiguredLevelsAndEnvironments)
{
    // Folder 4 has only a 1080 level file, so it has no 0720 level file. That gap is what the scan
    // case and the "4, 1" case check.
    for (int k : {1, 2, 3, 5})
        Level(k);
    Level(4, "1080");
    // Levels is a list of pairs (folder number, type). For example, "3, 0, 1, 2" gives H03 with
    // type 0 and H01 with type 2. Envs is a list of pairs (1-based level, environment). For
    // example, "1, 4" sets environment 4 on the first level, while level 0 and level 3 of a
    // two-level table are dropped.
    struct Case
    {
        const char* what;
        const char* levels;
        const char* envs;
        u32 dip;
        std::vector<std::string> names;
        std::vector<u32> types, envCodes;
        const char* logged;
    } cases[] = {
        {"two pairs", "3, 0, 1, 2", "", 0, {"H03", "H01"}, {0, 2}, {0, 0}, nullptr},
        {"an environment", "3, 0, 1, 2", "2, 5", 0, {"H03", "H01"}, {0, 2}, {0, 5}, nullptr},
        {"environments outside the table", "3,0,1,2", "0, 3, 3, 7, 1, 4", 0, {"H03", "H01"}, {0, 2}, {4, 0},
         "Envs: level 0"},
        {"a type outside 0..3", "1, 9, 2, 1", "", 0, {"H02"}, {1}, {0}, "Levels: pair 1, 9 ignored"},
        {"a folder outside 1..100", "150, 1, 2, 3", "", 0, {"H02"}, {3}, {0}, "Levels: pair 150, 1 ignored"},
        {"a pair without its type", "1, 0, 2", "", 0, {"H01"}, {0}, {0}, nullptr},
        {"pictures by switch", "3 0 1 2", "", DIPSW_LEVELS_PICTURES, {"H03", "H01"}, {1, 1}, {0, 0}, nullptr},
        {"a folder without its level file", "4, 1", "", 0, {"H04"}, {1}, {0}, nullptr},
        {"no list: the folder scan", "", "", 0, {"H01", "H02", "H03", "H05"}, {}, {}, nullptr},
    };
    // The code chooses the configuration file Data/Res/Cfg/QEFA.cfg.txt, which each case rewrites.
    SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "QEFA");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFile("Data/Res/Cfg/QEFA.cfg.txt", std::string("[HO]\r\nLevels=") + c.levels +
                                                                "\r\nEnvs=" + c.envs + "\r\n"));
        // The table is zeroed so that a record left by an earlier case cannot make a later case
        // pass.
        memset(LevelTable, 0, sizeof(LevelTable));
        OSEnv.dwDipSw = c.dip;
        log.Clear();
        BuildLevelTable();
        ASSERT_EQ(OSEnv.dwLevels, (u32)c.names.size());
        for (u32 i = 0; i < OSEnv.dwLevels; i++)
        {
            EXPECT_EQ(LevelTable[i].szName, c.names[i]);
            // Only the scan case has no types; for configured lists the index is the position in
            // the list, not the folder number.
            if (!c.types.empty())
            {
                EXPECT_EQ(LevelTable[i].dwIndex, i);
                EXPECT_EQ(LevelTable[i].dwType, c.types[i]);
                EXPECT_EQ(LevelTable[i].dwEnv, c.envCodes[i]);
            }
        }
        if (c.logged)
        {
            EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
        }
    }
    // The scan's indices are the folder numbers - 1.
    EXPECT_EQ(LevelTable[3].dwIndex, 4u);
    // H04 is missing from the scan because it lacks a 0720 file, so the fourth record is H05.
    EXPECT_STREQ(LevelTable[3].szPath, "Data/H05/0720/Level.ini");
    // A folder without its level file keeps the folder name as its path.
    ASSERT_TRUE(WriteFile("Data/Res/Cfg/QEFA.cfg.txt", "[HO]\r\nLevels=4,1\r\n"));
    BuildLevelTable();
    EXPECT_STREQ(LevelTable[0].szPath, "H04");
    // A pair without its type leaves its record written but uncounted.
    ASSERT_TRUE(WriteFile("Data/Res/Cfg/QEFA.cfg.txt", "[HO]\r\nLevels=1,0,2\r\n"));
    BuildLevelTable();
    EXPECT_EQ(OSEnv.dwLevels, 1u);
    EXPECT_STREQ(LevelTable[1].szName, "H02");
    // This tree has no Data/HUD/0720/Level.ini, so szHudPath is "HUD", the same value the last
    // test sees on an empty tree.
    EXPECT_STREQ(szHudPath, "HUD");
}

TEST_F(LevelTableTest, LevelNumberClampedHudFoundAndEmptyTree)
{
    for (int k = 1; k <= 5; k++)
        Level(k);
    // With a HUD level file present, szHudPath becomes the full path of that file instead of
    // "HUD".
    ASSERT_TRUE(WriteFile("Data/HUD/0720/Level.ini", "[Level]\r\nNumFiles=0\r\n"));
    OSEnv.dwLvlNo = 7;
    BuildLevelTable();
    EXPECT_EQ(OSEnv.dwLevels, 5u);
    // A table of 5 levels has a last index of 4, so a level number of 7 is lowered to 4.
    EXPECT_EQ(OSEnv.dwLvlNo, 4u) << "a profile past the table continues at its last level";
    EXPECT_STREQ(szHudPath, "Data/HUD/0720/Level.ini");

    ASSERT_EQ(Shell("rm -rf Data"), 0);
    log.Clear();
    OSEnv.dwLvlNo = 3;
    BuildLevelTable();
    EXPECT_EQ(OSEnv.dwLevels, 0u);
    EXPECT_EQ(OSEnv.dwLvlNo, 3u) << "not clamped without levels";
    EXPECT_STREQ(szHudPath, "HUD");
    // The empty tree must report its error through the log, so the error lines are searched for
    // the message.
    bool toast = false;
    for (const std::string& e : log.Errors())
        toast |= e.find("No levels, please create data!") != std::string::npos;
    EXPECT_TRUE(toast) << "the status toast";
}
} // namespace
