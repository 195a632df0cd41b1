// The file layer against archives made by real tools (zip, Python's zipfile)
// and checked against unzip; loose files, search order, shared buffers,
// memory files and damaged archives.
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "FilesKit.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

using namespace fileskit;

namespace
{
// A temporary working folder with a log, a local data folder and helpers to
// build archives. The working folder is the temporary folder while a test runs.
class XFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(T.path.empty());
        ASSERT_EQ(chdir(T.path.c_str()), 0);
        logPath = T / "log.txt";
        new CLog(logPath.c_str(), 4);
        std::string local = T / "local/";
        mkdir(local.c_str(), 0755);
        SafeCopy(OSEnv.szLocalDir, sizeof(OSEnv.szLocalDir), local.c_str());
    }
    void TearDown() override
    {
        delete pXFile;
        delete pLog;
        OSEnv.szLocalDir[0] = 0;
    }
    std::string Log() { return ReadFileOr(logPath, ""); }
    std::string ReadAll(const char* name)
    {
        u32 size = 12345;
        u8* data = pXFile->ReadAll(name, &size);
        if (!data)
        {
            EXPECT_EQ(size, 0u);
            return "<null>";
        }
        std::string s((const char*)data, size);
        MemFree(data);
        return s;
    }
    // Python's zipfile writes an archive of the files under src: method is
    // "stored", "deflated" or "bzip2".
    bool PyZip(const std::string& archive, const std::string& src, const char* method)
    {
        std::string script = "import os,sys,zipfile\n"
                             "m={'stored':zipfile.ZIP_STORED,'deflated':zipfile.ZIP_DEFLATED,"
                             "'bzip2':zipfile.ZIP_BZIP2}[sys.argv[3]]\n"
                             "with zipfile.ZipFile(sys.argv[1],'w',m) as z:\n"
                             "  for d,_,fs in sorted(os.walk(sys.argv[2])):\n"
                             "    for f in sorted(fs):\n"
                             "      p=os.path.join(d,f)\n"
                             "      z.write(p,os.path.relpath(p,sys.argv[2]))\n";
        WriteFile(T / "pyzip.py", script);
        return Shell("python3 '" + (T / "pyzip.py") + "' '" + archive + "' '" + src + "' " + method) == 0;
    }

    CwdGuard cwd;
    TempDir T;
    std::string logPath;
};

// The files of the test tree: nested folders, mixed case, binary content,
// sizes from 0 to a few hundred kilobytes, compressible and not.
struct TreeFile
{
    const char* name;
    std::string bytes;
};

std::vector<TreeFile> TestTree()
{
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "Line " + std::to_string(i) + " of a compressible text file.\n";
    return {
        {"Data/Empty.txt", ""},
        {"Data/One.bin", "x"},
        {"Data/Res/Tex/Particle01.png", RandomBytes(1000, 1)},
        {"Data/Res/Sfx/Click.wav", RandomBytes(100000, 2)},
        {"Data/Res/Text/Texts_EN.ini", text},
        {"Data/Levels/Level01/Level.ini", "[Level]\nName=One\n"},
        {"Data/UPPER/MiXeD.TxT", "mixed case\r\n"},
    };
}

void MakeTree(const std::string& root)
{
    for (const TreeFile& f : TestTree())
        ASSERT_TRUE(WriteFile(root + "/" + f.name, f.bytes));
}

struct ArchiveKind
{
    const char* name;
    const char* how; // "zip -9", "zip -0", "py stored", "py deflated"
};

class ZipReads : public XFileTest, public ::testing::WithParamInterface<ArchiveKind>
{
};

