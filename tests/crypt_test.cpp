// Rijndael, MD5 and the encrypted-buffer functions, checked against published
// vectors and against tools that were not written here: md5sum, openssl and
// libmcrypt (the only one of them that offers Rijndael with 24- and 32-byte
// blocks).
#include "Core/Crypt.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Byte buffers hold keys, IVs, plain text and file contents; == on two of them compares their
// lengths and then every byte.
typedef std::vector<u8> Bytes;

// Lowercase hex, two digits per byte with the high nibble first, so 0xA5 becomes "a5"; md5sum and
// openssl print digests in this same form, so results are compared as strings.
std::string Hex(const u8* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++)
    {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string Hex(const Bytes& b)
{
    return Hex(b.data(), b.size());
}

// Reads the text two digits at a time; a trailing odd digit is ignored because the loop needs two
// characters left, so "abc" gives the single byte 0xab.
Bytes FromHex(const std::string& h)
{
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back((u8)strtoul(h.substr(i, 2).c_str(), nullptr, 16));
    return b;
}

// The same n and seed always give the same bytes, so a failing case can be rerun exactly; each
// byte is the low 8 bits of one mt19937 output.
Bytes RandomBytes(size_t n, u32 seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& c : b)
        c = (u8)gen();
    return b;
}

// Runs a shell command and returns its standard output; fails the test on a
// non-zero exit.
std::string Shell(const std::string& cmd)
{
    std::string out;
    // popen runs the command through the shell and hands back a pipe on its standard output.
    FILE* p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr) << cmd;
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    // pclose returns the command's wait status, so only a normal exit with code 0 passes; on any
    // other status the test fails but the output read so far is still returned.
    int rc = pclose(p);
    EXPECT_EQ(rc, 0) << cmd;
    return out;
}

void WriteFile(const std::string& path, const Bytes& b)
{
    // Truncates the file and writes every byte; write errors are not checked here and would show
    // up later as a mismatch.
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)b.data(), (std::streamsize)b.size());
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    // The extra parentheses keep this a constructor call rather than a function declaration; a
    // file that cannot be opened gives an empty buffer.
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A temporary folder and a log file inside it, so the tests can see what was
// logged.
class CryptTest : public ::testing::Test
{
protected:
    // Each test gets its own directory from mkdtemp and a log inside it, so LogText and LogSize
    // see only what that test logged.
    void SetUp() override
    {
        char tmpl[] = "/tmp/crypt_test_XXXXXX";
        // A fatal assertion here ends SetUp, and gtest then skips the test body.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        logPath = dir + "/log.txt";
        log = new CLog(logPath.c_str(), 4);
    }
    void TearDown() override
    {
        // The log is deleted before its directory is removed, so the file is closed first.
        delete log;
        Shell("rm -rf '" + dir + "'");
    }
    std::string LogText()
    {
        Bytes b = ReadFile(logPath);
        return std::string(b.begin(), b.end());
    }
    size_t LogSize()
    {
        // Used as a snapshot: an unchanged size before and after a call shows that the call logged
        // nothing.
        return ReadFile(logPath).size();
    }
    std::string Path(const std::string& name)
    {
        return dir + "/" + name;
    }

    std::string dir;
    std::string logPath;
    CLog* log = nullptr;
};

// ---------------------------------------------------------------- MD5

struct Md5Case
{
    const char* text;
    const char* digest;
};

// The test suite of RFC 1321.
const Md5Case kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST_F(CryptTest, Md5ReproducesRfc1321Suite)
{
    for (const auto& c : kRfc1321)
    {
        SCOPED_TRACE(c.text);
        // Constructed from a text, the object digests it at once and is finalized, which
        // bFinalized shows.
        CMD5 whole(c.text);
        EXPECT_TRUE(whole.bFinalized);
        EXPECT_EQ(Hex(whole.abDigest, 16), c.digest);

        u8 out[16];
        // The length is passed explicitly, so the empty text hashes zero bytes rather than reading
        // a terminator.
        ASSERT_TRUE(MD5Buffer(c.text, strlen(c.text), out));
        EXPECT_EQ(Hex(out, 16), c.digest);

        // Fed one byte at a time, the buffering across blocks must not matter.
        CMD5 bytewise;
        // Single-byte updates make every 64-byte MD5 block be assembled in the object's buffer
        // across many calls.
        for (size_t i = 0; c.text[i]; i++)
            bytewise.Update(c.text + i, 1);
        bytewise.Final();
        EXPECT_EQ(Hex(bytewise.abDigest, 16), c.digest);

        // And md5sum agrees.
        WriteFile(Path("rfc"), Bytes(c.text, c.text + strlen(c.text)));
        // md5sum prints the 32 hex digits followed by the file name ("-" for standard input), so
        // only the first 32 characters are compared.
        EXPECT_EQ(Shell("md5sum < '" + Path("rfc") + "'").substr(0, 32), c.digest);
    }
}

