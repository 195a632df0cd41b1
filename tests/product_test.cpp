// Product set-up: manifest values from the packaged XML and the text
// fallback, the resolution choice, languages, the user configuration and the
// string tables in their code pages.
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/XFile.h"
#include "System/CamView.h"
#include "System/Config.h"
#include "System/OSEnv.h"
#include "System/Product.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
// Writes the text byte for byte in binary mode, so the "\r\n" endings the cases depend on reach
// the file as written; an existing file is replaced.
void WriteFile(const std::string& path, const std::string& text)
{
    // The stream closes when it leaves scope at the end of the function, so the file is complete
    // before the caller reads it.
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Runs a shell command in the current folder; true on exit code 0.
bool Shell(const std::string& cmd)
{
    return system(cmd.c_str()) == 0;
}

// Each test runs inside its own fresh folder under /tmp. The globals the product code changes
// (ResolutionTable, OSEnv, cv and the identity strings) are saved in SetUp and put back in
// TearDown, so no case sees another's state.
class ProductTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so the buffer must be writable and end
        // in exactly "XXXXXX".
        char tmpl[] = "/tmp/zumr-product-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_TRUE(getcwd(oldCwd, sizeof(oldCwd)));
        // The working folder moves into the temporary folder, so every relative file the product
        // reads (ZUMR.mta.txt, ZUMR/Droid/..., Data/Res/Cfg/...) is found here.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // The table is copied before any test enables rows, and TearDown copies it back.
        memcpy(savedTable, ResolutionTable, sizeof(savedTable));
        savedEnv = OSEnv;
        savedCv = cv;
        // An empty code, platform 0 and no chosen resolution give each test the same starting
        // point before it reads the meta data.
        OSEnv.szCode[0] = 0;
        OSEnv.dwPlatform = 0;
        OSEnv.bResChosen = 0;
        strcpy(szMakerFolder, "VBQ");
        strcpy(szProductCode, "ZUMR");
        strcpy(szWindowTitle, "ZUMR");
        // Both SetUp and TearDown reset the language table, because SetLanguage may rebuild it
        // from a Languages line.
        ResetLanguageTable();
        // The log file sits in the temporary folder, where the resolution and code-page tests read
        // it back; neither object is kept here, and TearDown deletes them through pLog and pXFile.
        new CLog((dir + "/test.log.txt").c_str(), 4);
        new CXFile("", "");
    }
    void TearDown() override
    {
        // Deleting these before the folder is removed frees the INI data the tests loaded from its
        // files; the pointers are cleared so the next test starts without them.
        delete pTextsIni;
        pTextsIni = nullptr;
        delete pConfigIni;
        pConfigIni = nullptr;
        delete pXFile;
        delete pLog;
        memcpy(ResolutionTable, savedTable, sizeof(savedTable));
        OSEnv = savedEnv;
        cv = savedCv;
        strcpy(szMakerFolder, "VBQ");
        strcpy(szProductCode, "ZUMR");
        strcpy(szWindowTitle, "ZUMR");
        // The assets folder is also restored, because ReadAppId rewrites it from the product code.
        strcpy(szAssetsFolder, "ZUMR/Assets/");
        ResetLanguageTable();
        // The old folder must be current again before the temporary one is removed with rm -rf.
        ASSERT_EQ(chdir(oldCwd), 0);
        Shell("rm -rf '" + dir + "'");
    }
    // Builds a minimal manifest with one activity and puts the given meta-data lines inside it, at
    // the path where GetMetaData looks for the XML.
    void Manifest(const std::string& metaData)
    {
        Shell("mkdir -p ZUMR/Droid");
        WriteFile("ZUMR/Droid/AndroidManifest.xml",
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\">\n"
                  " <application>\n  <activity android:name=\"Main\">\n" +
                      metaData + "  </activity>\n </application>\n</manifest>\n");
    }
    std::string dir;
    char oldCwd[4096];
    tagRESOLUTION savedTable[RESOLUTION_ROWS];
    tagOSENV savedEnv;
    tagCAMVIEW savedCv;
};
} // namespace

