// The player's profile against tools not written here: a profile made by a
// start and quit, opened with openssl and read by Python's configparser; a
// profile written by Python and enciphered by openssl, read by the game;
// tampered and unreadable files; saves killed midway and a full disk.
#include "TexGLFixture.h"
#include "Fx/EmitterManager.h"
#include "Core/IniFile.h"
#include "Core/XFile.h"
#include "FilesKit.h"
#include "Game/Game.h"
#include "Game/GameConfig.h"
#include "Game/Level2D.h"
#include "Game/LevelTable.h"
#include "Game/Profile.h"
#include "Game/ProfileDialog.h"
#include "Audio/SoundManager.h"
#include "Audio/WMFile.h"
#include "System/CamView.h"
#include "System/OSEnv.h"
#include "System/Product.h"

#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fileskit;

namespace
{
// Every helper below that enciphers or deciphers a profile uses this passphrase unless another is
// given.
const char* kPass = "ZUMR-demo-7f3a9c21";

// Key and IV of a passphrase as openssl and md5sum compute them.
struct Cipher
{
    std::string key, iv;
    explicit Cipher(const std::string& pass, const TempDir& T)
    {
        WriteFile(T / "pass", pass);
        key = RunOut("md5sum '" + (T / "pass") + "'").substr(0, 32);
        iv = RunOut("openssl md5 -binary '" + (T / "pass") + "' | md5sum").substr(0, 32);
    }
    // -nopad makes openssl neither add nor strip padding, so the plain text must already be a
    // whole number of 16-byte blocks.
    std::string Args() const { return " -aes-128-cbc -nopad -K " + key + " -iv " + iv + " "; }
};

// The sections and keys configparser reads from a deciphered profile, one
// "section/key=value" a line, the zero fill removed.
std::string ConfigParserDump(const std::string& plainPath)
{
    // The plain text is cut at its trailing zero bytes and decoded as UTF-8, so bad UTF-8 makes
    // Python fail. strict=True rejects duplicate sections or keys, optionxform=str keeps the case
    // of the keys, and with no interpolation a '%' in a value is read literally.
    return RunOut("python3 -c \"import configparser,sys\n"
                  "t=open(sys.argv[1],'rb').read().rstrip(b'\\0').decode('utf-8')\n"
                  "c=configparser.ConfigParser(interpolation=None,strict=True)\n"
                  "c.optionxform=str\n"
                  "c.read_string(t)\n"
                  "for s in c.sections():\n"
                  "  for k,v in c[s].items(): print(s+'/'+k+'='+v)\" '" +
                  plainPath + "'");
}

// Profile functions on their own: a log, the file layer and a folder.
class ProfileTest : public ::testing::Test
{
protected:
    // Every test saves to ZUMR.sav in its own temporary folder, with kPass, slot 0 and no DIP
    // switches; a profile left by an earlier test is deleted.
    void SetUp() override
    {
        ASSERT_FALSE(T.path.empty());
        SafeCopy(szProfilePath, sizeof(szProfilePath), (T / "ZUMR.sav").c_str());
        SafeCopy(szProfilePass, sizeof(szProfilePass), kPass);
        OSEnv.dwDipSw = 0;
        OSEnv.dwSlot = 0;
        delete pProfile;
        pProfile = nullptr;
    }
    void TearDown() override
    {
        delete pProfile;
        pProfile = nullptr;
        szProfilePath[0] = 0;
    }
    // text enciphered by openssl into the profile path.
    void WriteEnciphered(const std::string& text, const std::string& pass = kPass)
    {
        // Zero bytes fill the text to a whole block: 20 bytes get 12 zeros. The outer % 16 stops a
        // 32-byte text from gaining a full extra block of 16.
        std::string padded = text + std::string((16 - text.size() % 16) % 16, '\0');
        WriteFile(T / "plain.bin", padded);
        Cipher c(pass, T);
        ASSERT_EQ(Shell("openssl enc" + c.Args() + "-in '" + (T / "plain.bin") + "' -out '" + szProfilePath + "'"),
                  0);
    }
    RenderTestLog log;
    TempDir T;
};

TEST_F(ProfileTest, WrittenByPythonAndOpensslReadByTheGame)
{
    if (!HaveTool("openssl") || !HaveTool("python3"))
        GTEST_SKIP();
    // space_around_delimiters=False writes "key=value" with no spaces. The file is written as
    // UTF-8 bytes, so the name with an escaped character reaches the game as the UTF-8 sequence
    // the check below expects.
    std::string script = "import configparser,io\n"
                         "c=configparser.ConfigParser()\n"
                         "c.optionxform=str\n"
                         "c['Config']={'OSEnv.dwSlot':'1','OSEnv.Slots[0].szName':'Ann',"
                         "'OSEnv.Slots[1].szName':'Bj\\u00f6rn'}\n"
                         "c['1']={'OSEnv.dwLvlNo':'3','OSEnv.dwScore':'1234','OSEnv.dwHints':'2',"
                         "'CLevel2D.dwType':'2','cv.fScale':'1.5'}\n"
                         "s=io.StringIO()\n"
                         "c.write(s,space_around_delimiters=False)\n"
                         "open('" + (T / "py.ini") + "','wb').write(s.getvalue().encode('utf-8'))\n";
    WriteFile(T / "w.py", script);
    ASSERT_EQ(Shell("python3 '" + (T / "w.py") + "'"), 0);
    WriteEnciphered(ReadFileOr(T / "py.ini"));
    ASSERT_EQ(LoadProfile(), 1u);
    ReadProfileSlot();
    EXPECT_EQ(OSEnv.dwSlot, 1u);
    EXPECT_STREQ(OSEnv.szSlot, "1");
    EXPECT_STREQ(OSEnv.Slots[0].szName, "Ann");
    EXPECT_STREQ(OSEnv.Slots[1].szName, "Bj\xc3\xb6rn");
    EXPECT_EQ(OSEnv.dwLvlNo, 3u);
    // The highest level reached follows the level read for the slot.
    EXPECT_EQ(OSEnv.dwMaxLvlNo, 3u);
    EXPECT_EQ(OSEnv.dwScore, 1234u);
    EXPECT_EQ(OSEnv.dwHints, 2u);
    EXPECT_EQ(ReadProfileListMode(), 2u);
    // The minimum 0.01, maximum 100 and default 1.0 are arguments; 1.5 lies inside that range and
    // comes back unchanged.
    EXPECT_FLOAT_EQ(ReadProfileFloat("cv.fScale", 1.0f, 0.01f, 100.0f), 1.5f);
}

TEST_F(ProfileTest, EmptyPassphrase)
{
    if (!HaveTool("openssl"))
        GTEST_SKIP();
    szProfilePass[0] = 0;
    // An empty passphrase still gives a key and an IV, from the MD5 of an empty file.
    WriteEnciphered("[Config]\nOSEnv.dwSlot=2\n", "");
    ASSERT_EQ(LoadProfile(), 1u);
    ReadProfileSlot();
    EXPECT_EQ(OSEnv.dwSlot, 2u);
    EXPECT_STREQ(OSEnv.Slots[2].szName, "Player") << "an empty current slot takes the default name";
    EXPECT_STREQ(OSEnv.Slots[0].szName, "");
}

TEST_F(ProfileTest, TamperedValuesAreClamped)
{
    if (!HaveTool("openssl"))
        GTEST_SKIP();
    // Twenty two-byte characters: 40 bytes, cut to 30 at a character boundary.
    std::string longName;
    // Twenty two-byte sequences give the 40 bytes the name case needs.
    for (int i = 0; i < 20; i++)
        longName += "\xc3\x84";
    struct Case
    {
        const char* what;
        std::string text;
        u32 slot, lvl, mode;
        std::string name0;
    } cases[] = {
        {"slot 7", "[Config]\nOSEnv.dwSlot=7\n", 0, 0, 0, "Player"},
        {"slot -1", "[Config]\nOSEnv.dwSlot=-1\n", 0, 0, 0, "Player"},
        {"level 4e9", "[Config]\nOSEnv.dwSlot=0\n[0]\nOSEnv.dwLvlNo=4000000000\n", 0, 2, 0, "Player"},
        {"level -5", "[0]\nOSEnv.dwLvlNo=-5\n", 0, 0, 0, "Player"},
        {"mode 9", "[0]\nCLevel2D.dwType=9\n", 0, 0, 0, "Player"},
        {"mode 3", "[0]\nCLevel2D.dwType=3\n", 0, 0, 0, "Player"},
        {"a 40-byte name", "[Config]\nOSEnv.Slots[0].szName=" + longName + "\n", 0, 0, 0, longName.substr(0, 30)},
        {"a name of spaces", "[Config]\nOSEnv.Slots[0].szName=\xc2\xa0 \xc2\xa0\n", 0, 0, 0, "Player"},
    };
    // A table of three levels to clamp to.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // BuildLevelTable finds the level folders relative to the working folder, so the folders are
    // made under T and the working folder moves there until the end of the test.
    ASSERT_EQ(chdir(T.path.c_str()), 0);
    SafeCopy(cv.szResFolder, sizeof(cv.szResFolder), "0720");
    SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "ZUMR");
    // Data/H01 to H03 each hold a Level.ini under the 0720 resolution folder, which makes three
    // levels.
    for (int k = 1; k <= 3; k++)
        WriteFile(T / ("Data/H0" + std::to_string(k) + "/0720/Level.ini"), "[Level]\n");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The previous case's profile is dropped, and the slot reset, so only this case's text is
        // read.
        delete pProfile;
        pProfile = nullptr;
        OSEnv.dwSlot = 0;
        WriteEnciphered(c.text);
        ASSERT_EQ(LoadProfile(), 1u);
        ReadProfileSlot();
        // The level clamp is checked after BuildLevelTable has counted the three levels.
        BuildLevelTable();
        EXPECT_EQ(OSEnv.dwSlot, c.slot);
        EXPECT_EQ(OSEnv.dwLvlNo, c.lvl);
        EXPECT_EQ(ReadProfileListMode(), c.mode);
        EXPECT_EQ(std::string(OSEnv.Slots[0].szName), c.name0);
    }
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(ProfileTest, UnreadableProfileIsKeptAsBak)
{
    struct Case
    {
        const char* what;
        bool random;
    } cases[] = {{"a wrong passphrase", false}, {"random bytes", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The old copy is removed, so the comparison below sees the copy this case made.
        unlink((std::string(szProfilePath) + ".bak").c_str());
        std::string bytes;
        if (c.random)
        {
            bytes = RandomBytes(4096, 7);
            WriteFile(szProfilePath, bytes);
        }
        else
        {
            CIniFile other;
            other.SetString("Config", "OSEnv.dwSlot", "1");
            ASSERT_EQ(other.Save(szProfilePath, "another passphrase"), 1u);
            bytes = ReadFileOr(szProfilePath);
        }
        delete pProfile;
        pProfile = nullptr;
        log.Clear();
        // A file that cannot be read makes LoadProfile return 0 and leaves the defaults: slot 0
        // and 5 hints.
        EXPECT_EQ(LoadProfile(), 0u);
        ReadProfileSlot();
        EXPECT_EQ(OSEnv.dwSlot, 0u) << "defaults";
        EXPECT_EQ(OSEnv.dwHints, 5u);
        EXPECT_EQ(ReadFileOr(std::string(szProfilePath) + ".bak"), bytes);
        EXPECT_NE(log.Text().find(".bak"), std::string::npos);
        EXPECT_EQ(log.Text().find(kPass), std::string::npos) << "the passphrase is never logged";
        // The next save writes a complete new profile, the copy stays.
        WriteProfileExit(1.0f, 1.0f);
        EXPECT_EQ(SaveProfile(), 1u);
        EXPECT_EQ(ReadFileOr(std::string(szProfilePath) + ".bak"), bytes);
        CIniFile back;
        EXPECT_EQ(back.Load(szProfilePath, kPass), 1u);
    }
}

TEST_F(ProfileTest, SavesKilledMidwayNeverLeaveABrokenProfile)
{
    pProfile = new CIniFile();
    // The 60000-byte filler makes each save large enough that a kill can land in the middle of it.
    pProfile->SetString("Config", "Filler", std::string(60000, 'f').c_str());
    ASSERT_EQ(SaveProfile(), 1u);
    // A fixed seed gives the same kill times on every run.
    std::mt19937 rng(5);
    for (int round = 0; round < 12; round++)
    {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // The child saves in an endless loop, each time with a new score, and only the SIGKILL
            // below ends it.
            for (int i = 0;; i++)
            {
                pProfile->SetInt("0", "OSEnv.dwScore", i);
                SaveProfile();
            }
        }
        // The kill comes at a random moment between 2 and 32 ms.
        usleep(2000 + rng() % 30000);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        CIniFile back;
        // Whenever the kill lands, the file must still decipher and hold the filler. The 8-byte
        // buffer receives seven 'f's and the terminator.
        ASSERT_EQ(back.Load(szProfilePath, kPass), 1u) << "round " << round;
        char filler[8] = {};
        back.GetString("Config", "Filler", "", filler, sizeof(filler));
        EXPECT_STREQ(filler, "fffffff");
    }
}