TEST_F(CryptTest, Md5MatchesMd5sumForSizesUpTo200AndALargeBuffer)
{
    std::vector<Bytes> inputs;
    std::string files;
    for (size_t n = 0; n <= 200; n++)
    {
        // Sizes 0 to 200 cover the empty input, the 55 and 56 byte sizes around which the length
        // stops fitting in the last block, and several multiples of 64; seed n+7 gives each size
        // its own bytes.
        inputs.push_back(RandomBytes(n, (u32)n + 7));
        std::string p = Path("m" + std::to_string(n));
        WriteFile(p, inputs.back());
        files += " '" + p + "'";
    }
    // 1000003 bytes is not a multiple of 64, so the last block of the large buffer is partial.
    inputs.push_back(RandomBytes(1000003, 99));
    WriteFile(Path("big"), inputs.back());
    files += " '" + Path("big") + "'";

    // One md5sum run over all the files prints one line per file in argument order, so line i
    // belongs to inputs[i].
    std::istringstream sums(Shell("md5sum" + files));
    for (size_t i = 0; i < inputs.size(); i++)
    {
        std::string line;
        ASSERT_TRUE(std::getline(sums, line));
        SCOPED_TRACE(line);
        u8 out[16];
        ASSERT_TRUE(MD5Buffer(inputs[i].data(), inputs[i].size(), out));
        EXPECT_EQ(Hex(out, 16), line.substr(0, 32));
    }

    // Uneven pieces over the large buffer give the same digest.
    const Bytes& big = inputs.back();
    CMD5 pieces;
    // step grows 1, 4, 13, 40, 121 and so on, so the pieces start at uneven offsets across block
    // boundaries and the later ones span many blocks in a single call.
    size_t off = 0, step = 1;
    while (off < big.size())
    {
        // The last piece is cut to what remains, which also keeps the u32 cast below the buffer
        // size.
        size_t n = std::min(step, big.size() - off);
        pieces.Update(big.data() + off, (u32)n);
        off += n;
        step = step * 3 + 1;
    }
    pieces.Final();
    u8 out[16];
    MD5Buffer(big.data(), big.size(), out);
    EXPECT_EQ(Hex(pieces.abDigest, 16), Hex(out, 16));
}

TEST_F(CryptTest, Md5FinalIsFinal)
{
    CMD5 md5;
    EXPECT_FALSE(md5.bFinalized);
    md5.Update("abc", 3);
    md5.Final();
    std::string first = Hex(md5.abDigest, 16);
    EXPECT_EQ(first, "900150983cd24fb0d6963f7d28e17f72");
    // The test requires Final to leave dwCount[0] at zero.
    EXPECT_EQ(md5.dwCount[0], 0u);
    // A second Final, and an Update after finalizing, must both leave the first digest as it was.
    md5.Final();
    md5.Update("more", 4);
    md5.Final();
    EXPECT_EQ(Hex(md5.abDigest, 16), first);

    // Init starts over, so a Final with no input gives the digest of the empty text.
    md5.Init();
    EXPECT_FALSE(md5.bFinalized);
    md5.Final();
    EXPECT_EQ(Hex(md5.abDigest, 16), "d41d8cd98f00b204e9800998ecf8427e");

    // A null text is digested as an empty one.
    CMD5 none(nullptr);
    EXPECT_EQ(Hex(none.abDigest, 16), "d41d8cd98f00b204e9800998ecf8427e");
    // Null data is refused when a length is given but accepted with length 0, which gives the
    // empty digest.
    EXPECT_FALSE(MD5Buffer(nullptr, 3, md5.abDigest));
    EXPECT_TRUE(MD5Buffer(nullptr, 0, md5.abDigest));
}

// ---------------------------------------------------------------- Rijndael

