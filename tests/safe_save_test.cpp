// Files the program rewrites (the user configuration, the game
// configuration's write-back, the profile, the glyph and collision caches)
// survive a save that dies or fails half-way: each writer runs in a child
// process that the kernel kills at its first written byte, or that meets a
// file-size limit, and the old file must be left byte for byte.
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/XFile.h"
#include "FilesKit.h"
#include "System/OSEnv.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace fileskit;

namespace
{
// An INI text of n keys, each line marked with tag.
std::string IniText(int keys, const char* tag)
{
    std::string s = "[Engine]\r\n";
    for (int i = 0; i < keys; ++i)
        s += "Key" + std::to_string(i) + "=" + tag + std::to_string(i * 7919) + "\r\n";
    return s;
}

// Names of the files in dir.
std::vector<std::string> FolderNames(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str()))
    {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

class SafeSave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(T.path.empty());
        logPath = T / "log.txt";
        new CLog(logPath.c_str(), 4);
        dir = T / "data";
        mkdir(dir.c_str(), 0755);
        new CXFile("", "");
    }
    void TearDown() override
    {
        delete pXFile;
        delete pLog;
        OSEnv.dwDipSw = 0;
    }
    TempDir T;
    std::string logPath, dir;
};

// One way of rewriting a file: returns 1 when it reports the save done.
struct Writer
{
    const char* what;
    u32 (*save)(const std::string& path, const std::string& text);
};

u32 SavePlainIni(const std::string& path, const std::string& text)
{
    CIniFile ini;
    ini.ParseText((const u8*)text.data(), (u32)text.size());
    return ini.SavePlain(path.c_str());
}

u32 SaveEncryptedIni(const std::string& path, const std::string& text)
{
    CIniFile ini;
    ini.ParseText((const u8*)text.data(), (u32)text.size());
    return ini.Save(path.c_str(), "safe-save-pass");
}

u32 FlushMemoryRecord(const std::string& path, const std::string& text)
{
    tagXF* rec = pXFile->CreateMemFile(path.c_str(), 0);
    if (!rec)
        return 0;
    u32 n = pXFile->Write(rec, text.data(), (u32)text.size());
    u32 flushed = CXFile::Flush(rec);
    pXFile->Close(rec, 1);
    return n == text.size() && flushed == text.size() ? 1 : 0;
}

u32 SaveBytes(const std::string& path, const std::string& text)
{
    return SaveFile(path.c_str(), text.data(), (u32)text.size());
}

const Writer kWriters[] = {
    // The user configuration and the game configuration's write-back.
    {"plain INI", SavePlainIni},
    // The profile.
    {"encrypted INI", SaveEncryptedIni},
    // The glyph and atlas caches are memory records flushed to their path.
    {"memory record", FlushMemoryRecord},
    // The collision cache.
    {"whole buffer", SaveBytes},
};

enum Fault
{
    KILLED_AT_FIRST_WRITE, // the file-size limit is 0 and its signal kills
    SIZE_LIMIT,            // 2 KiB limit, the signal ignored: writes fail
};

TEST_F(SafeSave, ADyingOrFailingSaveLeavesTheOldFile)
{
    const std::string oldText = IniText(150, "old"), newText = IniText(160, "new");
    ASSERT_GT(newText.size(), 2048u);
    for (const Writer& w : kWriters)
        for (Fault fault : {KILLED_AT_FIRST_WRITE, SIZE_LIMIT})
        {
            SCOPED_TRACE(std::string(w.what) + (fault == SIZE_LIMIT ? ", size limit" : ", killed"));
            const std::string path = dir + "/file.txt";
            ASSERT_EQ(w.save(path, oldText), 1u);
            const std::string before = ReadFileOr(path);
            ASSERT_FALSE(before.empty());
            fflush(nullptr);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0)
            {
                rlimit none = {0, 0};
                setrlimit(RLIMIT_CORE, &none);
                rlimit limit = {fault == SIZE_LIMIT ? 2048u : 0u, RLIM_INFINITY};
                if (fault == SIZE_LIMIT)
                    signal(SIGXFSZ, SIG_IGN);
                setrlimit(RLIMIT_FSIZE, &limit);
                u32 saved = w.save(path, newText);
                // The log may grow again to tell what happened.
                rlimit open = {RLIM_INFINITY, RLIM_INFINITY};
                setrlimit(RLIMIT_FSIZE, &open);
                bool logged = ReadFileOr(logPath).find("NOT written") != std::string::npos;
                _exit(saved ? 3 : logged ? 0 : 4);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (fault == KILLED_AT_FIRST_WRITE)
            {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
            }
            else
            {
                ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
                EXPECT_NE(WEXITSTATUS(status), 3) << "a failed save is reported as done";
                EXPECT_NE(WEXITSTATUS(status), 4) << "a failed save is not logged";
                EXPECT_EQ(WEXITSTATUS(status), 0);
                EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"file.txt"}) << "the temporary file is removed";
            }
            EXPECT_EQ(ReadFileOr(path), before) << "the old file is left byte for byte";
            // Without the fault the save replaces it; a temporary file left by
            // the kill stays beside it, never in its place.
            ASSERT_EQ(w.save(path, newText), 1u);
            EXPECT_NE(ReadFileOr(path), before);
            for (const std::string& name : FolderNames(dir))
                if (name != "file.txt")
                {
                    EXPECT_EQ(fault, KILLED_AT_FIRST_WRITE) << name;
                    unlink((dir + "/" + name).c_str());
                }
            unlink(path.c_str());
        }
}

// The rewritten file keeps its permissions, and a link keeps pointing at the
// file it names, which is the one rewritten.
TEST_F(SafeSave, PermissionsAndLinksAreKept)
{
    const std::string real = dir + "/real.txt", link = dir + "/link.txt";
    ASSERT_EQ(SaveBytes(real, "one"), 1u);
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    ASSERT_EQ(symlink("real.txt", link.c_str()), 0);
    ASSERT_EQ(SaveBytes(link, "two"), 1u);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFileOr(real), "two");
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A folder that cannot be written: logged, nothing made.
    const std::string locked = T / "locked";
    mkdir(locked.c_str(), 0555);
    if (access(locked.c_str(), W_OK) != 0)
    {
        EXPECT_EQ(SaveBytes(locked + "/x.txt", "x"), 0u);
        EXPECT_NE(ReadFileOr(logPath).find("could NOT create"), std::string::npos);
        EXPECT_TRUE(FolderNames(locked).empty());
    }
}
} // namespace
