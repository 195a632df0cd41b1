// The game configuration: defaults, every value form of section "HO", bad
// values, and the writer (its order, and the values Python's configparser
// reads back from a written file).
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/XFile.h"
#include "FilesKit.h"
#include "RenderTestLog.h"
#include "Game/GameConfig.h"
#include "System/OSEnv.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace fileskit;

namespace
{
// The keys of section "HO" in the order they are read and written.
const char* const kIntKeys[] = {"dwMaxBadClicks", "dwMaxBadClickSeries", "dwScorePerItem", "dwScoreBadClick",
                                "dwComboHits", "dwBonusHits", "dwM3Freq", "Hint.iMode", "Particles.iMode"};
// Every key of section "HO" in the configuration's table order. The writer test derives the order
// it expects from this list.
const char* const kOrder[] = {
    "dwMaxBadClicks", "dwMaxBadClickSeries", "dwScorePerItem", "dwScoreBadClick", "fTimeBadClick", "dwComboHits",
    "fComboSpeed", "dwBonusHits", "dwM3Freq", "dwZones", "Hint.fMaxScale", "Hint.fSpeed", "Hint.iMode", "Hint.c",
    "Take.fFactor", "Take.fMaxScale", "Take.fMinScale", "Take.fSpeed", "Take.fDuration", "Splash.v",
    "Splash.cGood", "Splash.cBad", "Time.Critical.fLimit", "Time.Critical.fSpeed", "Time.Warning.fLimit",
    "Time.Warning.fSpeed", "Time.fAlpha", "Particles.vSpeed", "Particles.vGravity", "Particles.vSpread",
    "Particles.fSize", "Particles.fDecay", "Particles.fDecayCurve", "Particles.fDecayBoost", "Particles.fPPF",
    "Particles.fDensity", "Particles.cBeg", "Particles.cEnd", "Particles.iMode", "Particles.szTexName",
    "Fonts.Menu", "Fonts.Hud", "Fonts.Score", "Fonts.Splash", "Fonts.Dialog", "Colors.Menu", "Colors.Hud",
    "Colors.Score", "Colors.Splash", "Colors.Dialog"};

// True for the keys written as text: zones, vectors and colours (".c", ".v"), fonts, colours and
// the texture name. Every other key counts as a number key. The match is case-sensitive, so
// "Time.Critical.fLimit" is not caught by ".c".
bool IsTextKey(const std::string& k)
{
    return k == "dwZones" || k.find(".c") != std::string::npos || k.find(".v") != std::string::npos ||
           k.rfind("Fonts.", 0) == 0 || k.rfind("Colors.", 0) == 0 || k == "Particles.szTexName";
}

class GameConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(T.path.empty());
        // GameCfg is global, so each test starts from the defaults, and TearDown resets them
        // again.
        GameCfg = GameCfgDefaults;
    }
    void TearDown() override
    {
        GameCfg = GameCfgDefaults;
        // Cleared because some tests point the config path into their temporary folder.
        szConfigPath[0] = 0;
    }
    std::string Log() { return log.Text(); }
    void Read(const std::string& text)
    {
        CIniFile ini;
        // The text is parsed in memory; no file is read.
        ini.ParseText((const u8*)text.data(), (u32)text.size());
        ReadGameConfigValues(&ini);
    }
    // Declared before T, so it is built first and outlives the temporary folder.
    RenderTestLog log; // the log and the file layer
    TempDir T;
};