struct FipsCase
{
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS-197 appendix C.1 to C.3 and the appendix B example.
const FipsCase kFips197[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
};

TEST_F(CryptTest, AesMatchesFips197Vectors)
{
    for (const auto& c : kFips197)
    {
        SCOPED_TRACE(c.key);
        Bytes key = FromHex(c.key), plain = FromHex(c.plain);
        CRijndael aes;
        ASSERT_TRUE(aes.MakeKey(key.data(), nullptr, (i32)key.size(), 16));
        // The round count is the key length in 32-bit words plus 6: 16 bytes give 10 rounds, 24
        // give 12 and 32 give 14.
        EXPECT_EQ(aes.iRounds, (i32)key.size() / 4 + 6);
        Bytes out(16);
        // ECB on a single 16-byte block, so no chaining state is involved.
        ASSERT_TRUE(aes.Encrypt(plain.data(), out.data(), 16, CRijndael::ECB));
        EXPECT_EQ(Hex(out), c.cipher);
        Bytes back(16);
        ASSERT_TRUE(aes.Decrypt(out.data(), back.data(), 16, CRijndael::ECB));
        EXPECT_EQ(Hex(back), c.plain);
    }
}

TEST_F(CryptTest, KeyScheduleMatchesFips197AppendixA)
{
    // Last round key words of the A.1, A.2 and A.3 expansions.
    struct
    {
        const char* key;
        // The words are written as FIPS-197 lists them, first byte highest.
        u32 last[4];
    } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", {0xd014f9a8, 0xc9ee2589, 0xe13f0cc8, 0xb6630ca6}},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", {0xe98ba06f, 0x448c773c, 0x8ecc7204, 0x01002202}},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         {0xfe4890d1, 0xe6188d0b, 0x046df344, 0x706c631e}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        Bytes key = FromHex(c.key);
        CRijndael aes;
        ASSERT_TRUE(aes.MakeKey(key.data(), nullptr, (i32)key.size(), 16));
        for (int j = 0; j < 4; j++)
        {
            // dwKe[iRounds] is the last of the iRounds+1 round keys: for a 16-byte key that is
            // dwKe[10], the words w[40] to w[43].
            EXPECT_EQ(aes.dwKe[aes.iRounds][j], c.last[j]) << j;
            // The decryption schedule starts with the last encryption round key.
            EXPECT_EQ(aes.dwKd[0][j], c.last[j]) << j;
        }
    }
}

TEST_F(CryptTest, RoundCountsFollowKeyAndBlockLength)
{
    // Rounds are the larger of the key and block lengths in words, plus 6: a 16-byte key with a
    // 32-byte block gives 8 + 6 = 14, and a 16-byte key with a 24-byte block gives 6 + 6 = 12.
    const i32 expect[3][3] = {{10, 12, 14}, {12, 12, 14}, {14, 14, 14}}; // [key][block]
    u8 key[32] = {};
    for (int k = 0; k < 3; k++)
        for (int b = 0; b < 3; b++)
        {
            CRijndael r;
            // k and b step through lengths of 16, 24 and 32 bytes.
            ASSERT_TRUE(r.MakeKey(key, nullptr, 16 + 8 * k, 16 + 8 * b));
            EXPECT_EQ(r.iRounds, expect[k][b]) << k << " " << b;
        }
}

// Any mode other than ECB and CBC is given the name "cfb"; these names form openssl cipher names
// such as aes-128-cfb, the full 128-bit feedback mode.
const char* ModeName(i32 mode)
{
    return mode == CRijndael::ECB ? "ecb" : mode == CRijndael::CBC ? "cbc" : "cfb";
}

