// Whole-buffer AES-128-CBC under a passphrase: key = MD5 (passphrase),
// IV = MD5 (key), plain text zero-filled to a multiple of 16 bytes.
#include "Core/Crypt.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"

#include <cstdint>
#include <cstring>

namespace
{

// Largest piece handed to one Encrypt or Decrypt call (their sizes are 32-bit);
// the running chain carries CBC across the pieces.
const size_t kPiece = 0x40000000u;

// Each byte is written through a volatile pointer so the compiler cannot drop the clearing of key
// and plain-text copies just before they are freed.
void Wipe(void* p, size_t n)
{
    volatile u8* v = (volatile u8*)p;
    while (n--)
        *v++ = 0;
}

enum class Direction
{
    Encrypt,
    Decrypt
};

// Checks run in a fixed order. The output is cleared only once it is known to exist, so every
// later failure leaves *out null and *outLen 0.
bool CryptBuffer(Direction dir, const char* passphrase, const void* in, size_t inLen, u8** out, size_t* outLen)
{
    const char* name = dir == Direction::Encrypt ? "EncryptBuffer" : "DecryptBuffer";
    if (!out || !outLen)
    {
        if (pLog)
            pLog->Printf(3, "%s: NOT given an output", name);
        return false;
    }
    *out = nullptr;
    *outLen = 0;
    if (!passphrase)
    {
        if (pLog)
            pLog->Printf(3, "%s: NOT given a passphrase", name);
        return false;
    }
    // An empty input fails in both directions, with the same log text the 32-bit wrappers print.
    if (inLen == 0)
    {
        if (pLog)
            pLog->Printf(3, "Data not multiple of Block Size");
        return false;
    }
    if (!in)
    {
        if (pLog)
            pLog->Printf(3, "%s: NOT given data", name);
        return false;
    }
    // Only decryption demands whole blocks; encryption zero-fills to the next block instead.
    if (dir == Direction::Decrypt && inLen % 16 != 0)
    {
        if (pLog)
            pLog->Printf(3, "%s: %zu bytes is NOT a multiple of 16 (truncated or not encrypted)", name, inLen);
        return false;
    }
    // Keeps the rounding below from wrapping past SIZE_MAX to a tiny size.
    if (inLen > SIZE_MAX - 15)
    {
        if (pLog)
            pLog->Printf(3, "%s: %zu bytes is too large", name, inLen);
        return false;
    }
    // Rounds up to whole blocks: 17 bytes give 32, 16 stay 16.
    const size_t n = (inLen + 15) & ~(size_t)15;

    u8* result = (u8*)MemAlloc(n);
    // A private working copy lets the tail be zero-filled without changing the caller's input.
    u8* work = (u8*)MemAlloc(n);
    if (!result || !work)
    {
        MemFree(result);
        MemFree(work);
        if (pLog)
            pLog->Printf(3, "%s: NOT enough memory for %zu bytes", name, n);
        return false;
    }

    u8 key[16];
    u8 iv[16];
    MD5Buffer(passphrase, strlen(passphrase), key);
    MD5Buffer(key, sizeof(key), iv);
    CRijndael aes;
    // The IV becomes the running chain, which carries CBC from one piece to the next.
    aes.MakeKey(key, iv, 16, 16);
    // The key schedule now holds the key, so the raw key bytes are cleared at once.
    Wipe(key, sizeof(key));

    memset(work + inLen, 0, n - inLen);
    memcpy(work, in, inLen);
    memset(result, 0, n);
    bool ok = true;
    // With kPiece at 1 GiB, n = 0x50000000 runs as 0x40000000 then 0x10000000; both are multiples
    // of 16.
    for (size_t off = 0; off < n && ok; off += kPiece)
    {
        u32 piece = (u32)(n - off < kPiece ? n - off : kPiece);
        ok = dir == Direction::Encrypt ? aes.Encrypt(work + off, result + off, piece, CRijndael::CBC)
                                       : aes.Decrypt(work + off, result + off, piece, CRijndael::CBC);
    }
    // The work buffer holds the plain text when encrypting, so it is cleared before it is freed.
    Wipe(work, n);
    MemFree(work);
    if (!ok)
    {
        MemFree(result);
        return false;
    }
    *out = result;
    *outLen = n;
    return true;
}

// The 32-bit form: an empty input gives an empty buffer (with the cipher's log
// line), a size whose rounding does not fit 32 bits fails.
u8* CryptBuffer32(Direction dir, const void* data, u32* size, const char* passphrase)
{
    const char* name = dir == Direction::Encrypt ? "EncryptBuffer" : "DecryptBuffer";
    if (!size)
    {
        if (pLog)
            pLog->Printf(3, "%s: NOT given a size", name);
        return nullptr;
    }
    // *size stays 0 and a zero-byte allocation is returned rather than null.
    if (*size == 0)
    {
        if (pLog)
            pLog->Printf(3, "Data not multiple of Block Size");
        return (u8*)MemAlloc(0);
    }
    // 0xFFFFFFF0 is the largest size whose rounding fits 32 bits; 0xFFFFFFF1 would round to
    // 0x100000000.
    if (*size > 0xFFFFFFF0u)
    {
        if (pLog)
            pLog->Printf(3, "%s: %u bytes is too large", name, *size);
        return nullptr;
    }
    u8* out = nullptr;
    size_t outLen = 0;
    if (!CryptBuffer(dir, passphrase, data, *size, &out, &outLen))
        return nullptr;
    *size = (u32)outLen;
    return out;
}

} // namespace

bool EncryptBufferAES128(const char* passphrase, const void* in, size_t inLen, u8** out, size_t* outLen)
{
    return CryptBuffer(Direction::Encrypt, passphrase, in, inLen, out, outLen);
}

bool DecryptBufferAES128(const char* passphrase, const void* in, size_t inLen, u8** out, size_t* outLen)
{
    return CryptBuffer(Direction::Decrypt, passphrase, in, inLen, out, outLen);
}

u8* EncryptBuffer(const void* data, u32* size, const char* passphrase)
{
    return CryptBuffer32(Direction::Encrypt, data, size, passphrase);
}

u8* DecryptBuffer(const void* data, u32* size, const char* passphrase)
{
    return CryptBuffer32(Direction::Decrypt, data, size, passphrase);
}