TEST_F(ProfileTest, AFullDiskKeepsTheOldProfile)
{
    pProfile = new CIniFile();
    pProfile->SetInt("0", "OSEnv.dwScore", 10);
    ASSERT_EQ(SaveProfile(), 1u);
    std::string before = ReadFileOr(szProfilePath);
    pProfile->SetInt("0", "OSEnv.dwScore", 20);
    // The new profile is larger than the room left: a file-size limit in a
    // child process stands for the full disk (the log keeps room for its
    // lines).
    for (int i = 0; i < 32; i++)
        pProfile->SetString("Config", ("Filler" + std::to_string(i)).c_str(), std::string(2048, 'f').c_str());
    log.Clear();
    const off_t logSize = (off_t)log.Text().size();
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child, so SaveProfile has to deal with the failure.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {(rlim_t)logSize + 8192, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        u32 saved = SaveProfile();
        // Exit code 3 means the save was reported as done, 4 means it was not logged as "NOT
        // saved", and 0 means both checks passed.
        _exit(saved ? 3 : log.Text().find("NOT saved") == std::string::npos ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(WEXITSTATUS(status), 3) << "a failed save is not reported as done";
    EXPECT_NE(WEXITSTATUS(status), 4) << "a failed save is logged";
    // The failed save leaves the old profile byte for byte, and a later save without the limit
    // stores score 20.
    EXPECT_EQ(ReadFileOr(szProfilePath), before);
    EXPECT_EQ(SaveProfile(), 1u);
    CIniFile back;
    ASSERT_EQ(back.Load(szProfilePath, kPass), 1u);
    EXPECT_EQ(back.GetInt("0", "OSEnv.dwScore", 0), 20);
}

// Three players switched in the player dialog's way: each keeps the sound
// and music volumes they had when another became current, gets their own
// back (on the sound and on every music player) when chosen again, and a
// player made in a deleted player's slot starts with the default volumes.
TEST_F(ProfileTest, EachPlayerKeepsTheirOwnVolumes)
{
    // The check that follows shows that constructing a CSoundManager sets pSoundManager to it.
    CSoundManager* sound = new CSoundManager();
    ASSERT_EQ(pSoundManager, sound);
    CWMFile* music[2] = {new CWMFile(0), new CWMFile(1)};
    pMusic[0] = music[0];
    pMusic[1] = music[1];
    pProfile = new CIniFile();
    pProfile->SetString("Config", "OSEnv.dwSlot", "0");
    pProfile->SetString("Config", "OSEnv.Slots[0].szName", "Anna");
    pProfile->SetString("Config", "OSEnv.Slots[1].szName", "Bruno");
    // Slot 2 held a deleted player who had turned everything down.
    pProfile->SetString("Config", "OSEnv.Slots[2].szName", "");
    const struct
    {
        const char* slot;
        f32 sound, music;
    } stored[] = {{"0", 0.25f, 0.0f}, {"1", 0.5f, 0.75f}, {"2", 0.125f, 0.0f}};
    for (const auto& v : stored)
    {
        pProfile->SetFloat(v.slot, "SoundVolume", v.sound);
        pProfile->SetFloat(v.slot, "MusicVolume", v.music);
    }
    ReadProfileSlot();
    f32 s = -1.0f, m = -1.0f;
    // ReadSlotVolumes gives the current slot's stored pair, here slot 0's 0.25 and 0.0, which are
    // then applied to the sound and to both music players.
    ReadSlotVolumes(&s, &m);
    EXPECT_FLOAT_EQ(s, 0.25f);
    EXPECT_FLOAT_EQ(m, 0.0f);
    sound->SetMasterGain(s);
    for (CWMFile* w : music)
        w->SetVolume(m);

    auto expectApplied = [&](const char* what, f32 wantSound, f32 wantMusic) {
        SCOPED_TRACE(what);
        EXPECT_FLOAT_EQ(sound->fMasterGain, wantSound);
        for (CWMFile* w : music)
            EXPECT_FLOAT_EQ(w->fVolume, wantMusic);
    };
    auto expectStored = [&](const char* what, const char* slot, f32 wantSound, f32 wantMusic) {
        SCOPED_TRACE(std::string(what) + ", slot " + slot);
        EXPECT_FLOAT_EQ(pProfile->GetFloat(slot, "SoundVolume", -1.0f), wantSound);
        EXPECT_FLOAT_EQ(pProfile->GetFloat(slot, "MusicVolume", -1.0f), wantMusic);
    };

    // Anna turns the sound up, then Bruno plays.
    sound->SetMasterGain(0.875f);
    // Switching first stores the volumes in effect, 0.875 and 0.0, into slot 0, then applies slot
    // 1's 0.5 and 0.75 to the sound and both music players.
    SelectProfileSlot(1);
    expectApplied("Bruno chosen", 0.5f, 0.75f);
    expectStored("Bruno chosen", "0", 0.875f, 0.0f);
    // Bruno turns the music off; Anna again.
    for (CWMFile* w : music)
        w->SetVolume(0.0f);
    SelectProfileSlot(0);
    expectApplied("Anna chosen again", 0.875f, 0.0f);
    expectStored("Anna chosen again", "1", 0.5f, 0.0f);
    // Choosing the current player keeps what was set meanwhile.
    sound->SetMasterGain(0.375f);
    // Choosing the slot already current loads nothing, so the 0.375 set just before stays applied.
    SelectProfileSlot(0);
    expectApplied("Anna chosen while current", 0.375f, 0.0f);

    // A name of spaces makes no player in the deleted slot.
    for (const char* blank : {"", " ", "    ", "\xc2\xa0", " \xc2\xa0 "})
    {
        // A blank name, including the \xc2\xa0 forms, is refused with 0, and the current slot and
        // the empty slot name are left unchanged.
        EXPECT_EQ(CreateProfilePlayer(2, blank), 0u) << "\"" << blank << "\"";
        EXPECT_EQ(OSEnv.dwSlot, 0u);
        EXPECT_STREQ(OSEnv.Slots[2].szName, "");
    }
    // Carla in the deleted slot: the defaults, not what was left there.
    ASSERT_EQ(CreateProfilePlayer(2, "  Carla "), 1u);
    EXPECT_STREQ(OSEnv.Slots[2].szName, "Carla");
    EXPECT_EQ(OSEnv.dwSlot, 2u);
    expectApplied("Carla made", 1.0f, 1.0f);
    expectStored("Carla made", "2", 1.0f, 1.0f);
    expectStored("Carla made", "0", 0.375f, 0.0f);

    // Quitting writes Carla's into her slot only; the file holds each one's.
    sound->SetMasterGain(0.625f);
    // Only the current slot 2 receives 0.625 and music[0]'s 1.0; slots 0 and 1 keep what they
    // held.
    WriteProfileExit(sound->fMasterGain, music[0]->fVolume);
    ASSERT_EQ(SaveProfile(), 1u);
    CIniFile back;
    ASSERT_EQ(back.Load(szProfilePath, kPass), 1u);
    const struct
    {
        const char* slot;
        f32 sound, music;
    } saved[] = {{"0", 0.375f, 0.0f}, {"1", 0.5f, 0.0f}, {"2", 0.625f, 1.0f}};
    for (const auto& v : saved)
    {
        SCOPED_TRACE(std::string("saved slot ") + v.slot);
        EXPECT_FLOAT_EQ(back.GetFloat(v.slot, "SoundVolume", -1.0f), v.sound);
        EXPECT_FLOAT_EQ(back.GetFloat(v.slot, "MusicVolume", -1.0f), v.music);
    }
    char name[64];
    back.GetString("Config", "OSEnv.Slots[2].szName", "", name, sizeof(name));
    EXPECT_STREQ(name, "Carla");

    // pMusic is cleared before the players are deleted, and the slot names reset, so no later test
    // sees them.
    pMusic[0] = pMusic[1] = nullptr;
    for (CWMFile* w : music)
        delete w;
    delete pSoundManager;
    pSoundManager = nullptr;
    for (u32 i = 0; i < PROFILE_SLOTS; i++)
        OSEnv.Slots[i].szName[0] = 0;
}

// The limit is the largest number of bytes kept, and a sequence that would end past it is dropped
// whole. A two-byte sequence ending at byte 4 does not fit in 3; a three-byte one needs 5, not 4;
// a four-byte one at the start of a 3-byte limit leaves nothing.
TEST(ProfileNames, CutAtCharacterBoundaries)
{
    struct Case
    {
        std::string in;
        size_t max;
        std::string out;
    } cases[] = {
        {"abc", 31, "abc"},
        {std::string(40, 'a'), 31, std::string(31, 'a')},
        {"ab\xc3\x84", 3, "ab"},
        {"ab\xe2\x82\xac", 4, "ab"},
        {"ab\xe2\x82\xac", 5, "ab\xe2\x82\xac"},
        {"\xf0\x9f\x98\x80x", 3, ""},
    };
    for (const Case& c : cases)
    {
        std::string buf = c.in;
        CutUtf8(&buf[0], c.max);
        EXPECT_EQ(std::string(buf.c_str()), c.out);
    }
}

TEST(ProfileNames, SpacesAtTheEndsAreTrimmedAndOnlySpacesIsBlank)
{
    const struct
    {
        const char* in;
        const char* trimmed;
        bool blank;
    } cases[] = {
        {"", "", true},
        {"   ", "", true},
        {"\xc2\xa0", "", true},
        {" \xc2\xa0 \xc2\xa0", "", true},
        {"Zo\xc3\xab", "Zo\xc3\xab", false},
        {"  Jo Ann  ", "Jo Ann", false},
        {"\xc2\xa0\xc3\x84\xc2\xa0", "\xc3\x84", false},
        {"a\xc2\xa0" "b", "a\xc2\xa0" "b", false},
        {"_", "_", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(IsBlankName(c.in), c.blank) << "\"" << c.in << "\"";
        char name[64];
        SafeCopy(name, sizeof(name), c.in);
        TrimName(name);
        EXPECT_STREQ(name, c.trimmed) << "\"" << c.in << "\"";
    }
}

// The whole game start and quit on a copy of the demo data.
class GameStartTest : public textest::TexGLTest
{
};

TEST_F(GameStartTest, NewProfileAfterStartAndQuitHoldsTheDefaults)
{
    if (!HaveTool("openssl") || !HaveTool("python3"))
        GTEST_SKIP();
    ASSERT_TRUE(CXFile::Exists(ZUMR_SOURCE_DIR "/Data/H01/0720/Level.ini"))
        << "no demo data: run python3 tools/make_demo_data.py";
    TempDir T;
    // The copy of the demo data holds Res, H01, H02 and HUD. Only H01 and H02 are level folders,
    // so two levels are expected.
    ASSERT_EQ(Shell("cd '" + T.path + "' && mkdir -p Data local && cp -r '" ZUMR_SOURCE_DIR "/Data/Res' '" ZUMR_SOURCE_DIR
                    "/Data/H01' '" ZUMR_SOURCE_DIR "/Data/H02' '" ZUMR_SOURCE_DIR "/Data/HUD' Data/ && cp '" ZUMR_SOURCE_DIR
                    "/ZUMR.mta.txt' ."),
              0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(T.path.c_str()), 0);
    ResetMetaData();
    SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "ZUMR");
    SafeCopy(OSEnv.szLocalDir, sizeof(OSEnv.szLocalDir), (T / "local/").c_str());
    cv.dwGameWidth = cv.dwMenuWidth = 1280;
    cv.dwGameHeight = cv.dwMenuHeight = 720;
    SafeCopy(cv.szResFolder, sizeof(cv.szResFolder), "0720");
    OSEnv.dwSlot = 0;
    OSEnv.dwLvlNo = 0;

    // The texture count is recorded before GameInit, so the check after GameExit proves that every
    // texture made in between was released.
    const u32 textures = GetTextureCount();
    ASSERT_EQ(GameInit(), 1u);
    EXPECT_EQ(OSEnv.dwLevels, 2u);
    EXPECT_NE(pLevel, nullptr);
    // The particles of the sparkles and the weather live from start to quit.
    ASSERT_NE(pEmitterManager, nullptr);
    EXPECT_NE(pEmitterManager->pQuads, nullptr);
    EXPECT_NE(log->Text().find("ZUMR built on " __DATE__), std::string::npos);
    GameExit();
    EXPECT_EQ(pLevel, nullptr);
    EXPECT_EQ(pEmitterManager, nullptr);
    EXPECT_EQ(GetTextureCount(), textures) << "the game's pictures, the particles' among them, are released";
    ASSERT_EQ(chdir(cwd), 0);

    Cipher c(kPass, T);
    std::string sav = T / "local/ZUMR.sav";
    ASSERT_EQ(Shell("openssl enc -d" + c.Args() + "-in '" + sav + "' -out '" + (T / "plain.txt") + "'"), 0);
    // configparser keeps the order of the file, so this expected text also fixes the order in
    // which the profile's sections and keys are written: section 0 first, then Config, each listed
    // from its last key to its first.
    EXPECT_EQ(ConfigParserDump(T / "plain.txt"), "0/cv.vCenter.y=0.500000\n"
                                                 "0/cv.vCenter.x=0.500000\n"
                                                 "0/cv.fScale=1.000000\n"
                                                 "0/MusicVolume=1.000000\n"
                                                 "0/SoundVolume=1.000000\n"
                                                 "0/CLevel2D.dwType=0\n"
                                                 "0/OSEnv.dwHints=5\n"
                                                 "0/OSEnv.dwScore=0\n"
                                                 "0/OSEnv.dwLvlNo=0\n"
                                                 "Config/OSEnv.Slots[2].szName=\n"
                                                 "Config/OSEnv.Slots[1].szName=\n"
                                                 "Config/OSEnv.Slots[0].szName=Player\n"
                                                 "Config/OSEnv.dwSlot=0\n");
    EXPECT_EQ(log->Text().find(kPass), std::string::npos) << "the passphrase is never logged";
    // The game configuration was written back into the loose copy.
    EXPECT_NE(ReadFileOr(T / "Data/Res/Cfg/ZUMR.cfg.txt").find("Colors.Dialog="), std::string::npos);
}
} // namespace