TEST_F(CryptTest, AesAgreesWithOpensslInEveryModeAndKeyLength)
{
    const i32 modes[] = {CRijndael::ECB, CRijndael::CBC, CRijndael::CFB};
    // 16 bytes is a single block, 48 makes the chain carry across three, and 4096 runs many
    // blocks.
    const size_t lengths[] = {16, 48, 4096};
    // seed goes up once per buffer, so each case has different bytes and a rerun repeats them.
    u32 seed = 1;
    for (i32 keyLen : {16, 24, 32})
        for (i32 mode : modes)
            for (size_t len : lengths)
            {
                // For example, keyLen 24 with CBC gives "aes-192-cbc".
                std::string cipherName = "aes-" + std::to_string(keyLen * 8) + "-" + ModeName(mode);
                SCOPED_TRACE(cipherName + " " + std::to_string(len));
                Bytes key = RandomBytes((size_t)keyLen, seed++);
                Bytes iv = RandomBytes(16, seed++);
                Bytes plain = RandomBytes(len, seed++);
                WriteFile(Path("plain"), plain);
                // -K takes the raw key in hex instead of deriving it from a passphrase; ECB takes
                // no IV; -nopad stops openssl from adding padding, so its output is exactly as
                // long as the input, which every length here allows as a multiple of 16.
                std::string args = " -K " + Hex(key) + (mode == CRijndael::ECB ? "" : " -iv " + Hex(iv)) + " -nopad";

                CRijndael enc;
                // Encryption and decryption use separate objects so that each starts its chain
                // from the IV.
                ASSERT_TRUE(enc.MakeKey(key.data(), iv.data(), keyLen, 16));
                Bytes ours(len);
                ASSERT_TRUE(enc.Encrypt(plain.data(), ours.data(), (u32)len, mode));
                Shell("openssl enc -" + cipherName + args + " -in '" + Path("plain") + "' -out '" + Path("ssl") + "'");
                EXPECT_EQ(Hex(ours), Hex(ReadFile(Path("ssl"))));

                // openssl's ciphertext decrypts here to the plain text.
                Bytes theirs = ReadFile(Path("ssl"));
                // Without padding, openssl's output must be exactly len bytes before it is
                // decrypted here.
                ASSERT_EQ(theirs.size(), len);
                CRijndael dec;
                ASSERT_TRUE(dec.MakeKey(key.data(), iv.data(), keyLen, 16));
                Bytes back(len);
                ASSERT_TRUE(dec.Decrypt(theirs.data(), back.data(), (u32)len, mode));
                EXPECT_EQ(back, plain);
            }
}

TEST_F(CryptTest, ChainCarriesOverAndInPlaceMatchesSeparateBuffers)
{
    Bytes key = RandomBytes(16, 1), iv = RandomBytes(16, 2), plain = RandomBytes(160, 3);
    for (i32 mode : {CRijndael::CBC, CRijndael::CFB})
    {
        SCOPED_TRACE(ModeName(mode));
        CRijndael one, two;
        one.MakeKey(key.data(), iv.data());
        two.MakeKey(key.data(), iv.data());
        Bytes whole(160), split(160);
        one.Encrypt(plain.data(), whole.data(), 160, mode);
        // 64 and 96 are whole numbers of blocks; the second call goes on from the chain the first
        // one left, so the two calls must equal one call over all 160 bytes.
        two.Encrypt(plain.data(), split.data(), 64, mode);
        two.Encrypt(plain.data() + 64, split.data() + 64, 96, mode);
        EXPECT_EQ(whole, split);

        // In place, both directions.
        Bytes inPlace = plain;
        CRijndael e, d;
        e.MakeKey(key.data(), iv.data());
        d.MakeKey(key.data(), iv.data());
        // The same buffer is given as input and output.
        e.Encrypt(inPlace.data(), inPlace.data(), 160, mode);
        EXPECT_EQ(inPlace, whole);
        d.Decrypt(inPlace.data(), inPlace.data(), 160, mode);
        EXPECT_EQ(inPlace, plain);

        // ResetChain starts over from the initial chain.
        one.ResetChain();
        Bytes again(160);
        one.Encrypt(plain.data(), again.data(), 160, mode);
        EXPECT_EQ(again, whole);
    }
}

// libmcrypt, loaded at run time (only its shared library is installed).
struct McryptApi
{
    void* lib = nullptr;
    // Pointers with the C signatures of the libmcrypt functions named in Load.
    void* (*open)(const char*, const char*, const char*, const char*) = nullptr;
    int (*init)(void*, void*, int, void*) = nullptr;
    int (*encrypt)(void*, void*, int) = nullptr;
    int (*decrypt)(void*, void*, int) = nullptr;
    int (*deinit)(void*) = nullptr;
    int (*close)(void*) = nullptr;