TEST_P(ZipReads, SameBytesAsUnzip)
{
    if (!HaveTool("zip") || !HaveTool("unzip") || !HaveTool("python3"))
        GTEST_SKIP() << "zip, unzip or python3 missing";
    std::string src = T / "src";
    MakeTree(src);
    std::string archive = T / "Data.zip";
    std::string how = GetParam().how;
    if (how.rfind("zip ", 0) == 0)
        ASSERT_EQ(Shell("cd '" + src + "' && zip -q -r " + how.substr(4) + " '" + archive + "' Data"), 0);
    else
        ASSERT_TRUE(PyZip(archive, src, how.substr(3).c_str()));

    new CXFile("", archive.c_str());
    ASSERT_TRUE(pXFile->IsArchive2Open());
    pXFile->dwSearchMask = XF_SEARCH_ARCHIVE2;
    int rc = 0;
    std::string listing = RunOut("unzip -Z1 '" + archive + "'", &rc);
    ASSERT_EQ(rc, 0);
    size_t checked = 0;
    for (size_t a = 0, b; a < listing.size(); a = b + 1)
    {
        b = listing.find('\n', a);
        std::string member = listing.substr(a, b - a);
        if (member.empty() || member.back() == '/')
            continue;
        std::string expect = RunOut("unzip -p '" + archive + "' '" + member + "'");
        if (expect.empty())
        {
            // An empty file opens but reads as missing.
            tagXF* rec = pXFile->Open(member.c_str(), 1);
            ASSERT_NE(rec, nullptr) << member;
            EXPECT_EQ(CXFile::GetSize(rec), 0u);
            pXFile->Close(rec, 1);
            EXPECT_EQ(ReadAll(member.c_str()), "<null>");
        }
        else
            EXPECT_EQ(ReadAll(member.c_str()), expect) << member;
        // Names are found without regard to case and with either separator.
        std::string lower = member, back = member;
        for (char& c : lower)
            c = (char)tolower((unsigned char)c);
        for (char& c : back)
            if (c == '/')
                c = '\\';
        if (!expect.empty())
        {
            EXPECT_EQ(ReadAll(lower.c_str()), expect) << lower;
            EXPECT_EQ(ReadAll(back.c_str()), expect) << back;
        }
        ++checked;
    }
    EXPECT_EQ(checked, TestTree().size());
    EXPECT_EQ(pXFile->Buffers.dwCount, 0u);
    EXPECT_EQ(pXFile->Files.dwCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ZipReads,
                         ::testing::Values(ArchiveKind{"zip9", "zip -9"}, ArchiveKind{"zip0", "zip -0"},
                                           ArchiveKind{"PyStored", "py stored"},
                                           ArchiveKind{"PyDeflated", "py deflated"}),
                         [](const ::testing::TestParamInfo<ArchiveKind>& i) { return std::string(i.param.name); });

TEST_F(XFileTest, EntryInfoAndCaseSensitiveLookup)
{
    if (!HaveTool("python3"))
        GTEST_SKIP();
    std::string src = T / "src";
    MakeTree(src);
    std::string archive = T / "Data.zip";
    ASSERT_TRUE(PyZip(archive, src, "deflated"));
    new CXFile("", archive.c_str());
    std::string facts = RunOut("python3 -c \"import zipfile,sys;i=zipfile.ZipFile(sys.argv[1]).getinfo("
                               "'Data/Res/Sfx/Click.wav');print(i.file_size,i.compress_size,i.CRC,i.compress_type)\" '" +
                               archive + "'");
    tagXFSTAT st;
    ASSERT_EQ(pXFile->GetEntryInfo("data/res/sfx/click.wav", &st, 0), 1u);
    char mine[128];
    snprintf(mine, sizeof(mine), "%u %u %u %u\n", st.dwSize, st.dwCompSize, st.dwCrc, st.dwMethod);
    EXPECT_EQ(facts, mine);
    EXPECT_STREQ(st.szName, "Data/Res/Sfx/Click.wav");
    EXPECT_GT(st.qwTime, 0);

    EXPECT_EQ(pXFile->GetEntryInfo("data/res/sfx/click.wav", &st, 1), 0u);
    EXPECT_EQ(st.dwSize, 0u);
    EXPECT_EQ(pXFile->GetEntryInfo("Data/Res/Sfx/Click.wav", &st, 1), 1u);
    // The case-sensitive flag holds for that one lookup only.
    EXPECT_EQ(pXFile->dwZipFlags, 0u);
    pXFile->dwZipFlags = XF_ZIP_CASE_SENSITIVE;
    pXFile->dwSearchMask = XF_SEARCH_ARCHIVE2;
    EXPECT_EQ(pXFile->Open("data/res/sfx/click.wav", 0), nullptr);
    EXPECT_EQ(CXFile::Exists("Data/Res/Sfx/Click.wav"), 1u);
}

// Which source a name is read from, for each search mask.
struct OrderCase
{
    u32 mask;
    const char* present; // sources holding the name: c cwd, b base, l local, 1 archive 1, 2 archive 2
    const char* expected;
};

const OrderCase kOrder[] = {
    {31, "cbl12", "cwd"}, {30, "cbl12", "base"}, {28, "cbl12", "local"}, {24, "cbl12", "arch1"},
    {16, "cbl12", "arch2"}, {31, "bl12", "base"}, {31, "l12", "local"}, {31, "12", "arch1"},
    {31, "2", "arch2"},    {15, "2", "<null>"},  {17, "c2", "cwd"},       {16, "c", "<null>"},
    {0, "cbl12", "<null>"}, {31, "", "<null>"},
};

TEST_F(XFileTest, SearchOrder)
{
    if (!HaveTool("zip"))
        GTEST_SKIP();
    int n = 0;
    for (const OrderCase& c : kOrder)
    {
        // One name per case, so each case has its own set of sources.
        std::string name = "Data/Order" + std::to_string(n++) + ".txt";
        std::string p = c.present;
        if (p.find('c') != std::string::npos)
            WriteFile(T / name, "cwd");
        if (p.find('b') != std::string::npos)
            WriteFile(T / ("base/" + name), "base");
        if (p.find('l') != std::string::npos)
            WriteFile(T / ("local/" + name), "local");
        if (p.find('1') != std::string::npos)
            WriteFile(T / ("a1/assets/" + name), "arch1");
        if (p.find('2') != std::string::npos)
            WriteFile(T / ("a2/" + name), "arch2");
    }
    WriteFile(T / "a1/assets/keep", "");
    WriteFile(T / "a2/keep", "");
    ASSERT_EQ(Shell("cd '" + (T / "a1") + "' && zip -q -r ../A1.zip ."), 0);
    ASSERT_EQ(Shell("cd '" + (T / "a2") + "' && zip -q -r ../A2.zip ."), 0);
    new CXFile((T / "A1.zip").c_str(), (T / "A2.zip").c_str());
    pXFile->SetBaseDir((T / "base/").c_str());
    n = 0;
    for (const OrderCase& c : kOrder)
    {
        std::string name = "Data/Order" + std::to_string(n++) + ".txt";
        pXFile->dwSearchMask = c.mask;
        EXPECT_EQ(ReadAll(name.c_str()), c.expected) << "mask " << c.mask << " sources " << c.present;
    }
}

TEST_F(XFileTest, LooseNamesIgnoreCaseOnDisk)
{
    MakeTree(T.path);
    new CXFile("", "");
    std::vector<TreeFile> tree = TestTree();
    EXPECT_EQ(ReadAll("data/res/tex/particle01.png"), tree[2].bytes);
    EXPECT_EQ(ReadAll("DATA\\RES\\TEX\\PARTICLE01.PNG"), tree[2].bytes);
    EXPECT_EQ(ReadAll("data/upper/mixed.txt"), tree[6].bytes);
    // The path the file was found under is the one on disk.
    tagXF* rec = pXFile->Open("data/upper/mixed.txt", 0);
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->szPath, "Data/UPPER/MiXeD.TxT");
    pXFile->Close(rec, 1);
    // Through the local data folder as well.
    WriteFile(T / "local/Data/Profile/Slot1.sav", "slot");
    EXPECT_EQ(ReadAll("data/profile/slot1.sav"), "slot");

    // A file made after a failed lookup is found: listings are read again
    // when a folder changes.
    EXPECT_EQ(ReadAll("data/res/later.txt"), "<null>");
    WriteFile(T / "Data/Res/Later.TXT", "later");
    EXPECT_EQ(ReadAll("data/res/later.txt"), "later");
    unlink((T / "Data/Res/Later.TXT").c_str());
    EXPECT_EQ(ReadAll("data/res/later.txt"), "<null>");

    // An exact match wins over another casing of the same name.
    WriteFile(T / "Data/twin.txt", "lower");
    WriteFile(T / "Data/TWIN.txt", "upper");
    char out[MAX_PATH_LEN];
    ASSERT_TRUE(ResolvePathCase("", "data/TWIN.txt", out, sizeof(out)));
    EXPECT_STREQ(out, "Data/TWIN.txt");
    ASSERT_TRUE(ResolvePathCase("", "data/twin.txt", out, sizeof(out)));
    EXPECT_STREQ(out, "Data/twin.txt");
    // Folders are never opened as files.
    EXPECT_EQ(pXFile->Open("data/res", 0), nullptr);
    EXPECT_FALSE(ResolvePathCase("", "data/nothere/x.txt", out, sizeof(out)));
    EXPECT_FALSE(ResolvePathCase("", "data/res/tex/particle01.png", out, 10));
}