TEST_F(GameConfigTest, DefaultsAreThoseOfTheTable)
{
    const tagGAMECONFIG& c = GameCfgDefaults;
    EXPECT_EQ(c.dwMaxBadClicks, 3u);
    EXPECT_EQ(c.dwMaxBadClickSeries, 3u);
    EXPECT_EQ(c.dwScorePerItem, 100u);
    EXPECT_EQ(c.dwScoreBadClick, 50u);
    EXPECT_EQ(c.fTimeBadClick, 10.0f);
    EXPECT_EQ(c.dwComboHits, 2u);
    EXPECT_EQ(c.fComboSpeed, 2.0f);
    EXPECT_EQ(c.dwBonusHits, 7u);
    EXPECT_EQ(c.dwM3Freq, 5u);
    EXPECT_EQ(c.Hint.iMode, 1);
    EXPECT_EQ(c.Take.fDuration, 12.0f);
    EXPECT_EQ(c.Splash.v[3], 3.0f);
    EXPECT_EQ(c.Splash.cBad[1], 0.0f);
    EXPECT_EQ(c.Time.Critical.fLimit, 0.125f);
    EXPECT_EQ(c.Particles.vSpeed[1], -0.25f);
    EXPECT_EQ(c.Particles.fDensity, 0.04f);
    EXPECT_EQ(c.Particles.cBeg[3], 0.0f);
    EXPECT_STREQ(c.Particles.szTexName, "Data/Res/Tex/Particle06");
    EXPECT_EQ(c.Fonts.Menu.fSize, 0.0625f);
    EXPECT_EQ(c.Fonts.Splash.fSize, 0.125f);
    EXPECT_EQ(c.Fonts.Hud.dwOutlineMode, 2u);
    EXPECT_STREQ(c.Fonts.Dialog.szName, "Data/Res/Fnt/Hud");
    EXPECT_EQ(c.Colors.Dialog, 0xFFFFFFFFu);

    // A file without the section changes nothing.
    Read("[Other]\ndwMaxBadClicks=9\n");
    // A section other than "HO" leaves every byte of the configuration equal to the defaults.
    EXPECT_EQ(memcmp(&GameCfg, &GameCfgDefaults, sizeof(GameCfg)), 0);
}

TEST_F(GameConfigTest, EveryValueForm)
{
    Read("[HO]\n"
         "dwScorePerItem=250\n"
         "fTimeBadClick=7.5\n"
         "dwM3Freq=0\n"
         "dwZones=0,5,10,20\n"
         "Hint.c=0.25,0.5,0.75,1\n"
         "Colors.Menu=1,0.5,0,0.25\n"
         "Colors.Hud=2,-1,0.2,1\n"
         "Particles.szTexName=Data/Res/Tex/Particle02\n"
         "Fonts.Menu=0.05,1,1.5,3,Data/Res/Fnt/Big\n"
         "Fonts.Hud=0.04,3,2.0,Data/Res/Fnt/Small\n");
    EXPECT_EQ(GameCfg.dwScorePerItem, 250u);
    EXPECT_EQ(GameCfg.fTimeBadClick, 7.5f);
    // 0 is stored as 0xFFFFFFFF, the value for "never".
    EXPECT_EQ(GameCfg.dwM3Freq, 0xFFFFFFFFu) << "0 means never";
    EXPECT_EQ(GameCfg.dwZones[0], 0u);
    EXPECT_EQ(GameCfg.dwZones[3], 20u);
    EXPECT_EQ(GameCfg.Hint.c[1], 0.5f);
    // Channels are stored as bytes in memory order, each one rounded from value × 255: 1 gives
    // 255, 0.5 gives 127.5 rounded to 128, 0 gives 0, and 0.25 gives 63.75 rounded to 64.
    const u8* menu = (const u8*)&GameCfg.Colors.Menu;
    EXPECT_EQ(menu[0], 255);
    EXPECT_EQ(menu[1], 128) << "rounded, so that a written colour reads back the same";
    EXPECT_EQ(menu[2], 0);
    EXPECT_EQ(menu[3], 64);
    const u8* hud = (const u8*)&GameCfg.Colors.Hud;
    // Values above 1 clamp to 255 and values below 0 clamp to 0.
    EXPECT_EQ(hud[0], 255) << "clamped";
    EXPECT_EQ(hud[1], 0) << "clamped";
    EXPECT_STREQ(GameCfg.Particles.szTexName, "Data/Res/Tex/Particle02");
    // The five-field font form is size, outline mode, outline size, flags, name.
    EXPECT_EQ(GameCfg.Fonts.Menu.fSize, 0.05f);
    EXPECT_EQ(GameCfg.Fonts.Menu.dwOutlineMode, 1u);
    EXPECT_EQ(GameCfg.Fonts.Menu.fOutlineSize, 1.5f);
    EXPECT_EQ(GameCfg.Fonts.Menu.dwFlags, 3u);
    EXPECT_STREQ(GameCfg.Fonts.Menu.szName, "Data/Res/Fnt/Big");

    // The four-field form keeps the flags of the previous value.
    GameCfg.Fonts.Score.dwFlags = 5;
    Read("[HO]\nFonts.Score=0.04,3,2.0,Data/Res/Fnt/Small\n");
    EXPECT_EQ(GameCfg.Fonts.Score.dwFlags, 5u);
    EXPECT_EQ(GameCfg.Fonts.Score.dwOutlineMode, 3u);
    EXPECT_STREQ(GameCfg.Fonts.Score.szName, "Data/Res/Fnt/Small");
    EXPECT_EQ(GameCfg.Fonts.Hud.dwFlags, 0u);
    EXPECT_STREQ(GameCfg.Fonts.Hud.szName, "Data/Res/Fnt/Small");
}