    bool Load()
    {
        // RTLD_NOW resolves every symbol of the library at load time, so a library that cannot be
        // fully linked fails here rather than at a first call.
        lib = dlopen("libmcrypt.so.4", RTLD_NOW);
        if (!lib)
            return false;
        open = (decltype(open))dlsym(lib, "mcrypt_module_open");
        init = (decltype(init))dlsym(lib, "mcrypt_generic_init");
        encrypt = (decltype(encrypt))dlsym(lib, "mcrypt_generic");
        decrypt = (decltype(decrypt))dlsym(lib, "mdecrypt_generic");
        deinit = (decltype(deinit))dlsym(lib, "mcrypt_generic_deinit");
        close = (decltype(close))dlsym(lib, "mcrypt_module_close");
        // A single missing symbol makes Load fail.
        return open && init && encrypt && decrypt && deinit && close;
    }
    // Runs the cipher over data in place; false when the library refused.
    bool Crypt(const char* algo, const char* mode, Bytes key, Bytes iv, Bytes& data, bool forward)
    {
        // The null directory arguments make libmcrypt use its default module directories for the
        // algorithm and the mode.
        void* td = open(algo, nullptr, mode, nullptr);
        if (!td)
            return false;
        // mcrypt_generic_init returns a negative value on error; an empty IV is passed as null,
        // which is how ECB is opened.
        bool ok = init(td, key.data(), (int)key.size(), iv.empty() ? nullptr : iv.data()) >= 0;
        if (ok)
            ok = (forward ? encrypt(td, data.data(), (int)data.size()) : decrypt(td, data.data(), (int)data.size())) == 0;
        // deinit and close run on every path after a successful open, including a failed init.
        deinit(td);
        close(td);
        return ok;
    }
};

TEST_F(CryptTest, WideBlocksAgreeWithLibmcrypt)
{
    McryptApi mc;
    ASSERT_TRUE(mc.Load()) << "libmcrypt4 is listed in tools/packages.txt";
    struct
    {
        i32 mode;
        const char* name;
    } modes[] = {{CRijndael::ECB, "ecb"}, {CRijndael::CBC, "cbc"}, {CRijndael::CFB, "ncfb"}};
    u32 seed = 100;
    for (i32 block : {16, 24, 32})
        for (i32 keyLen : {16, 24, 32})
            for (const auto& m : modes)
            {
                // libmcrypt names Rijndael by block size in bits, so a 24-byte block gives
                // "rijndael-192" whatever the key length.
                std::string algo = "rijndael-" + std::to_string(block * 8);
                SCOPED_TRACE(algo + " key " + std::to_string(keyLen) + " " + m.name);
                Bytes key = RandomBytes((size_t)keyLen, seed++);
                // The IV is one block long, and the plain text is five blocks so the chain carries
                // over in CBC and CFB.
                Bytes iv = RandomBytes((size_t)block, seed++);
                Bytes plain = RandomBytes((size_t)block * 5, seed++);

                CRijndael r;
                ASSERT_TRUE(r.MakeKey(key.data(), iv.data(), keyLen, block));
                Bytes ours(plain.size());
                ASSERT_TRUE(r.Encrypt(plain.data(), ours.data(), (u32)plain.size(), m.mode));

                Bytes theirs = plain;
                // ECB gets an empty IV, which Crypt passes as null.
                ASSERT_TRUE(mc.Crypt(algo.c_str(), m.name, key, m.mode == CRijndael::ECB ? Bytes() : iv, theirs, true));
                EXPECT_EQ(Hex(ours), Hex(theirs));

                CRijndael d;
                ASSERT_TRUE(d.MakeKey(key.data(), iv.data(), keyLen, block));
                Bytes back(plain.size());
                ASSERT_TRUE(d.Decrypt(theirs.data(), back.data(), (u32)theirs.size(), m.mode));
                EXPECT_EQ(back, plain);
            }
}