// The texture loader asks which extensions of a name exist from the folders'
// listings and the archives' indexes: its answer must be what opening each
// name says, in every source, casing and search mask.
TEST_F(XFileTest, VariantsAnswerAsOpenDoes)
{
    if (!HaveTool("zip"))
        GTEST_SKIP();
    const char* const exts[] = {".dds", ".pvr", ".png", ".jpg", ".wep"};
    const u32 nExt = sizeof(exts) / sizeof(exts[0]);
    // Where each file is: c working folder, b base folder, l local folder,
    // 1 and 2 the archives; the name as it is on disk.
    struct Placed
    {
        const char* where;
        const char* name;
    };
    const Placed files[] = {
        {"c", "Data/Tex/Bkgd.jpg"},      {"c", "Data/Tex/Obj01.png"},   {"c", "Data/Tex/Obj01.dds"},
        {"b", "Data/Tex/Obj02.PNG"},     {"l", "Data/Tex/obj03.wep"},   {"1", "Data/Tex/Obj04.pvr"},
        {"2", "Data/Tex/Obj05.jpg"},     {"c", "DATA/Upper/Obj06.Jpg"}, {"c", "Data/Tex/Obj08.png.bak"},
    };
    for (const Placed& f : files)
    {
        const std::string w = f.where;
        const std::string root = w == "c" ? T.path : w == "b" ? T / "base" : w == "l" ? T / "local"
                                 : w == "1" ? T / "a1/assets" : T / "a2";
        ASSERT_TRUE(WriteFile(root + "/" + f.name, f.name));
    }
    WriteFile(T / "a1/assets/keep", "");
    WriteFile(T / "a2/keep", "");
    ASSERT_EQ(Shell("cd '" + (T / "a1") + "' && zip -q -r ../A1.zip ."), 0);
    ASSERT_EQ(Shell("cd '" + (T / "a2") + "' && zip -q -r ../A2.zip ."), 0);
    new CXFile((T / "A1.zip").c_str(), (T / "A2.zip").c_str());
    pXFile->SetBaseDir((T / "base/").c_str());

    const char* const stems[] = {"Data/Tex/Bkgd",  "data/tex/obj01", "Data/Tex/Obj02", "DATA/TEX/OBJ03",
                                 "Data/Tex/Obj04", "Data/Tex/Obj05", "data/upper/obj06", "Data/Tex/Obj08", "Data/Nowhere/Obj01", "Data/Tex/Missing", "Data\\Tex\\Bkgd"};
    for (u32 mask : {XF_SEARCH_ALL, XF_SEARCH_NAME, XF_SEARCH_BASE | XF_SEARCH_LOCAL, XF_SEARCH_ARCHIVE1,
                     XF_SEARCH_ARCHIVE2, 0u})
    {
        pXFile->dwSearchMask = mask;
        for (const char* stem : stems)
        {
            const u32 bits = pXFile->FindVariants(stem, exts, nExt);
            for (u32 i = 0; i < nExt; i++)
            {
                const std::string name = std::string(stem) + exts[i];
                tagXF* rec = pXFile->Open(name.c_str(), 0);
                const bool opens = rec != nullptr;
                if (rec)
                    pXFile->Close(rec, 1);
                EXPECT_EQ((bits >> i) & 1u, opens ? 1u : 0u) << name << " mask " << mask;
            }
        }
    }

    // A file made after the folder was listed is found.
    pXFile->dwSearchMask = XF_SEARCH_ALL;
    EXPECT_EQ(pXFile->FindVariants("Data/Tex/Later", exts, nExt), 0u);
    WriteFile(T / "Data/Tex/LATER.wep", "later");
    EXPECT_EQ(pXFile->FindVariants("Data/Tex/Later", exts, nExt), 1u << 4);
}

