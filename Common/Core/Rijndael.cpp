// Rijndael block cipher. The state and the round keys are big-endian 32-bit
// words, one per column. Every round of the 16-byte block path is four table
// lookups per column; the 24- and 32-byte blocks go through the same tables in
// a loop over the columns. The tables are computed at compile time from the
// field arithmetic of GF(2^8) with the polynomial x^8 + x^4 + x^3 + x + 1.
#include "Core/Crypt.h"
#include "Core/Log.h"

#include <cstring>

namespace
{

constexpr u8 XTime(u8 a)
{
    return (u8)((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

constexpr u8 GfMul(u8 a, u8 b)
{
    u8 r = 0;
    while (b)
    {
        if (b & 1)
            r ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

struct Tables
{
    u8 S[256];
    u8 Si[256];
    u32 Te[4][256];
    u32 Td[4][256];
    u8 Rcon[32];
};

constexpr u32 Rot8(u32 w)
{
    return (w >> 8) | (w << 24);
}

constexpr Tables MakeTables()
{
    Tables t{};
    // Multiplicative inverses through powers of the generator 3.
    u8 pow[256] = {};
    u8 log[256] = {};
    u8 x = 1;
    for (int i = 0; i < 255; i++)
    {
        pow[i] = x;
        log[x] = (u8)i;
        x = (u8)(x ^ XTime(x));
    }
    for (int i = 0; i < 256; i++)
    {
        u8 inv = i ? pow[(255 - log[i]) % 255] : 0;
        // Affine transform: b ^ rotl(b,1) ^ rotl(b,2) ^ rotl(b,3) ^ rotl(b,4) ^ 0x63.
        u8 s = inv;
        u8 r = inv;
        for (int k = 0; k < 4; k++)
        {
            r = (u8)((r << 1) | (r >> 7));
            s ^= r;
        }
        s ^= 0x63;
        t.S[i] = s;
        t.Si[s] = (u8)i;
    }
    for (int i = 0; i < 256; i++)
    {
        u8 s = t.S[i];
        u32 e = ((u32)GfMul(s, 2) << 24) | ((u32)s << 16) | ((u32)s << 8) | (u32)GfMul(s, 3);
        u8 si = t.Si[i];
        u32 d = ((u32)GfMul(si, 14) << 24) | ((u32)GfMul(si, 9) << 16) | ((u32)GfMul(si, 13) << 8) |
                (u32)GfMul(si, 11);
        for (int k = 0; k < 4; k++)
        {
            t.Te[k][i] = e;
            t.Td[k][i] = d;
            e = Rot8(e);
            d = Rot8(d);
        }
    }
    u8 rc = 1;
    for (int i = 0; i < 32; i++)
    {
        t.Rcon[i] = rc;
        rc = XTime(rc);
    }
    return t;
}

constexpr Tables T = MakeTables();

static_assert(T.S[0x00] == 0x63 && T.S[0x53] == 0xED && T.S[0xFF] == 0x16, "S-box");
static_assert(T.Si[0x63] == 0x00 && T.Si[0x00] == 0x52, "inverse S-box");
static_assert(T.Rcon[8] == 0x1B && T.Rcon[9] == 0x36, "round constants");

inline u32 LoadBE(const u8* p)
{
    return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | (u32)p[3];
}

inline void StoreBE(u8* p, u32 w)
{
    p[0] = (u8)(w >> 24);
    p[1] = (u8)(w >> 16);
    p[2] = (u8)(w >> 8);
    p[3] = (u8)w;
}

inline u32 SubWord(u32 w)
{
    return ((u32)T.S[w >> 24] << 24) | ((u32)T.S[(w >> 16) & 0xFF] << 16) | ((u32)T.S[(w >> 8) & 0xFF] << 8) |
           (u32)T.S[w & 0xFF];
}

// InvMixColumns of one column word, through the decryption tables:
// Td[k][S[b]] is InvMixColumns of byte b in row k.
inline u32 InvMixColumn(u32 w)
{
    return T.Td[0][T.S[w >> 24]] ^ T.Td[1][T.S[(w >> 16) & 0xFF]] ^ T.Td[2][T.S[(w >> 8) & 0xFF]] ^
           T.Td[3][T.S[w & 0xFF]];
}

// ShiftRows offsets of rows 1, 2 and 3 for 4, 6 and 8 columns.
inline void ShiftOffsets(int nb, int& s1, int& s2, int& s3)
{
    s1 = 1;
    s2 = nb == 8 ? 3 : 2;
    s3 = nb == 8 ? 4 : 3;
}

} // namespace

CRijndael::CRijndael()
    : bKeyInit(false), dwKe(), dwKd(), iKeyLength(0), iBlockSize(0), iRounds(0), abChain0(), abChain(), dwWork()
{
}

CRijndael::~CRijndael()
{
    // The schedule is key material: leave nothing of it behind.
    volatile u8* p = (volatile u8*)dwKe;
    for (size_t i = 0; i < sizeof(dwKe); i++)
        p[i] = 0;
    p = (volatile u8*)dwKd;
    for (size_t i = 0; i < sizeof(dwKd); i++)
        p[i] = 0;
}

bool CRijndael::MakeKey(const u8* key, const u8* chain, i32 keyLength, i32 blockSize)
{
    bKeyInit = false;
    if (!key)
    {
        if (pLog)
            pLog->Printf(3, "Empty key!");
        return false;
    }
    if (keyLength != 16 && keyLength != 24 && keyLength != 32)
    {
        if (pLog)
            pLog->Printf(3, "Incorrect key length");
        return false;
    }
    if (blockSize != 16 && blockSize != 24 && blockSize != 32)
    {
        if (pLog)
            pLog->Printf(3, "Incorrect block length");
        return false;
    }
    iKeyLength = keyLength;
    iBlockSize = blockSize;
    const int nk = keyLength / 4;
    const int nb = blockSize / 4;
    iRounds = (nk > nb ? nk : nb) + 6;

    memset(abChain0, 0, sizeof(abChain0));
    if (chain)
        memcpy(abChain0, chain, (size_t)blockSize);
    memcpy(abChain, abChain0, sizeof(abChain));

    // Key expansion into nb * (rounds + 1) words.
    const int total = nb * (iRounds + 1);
    u32 w[8 * 15];
    for (int i = 0; i < nk; i++)
        w[i] = LoadBE(key + 4 * i);
    for (int i = nk; i < total; i++)
    {
        u32 tmp = w[i - 1];
        if (i % nk == 0)
            tmp = SubWord((tmp << 8) | (tmp >> 24)) ^ ((u32)T.Rcon[i / nk - 1] << 24);
        else if (nk > 6 && i % nk == 4)
            tmp = SubWord(tmp);
        w[i] = w[i - nk] ^ tmp;
    }
    memset(dwKe, 0, sizeof(dwKe));
    memset(dwKd, 0, sizeof(dwKd));
    for (int r = 0; r <= iRounds; r++)
        for (int j = 0; j < nb; j++)
            dwKe[r][j] = w[r * nb + j];
    // Equivalent inverse cipher: round keys in reverse order, InvMixColumns on
    // all but the first and the last.
    for (int r = 0; r <= iRounds; r++)
        for (int j = 0; j < nb; j++)
        {
            u32 k = dwKe[iRounds - r][j];
            dwKd[r][j] = (r == 0 || r == iRounds) ? k : InvMixColumn(k);
        }
    memset(w, 0, sizeof(w));
    bKeyInit = true;
    return true;
}

void CRijndael::ResetChain()
{
    memcpy(abChain, abChain0, sizeof(abChain));
}

namespace
{
// One table-driven cipher pass, shared by both directions: they differ only in
// the tables, the key schedule and which way the rows shift (sh[] holds the
// column offsets of rows 1..3). NB = 4 fixes the common 16-byte block at
// compile time so its loops unroll; NB = 0 takes the block width at run time.
template <int NB>
void CipherPass(const u32 (&tab)[4][256], const u8* sbox, const u32 (*keys)[8], int rounds, int nbRun,
                const int (&sh)[3], u32* work, const u8* in, u8* out)
{
    const int nb = NB ? NB : nbRun;
    u32 a[8];
    for (int j = 0; j < nb; j++)
        a[j] = LoadBE(in + 4 * j) ^ keys[0][j];
    for (int r = 1; r < rounds; r++)
    {
        for (int j = 0; j < nb; j++)
            work[j] = tab[0][a[j] >> 24] ^ tab[1][(a[(j + sh[0]) % nb] >> 16) & 0xFF] ^
                      tab[2][(a[(j + sh[1]) % nb] >> 8) & 0xFF] ^ tab[3][a[(j + sh[2]) % nb] & 0xFF] ^ keys[r][j];
        memcpy(a, work, (size_t)nb * 4);
    }
    for (int j = 0; j < nb; j++)
    {
        u32 v = ((u32)sbox[a[j] >> 24] << 24) | ((u32)sbox[(a[(j + sh[0]) % nb] >> 16) & 0xFF] << 16) |
                ((u32)sbox[(a[(j + sh[1]) % nb] >> 8) & 0xFF] << 8) | (u32)sbox[a[(j + sh[2]) % nb] & 0xFF];
        StoreBE(out + 4 * j, v ^ keys[rounds][j]);
    }
}
} // namespace

void CRijndael::EncryptBlock(const u8* in, u8* out)
{
    if (!bKeyInit)
        return;
    if (iBlockSize == 16)
        CipherPass<4>(T.Te, T.S, dwKe, iRounds, 4, {1, 2, 3}, dwWork, in, out);
    else
        EncryptBlockAny(in, out);
}

void CRijndael::DecryptBlock(const u8* in, u8* out)
{
    if (!bKeyInit)
        return;
    // Inverse ShiftRows moves row k right by its offset: column j takes row k
    // from column j - offset.
    if (iBlockSize == 16)
        CipherPass<4>(T.Td, T.Si, dwKd, iRounds, 4, {3, 2, 1}, dwWork, in, out);
    else
        DecryptBlockAny(in, out);
}

// Any block size: the same table rounds, columns in a loop.
void CRijndael::EncryptBlockAny(const u8* in, u8* out)
{
    const int nb = iBlockSize / 4;
    int sh[3];
    ShiftOffsets(nb, sh[0], sh[1], sh[2]);
    CipherPass<0>(T.Te, T.S, dwKe, iRounds, nb, sh, dwWork, in, out);
}

void CRijndael::DecryptBlockAny(const u8* in, u8* out)
{
    const int nb = iBlockSize / 4;
    int sh[3];
    ShiftOffsets(nb, sh[0], sh[1], sh[2]);
    for (int& s : sh)
        s = nb - s;
    CipherPass<0>(T.Td, T.Si, dwKd, iRounds, nb, sh, dwWork, in, out);
}

void CRijndael::Xor(u8* buffer, const u8* chain)
{
    if (!bKeyInit)
        return;
    for (i32 i = 0; i < iBlockSize; i++)
        buffer[i] ^= chain[i];
}

// A keyed cipher, a known mode and a whole number of blocks (not none).
bool CRijndael::CanRun(u32 n, i32 mode) const
{
    if (!bKeyInit)
        return false;
    if (n == 0 || n % (u32)iBlockSize != 0)
    {
        if (pLog)
            pLog->Printf(3, "Data not multiple of Block Size");
        return false;
    }
    if (mode != ECB && mode != CBC && mode != CFB)
    {
        if (pLog)
            pLog->Printf(3, "Rijndael: unknown mode %d", (int)mode);
        return false;
    }
    return true;
}

bool CRijndael::Encrypt(const u8* in, u8* out, u32 n, i32 mode)
{
    if (!CanRun(n, mode))
        return false;
    const u32 bs = (u32)iBlockSize;
    u8 block[32];
    for (u32 off = 0; off < n; off += bs)
    {
        const u8* src = in + off;
        u8* dst = out + off;
        switch (mode)
        {
        case ECB:
            EncryptBlock(src, dst);
            break;
        case CBC:
            for (u32 i = 0; i < bs; i++)
                abChain[i] ^= src[i];
            EncryptBlock(abChain, dst);
            memcpy(abChain, dst, bs);
            break;
        default: // CFB
            EncryptBlock(abChain, block);
            for (u32 i = 0; i < bs; i++)
                dst[i] = block[i] ^ src[i];
            memcpy(abChain, dst, bs);
            break;
        }
    }
    return true;
}

bool CRijndael::Decrypt(const u8* in, u8* out, u32 n, i32 mode)
{
    if (!CanRun(n, mode))
        return false;
    const u32 bs = (u32)iBlockSize;
    u8 block[32];
    u8 cipher[32];
    for (u32 off = 0; off < n; off += bs)
    {
        const u8* src = in + off;
        u8* dst = out + off;
        // The cipher block is kept before dst is written: in and out may be
        // the same buffer.
        memcpy(cipher, src, bs);
        switch (mode)
        {
        case ECB:
            DecryptBlock(cipher, dst);
            break;
        case CBC:
            DecryptBlock(cipher, block);
            for (u32 i = 0; i < bs; i++)
                dst[i] = block[i] ^ abChain[i];
            memcpy(abChain, cipher, bs);
            break;
        default: // CFB
            EncryptBlock(abChain, block);
            for (u32 i = 0; i < bs; i++)
                dst[i] = block[i] ^ cipher[i];
            memcpy(abChain, cipher, bs);
            break;
        }
    }
    return true;
}