TEST_F(CryptTest, MakeKeyAndEncryptRejectBadArguments)
{
    // Only the key's length matters to these cases; its bytes are never checked.
    u8 key[32] = {1, 2, 3};
    struct
    {
        const u8* key;
        i32 keyLength;
        i32 blockSize;
        const char* message;
    } cases[] = {
        {nullptr, 16, 16, "Empty key!"},
        {key, 20, 16, "Incorrect key length"},
        {key, 0, 16, "Incorrect key length"},
        {key, 16, 20, "Incorrect block length"},
        {key, 32, 8, "Incorrect block length"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        CRijndael r;
        // A refused key leaves bKeyInit false and logs the case's message.
        EXPECT_FALSE(r.MakeKey(c.key, nullptr, c.keyLength, c.blockSize));
        EXPECT_FALSE(r.bKeyInit);
        EXPECT_NE(LogText().find(c.message), std::string::npos);
        // Without a key nothing is written and nothing logged.
        size_t logged = LogSize();
        Bytes in(32, 0x55), out(32, 0xAA);
        EXPECT_FALSE(r.Encrypt(in.data(), out.data(), 32, CRijndael::CBC));
        EXPECT_FALSE(r.Decrypt(in.data(), out.data(), 32, CRijndael::CBC));
        // The 0xAA fill shows that neither the refused calls nor EncryptBlock wrote to out.
        r.EncryptBlock(in.data(), out.data());
        EXPECT_EQ(out, Bytes(32, 0xAA));
        EXPECT_EQ(LogSize(), logged);
    }

    // A size that is not a positive multiple of the block, or an unknown mode.
    CRijndael r;
    // With a 32-byte block, sizes must be positive multiples of 32, so 0, 16 and 33 are all
    // refused.
    ASSERT_TRUE(r.MakeKey(key, nullptr, 16, 32));
    for (u32 n : {0u, 16u, 33u})
    {
        Bytes in(64, 1), out(64, 0xAA);
        EXPECT_FALSE(r.Encrypt(in.data(), out.data(), n, CRijndael::ECB)) << n;
        EXPECT_FALSE(r.Decrypt(in.data(), out.data(), n, CRijndael::ECB)) << n;
        EXPECT_EQ(out, Bytes(64, 0xAA));
    }
    // The refused sizes are expected to log this message.
    EXPECT_NE(LogText().find("Data not multiple of Block Size"), std::string::npos);
    Bytes in(32, 1), out(32, 0xAA);
    // 3 is taken to be none of the known modes; the call fails and writes nothing.
    EXPECT_FALSE(r.Encrypt(in.data(), out.data(), 32, 3));
    EXPECT_EQ(out, Bytes(32, 0xAA));
}

TEST_F(CryptTest, XorUsesTheBlockSize)
{
    u8 key[16] = {};
    u8 buf[32], chain[32];
    for (int i = 0; i < 32; i++)
    {
        buf[i] = (u8)i;
        chain[i] = 0xFF;
    }
    CRijndael none;
    // Without a key, Xor changes nothing: buf[0] stays 0 instead of becoming 0xFF.
    none.Xor(buf, chain);
    EXPECT_EQ(buf[0], 0);
    CRijndael r;
    r.MakeKey(key, nullptr, 16, 24);
    // With a 24-byte block, exactly 24 bytes are XORed: buf[0] becomes 0 ^ 0xFF, buf[23] becomes
    // ~23 and buf[24] keeps its value.
    r.Xor(buf, chain);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[23], (u8)~23);
    EXPECT_EQ(buf[24], 24);
}

// ---------------------------------------------------------------- buffers

// Key and IV of a passphrase, computed by openssl alone.
void OpensslKeyIv(const std::string& pass, std::string& keyHex, std::string& ivHex)
{
    // printf '%s' writes the passphrase with no newline, so openssl digests exactly its bytes.
    std::string q = "printf '%s' '" + pass + "'";
    // The key is MD5 of the passphrase; -r prints the hex digest first on the line.
    keyHex = Shell(q + " | openssl md5 -r").substr(0, 32);
    // The IV is MD5 of the key's 16 raw bytes: -binary feeds the digest's bytes, not its hex text,
    // into the second md5.
    ivHex = Shell(q + " | openssl md5 -binary | openssl md5 -r").substr(0, 32);
}

