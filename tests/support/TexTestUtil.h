// Helpers of the texture-format tests: a temporary folder, running the image
// tools, reading files, catching the level-0 log lines, and writers of the
// legacy PVR, KTX and DDS header layouts (no PVR or KTX encoder is packaged
// here; the DDS writer makes the header variants the tools do not).
#pragma once
#include "StatusCatcher.h"
#include <cstdarg>
#include <cstdio>
#include "Core/Log.h"
#include "Core/Types.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace textest
{
typedef std::vector<u8> Bytes;

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& b)
{
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)b.data(), (std::streamsize)b.size());
}

// Runs a shell command; true when it exits 0.
inline bool Shell(const std::string& cmd)
{
    return system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool HaveTool(const char* tool)
{
    return Shell(std::string("command -v ") + tool);
}

// ImageMagick's convert: Debian's own binary where it is installed.
inline std::string Convert()
{
    return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
}

// A seeded colourful picture (plasma) of w x h written by ImageMagick to out
// (a path, optionally behind a format such as "PNG32:"): with an alpha
// gradient when alpha is set, else with the given alpha option.
inline bool MakePlasma(const std::string& out, u32 w, u32 h, bool alpha, int seed,
                       const char* noAlpha = "-alpha off")
{
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    std::string cmd = Convert() + " -size " + size + " -seed " + std::to_string(seed) + " plasma:fractal ";
    cmd += alpha ? "\\( -size " + size + " gradient:white-black \\) -alpha off -compose CopyOpacity -composite "
                 : std::string(noAlpha) + " ";
    return Shell(cmd + "-depth 8 '" + out + "'");
}

// The first picture of a file as ImageMagick reads it, 8 bits a channel in
// the channel map given ("rgba" or "rgb").
inline Bytes MagickPixels(const std::string& file, const std::string& map = "rgba")
{
    const std::string raw = file + "." + map;
    EXPECT_TRUE(Shell(Convert() + " '" + file + "[0]' -depth 8 " + map + ":'" + raw + "'"));
    return ReadFile(raw);
}

// Level-0 log lines of the code under test.
inline std::vector<std::string>& Messages()
{
    return CaughtStatus();
}

// A temporary folder, a log whose level-0 lines are caught, and the removal
// of both afterwards.
class TexFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zumr-tex-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        CatchStatus(true);
        log = new CLog((dir + "/test.log.txt").c_str(), 4);
    }
    void TearDown() override
    {
        delete log;
        CatchStatus(false);
        Shell("rm -rf '" + dir + "'");
    }
    std::string Path(const std::string& name) const
    {
        return dir + "/" + name;
    }
    // True when a caught level-0 line equals text.
    static bool Logged(const std::string& text)
    {
        for (const std::string& s : Messages())
            if (s == text)
                return true;
        return false;
    }
    std::string dir;
    CLog* log = nullptr;
};

inline void Put32(Bytes& b, size_t at, u32 v)
{
    if (b.size() < at + 4)
        b.resize(at + 4);
    b[at] = (u8)v;
    b[at + 1] = (u8)(v >> 8);
    b[at + 2] = (u8)(v >> 16);
    b[at + 3] = (u8)(v >> 24);
}

inline u32 Get32(const Bytes& b, size_t at)
{
    return (u32)b[at] | ((u32)b[at + 1] << 8) | ((u32)b[at + 2] << 16) | ((u32)b[at + 3] << 24);
}

// Appends n bytes counting up from seed, so that every level's bytes differ.
inline void AppendPattern(Bytes& b, size_t n, u8 seed)
{
    for (size_t i = 0; i < n; i++)
        b.push_back((u8)(seed + i * 7));
}

// A DDS header by the format's public layout, followed by `data` bytes.
inline Bytes MakeDDS(u32 w, u32 h, u32 mipmaps, u32 pfFlags, const char* fourCC, u32 bits, u32 redMask, u32 caps2,
              size_t data)
{
    Bytes b(128, 0);
    memcpy(b.data(), "DDS ", 4);
    Put32(b, 4, 124);
    Put32(b, 8, 0x1007 | (mipmaps ? 0x20000 : 0));
    Put32(b, 12, h);
    Put32(b, 16, w);
    Put32(b, 28, mipmaps);
    Put32(b, 76, 32);
    Put32(b, 80, pfFlags);
    if (fourCC)
        memcpy(b.data() + 84, fourCC, 4);
    Put32(b, 88, bits);
    Put32(b, 92, redMask);
    Put32(b, 108, 0x1000);
    Put32(b, 112, caps2);
    AppendPattern(b, data, 3);
    return b;
}

// The legacy 52-byte PVR header followed by the given level sizes (bytes of
// each surface's levels, from the largest), written in surface order.
struct PvrHeader
{
    u32 width, height, mipmaps, flags, bitCount, redMask, greenMask, surfaces;
    u32 headerSize = 52;
};

inline Bytes MakePVR(const PvrHeader& s, const std::vector<u32>& levelBytes)
{
    Bytes b(s.headerSize, 0);
    Put32(b, 0, s.headerSize);
    Put32(b, 4, s.height);
    Put32(b, 8, s.width);
    Put32(b, 12, s.mipmaps);
    Put32(b, 16, s.flags);
    u32 total = 0;
    for (u32 n : levelBytes)
        total += n;
    Put32(b, 20, total);
    Put32(b, 24, s.bitCount);
    Put32(b, 28, s.redMask);
    Put32(b, 32, s.greenMask);
    Put32(b, 44, 0x21525650); // "PVR!"
    Put32(b, 48, s.surfaces);
    for (u32 f = 0; f < (s.surfaces ? s.surfaces : 1); f++)
        for (size_t n = 0; n < levelBytes.size(); n++)
            AppendPattern(b, levelBytes[n], (u8)(f * 16 + n));
    return b;
}

// A KTX file: the standard 64-byte header, keyValue bytes of key/value data,
// then for each face, for each level, a u32 byte count and that many bytes.
inline Bytes MakeKTX(u32 internalFormat, u32 width, u32 height, u32 faces, u32 levels, u32 keyValue,
                     const std::vector<u32>& levelBytes)
{
    static const u8 id[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    Bytes b(id, id + 12);
    Put32(b, 12, 0x04030201);
    Put32(b, 16, 0);          // GL type (compressed)
    Put32(b, 20, 1);          // GL type size
    Put32(b, 24, 0);          // GL format (compressed)
    Put32(b, 28, internalFormat);
    Put32(b, 32, 0x1907);     // base internal format GL_RGB
    Put32(b, 36, width);
    Put32(b, 40, height);
    Put32(b, 44, 0);          // depth
    Put32(b, 48, 0);          // array elements
    Put32(b, 52, faces);
    Put32(b, 56, levels);
    Put32(b, 60, keyValue);
    for (u32 i = 0; i < keyValue; i++)
        b.push_back((u8)('k' + i % 5));
    for (u32 f = 0; f < faces; f++)
        for (size_t n = 0; n < levelBytes.size(); n++)
        {
            size_t at = b.size();
            Put32(b, at, levelBytes[n]);
            AppendPattern(b, levelBytes[n], (u8)(f * 16 + n));
        }
    return b;
}
} // namespace textest
