// The MD5 message digest: 64-byte blocks, four rounds of sixteen steps, the
// state words written little-endian as the digest.
#include "Core/Crypt.h"
#include "Core/Log.h"

#include <cstring>

namespace
{

// Only called with the amounts in Shift (4 to 23), so neither shift reaches 32.
inline u32 Rotl(u32 x, int n)
{
    return (x << n) | (x >> (32 - n));
}

inline u32 F(u32 x, u32 y, u32 z)
{
    return (x & y) | (~x & z);
}
inline u32 G(u32 x, u32 y, u32 z)
{
    return (x & z) | (y & ~z);
}
inline u32 H(u32 x, u32 y, u32 z)
{
    return x ^ y ^ z;
}
inline u32 I(u32 x, u32 y, u32 z)
{
    return y ^ (x | ~z);
}

// Sine constants: floor(abs(sin(i + 1)) * 2^32).
const u32 K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation amounts per round; within a round the four values repeat every four steps.
const int Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

} // namespace

CMD5::CMD5()
{
    Init();
}

// Gives a finished digest at once; a null text hashes the empty input.
CMD5::CMD5(const char* text)
{
    Init();
    if (text)
        Update(text, (u32)strlen(text));
    Final();
}

void CMD5::Init()
{
    memset(abDigest, 0, sizeof(abDigest));
    memset(abBuffer, 0, sizeof(abBuffer));
    bFinalized = false;
    // dwCount is the message length in bits as a 64-bit number, low word first.
    dwCount[0] = dwCount[1] = 0;
    dwState[0] = 0x67452301;
    dwState[1] = 0xEFCDAB89;
    dwState[2] = 0x98BADCFE;
    dwState[3] = 0x10325476;
}

void CMD5::Transform(const u8* block)
{
    u32 x[16];
    // The block's sixteen words are read little-endian, byte 0 lowest.
    for (int i = 0; i < 16; i++)
        x[i] = (u32)block[4 * i] | ((u32)block[4 * i + 1] << 8) | ((u32)block[4 * i + 2] << 16) |
               ((u32)block[4 * i + 3] << 24);
    u32 a = dwState[0], b = dwState[1], c = dwState[2], d = dwState[3];
    for (int i = 0; i < 64; i++)
    {
        u32 f;
        int g;
        // i >> 4 is the round, and each round reads the message words in its own order g: step 17
        // in round 1 reads word (5 * 17 + 1) & 15 = 6.
        switch (i >> 4)
        {
        case 0:
            f = F(b, c, d);
            g = i;
            break;
        case 1:
            f = G(b, c, d);
            g = (5 * i + 1) & 15;
            break;
        case 2:
            f = H(b, c, d);
            g = (3 * i + 5) & 15;
            break;
        default:
            f = I(b, c, d);
            g = (7 * i) & 15;
            break;
        }
        // The registers rotate; only b takes a new value each step and the old d becomes a.
        u32 t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + K[i] + x[g], Shift[i >> 4][i & 3]);
        a = t;
    }
    dwState[0] += a;
    dwState[1] += b;
    dwState[2] += c;
    dwState[3] += d;
    memset(x, 0, sizeof(x));
}

void CMD5::Update(const void* data, u32 length)
{
    // Ignored after Final until Init runs again.
    if (bFinalized || length == 0 || !data)
        return;
    const u8* p = (const u8*)data;
    // Bytes already waiting in abBuffer: the bit count divided by 8, modulo 64.
    u32 used = (dwCount[0] >> 3) & 63;
    u32 bitsLow = length << 3;
    dwCount[0] += bitsLow;
    // Carry into the high word when the low word wrapped; length >> 29 adds the bits that length
    // << 3 shifted out.
    if (dwCount[0] < bitsLow)
        dwCount[1]++;
    dwCount[1] += length >> 29;

    u32 room = 64 - used;
    u32 i = 0;
    // Complete and hash the buffer, then hash whole 64-byte blocks straight from the input and
    // keep the rest: with used 60 and length 10, 4 bytes complete the block, the loop runs zero
    // times and 6 bytes stay buffered.
    if (length >= room)
    {
        memcpy(abBuffer + used, p, room);
        Transform(abBuffer);
        for (i = room; i + 63 < length; i += 64)
            Transform(p + i);
        used = 0;
    }
    memcpy(abBuffer + used, p + i, length - i);
}

void CMD5::Final()
{
    if (bFinalized)
        return;
    // The bit length is captured before padding, because the padding Updates raise dwCount.
    u8 bits[8];
    for (int i = 0; i < 4; i++)
    {
        bits[i] = (u8)(dwCount[0] >> (8 * i));
        bits[4 + i] = (u8)(dwCount[1] >> (8 * i));
    }
    // A 0x80 byte, zeros up to 56 bytes modulo 64, then the bit length.
    static const u8 padding[64] = {0x80};
    u32 used = (dwCount[0] >> 3) & 63;
    // Pads to 56 modulo 64 so the 8 length bytes end a block: used 20 pads 36 bytes; used 60 pads
    // 60, giving 128 bytes in two blocks.
    u32 padLen = used < 56 ? 56 - used : 120 - used;
    Update(padding, padLen);
    Update(bits, 8);
    // The digest is the four state words, each low byte first.
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 4; k++)
            abDigest[4 * i + k] = (u8)(dwState[i] >> (8 * k));
    memset(abBuffer, 0, sizeof(abBuffer));
    // Clears the buffered input; bFinalized then makes Update and Final no-ops until Init.
    dwCount[0] = dwCount[1] = 0;
    bFinalized = true;
}

bool MD5Buffer(const void* data, size_t len, u8 out[16])
{
    if (!out || (!data && len))
    {
        if (pLog)
            pLog->Printf(3, "MD5Buffer: NOT given a buffer");
        return false;
    }
    CMD5 md5;
    const u8* p = (const u8*)data;
    // Update takes 32-bit lengths: feed larger buffers in pieces.
    while (len)
    {
        // Each full piece is a whole number of 64-byte blocks, so the split does not change the
        // digest.
        u32 n = len > 0x40000000u ? 0x40000000u : (u32)len;
        md5.Update(p, n);
        p += n;
        len -= n;
    }
    md5.Final();
    memcpy(out, md5.abDigest, 16);
    return true;
}