TEST_F(GameConfigTest, BadValuesAreLoggedAndTakeTheDefault)
{
    struct Case
    {
        const char* line;
        const char* what;
    } cases[] = {
        {"Hint.c=1,2,3", "three fields of a vector"},
        {"Hint.c=a,b,c,d", "no numbers"},
        {"Hint.c=nan,1,1,1", "not a number"},
        {"dwZones=1,2", "two zones"},
        // Each font field out of range takes its own default.
        {"Fonts.Menu=0.0625,9,0.5,0,Data/Res/Fnt/Menu", "outline mode 9"},
        {"Fonts.Menu=-2,2,0.5,0,Data/Res/Fnt/Menu", "negative size"},
        {"Fonts.Menu=0.0625,2,1e9,0,Data/Res/Fnt/Menu", "huge outline"},
        {"Fonts.Menu=0.05,2,1.0,0,", "no name"},
        {"Fonts.Menu=0.05,2,1.0,0,two words", "two words"},
        {"Hint.iMode=7", "blend mode 7"},
        {"Hint.fSpeed=nan", "float not a number"},
    };
    for (const Case& c : cases)
    {
        // Each case starts from the defaults, so only its own line can change a field.
        GameCfg = GameCfgDefaults;
        size_t before = Log().size();
        Read(std::string("[HO]\n") + c.line + "\n");
        // Each bad line adds to the log.
        EXPECT_GT(Log().size(), before) << c.what << ": logged";
        EXPECT_EQ(memcmp(GameCfg.Hint.c, GameCfgDefaults.Hint.c, sizeof(GameCfg.Hint.c)), 0) << c.what;
        EXPECT_EQ(memcmp(GameCfg.dwZones, GameCfgDefaults.dwZones, sizeof(GameCfg.dwZones)), 0) << c.what;
        EXPECT_EQ(GameCfg.Hint.iMode, 1) << c.what;
        EXPECT_EQ(GameCfg.Hint.fSpeed, 0.125f) << c.what;
        EXPECT_EQ(GameCfg.Fonts.Menu.dwOutlineMode, 2u) << c.what;
        EXPECT_EQ(GameCfg.Fonts.Menu.fSize, GameCfgDefaults.Fonts.Menu.fSize) << c.what;
        EXPECT_EQ(GameCfg.Fonts.Menu.fOutlineSize, GameCfgDefaults.Fonts.Menu.fOutlineSize) << c.what;
        EXPECT_FALSE(std::isnan(GameCfg.Hint.fSpeed));
    }
    // A texture name longer than a path is not cut into another name.
    Read("[HO]\nParticles.szTexName=" + std::string(300, 'x') + "\n");
    EXPECT_STREQ(GameCfg.Particles.szTexName, "Data/Res/Tex/Particle06");
}