TEST_F(ProductTest, ManifestXmlValues)
{
    // Three entries cover a plain value, an empty value and a value with a comma and a space
    // inside it.
    Manifest("   <meta-data android:name=\"Platform\" android:value=\"11\"/>\n"
             "   <meta-data android:name=\"Empty\" android:value=\"\"/>\n"
             "   <meta-data android:name=\"Resolutions\" android:value=\"720, 1080\"/>\n");
    // The text file also holds a value for Empty, which the XML leaves empty, so it shows which
    // source wins.
    WriteFile("ZUMR.mta.txt", "Empty from-the-text-file\n");
    ASSERT_NE(GetMetaData("Platform"), nullptr);
    EXPECT_STREQ(GetMetaData("Platform"), "11");
    EXPECT_STREQ(GetMetaData("Resolutions"), "720, 1080");
    EXPECT_STREQ(GetMetaData("Empty"), "from-the-text-file\n") << "an empty value falls back to the text file";
    // A name found in neither the XML nor the text file gives a null pointer, not an empty string.
    EXPECT_EQ(GetMetaData("Missing"), nullptr);
}

TEST_F(ProductTest, TextFallbackValues)
{
    // raw is what GetMetaData returns, with the line end kept; line is what GetMetaLine copies,
    // with no line end; a null raw means the name is not found.
    struct Case
    {
        const char* file;
        const char* name;
        const char* raw;  // GetMetaData, line end kept
        const char* line; // GetMetaLine
    };
    // In the PlatformX case the first line starts with the eight characters of "Platform", 'X' is
    // taken as the separator and " 9\n" is returned, so the later exact line is never reached. In
    // the "Platform" case there is no separator and no value, so the result is null. In the
    // Languages case only one of the two spaces is consumed.
    const Case cases[] = {
        {"Platform 1\n", "Platform", "1\n", "1"},
        {"Platform 1\r\n", "Platform", "1\r\n", "1"},
        {"Platform=3", "Platform", "3", "3"},
        {"Languages  en windows-1252\r\n", "Languages", " en windows-1252\r\n", " en windows-1252"},
        {"PlatformX 9\nPlatform 2\n", "Platform", " 9\n", " 9"}, // compared over the name's length, one separator
        {"Other 1\n", "Platform", nullptr, nullptr},
        {"Platform", "Platform", nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        // The file is rewritten for each case, so every lookup reads only that case's contents.
        WriteFile("ZUMR.mta.txt", c.file);
        const char* v = GetMetaData(c.name);
        if (!c.raw)
        {
            EXPECT_EQ(v, nullptr) << c.file;
            continue;
        }
        ASSERT_NE(v, nullptr) << c.file;
        EXPECT_STREQ(v, c.raw) << c.file;
        char line[256];
        // 256 bytes hold every expected line with its terminator.
        ASSERT_TRUE(GetMetaLine(c.name, line, sizeof(line)));
        EXPECT_STREQ(line, c.line) << c.file;
    }
    // With the text file gone and no manifest written in this test, neither source has a value.
    unlink("ZUMR.mta.txt");
    EXPECT_EQ(GetMetaData("Platform"), nullptr) << "no manifest and no file";
}

TEST_F(ProductTest, AppIdFillsTheProductIdentity)
{
    // After the AppId keyword, the fields are the maker folder, the product code, the support
    // address and then the rest of the line as the window title. The second line still sets the
    // platform.
    WriteFile("ZUMR.mta.txt", "AppId MKR ABCDE help@example.invalid A Long Title\r\nPlatform 1\r\n");
    ReadAppId();
    EXPECT_STREQ(szMakerFolder, "MKR");
    EXPECT_STREQ(szProductCode, "ABCDE");
    // szCode keeps only the first four characters of the product code, and szAssetsFolder is built
    // from that code, giving "ABCD/Assets/".
    EXPECT_STREQ(OSEnv.szCode, "ABCD") << "cut to four characters";
    EXPECT_STREQ(szSupportAddress, "help@example.invalid");
    EXPECT_STREQ(szWindowTitle, "A Long Title") << "no line end in the title";
    EXPECT_STREQ(szAssetsFolder, "ABCD/Assets/");
    EXPECT_EQ(OSEnv.dwPlatform, 1u);

    // Over-long fields are bounded, never overflow the 256-byte buffers.
    OSEnv.szCode[0] = 0;
    // A 600-character maker and a 900-character title each overflow a 256-byte buffer, so each is
    // expected to be cut to 255 characters plus the terminator.
    WriteFile("ZUMR.mta.txt", "AppId " + std::string(600, 'm') + " Z a " + std::string(900, 't') + "\n");
    ReadAppId();
    EXPECT_EQ(strlen(szMakerFolder), 255u);
    EXPECT_EQ(strlen(szWindowTitle), 255u);
    EXPECT_STREQ(OSEnv.szCode, "Z");
}

TEST_F(ProductTest, CommandFileOnlyOnDesktops)
{
    // XDG_DATA_HOME points at the temporary folder, so the local folder is expected at
    // <dir>/VBQ/ZUMR/, from the maker folder and the product code.
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    WriteFile("ZUMR.mta.txt", "Platform 10000000\n");
    // Platform 10000000 is not a desktop, so no command line is read.
    EXPECT_EQ(ReadCommandFile(), nullptr) << "not a desktop";
    WriteFile("ZUMR.mta.txt", "Platform 1\n");
    const char* cmd = ReadCommandFile();
    ASSERT_NE(cmd, nullptr);
    // Without ZUMR.cmd.txt the expected value is the default "-f=1\r\n", and OSEnv.szLocalDir has
    // already been filled.
    EXPECT_STREQ(cmd, "-f=1\r\n") << "a missing file means full screen";
    EXPECT_EQ(std::string(OSEnv.szLocalDir), dir + "/VBQ/ZUMR/");
    WriteFile(dir + "/VBQ/ZUMR/ZUMR.cmd.txt", "-f=0 -w=1024\r\nsecond line\r\n");
    // Only the first line of the command file, with its line end, is returned.
    EXPECT_STREQ(ReadCommandFile(), "-f=0 -w=1024\r\n");
}

TEST_F(ProductTest, ResolutionChoice)
{
    struct Case
    {
        // gameW/gameH is the row picked, reqW/reqH the window size requested, menuW/menuH the menu
        // scene, and safeLeft/safeRight the horizontal edges of cv.rcSafe.
        const char* resolutions; // manifest value, null = the built-in rows plus row 2
        u32 platform;
        u32 w, h;
        u32 gameW, gameH, reqW, reqH, menuW, menuH;
        i32 safeLeft, safeRight;
    };
    // The expected safe edges are a 4:3 band centred in the row. For 1280x720: 720·4/3 = 960,
    // (1280−960)/2 = 160, 160+960 = 1120. For 1136x640: 853.3 wide, which gives 141 and 994. For
    // the heights: 700 is 20 from 720 and 60 from 640, so 720 wins; 680 is 40 from both, and the
    // earlier 640 row wins the tie. For 1280x480 under "720", the request keeps the window's
    // shape: 720·1280/480 = 1920. Under "480", the expected widths 856 and 1144 are the next
    // multiples of 8 above 480·16/9 ≈ 853.3 and 480·2560/1080 ≈ 1137.8.
    const Case cases[] = {
        // Nearest height; a tie takes the earlier row.
        {nullptr, 0x10000000, 1244, 700, 1280, 720, 1280, 720, 1280, 720, 160, 1120},
        {nullptr, 0x10000000, 1208, 680, 1136, 640, 1136, 640, 1136, 640, 141, 994},
        // Not a desktop and the height matches a row: the given size stays.
        {nullptr, 0x10000000, 1280, 720, 1280, 720, 1280, 720, 1280, 720, 160, 1120},
        // Desktops always derive the size from the row.
        {"720", 0x1, 1600, 900, 1280, 720, 1280, 720, 1280, 720, 160, 1120},
        {"720", 0x1, 1440, 1080, 1280, 720, 960, 720, 960, 544, 160, 1120},
        {"720", 0x1, 1280, 1024, 1280, 720, 1280, 1024, 1280, 720, 160, 1120},
        // Only the listed rows, never the 1536 one.
        {"720,1080", 0x1, 1920, 1080, 1920, 1080, 1920, 1080, 1920, 1080, 240, 1680},
        {"1536 720", 0x1, 2728, 1536, 1280, 720, 1280, 720, 1280, 720, 160, 1120},
        // Wider than 16:9: the frame keeps the row's height, the menu scene is
        // its 16:9 middle (bars at the sides), never taller than the frame.
        {"720,1080", 0x1, 2560, 1080, 1920, 1080, 2560, 1080, 1920, 1080, 240, 1680},
        {"720,1080", 0x1, 3840, 1080, 1920, 1080, 3840, 1080, 1920, 1080, 240, 1680},
        {"720", 0x1, 1280, 480, 1280, 720, 1920, 720, 1280, 720, 160, 1120},
        {"480", 0x1, 2560, 1080, 856, 480, 1144, 480, 856, 480, 108, 748},
        // The smallest row at 16:9: its width is rounded up to 856, a little
        // wider than 16:9, and the menu scene is not made taller than it.
        {"480", 0x1, 1280, 720, 856, 480, 856, 480, 856, 480, 108, 748},
    };
    for (const Case& c : cases)
    {
        // Each case starts from the saved table, so rows enabled by an earlier Resolutions list do
        // not carry over.
        memcpy(ResolutionTable, savedTable, sizeof(savedTable));
        // Row 2 is switched on in every case; the struct's comment ties it to the cases with no
        // Resolutions value.
        ResolutionTable[2].bEnabled = 1;
        // Only two platform values are used: 1 is the desktop, and any other value in the cases
        // becomes the non-desktop 10000000.
        std::string meta = "Platform " + std::string(c.platform == 1 ? "1" : "10000000") + "\n";
        if (c.resolutions)
            meta += std::string("Resolutions ") + c.resolutions + "\n";
        WriteFile("ZUMR.mta.txt", meta);
        // Clearing the code and the chosen flag makes each case read its meta data and choose
        // again; otherwise ChooseResolution would leave the earlier choice, as the last check
        // shows.
        OSEnv.szCode[0] = 0;
        OSEnv.bResChosen = 0;
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + (c.resolutions ? c.resolutions : "-"));
        // The pick alone gives the row and the size the choice will request,
        // and chooses nothing.
        const tagCAMVIEW cvBefore = cv;
        // 7 and 5 are marker values: if PickResolution wrote the requested size, the checks below
        // would catch it.
        dwReqWidth = 7;
        dwReqHeight = 5;
        u32 pickW = 0, pickH = 0;
        const tagRESOLUTION* row = PickResolution(c.w, c.h, (f32)c.w / (f32)c.h, &pickW, &pickH);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->dwWidth, c.gameW);
        EXPECT_EQ(row->dwHeight, c.gameH);
        EXPECT_EQ(pickW, c.reqW);
        EXPECT_EQ(pickH, c.reqH);
        EXPECT_EQ(OSEnv.bResChosen, 0u);
        EXPECT_EQ(cv.dwGameWidth, cvBefore.dwGameWidth) << "the scene stays";
        EXPECT_EQ(cv.dwGameHeight, cvBefore.dwGameHeight);
        EXPECT_STREQ(cv.szResFolder, cvBefore.szResFolder);
        EXPECT_EQ(cv.dwMenuWidth, cvBefore.dwMenuWidth);
        EXPECT_EQ(cv.dwMenuHeight, cvBefore.dwMenuHeight);
        EXPECT_EQ(cv.rcSafe[0], cvBefore.rcSafe[0]);
        EXPECT_EQ(dwReqWidth, 7u);
        EXPECT_EQ(dwReqHeight, 5u);
        // Unlike PickResolution, this call writes cv, dwReqWidth/dwReqHeight and bResChosen, and
        // the expected values are the ones the pick already returned.
        ChooseResolution(c.w, c.h, (f32)c.w / (f32)c.h);
        EXPECT_EQ(cv.dwGameWidth, c.gameW);
        EXPECT_EQ(cv.dwGameHeight, c.gameH);
        EXPECT_EQ(dwReqWidth, c.reqW);
        EXPECT_EQ(dwReqHeight, c.reqH);
        EXPECT_EQ(cv.dwMenuWidth, c.menuW);
        EXPECT_EQ(cv.dwMenuHeight, c.menuH);
        EXPECT_EQ(cv.rcSafe[0], c.safeLeft);
        EXPECT_EQ(cv.rcSafe[1], 0);
        EXPECT_EQ(cv.rcSafe[2], c.safeRight);
        // The safe rectangle always spans the whole row height, from 0 to gameH.
        EXPECT_EQ(cv.rcSafe[3], (i32)c.gameH);
        EXPECT_EQ(OSEnv.bResChosen, 1u);
    }
    // A second call before a resize changes nothing.
    u32 w = dwReqWidth;
    // bResChosen is still 1 from the last case, so this different size is expected to leave the
    // request unchanged.
    ChooseResolution(640, 480, 4.0f / 3.0f);
    EXPECT_EQ(dwReqWidth, w);
}