TEST_F(XFileTest, SharedBuffers)
{
    WriteFile(T / "Data/a.bin", RandomBytes(5000, 3));
    new CXFile("", "");
    tagXF* a = pXFile->Open("Data/a.bin", 1);
    tagXF* b = pXFile->Open("Data\\a.bin", 1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->pData, b->pData);
    EXPECT_EQ(pXFile->Buffers.dwCount, 1u);
    EXPECT_EQ(pXFile->Buffers.pHead->dwRefs, 2u);
    pXFile->Close(a, 0);
    EXPECT_EQ(pXFile->Buffers.dwCount, 1u);
    char buf[16];
    EXPECT_EQ(pXFile->Read(b, buf, 16), 16u);
    EXPECT_EQ(std::string(buf, 16), RandomBytes(5000, 3).substr(0, 16));
    pXFile->Close(b, 0);
    EXPECT_EQ(pXFile->Buffers.dwCount, 0u);

    // A file that changed size on disk while open is not served from the old
    // buffer: each buffer carries its own size.
    a = pXFile->Open("Data/a.bin", 1);
    WriteFile(T / "Data/a.bin", RandomBytes(9000, 4));
    b = pXFile->Open("Data/a.bin", 1);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->pData, b->pData);
    std::string all(9000, '\0');
    EXPECT_EQ(pXFile->Read(b, &all[0], 9000), 9000u);
    EXPECT_EQ(all, RandomBytes(9000, 4));
    pXFile->Close(a, 0);
    pXFile->Close(b, 0);
    EXPECT_EQ(pXFile->Buffers.dwCount, 0u);
}

// Seek on a read-only record of 100 bytes: offset, whence, expected position.
struct SeekCase
{
    i32 offset;
    u32 whence;
    u32 from;
    u32 expected;
};

TEST_F(XFileTest, SeekClampsOnReadOnlyRecords)
{
    WriteFile(T / "s.bin", RandomBytes(100, 5));
    new CXFile("", "");
    const SeekCase cases[] = {
        {0, 0, 50, 0},     {-5, 0, 50, 0},     {40, 0, 50, 40},   {500, 0, 50, 100}, {10, 1, 50, 60},
        {-60, 1, 50, 0},   {60, 1, 50, 100},   {-2, 2, 50, 98},   {5, 2, 50, 100},   {-200, 2, 50, 0},
        {7, 9, 50, 7},     {INT32_MIN, 1, 50, 0}, {INT32_MAX, 2, 50, 100},
    };
    for (int load = 0; load < 2; ++load)
    {
        tagXF* rec = pXFile->Open("s.bin", (u32)load);
        ASSERT_NE(rec, nullptr);
        for (const SeekCase& c : cases)
        {
            CXFile::Seek(rec, (i32)c.from, 0);
            EXPECT_EQ(CXFile::Seek(rec, c.offset, c.whence), c.expected) << c.offset << "," << c.whence;
            EXPECT_EQ(CXFile::Tell(rec), c.expected);
        }
        char buf[8];
        CXFile::Seek(rec, 0, 2);
        EXPECT_EQ(pXFile->Read(rec, buf, 8), 0u);
        CXFile::Seek(rec, -3, 2);
        EXPECT_EQ(pXFile->Read(rec, buf, 8), 3u);
        EXPECT_EQ(pXFile->Write(rec, buf, 3), 0u);
        pXFile->Close(rec, 0);
    }
    EXPECT_EQ(CXFile::Seek(nullptr, 5, 0), 0u);
    EXPECT_EQ(CXFile::Tell(nullptr), 0u);
    EXPECT_EQ(CXFile::GetSize(nullptr), 0u);
}

