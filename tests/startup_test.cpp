// Start-up and shutdown of the engine singletons without a window: the local
// data folder, the log, and that a second StartUp does nothing.
#include "Audio/WMFile.h"
#include "Core/Log.h"
#include "System/OSWrap.h"
#include "System/Product.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

TEST(LocalDir, Composition)
{
    struct Case
    {
        const char *appData, *documents, *temp, *expect;
    };
    const Case cases[] = {
        {"/home/u/.local/share", "", "", "/home/u/.local/share/VBQ/ZUMR/"},
        {"/data/", "", "", "/data/VBQ/ZUMR/"},
        {"", "/home/u/Documents", "/tmp", "/home/u/Documents/ZUMR/"},
        {"", "", "/var/tmp", "/var/tmp/ZUMR/"},
        {nullptr, nullptr, "/tmp/", "/tmp/ZUMR/"},
    };
    for (const Case& c : cases)
    {
        char out[MAX_PATH_LEN];
        ASSERT_TRUE(ComposeLocalDir(c.appData, c.documents, c.temp, "VBQ", "ZUMR", out, sizeof(out)));
        EXPECT_STREQ(out, c.expect);
    }
    std::string huge(300, 'a');
    char out[MAX_PATH_LEN];
    std::string path = "/" + huge;
    EXPECT_FALSE(ComposeLocalDir(path.c_str(), "", "", "VBQ", "ZUMR", out, sizeof(out)))
        << "a folder that does not fit the path buffers is refused";
}

TEST(StartUp, CreatesTheLogOnceAndShutDownClosesIt)
{
    char tmpl[] = "/tmp/zumr-start-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    setenv("XDG_DATA_HOME", tmpl, 1);
    StartUp();
    ASSERT_EQ(OSEnv.bEngineReady, 1u);
    std::string expectDir = std::string(tmpl) + "/VBQ/ZUMR/";
    EXPECT_EQ(std::string(OSEnv.szLocalDir), expectDir);
    EXPECT_EQ(std::string(OSEnv.szLogPath), expectDir + "ZUMR.log.txt");
    CLog* first = pLog;
    ASSERT_NE(first, nullptr);
    for (u32 i = 0; i < 3; ++i)
    {
        ASSERT_NE(pMusic[i], nullptr);
        EXPECT_EQ(pMusic[i]->dwID, i);
    }
    StartUp(); // already running: nothing
    EXPECT_EQ(pLog, first);
    ShutDown();
    EXPECT_EQ(OSEnv.bEngineReady, 0u);
    EXPECT_EQ(pLog, nullptr);
    for (CWMFile* p : pMusic)
        EXPECT_EQ(p, nullptr);
    std::ifstream f(OSEnv.szLogPath);
    std::string line, last;
    int starts = 0;
    while (std::getline(f, line))
    {
        starts += line.rfind("--- Log started", 0) == 0;
        last = line;
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(last.rfind("--- Log stopped on ", 0), 0u);
    ShutDown(); // not running: nothing
    std::string cmd = std::string("rm -rf ") + tmpl;
    EXPECT_EQ(system(cmd.c_str()), 0);
}

// The local data folder cannot be made where a file stands in its place: the
// documents folder and then the temporary folder take over, and the log says
// so. The log and configuration paths follow the folder.
TEST(StartUp, LocalDirFallsBackWhenAFileStandsInItsPlace)
{
    char tmpl[] = "/tmp/zumr-start-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    ASSERT_EQ(system(("mkdir -p '" + root + "/data' '" + root + "/docs' '" + root + "/tmp'").c_str()), 0);
    // A file where the maker folder should be.
    std::ofstream(root + "/data/VBQ") << "not a folder";
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (root + "/docs").c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    struct Case
    {
        const char* blockDocs; // a file put where the documents' product folder goes
        std::string expect;
    };
    const Case cases[] = {
        {nullptr, root + "/docs/ZUMR/"},
        {"ZUMR", root + "/tmp/ZUMR/"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expect);
        if (c.blockDocs)
        {
            ASSERT_EQ(system(("rm -rf '" + root + "/docs/" + c.blockDocs + "'").c_str()), 0);
            std::ofstream(root + "/docs/" + c.blockDocs) << "not a folder";
        }
        StartUp();
        ASSERT_EQ(OSEnv.bEngineReady, 1u);
        EXPECT_EQ(std::string(OSEnv.szLocalDir), c.expect);
        EXPECT_EQ(std::string(OSEnv.szLogPath), c.expect + "ZUMR.log.txt");
        EXPECT_EQ(std::string(OSEnv.szConfigPath), c.expect + "ZUMR.cfg.txt");
        ShutDown();
        std::ifstream f(c.expect + "ZUMR.log.txt");
        std::string log((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_NE(log.find("Local dir " + root + "/data/VBQ/ZUMR/ cannot be made or written, using " + c.expect +
                           " instead"),
                  std::string::npos)
            << log;
    }
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("TMPDIR");
    EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}