TEST_F(CryptTest, EncryptedBuffersAreByteCompatibleWithOpenssl)
{
    // The empty passphrase is included; its key is the MD5 of no bytes.
    const std::string passes[] = {"", "Secret", "a longer pass phrase with spaces 1234567890"};
    // Lengths around the 16-byte block boundary, plus one spanning many blocks.
    const size_t lengths[] = {1, 15, 16, 17, 20, 32, 1000};
    u32 seed = 5;
    for (const auto& pass : passes)
    {
        std::string keyHex, ivHex;
        OpensslKeyIv(pass, keyHex, ivHex);
        u8 key[16], iv[16];
        // The same derivation done here, and checked against openssl's output just below.
        MD5Buffer(pass.data(), pass.size(), key);
        MD5Buffer(key, 16, iv);
        EXPECT_EQ(Hex(key, 16), keyHex);
        EXPECT_EQ(Hex(iv, 16), ivHex);
        std::string args = " -aes-128-cbc -nopad -K " + keyHex + " -iv " + ivHex;

        for (size_t len : lengths)
        {
            SCOPED_TRACE("'" + pass + "' " + std::to_string(len));
            Bytes text = RandomBytes(len, seed++);
            const Bytes original = text;
            Bytes filled = text;
            // Rounded up to whole blocks and filled with zeros: 1 becomes 16, 16 stays 16 and 17
            // becomes 32.
            filled.resize((len + 15) / 16 * 16, 0);

            // Ours, opened by openssl: the zero-filled text.
            u8* enc = nullptr;
            size_t encLen = 0;
            ASSERT_TRUE(EncryptBufferAES128(pass.c_str(), text.data(), text.size(), &enc, &encLen));
            // The input buffer must be left unchanged by encryption.
            EXPECT_EQ(text, original);
            ASSERT_EQ(encLen, filled.size());
            WriteFile(Path("ours.sav"), Bytes(enc, enc + encLen));
            // The output comes from the engine's allocator, so it is released with MemFree.
            MemFree(enc);
            // -d with -nopad decrypts without removing anything, so the zero fill is kept.
            Shell("openssl enc -d" + args + " -in '" + Path("ours.sav") + "' -out '" + Path("ours.txt") + "'");
            EXPECT_EQ(ReadFile(Path("ours.txt")), filled);

            // openssl's, opened here.
            WriteFile(Path("filled.txt"), filled);
            Shell("openssl enc" + args + " -in '" + Path("filled.txt") + "' -out '" + Path("ssl.sav") + "'");
            Bytes theirs = ReadFile(Path("ssl.sav"));
            u8* dec = nullptr;
            size_t decLen = 0;
            ASSERT_TRUE(DecryptBufferAES128(pass.c_str(), theirs.data(), theirs.size(), &dec, &decLen));
            EXPECT_EQ(Bytes(dec, dec + decLen), filled);
            MemFree(dec);

            // The 32-bit form gives the same bytes.
            u32 size = (u32)theirs.size();
            // The size is passed in and out: the ciphertext length goes in and the plain text
            // length comes back.
            u8* dec32 = DecryptBuffer(theirs.data(), &size, pass.c_str());
            ASSERT_NE(dec32, nullptr);
            EXPECT_EQ(Bytes(dec32, dec32 + size), filled);
            MemFree(dec32);
        }
    }
    // The passphrase never reaches the log.
    EXPECT_EQ(LogText().find("pass phrase"), std::string::npos);
}

TEST_F(CryptTest, BufferSizesAndZeroFill)
{
    const char* pass = "profile";
    Bytes text(20);
    for (size_t i = 0; i < text.size(); i++)
        text[i] = (u8)('a' + i);

    u32 size = 20;
    u8* enc = EncryptBuffer(text.data(), &size, pass);
    ASSERT_NE(enc, nullptr);
    // 20 bytes are rounded up to two blocks: (20 + 15) / 16 * 16 = 32.
    EXPECT_EQ(size, 32u);
    u8* dec = DecryptBuffer(enc, &size, pass);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(size, 32u);
    Bytes expect = text;
    expect.resize(32, 0);
    EXPECT_EQ(Bytes(dec, dec + 32), expect);

    // The same text and passphrase always give the same file.
    u32 size2 = 20;
    u8* enc2 = EncryptBuffer(text.data(), &size2, pass);
    ASSERT_NE(enc2, nullptr);
    // Key and IV come only from the passphrase, so encryption has no random element and repeats
    // byte for byte.
    EXPECT_EQ(memcmp(enc, enc2, 32), 0);
    // A different passphrase gives different bytes back (not detected here).
    u32 size3 = 32;
    // Nothing checks the passphrase: decryption with another one still succeeds and gives other
    // bytes.
    u8* wrong = DecryptBuffer(enc, &size3, "other");
    ASSERT_NE(wrong, nullptr);
    EXPECT_NE(memcmp(wrong, dec, 32), 0);
    MemFree(enc);
    MemFree(enc2);
    MemFree(dec);
    MemFree(wrong);

    // Exactly 32 bytes: no extra block.
    Bytes full(32, 'x');
    size = 32;
    enc = EncryptBuffer(full.data(), &size, pass);
    ASSERT_NE(enc, nullptr);
    // A size that is already a multiple of 16 gets no extra block.
    EXPECT_EQ(size, 32u);
    MemFree(enc);
}