TEST_F(XFileTest, MemoryFilesWrittenOnClose)
{
    new CXFile("", "");
    // Second write over the first four bytes.
    tagXF* rec = pXFile->CreateMemFile("out/ten.bin", 0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(pXFile->Write(rec, "0123456789", 10), 10u);
    CXFile::Seek(rec, 0, 0);
    EXPECT_EQ(pXFile->Write(rec, "abcd", 4), 4u);
    // No 256 MiB reserve: memory grows with what is written.
    EXPECT_LE(rec->dwCapacity, 65536u);
    pXFile->Close(rec, 0);
    // The missing folder was made.
    EXPECT_EQ(ReadFileOr(T / "out/ten.bin"), "abcd456789");

    // A flushed record is written again only after the next write.
    rec = pXFile->CreateMemFile("out\\again.bin", 0);
    pXFile->Write(rec, "xyz", 3);
    EXPECT_EQ(CXFile::Flush(rec), 3u);
    unlink((T / "out/again.bin").c_str());
    EXPECT_EQ(CXFile::Flush(rec), 3u);
    EXPECT_EQ(ReadFileOr(T / "out/again.bin"), "<missing>");
    pXFile->Write(rec, "!", 1);
    pXFile->Close(rec, 0);
    EXPECT_EQ(ReadFileOr(T / "out/again.bin"), "xyz!");

    // A seek past the end then a write fills the gap with zeros.
    rec = pXFile->CreateMemFile("out/gap.bin", 0);
    pXFile->Write(rec, "ab", 2);
    EXPECT_EQ(CXFile::Seek(rec, 100000, 0), 100000u);
    pXFile->Write(rec, "cd", 2);
    pXFile->Close(rec, 0);
    std::string expect = "ab" + std::string(100000 - 2, '\0') + "cd";
    EXPECT_EQ(ReadFileOr(T / "out/gap.bin"), expect);

    // A seek past the end alone grows the size; the flush writes zeros and
    // never reads past the buffer.
    rec = pXFile->CreateMemFile("out/seek.bin", 16);
    pXFile->Write(rec, "q", 1);
    CXFile::Seek(rec, 70000, 0);
    EXPECT_EQ(CXFile::GetSize(rec), 70000u);
    char back[4] = {1, 1, 1, 1};
    CXFile::Seek(rec, -4, 2);
    EXPECT_EQ(pXFile->Read(rec, back, 4), 4u);
    EXPECT_EQ(std::string(back, 4), std::string(4, '\0'));
    pXFile->Close(rec, 0);
    EXPECT_EQ(ReadFileOr(T / "out/seek.bin"), "q" + std::string(69999, '\0'));

    // Many small writes grow geometrically and keep every byte.
    rec = pXFile->CreateMemFile("out/many.bin", 0);
    std::string many = RandomBytes(300000, 6);
    for (size_t i = 0; i < many.size(); i += 7)
        ASSERT_EQ(pXFile->Write(rec, &many[i], (u32)std::min<size_t>(7, many.size() - i)),
                  (u32)std::min<size_t>(7, many.size() - i));
    EXPECT_LT(rec->dwCapacity, 2u * 300000u + 4096u);
    pXFile->Close(rec, 0);
    EXPECT_EQ(ReadFileOr(T / "out/many.bin"), many);

    // Closing without flush writes nothing.
    rec = pXFile->CreateMemFile("out/secret.bin", 0);
    pXFile->Write(rec, "plain", 5);
    pXFile->Close(rec, 1);
    EXPECT_EQ(ReadFileOr(T / "out/secret.bin"), "<missing>");

    // A bare name is written to the working folder.
    rec = pXFile->CreateMemFile("bare.bin", 0);
    pXFile->Write(rec, "b", 1);
    pXFile->Close(rec, 0);
    EXPECT_EQ(ReadFileOr(T / "bare.bin"), "b");

    // Open records are flushed when the layer goes away.
    rec = pXFile->CreateMemFile("out/atexit.bin", 0);
    pXFile->Write(rec, "end", 3);
    delete pXFile;
    EXPECT_EQ(pXFile, nullptr);
    EXPECT_EQ(ReadFileOr(T / "out/atexit.bin"), "end");
}

TEST_F(XFileTest, MemoryFileNeverSharesItsBuffer)
{
    WriteFile(T / "Data/cfg.txt", "original");
    new CXFile("", "");
    tagXF* ro = pXFile->Open("Data/cfg.txt", 1);
    ASSERT_NE(ro, nullptr);
    tagXF* rw = pXFile->CreateMemFile("Data/cfg.txt", 0);
    ASSERT_NE(rw, nullptr);
    pXFile->Write(rw, "changed and much longer than before", 35);
    char buf[9] = {};
    EXPECT_EQ(pXFile->Read(ro, buf, 8), 8u);
    EXPECT_STREQ(buf, "original");
    pXFile->Close(rw, 0);
    pXFile->Close(ro, 0);
    EXPECT_EQ(pXFile->Buffers.dwCount, 0u);
    EXPECT_EQ(ReadFileOr(T / "Data/cfg.txt"), "changed and much longer than before");
}

TEST_F(XFileTest, ReadAllAndStreamFunctions)
{
    WriteFile(T / "Data/empty.txt", "");
    WriteFile(T / "Data/ten.txt", "0123456789");
    new CXFile("", "");
    EXPECT_EQ(ReadAll("Data/empty.txt"), "<null>");
    EXPECT_EQ(ReadAll("Data/missing.txt"), "<null>");
    EXPECT_EQ(ReadAll(""), "<null>");
    EXPECT_EQ(pXFile->ReadAll(nullptr, nullptr), nullptr);
    EXPECT_EQ(CXFile::Exists("Data/ten.txt"), 1u);
    EXPECT_EQ(CXFile::Exists("Data/none.txt"), 0u);
    EXPECT_EQ(pXFile->GetFileSize("Data/ten.txt"), 10u);
    EXPECT_EQ(pXFile->GetFileSize("Data/none.txt"), 0u);

    char small[4], big[16];
    u32 got = 99;
    EXPECT_EQ(pXFile->ReadInto("Data/ten.txt", small, sizeof(small), &got), 0u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(pXFile->ReadInto("Data/ten.txt", big, sizeof(big), &got), 1u);
    EXPECT_EQ(got, 10u);

    EXPECT_EQ(XFOpen("Data/ten.txt", "wb"), nullptr);
    EXPECT_EQ(XFOpen("Data/ten.txt", nullptr), nullptr);
    tagXF* f = XFOpen("Data/ten.txt", "rb");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_EQ(XFRead(buf, 3, 2, f), 6u); // bytes, not items
    EXPECT_STREQ(buf, "012345");
    EXPECT_EQ(XFTell(f), 6u);
    EXPECT_EQ(XFSeek(f, -1, 2), 9u);
    EXPECT_EQ(XFRead(buf, 0x10000, 0x10000, f), 1u); // a product past 32 bits is cut
    XFClose(f);
    EXPECT_EQ(pXFile->Files.dwCount, 0u);
    // Closing a record twice, or one that is not open, does nothing.
    XFClose(f);
    XFClose(nullptr);
    EXPECT_EQ(XFTell(nullptr), 0u);
}

TEST_F(XFileTest, LongNamesFailWithALogLine)
{
    if (!HaveTool("zip"))
        GTEST_SKIP();
    std::string longName(300, 'n');
    new CXFile("", "");
    EXPECT_EQ(pXFile->Open(longName.c_str(), 1), nullptr);
    EXPECT_EQ(pXFile->CreateMemFile(longName.c_str(), 0), nullptr);
    EXPECT_NE(Log().find("is too long"), std::string::npos);
    delete pXFile;

    // A name that fits alone but not behind the local folder skips that
    // source and is still found in the archive.
    std::string name = "D/" + std::string(240, 'a') + ".txt";
    WriteFile(T / ("z/" + name), "zipped");
    ASSERT_EQ(Shell("cd '" + (T / "z") + "' && zip -q -r ../L.zip D"), 0);
    std::string local = T / "local/";
    new CXFile("", (T / "L.zip").c_str());
    pXFile->dwSearchMask = XF_SEARCH_LOCAL | XF_SEARCH_ARCHIVE2;
    EXPECT_EQ(ReadAll(name.c_str()), "zipped");
    EXPECT_NE(Log().find("... + "), std::string::npos);
    // The base folder is bounded as well.
    std::string base(400, 'b');
    pXFile->SetBaseDir(base.c_str());
    EXPECT_STREQ(CXFile::GetBaseDir(), "");
}

TEST_F(XFileTest, MakeDirsAndSaveFile)
{
    EXPECT_EQ(MakeDirs((T / "m/n/o/file.txt").c_str()), 1u);
    struct stat st;
    EXPECT_EQ(stat((T / "m/n/o").c_str(), &st), 0);
    EXPECT_EQ(MakeDirs("bare.txt"), 1u);
    EXPECT_EQ(MakeDirs("rel\\win\\style.txt"), 1u);
    EXPECT_EQ(stat((T / "rel/win").c_str(), &st), 0);
    WriteFile(T / "plainfile", "x");
    EXPECT_EQ(MakeDirs((T / "plainfile/sub/x.txt").c_str()), 0u);
    EXPECT_EQ(SaveFile((T / "m/saved.bin").c_str(), "abc", 3), 1u);
    EXPECT_EQ(ReadFileOr(T / "m/saved.bin"), "abc");
    EXPECT_EQ(SaveFile((T / "nowhere/x/saved.bin").c_str(), "abc", 3), 0u);
    char p[] = "a\\b/c";
    PathToSlash(p);
    EXPECT_STREQ(p, "a/b/c");
    PathToBackslash(p);
    EXPECT_STREQ(p, "a\\b\\c");
}

TEST_F(XFileTest, MirrorModeCopiesFilesAndTextureTwins)
{
    WriteFile(T / "Data/Tex/Wall.dds", "dds bytes");
    WriteFile(T / "Data/Tex/Wall.pvr", "pvr bytes");
    WriteFile(T / "Data/Tex/Alone.pvr", "alone");
    new CXFile("", "");
    pXFile->bMirror = 1;
    tagXF* rec = pXFile->Open("Data/Tex/Wall.dds", 1);
    ASSERT_NE(rec, nullptr);
    pXFile->Close(rec, 0);
    EXPECT_EQ(ReadFileOr(T / "Mirror/Data/Tex/Wall.dds"), "dds bytes");
    EXPECT_EQ(ReadFileOr(T / "Mirror/Data/Tex/Wall.pvr"), "pvr bytes");
    rec = pXFile->Open("Data/Tex/Alone.pvr", 0);
    pXFile->Close(rec, 0);
    EXPECT_EQ(ReadFileOr(T / "Mirror/Data/Tex/Alone.pvr"), "alone");
    EXPECT_EQ(ReadFileOr(T / "Mirror/Data/Tex/Alone.dds"), "<missing>");
    EXPECT_EQ(pXFile->bMirror, 1u);
    EXPECT_EQ(pXFile->Files.dwCount, 0u);
}

// ---------------------------------------------------------------------------
// Damaged archives.

class DamagedZip : public XFileTest
{
protected:
    void SetUp() override
    {
        XFileTest::SetUp();
        if (!HaveTool("zip"))
            GTEST_SKIP();
        WriteFile(T / "z/Data/Stored.bin", RandomBytes(3000, 7));
        std::string text;
        for (int i = 0; i < 2000; ++i)
            text += "deflated line " + std::to_string(i) + "\n";
        deflated = text;
        WriteFile(T / "z/Data/Deflated.txt", text);
        ASSERT_EQ(Shell("cd '" + (T / "z") + "' && zip -q -0 ../D.zip Data/Stored.bin && zip -q -9 ../D.zip "
                                           "Data/Deflated.txt"),
                  0);
        ASSERT_TRUE(ReadFile(T / "D.zip", &zip));
    }
    // Offset of a signature, searching from the end when last.
    size_t Find(const char* sig, bool last = false)
    {
        std::string s(sig, 4);
        return last ? zip.rfind(s) : zip.find(s);
    }
    bool Reopen(const std::string& bytes)
    {
        delete pXFile;
        WriteFile(T / "Bad.zip", bytes);
        new CXFile("", (T / "Bad.zip").c_str());
        pXFile->dwSearchMask = XF_SEARCH_ARCHIVE2;
        return pXFile->IsArchive2Open() != 0;
    }
    static void Put32(std::string& s, size_t at, u32 v)
    {
        for (int i = 0; i < 4; ++i)
            s[at + i] = (char)(v >> (8 * i));
    }
    std::string zip;
    std::string deflated;
};

TEST_F(DamagedZip, TruncatedArchiveFailsToOpen)
{
    ASSERT_TRUE(Reopen(zip));
    EXPECT_EQ(ReadAll("Data/Deflated.txt"), deflated);
    for (size_t cut : {zip.size() - 1, zip.size() - 22, zip.size() / 2, (size_t)10, (size_t)0})
    {
        EXPECT_FALSE(Reopen(zip.substr(0, cut))) << cut;
        EXPECT_EQ(ReadAll("Data/Deflated.txt"), "<null>");
    }
    EXPECT_NE(Log().find("Could NOT open"), std::string::npos);
}

TEST_F(DamagedZip, BadCentralDirectoryFailsToOpen)
{
    size_t eocd = Find("PK\x05\x06", true);
    ASSERT_NE(eocd, std::string::npos);
    std::string bad = zip;
    Put32(bad, eocd + 16, 0x7FFFFFF0u); // directory offset past the end
    EXPECT_FALSE(Reopen(bad));
    bad = zip;
    Put32(bad, eocd + 12, 0xFFFFFF00u); // directory size larger than the file
    EXPECT_FALSE(Reopen(bad));
    bad = zip;
    size_t cd = Find("PK\x01\x02");
    bad[cd + 2] = 'X'; // entry signature broken
    EXPECT_FALSE(Reopen(bad));
    EXPECT_NE(Log().find("Could NOT open"), std::string::npos);
}

TEST_F(DamagedZip, BadMembersFailCleanly)
{
    size_t cd1 = Find("PK\x01\x02");
    size_t cd2 = zip.find(std::string("PK\x01\x02", 4), cd1 + 4);
    ASSERT_NE(cd2, std::string::npos);

    // A local header offset past the end.
    std::string bad = zip;
    Put32(bad, cd1 + 42, 0x7FFFFFF0u);
    if (Reopen(bad))
    {
        EXPECT_EQ(ReadAll("Data/Stored.bin"), "<null>");
        EXPECT_EQ(ReadAll("Data/Deflated.txt"), deflated);
    }

    // A stored member whose sizes disagree.
    bad = zip;
    Put32(bad, cd1 + 24, 5000);
    ASSERT_TRUE(Reopen(bad));
    EXPECT_EQ(ReadAll("Data/Stored.bin"), "<null>");
    EXPECT_NE(Log().find("NOT accepted"), std::string::npos);

    // A deflated member claiming far more than its data can hold.
    bad = zip;
    Put32(bad, cd2 + 24, 0x3FFFFFFFu);
    ASSERT_TRUE(Reopen(bad));
    EXPECT_EQ(ReadAll("Data/Deflated.txt"), "<null>");

    // A deflated member claiming a little more than it holds: a short read.
    bad = zip;
    Put32(bad, cd2 + 24, (u32)deflated.size() + 10);
    ASSERT_TRUE(Reopen(bad));
    EXPECT_EQ(ReadAll("Data/Deflated.txt"), "<null>");
    // ... and a little less: the member is longer than stated.
    bad = zip;
    Put32(bad, cd2 + 24, (u32)deflated.size() - 10);
    ASSERT_TRUE(Reopen(bad));
    EXPECT_EQ(ReadAll("Data/Deflated.txt"), "<null>");

    // A flipped byte of stored data fails the CRC check.
    bad = zip;
    size_t lh = Find("PK\x03\x04");
    bad[lh + 30 + 15 + 100] ^= 0x55; // header, name "Data/Stored.bin", data
    ASSERT_TRUE(Reopen(bad));
    EXPECT_EQ(ReadAll("Data/Stored.bin"), "<null>");
    EXPECT_NE(Log().find("could NOT be extracted"), std::string::npos);
    // Open with load keeps the record but without data; reads give 0.
    tagXF* rec = pXFile->Open("Data/Stored.bin", 1);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->pData, nullptr);
    char buf[8];
    EXPECT_EQ(pXFile->Read(rec, buf, 8), 0u);
    pXFile->Close(rec, 0);
    EXPECT_EQ(pXFile->Buffers.dwCount, 0u);

    // Flipped bytes in deflated data: inflate error or CRC error.
    bad = zip;
    size_t lh2 = zip.find(std::string("PK\x03\x04", 4), lh + 4);
    for (size_t i = 0; i < 40; ++i)
        bad[lh2 + 30 + 17 + 40 + i] ^= (char)(0x21 + i);
    ASSERT_TRUE(Reopen(bad));
    EXPECT_EQ(ReadAll("Data/Deflated.txt"), "<null>");
}

// Sizes in the central directory that the archive cannot hold are refused
// before any buffer is taken: a member's compressed bytes lie inside the
// archive, a stored member is as large as them, a deflated one at most 1032
// times larger.
TEST_F(DamagedZip, ClaimedSizesBoundedByTheArchive)
{
    size_t cd1 = Find("PK\x01\x02");
    size_t cd2 = zip.find(std::string("PK\x01\x02", 4), cd1 + 4);
    ASSERT_NE(cd2, std::string::npos);
    const u32 deflatedComp = (u32)(unsigned char)zip[cd2 + 20] | (u32)(unsigned char)zip[cd2 + 21] << 8 |
                             (u32)(unsigned char)zip[cd2 + 22] << 16 | (u32)(unsigned char)zip[cd2 + 23] << 24;
    struct Case
    {
        const char* what;
        const char* member;
        size_t entry;
        u32 comp, size;
    } cases[] = {
        // 1 GB from a claimed 1 MB of compressed data (a ratio deflate can
        // reach) in an archive of a few kilobytes.
        {"deflated 1 GB", "Data/Deflated.txt", cd2, 1000000u, 1000000000u},
        {"stored 1 GB", "Data/Stored.bin", cd1, 1000000000u, 1000000000u},
        {"deflated past 1032:1", "Data/Deflated.txt", cd2, deflatedComp, deflatedComp * 1032u + 1u},
    };
    for (const Case& c : cases)
    {
        std::string bad = zip;
        Put32(bad, c.entry + 20, c.comp);
        Put32(bad, c.entry + 24, c.size);
        ASSERT_TRUE(Reopen(bad)) << c.what;
        EXPECT_EQ(pXFile->Open(c.member, 1), nullptr) << c.what;
        EXPECT_EQ(pXFile->GetFileSize(c.member), 0u) << c.what;
        EXPECT_EQ(pXFile->Buffers.dwCount, 0u) << c.what;
    }
    EXPECT_NE(Log().find("size 1000000000 (compressed 1000000) NOT accepted"), std::string::npos);
    // The bound itself is a size deflate can reach.
    std::string edge = zip;
    Put32(edge, cd2 + 24, deflatedComp * 1032u);
    ASSERT_TRUE(Reopen(edge));
    EXPECT_EQ(pXFile->GetFileSize("Data/Deflated.txt"), deflatedComp * 1032u);
}

// A damaged member is extracted once and logged once, however often it is
// opened and read.
TEST_F(DamagedZip, FailingMemberExtractedAndLoggedOnce)
{
    std::string bad = zip;
    size_t lh = Find("PK\x03\x04");
    bad[lh + 30 + 15 + 100] ^= 0x55; // a stored data byte: CRC error
    ASSERT_TRUE(Reopen(bad));
    EXPECT_EQ(ReadAll("Data/Stored.bin"), "<null>");
    tagXF* rec = pXFile->Open("Data/Stored.bin", 0);
    ASSERT_NE(rec, nullptr);
    char buf[8];
    EXPECT_EQ(pXFile->Read(rec, buf, 8), 0u);
    EXPECT_EQ(pXFile->Read(rec, buf, 8), 0u);
    pXFile->Close(rec, 1);
    EXPECT_EQ(ReadAll("Data/Stored.bin"), "<null>");
    std::string log = Log();
    size_t lines = 0;
    for (size_t at = log.find("could NOT be extracted"); at != std::string::npos;
         at = log.find("could NOT be extracted", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    // The sound member of the same archive still reads.
    EXPECT_EQ(ReadAll("Data/Deflated.txt"), deflated);
}

TEST_F(XFileTest, UnsupportedMethodFailsWithALogLine)
{
    if (!HaveTool("python3"))
        GTEST_SKIP();
    MakeTree(T / "src");
    std::string archive = T / "Bz.zip";
    ASSERT_TRUE(PyZip(archive, T / "src", "bzip2"));
    new CXFile("", archive.c_str());
    pXFile->dwSearchMask = XF_SEARCH_ARCHIVE2;
    EXPECT_EQ(pXFile->Open("Data/Res/Sfx/Click.wav", 1), nullptr);
    EXPECT_EQ(ReadAll("Data/Res/Text/Texts_EN.ini"), "<null>");
    EXPECT_NE(Log().find("uses compression method 12, NOT supported"), std::string::npos);
}

// Truncations and random damage of a valid archive: the layer must fail
// cleanly or read, never crash (run under AddressSanitizer).
TEST_F(DamagedZip, FuzzedArchivesNeverCrash)
{
    std::vector<std::string> names = {"Data/Stored.bin", "Data/Deflated.txt", "data/stored.bin"};
    auto probe = [&](const std::string& bytes) {
        if (!Reopen(bytes))
            return;
        for (const std::string& n : names)
        {
            u32 size = 0;
            u8* d = pXFile->ReadAll(n.c_str(), &size);
            MemFree(d);
            tagXFSTAT st;
            pXFile->GetEntryInfo(n.c_str(), &st, 0);
        }
    };
    for (size_t cut = 0; cut < zip.size(); cut += 97)
        probe(zip.substr(0, cut));
    unsigned x = 12345;
    for (int round = 0; round < 300; ++round)
    {
        std::string bad = zip;
        int flips = 1 + round % 8;
        for (int i = 0; i < flips; ++i)
        {
            x = x * 1103515245u + 12345u;
            size_t at = (x >> 8) % bad.size();
            // Most damage goes to the headers, where the sizes and offsets are.
            if (round % 2)
                at = Find("PK\x01\x02") + (x >> 4) % (bad.size() - Find("PK\x01\x02"));
            bad[at] = (char)(x >> 16);
        }
        probe(bad);
    }
    probe(RandomBytes(4096, 9));
    SUCCEED();
}
} // namespace

TEST(StampName, TimeAndFourRandomWords)
{
    char a[33], b[33];
    time_t before = time(nullptr);
    MakeStampName(a);
    MakeStampName(b);
    ASSERT_EQ(strlen(a), 32u);
    struct tm t;
    localtime_r(&before, &t);
    EXPECT_EQ(std::string(a, 4), std::to_string(t.tm_year + 1900));
    EXPECT_EQ(std::string(a + 14, 2), "__");
    for (int i = 16; i < 32; ++i)
        EXPECT_TRUE(isxdigit((unsigned char)a[i])) << a;
    EXPECT_STRNE(a + 16, b + 16) << "the random words differ between calls";
}