// A list that enables no usable row still gives the window a size: the
// nearest usable row of the whole table, with a log line.
TEST_F(ProductTest, ResolutionListWithoutAUsableRowFallsBackToTheNearestRow)
{
    struct Case
    {
        const char* resolutions;
        u32 w, h;
        u32 gameW, gameH;
    };
    // The empty list and "999" enable no row. "1536" names a row that is never usable. In "999,
    // 0", neither value matches a row. For 1000x600, 600 is 40 from 640 and 120 from 720, so
    // 1136x640 is chosen.
    const Case cases[] = {
        {"", 1280, 720, 1280, 720},
        {"999", 1920, 1080, 1920, 1080},
        {"1536", 2728, 1536, 1920, 1080},
        {"999, 0", 1000, 600, 1136, 640},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("\"") + c.resolutions + "\"");
        memcpy(ResolutionTable, savedTable, sizeof(savedTable));
        // cv is zeroed so the checks see values written by this call, not ones left from an
        // earlier case.
        memset(&cv, 0, sizeof(cv));
        WriteFile("ZUMR.mta.txt", std::string("Platform 1\nResolutions ") + c.resolutions + "\n");
        OSEnv.szCode[0] = 0;
        OSEnv.bResChosen = 0;
        ChooseResolution(c.w, c.h, (f32)c.w / (f32)c.h);
        EXPECT_EQ(cv.dwGameWidth, c.gameW);
        EXPECT_EQ(cv.dwGameHeight, c.gameH);
        // The expected resolution folder is a four-character name, like the "0720" used in the
        // profile tests.
        EXPECT_EQ(std::string(cv.szResFolder).size(), 4u);
        EXPECT_GT(dwReqWidth, 0u);
        EXPECT_GT(dwReqHeight, 0u);
        // The fallback row is used without being enabled in the table.
        for (const tagRESOLUTION& r : ResolutionTable)
            EXPECT_EQ(r.bEnabled, 0u) << "the table itself is left as the list says";
    }
    std::ifstream f(dir + "/test.log.txt");
    std::string log((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The "1920x1080" in the log line comes from the "999" or "1536" case.
    EXPECT_NE(log.find("No usable resolution enabled, using 1920x1080"), std::string::npos) << log;
}

TEST_F(ProductTest, LanguagesFromTheTableAndTheManifest)
{
    // The code is looked up regardless of case: the index and ID come from the table in lower
    // case, while szLangRequested keeps "DE" exactly as given.
    SetLanguage("DE");
    EXPECT_EQ(OSEnv.dwLangIndex, 1u);
    EXPECT_STREQ(OSEnv.szLangID, "de");
    EXPECT_STREQ(OSEnv.szLangRequested, "DE");
    SetLanguage("ru");
    EXPECT_STREQ(OSEnv.szEncoding, "windows-1251");
    SetLanguage("xx");
    EXPECT_EQ(OSEnv.dwLangIndex, 0u) << "unknown codes take entry 0";

    // Commas and spaces both separate entries, and the list is read as language/code-page pairs:
    // en and ru form two pairs, and the lone fr is dropped.
    WriteFile("ZUMR.mta.txt", "Languages en, windows-1252, ru windows-1251 fr\r\n");
    // de is not in this list, so entry 0, en, is chosen.
    SetLanguage("de");
    EXPECT_EQ(LanguageTable.dwCount, 2u) << "a trailing code without a code page is not counted";
    EXPECT_STREQ(OSEnv.szLangID, "en");
    SetLanguage("ru");
    EXPECT_STREQ(OSEnv.szEncoding, "windows-1251") << "no line end in the code page";
}

TEST_F(ProductTest, UserConfiguration)
{
    SetLanguage("en");
    // DIPSW is read as hexadecimal. RTXSize has no check here.
    WriteFile("user.cfg.txt", "[Config]\r\nDIPSW=80000001\r\n01_LangID=DE\r\nRTXSize=99999\r\n");
    pConfigIni = new CIniFile("user.cfg.txt");
    OSEnv.dwDipSw = 5;
    ReadConfig();
    // The 5 set before ReadConfig is overwritten with the file's value.
    EXPECT_EQ(OSEnv.dwDipSw, 0x80000001u);
    EXPECT_STREQ(OSEnv.szLangID, "DE") << "as written";
    // The ID keeps the case written in the file, while the index is still found, as entry 1, the
    // same as SetLanguage("DE").
    EXPECT_EQ(OSEnv.dwLangIndex, 1u);
    EXPECT_STREQ(OSEnv.szEncoding, "windows-1252");

    delete pConfigIni;
    WriteFile("user.cfg.txt", "[Config]\r\nLangID=xx\r\nEncoding=gb2312\r\n");
    pConfigIni = new CIniFile("user.cfg.txt");
    // ru sits at index 6 in the built-in table, and that index is kept because xx is not in the
    // table.
    SetLanguage("ru");
    ReadConfig();
    EXPECT_STREQ(OSEnv.szLangID, "xx");
    EXPECT_EQ(OSEnv.dwLangIndex, 6u) << "a code not in the table leaves the index";
    // An Encoding key replaces the code page that came with the language.
    EXPECT_STREQ(OSEnv.szEncoding, "gb2312");
    EXPECT_EQ(OSEnv.dwDipSw, 0x80000001u) << "no DIPSW key: unchanged";
}

// A code-page name of 16 characters or more does not fit: the code page in
// use stays, as the log says, from the language table and from the
// configuration's Encoding key alike, and the texts still read.
TEST_F(ProductTest, LongCodePageNamesKeepThePreviousCodePage)
{
    // LoadTexts reads the string tables from Data/Res/Cfg/Texts<lang>.ini.
    Shell("mkdir -p Data/Res/Cfg");
    // A name iconv knows for Cyrillic, 18 characters; cut to 15 it is none.
    const char* longName = "CSISOLATINCYRILLIC";
    // The test only makes sense if iconv accepts the full name, so the run stops early when it
    // does not.
    ASSERT_TRUE(Shell(std::string("printf x | iconv -f UTF-8 -t ") + longName + " >/dev/null"));
    // xx is the third pair in this list, so it gets index 2; its code-page name is 18 characters
    // long.
    WriteFile("ZUMR.mta.txt", std::string("Languages en windows-1252 ru windows-1251 xx ") + longName + "\r\n");
    const char* utf8 = "\xD0\x9D\xD0\xB0\xD0\xB6\xD0\xBC\xD0\xB8\xD1\x82\xD0\xB5";
    WriteFile("src.txt", std::string("[xx]\r\nIDS_HELLO=") + utf8 + "\r\n");
    // The table is written in windows-1251, so it only reads back as the expected text if the code
    // page left by SetLanguage("ru") is still in force.
    ASSERT_TRUE(Shell("iconv -f UTF-8 -t windows-1251 src.txt > Data/Res/Cfg/Textsxx.ini"));

    // ru is set first so that windows-1251 is the code page in use when the too-long entry for xx
    // is rejected.
    SetLanguage("ru");
    SetLanguage("xx");
    EXPECT_STREQ(OSEnv.szLangID, "xx");
    EXPECT_EQ(OSEnv.dwLangIndex, 2u);
    EXPECT_STREQ(OSEnv.szEncoding, "windows-1251") << "the previous code page stays";
    ASSERT_EQ(LoadTexts(), 1u);
    EXPECT_STREQ(GetText("IDS_HELLO", 1), utf8);

    // The Encoding key: 15 characters are taken, 16 or more are not.
    const struct
    {
        const char* key;
        const char* encoding;
    } cases[] = {
        {"ISO_8859-5:1988", "ISO_8859-5:1988"},
        {"CSISOLATINCYRIL1", "windows-1251"},
        {longName, "windows-1251"},
    };
    for (const auto& c : cases)
    {
        // Each case starts from ru, so a rejected key leaves windows-1251.
        SetLanguage("ru");
        delete pConfigIni;
        WriteFile("user.cfg.txt", std::string("[Config]\r\nEncoding=") + c.key + "\r\n");
        pConfigIni = new CIniFile("user.cfg.txt");
        ReadConfig();
        EXPECT_STREQ(OSEnv.szEncoding, c.encoding) << c.key;
    }
    // A language forced through LangID whose table entry is too long.
    delete pConfigIni;
    WriteFile("user.cfg.txt", "[Config]\r\nLangID=xx\r\n");
    pConfigIni = new CIniFile("user.cfg.txt");
    // en sets windows-1252, and forcing xx through LangID must not replace it with the entry's
    // too-long name.
    SetLanguage("en");
    ReadConfig();
    EXPECT_STREQ(OSEnv.szLangID, "xx");
    EXPECT_STREQ(OSEnv.szEncoding, "windows-1252");

    std::ifstream f(dir + "/test.log.txt");
    std::string log((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find(std::string("Code page ") + longName + " is too long, NOT used"), std::string::npos) << log;
    EXPECT_NE(log.find("Code page CSISOLATINCYRIL1 is too long, NOT used"), std::string::npos) << log;
    // Neither a cut name nor "Forced"/"Using" appears in the log, so a shortened name was never
    // applied.
    EXPECT_EQ(log.find("Forced encoding to CSISOLATINCYRIL"), std::string::npos) << log;
    EXPECT_EQ(log.find("Using encoding CSISOLATINCYRIL"), std::string::npos) << log;
}

TEST_F(ProductTest, StringTablesInTheirCodePagesGiveUtf8)
{
    Shell("mkdir -p Data/Res/Cfg");
    struct Case
    {
        const char* lang;
        const char* codepage;
        const char* utf8;
        // With bom set, the file is the UTF-8 text behind a UTF-8 signature, not converted into
        // the code page; the same UTF-8 result is expected either way.
        bool bom;
    };
    const Case cases[] = {
        {"pl", "windows-1250", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84", false},
        {"ru", "windows-1251", "\xD0\x9D\xD0\xB0\xD0\xB6\xD0\xBC\xD0\xB8\xD1\x82\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91", false},
        {"fr", "windows-1252", "\xC3\x89t\xC3\xA9 \xC3\xA0 No\xC3\xABl", false},
        {"zh", "gb2312", "\xE6\x8C\x89\xE8\xBF\x94\xE5\x9B\x9E\xE9\x94\xAE\xE9\x80\x80\xE5\x87\xBA", false},
        {"zh", "gb2312", "\xE6\x8C\x89\xE8\xBF\x94\xE5\x9B\x9E\xE9\x94\xAE\xE9\x80\x80\xE5\x87\xBA", true},
        {"ru", "windows-1251", "\xD0\x9D\xD0\xB0\xD0\xB6\xD0\xBC\xD0\xB8\xD1\x82\xD0\xB5", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.lang) + (c.bom ? " UTF-8 with signature" : " code page"));
        std::string src = std::string("[") + c.lang + "]\r\nIDS_HELLO=" + c.utf8 + "\r\n";
        WriteFile("src.txt", src);
        std::string file = std::string("Data/Res/Cfg/Texts") + c.lang + ".ini";
        if (c.bom)
            ASSERT_TRUE(Shell("printf '\\357\\273\\277' > " + file + " && cat src.txt >> " + file));
        else
            ASSERT_TRUE(Shell(std::string("iconv -f UTF-8 -t ") + c.codepage + " src.txt > " + file));
        SetLanguage(c.lang);
        ASSERT_EQ(LoadTexts(), 1u);
        // Argument 1 asks for UTF-8, and argument 0, below, for the text in the language's code
        // page.
        EXPECT_STREQ(GetText("IDS_HELLO", 1), c.utf8);
        // And back in the code page, as the tool gives it.
        WriteFile("utf8.txt", c.utf8);
        // -c drops characters the code page cannot hold, so the expected bytes are iconv's own
        // conversion of the UTF-8 text.
        ASSERT_TRUE(Shell(std::string("iconv -c -f UTF-8 -t ") + c.codepage + " utf8.txt > cp.txt"));
        std::ifstream cp("cp.txt", std::ios::binary);
        std::string expect((std::istreambuf_iterator<char>(cp)), std::istreambuf_iterator<char>());
        EXPECT_EQ(std::string(GetText("IDS_HELLO", 0)), expect);
        // A key missing from the table comes back as the key itself.
        EXPECT_STREQ(GetText("IDS_MISSING", 1), "IDS_MISSING") << "a missing key is the key";
    }
}

TEST_F(ProductTest, MissingStringTableFallsBackToTheFirstLanguage)
{
    Shell("mkdir -p Data/Res/Cfg");
    // Two English tables exist with different values, so the check can tell which one was loaded.
    WriteFile("Data/Res/Cfg/Textsen.ini", "[en]\r\nIDS_A=plain\r\n");
    WriteFile("Data/Res/Cfg/TextsenPC.ini", "[en]\r\nIDS_A=desktop\r\n");
    // de has no table here, so loading falls back to en and changes szLangID to "en".
    SetLanguage("de");
    // 0x10000000 is not a desktop, so the plain table is used.
    OSEnv.dwPlatform = 0x10000000;
    EXPECT_EQ(LoadTexts(), 1u);
    EXPECT_STREQ(OSEnv.szLangID, "en");
    EXPECT_STREQ(GetText("IDS_A", 1), "plain");
    OSEnv.dwPlatform = 0x1;
    EXPECT_EQ(LoadTexts(), 1u);
    EXPECT_STREQ(GetText("IDS_A", 1), "desktop") << "desktops take the PC table first";
    unlink("Data/Res/Cfg/Textsen.ini");
    unlink("Data/Res/Cfg/TextsenPC.ini");
    // With neither file present, LoadTexts reports 0, and lookups return the key.
    EXPECT_EQ(LoadTexts(), 0u);
    EXPECT_STREQ(GetText("IDS_A", 1), "IDS_A");
}