// Counts and values outside what the game can use are logged and keep the
// value the program has; the bounds themselves are taken.
TEST_F(GameConfigTest, NumbersOutOfRangeKeepTheDefault)
{
    struct Case
    {
        const char* key;
        const char* value;
        bool taken;
        // Captureless lambdas that convert to plain function pointers and read back the field
        // under test.
        double (*get)();
    } cases[] = {
        {"dwScorePerItem", "2147483647", false, [] { return (double)GameCfg.dwScorePerItem; }},
        {"dwScorePerItem", "-5", false, [] { return (double)GameCfg.dwScorePerItem; }},
        {"dwScorePerItem", "1000000", true, [] { return (double)GameCfg.dwScorePerItem; }},
        {"dwScoreBadClick", "4000000000", false, [] { return (double)GameCfg.dwScoreBadClick; }},
        {"dwMaxBadClicks", "-1", false, [] { return (double)GameCfg.dwMaxBadClicks; }},
        {"dwMaxBadClicks", "0", true, [] { return (double)GameCfg.dwMaxBadClicks; }},
        {"dwMaxBadClickSeries", "-3", false, [] { return (double)GameCfg.dwMaxBadClickSeries; }},
        // 0 is a rule of its own: every hit of a series multiplies, every
        // hit earns a hint.
        {"dwComboHits", "0", true, [] { return (double)GameCfg.dwComboHits; }},
        {"dwComboHits", "1", true, [] { return (double)GameCfg.dwComboHits; }},
        {"dwComboHits", "-1", false, [] { return (double)GameCfg.dwComboHits; }},
        {"dwBonusHits", "0", true, [] { return (double)GameCfg.dwBonusHits; }},
        {"dwBonusHits", "-2", false, [] { return (double)GameCfg.dwBonusHits; }},
        {"dwBonusHits", "1001", false, [] { return (double)GameCfg.dwBonusHits; }},
        {"fTimeBadClick", "1e30", false, [] { return (double)GameCfg.fTimeBadClick; }},
        {"fTimeBadClick", "-1", false, [] { return (double)GameCfg.fTimeBadClick; }},
        {"fComboSpeed", "-0.5", false, [] { return (double)GameCfg.fComboSpeed; }},
        {"Time.fAlpha", "2", false, [] { return (double)GameCfg.Time.fAlpha; }},
        {"Time.Critical.fLimit", "1", true, [] { return (double)GameCfg.Time.Critical.fLimit; }},
        {"Particles.fDensity", "0", false, [] { return (double)GameCfg.Particles.fDensity; }},
        {"Take.fDuration", "-12", false, [] { return (double)GameCfg.Take.fDuration; }},
        {"Hint.iMode", "-1", false, [] { return (double)GameCfg.Hint.iMode; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        GameCfg = GameCfgDefaults;
        const double before = c.get();
        const size_t logged = Log().size();
        Read(std::string("[HO]\n") + c.key + "=" + c.value + "\n");
        const std::string added = Log().substr(logged);
        if (c.taken)
        {
            // An accepted value equals the number in the text and logs nothing.
            EXPECT_EQ(c.get(), atof(c.value));
            EXPECT_EQ(added, "");
        }
        else
        {
            EXPECT_EQ(c.get(), before) << "the default is kept";
            // A refused value logs "Game config: key=", then the value and "is out of range".
            EXPECT_NE(added.find(std::string("Game config: ") + c.key + "="), std::string::npos) << added;
            EXPECT_NE(added.find("is out of range"), std::string::npos) << added;
        }
    }
    GameCfg = GameCfgDefaults;
}

// Values of one written file as configparser reads them: key -> value.
std::vector<std::pair<std::string, std::string>> ConfigParserRead(const std::string& path)
{
    // configparser reads the file in strict mode, so a repeated key or section makes it fail and
    // return no output. optionxform=str keeps the case of the keys, and interpolation is off. The
    // items of section HO are printed one per line in file order.
    std::string out = RunOut("python3 -c \"import configparser,sys\n"
                             "c=configparser.ConfigParser(interpolation=None,strict=True)\n"
                             "c.optionxform=str\n"
                             "c.read(sys.argv[1])\n"
                             "for k,v in c['HO'].items(): print(k+'='+v)\" '" +
                             path + "'");
    std::vector<std::pair<std::string, std::string>> kv;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
    {
        size_t eq = line.find('=');
        // Split at the first '='; a line without one gets an empty value.
        kv.emplace_back(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
    }
    return kv;
}

// Splits at commas and converts each field with atof, so a field that is not a number becomes 0.
std::vector<double> Numbers(const std::string& text)
{
    std::vector<double> v;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, ','))
        v.push_back(atof(part.c_str()));
    return v;
}

TEST_F(GameConfigTest, WrittenFileReadsBackInConfigParser)
{
    if (!HaveTool("python3"))
        GTEST_SKIP();
    // Values away from the defaults, in every form.
    GameCfg.dwScorePerItem = 120;
    // "Never" is written as -1.
    GameCfg.dwM3Freq = 0xFFFFFFFFu;
    GameCfg.fComboSpeed = 1.75f;
    GameCfg.dwZones[1] = 5;
    GameCfg.Hint.c[2] = 0.5f;
    GameCfg.Particles.vGravity[1] = 0.125f;
    GameCfg.Particles.iMode = 1;
    SafeCopy(GameCfg.Particles.szTexName, MAX_PATH_LEN, "Data/Res/Tex/Particle03");
    GameCfg.Fonts.Dialog.dwFlags = 1;
    // On a little-endian machine the bytes of 0x80FF4000 are 00, 40, FF, 80, so they are written
    // as 0, 64/255, 1 and 128/255.
    GameCfg.Colors.Splash = 0x80FF4000u;

    // A file with its own keys: the level list stays, a present key keeps its
    // place, new number keys go behind the header, new text keys to the end.
    std::string path = T / "ZUMR.cfg.txt";
    // The file's own keys: a level list the writer does not know, fComboSpeed (already present),
    // Fonts.Hud, and a second section.
    WriteFile(path, "[HO]\r\nLevels=3,0,1,2\r\nfComboSpeed=9\r\nFonts.Hud=0.1,0,0,0,Data/Res/Fnt/Old\r\n"
                    "[Other]\r\nKeep=1\r\n");
    CIniFile ini;
    ASSERT_EQ(ini.LoadPlain(path.c_str()), 1u);
    WriteGameConfigValues(&ini);
    ASSERT_EQ(ini.SavePlain(path.c_str()), 1u);

    auto kv = ConfigParserRead(path);
    ASSERT_FALSE(kv.empty()) << ReadFileOr(path);

    // Order: new number keys in reverse table order behind the header, then
    // the file's own lines, then the new text keys in table order.
    std::vector<std::string> expected;
    // Walking kOrder backwards, skipping the text keys and fComboSpeed (already in the file),
    // gives the order of the new number keys.
    for (int i = (int)(sizeof(kOrder) / sizeof(kOrder[0])) - 1; i >= 0; i--)
        if (!IsTextKey(kOrder[i]) && std::string(kOrder[i]) != "fComboSpeed")
            expected.push_back(kOrder[i]);
    expected.push_back("Levels");
    expected.push_back("fComboSpeed");
    expected.push_back("Fonts.Hud");
    for (const char* k : kOrder)
        if (IsTextKey(k) && std::string(k) != "Fonts.Hud")
            expected.push_back(k);
    std::vector<std::string> got;
    for (auto& p : kv)
        got.push_back(p.first);
    EXPECT_EQ(got, expected);

    std::map<std::string, std::string> values(kv.begin(), kv.end());
    EXPECT_EQ(values["Levels"], "3,0,1,2");
    EXPECT_EQ(values["dwM3Freq"], "-1");
    EXPECT_EQ(values["dwScorePerItem"], "120");
    EXPECT_EQ(values["dwZones"], "0,5,0,0");
    EXPECT_EQ(values["Particles.szTexName"], "Data/Res/Tex/Particle03");
    // Fonts are written in the five-field form with %f numbers, flags included.
    EXPECT_EQ(values["Fonts.Dialog"], "0.031250,2,0.500000,1,Data/Res/Fnt/Hud");
    EXPECT_EQ(values["Fonts.Hud"], "0.031250,2,0.500000,0,Data/Res/Fnt/Hud");
    // Every integer key is written as a plain integer that std::stoi accepts.
    for (const char* k : kIntKeys)
        EXPECT_NO_THROW(std::stoi(values[k])) << k;
    EXPECT_DOUBLE_EQ(atof(values["fComboSpeed"].c_str()), 1.75);
    EXPECT_EQ(Numbers(values["Hint.c"]), (std::vector<double>{1, 1, 0.5, 1}));
    EXPECT_EQ(Numbers(values["Particles.vGravity"]), (std::vector<double>{0, 0.125, 0, 1}));
    std::vector<double> splash = Numbers(values["Colors.Splash"]);
    ASSERT_EQ(splash.size(), 4u);
    EXPECT_NEAR(splash[0], 0.0, 1e-6);
    EXPECT_NEAR(splash[1], 64 / 255.0, 1e-6);
    EXPECT_NEAR(splash[2], 1.0, 1e-6);
    EXPECT_NEAR(splash[3], 128 / 255.0, 1e-6);

    // Read back by the game: the same values, -1 still never.
    tagGAMECONFIG written = GameCfg;
    GameCfg = GameCfgDefaults;
    CIniFile again;
    ASSERT_EQ(again.LoadPlain(path.c_str()), 1u);
    ReadGameConfigValues(&again);
    EXPECT_EQ(memcmp(&GameCfg, &written, sizeof(GameCfg)), 0);
    EXPECT_EQ(GameCfg.dwM3Freq, 0xFFFFFFFFu);
}

TEST_F(GameConfigTest, DefaultsWrittenBackOnlyToALooseFile)
{
    std::string path = T / "Cfg/ZUMR.cfg.txt";
    // Envs is unknown to the game and must survive; dwM3Freq=0 is read as "never".
    WriteFile(path, "[HO]\r\ndwM3Freq=0\r\nEnvs=2,5\r\n");
    SafeCopy(szConfigPath, sizeof(szConfigPath), path.c_str());
    CIniFile ini;
    ASSERT_EQ(ini.LoadPlain(path.c_str()), 1u);
    ReadGameConfigValues(&ini);
    EXPECT_EQ(GameCfg.dwM3Freq, 0xFFFFFFFFu);
    // The defaults are written into the existing loose file at szConfigPath, with "never" as -1
    // and colours as four floats.
    WriteGameConfigDefaults();
    std::string text = ReadFileOr(path);
    EXPECT_NE(text.find("dwM3Freq=-1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Envs=2,5\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Colors.Dialog=1.000000,1.000000,1.000000,1.000000\r\n"), std::string::npos) << text;

    // No file: nothing is written.
    std::string missing = T / "none/ZUMR.cfg.txt";
    SafeCopy(szConfigPath, sizeof(szConfigPath), missing.c_str());
    // With no file at the path, nothing is created; ReadFileOr returns "<missing>" for a file that
    // does not exist.
    WriteGameConfigDefaults();
    EXPECT_EQ(ReadFileOr(missing), "<missing>");
}

TEST_F(GameConfigTest, DefaultsNotWrittenIntoAnArchive)
{
    if (!HaveTool("zip"))
        GTEST_SKIP();
    // The configuration exists only inside the archive. The one value to be checked afterwards is
    // dwBonusHits=9.
    WriteFile(T / "z/Data/Res/Cfg/QQQQ.cfg.txt", "[HO]\r\ndwBonusHits=9\r\n");
    ASSERT_EQ(Shell("cd '" + (T / "z") + "' && zip -q -r ../Data.zip Data"), 0);
    // The current file layer is saved here and put back once the archive's file layer has been
    // deleted.
    CXFile* loose = pXFile;
    CXFile* archive = new CXFile("", (T / "Data.zip").c_str());
    archive->dwSearchMask = XF_SEARCH_ARCHIVE2;
    SafeCopy(szConfigPath, sizeof(szConfigPath), "Data/Res/Cfg/QQQQ.cfg.txt");
    // The config path resolves through the archive.
    EXPECT_TRUE(CXFile::Exists(szConfigPath));
    WriteGameConfigDefaults();
    delete archive;
    pXFile = loose;
    // No loose copy was written, and the archive still holds its own line.
    EXPECT_EQ(ReadFileOr("Data/Res/Cfg/QQQQ.cfg.txt"), "<missing>");
    EXPECT_EQ(Shell("unzip -p '" + (T / "Data.zip") + "' Data/Res/Cfg/QQQQ.cfg.txt | grep -q '^dwBonusHits=9'"), 0);
}
} // namespace