TEST_F(CryptTest, BufferFunctionsRefuseBadInput)
{
    const char* pass = "p";
    Bytes data(48, 7);
    struct
    {
        const char* name;
        bool encrypt;
        const char* pass;
        const void* in;
        size_t len;
        const char* message;
    } cases[] = {
        {"empty encrypt", true, pass, data.data(), 0, "Data not multiple of Block Size"},
        {"empty decrypt", false, pass, data.data(), 0, "Data not multiple of Block Size"},
        {"truncated", false, pass, data.data(), 33, "NOT a multiple of 16"},
        {"short", false, pass, data.data(), 5, "NOT a multiple of 16"},
        {"no passphrase", true, nullptr, data.data(), 16, "NOT given a passphrase"},
        {"no data", false, pass, nullptr, 16, "NOT given data"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The sentinels show that a refused call sets the outputs to null and 0.
        u8* out = (u8*)1;
        size_t outLen = 99;
        bool ok = c.encrypt ? EncryptBufferAES128(c.pass, c.in, c.len, &out, &outLen)
                            : DecryptBufferAES128(c.pass, c.in, c.len, &out, &outLen);
        EXPECT_FALSE(ok);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(outLen, 0u);
        EXPECT_NE(LogText().find(c.message), std::string::npos);
    }
    // Null output pointers are refused.
    EXPECT_FALSE(EncryptBufferAES128(pass, data.data(), 16, nullptr, nullptr));

    // The 32-bit form: an empty input gives an empty buffer, a truncated file
    // or a size whose rounding overflows gives none.
    u32 size = 0;
    // An empty input gives a non-null buffer of size 0.
    u8* empty = EncryptBuffer(data.data(), &size, pass);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(size, 0u);
    MemFree(empty);
    size = 40;
    // 40 is not a multiple of 16; the call gives null and leaves the size as it was.
    EXPECT_EQ(DecryptBuffer(data.data(), &size, pass), nullptr);
    EXPECT_EQ(size, 40u);
    // Rounding 0xFFFFFFF8 up to 16 would give 0x100000000, which a u32 cannot hold, so the call is
    // refused.
    size = 0xFFFFFFF8u;
    EXPECT_EQ(EncryptBuffer(data.data(), &size, pass), nullptr);
    // A null size pointer is refused.
    EXPECT_EQ(EncryptBuffer(data.data(), nullptr, pass), nullptr);
}

TEST_F(CryptTest, RandomAndTruncatedCiphertextNeverCrashes)
{
    Bytes text = RandomBytes(300, 1);
    u8* enc = nullptr;
    size_t encLen = 0;
    ASSERT_TRUE(EncryptBufferAES128("k", text.data(), text.size(), &enc, &encLen));
    Bytes file(enc, enc + encLen);
    MemFree(enc);
    std::mt19937 gen(3);
    for (int i = 0; i < 300; i++)
    {
        Bytes b = file;
        // Lengths run from 0 to the whole file inclusive, and about one byte in eight is
        // overwritten with a random value.
        b.resize(gen() % (file.size() + 1));
        for (auto& c : b)
            if (gen() % 8 == 0)
                c = (u8)gen();
        // Only the exact bytes it needs are handed over, so ASan sees any
        // read past the end.
        u8* copy = (u8*)MemAlloc(b.size());
        if (!b.empty())
            memcpy(copy, b.data(), b.size());
        u8* out = nullptr;
        size_t outLen = 0;
        bool ok = DecryptBufferAES128("k", copy, b.size(), &out, &outLen);
        // Success depends only on a length that is a positive multiple of 16; changed bytes are
        // not detected and decrypt to other bytes.
        EXPECT_EQ(ok, !b.empty() && b.size() % 16 == 0);
        if (ok)
        {
            // The output is as long as the input ciphertext.
            EXPECT_EQ(outLen, b.size());
            MemFree(out);
        }
        MemFree(copy);
    }
}

} // namespace
