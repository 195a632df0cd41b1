// The encrypted form of INI files (player profiles): the INI text with LF
// line ends, zero-filled to a multiple of 16 bytes and enciphered with
// AES-128 in CBC mode; key = MD5 of the passphrase, IV = MD5 of the key.
// No header, length or checksum: the file is the ciphertext alone.
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"

#include <cstring>

#include "Core/Crypt.h"

// Whether the first line of the text that is not empty is a section header
// ('[' first, ']' last; an UTF-8 signature before it is skipped).
static bool StartsWithSection(const u8* data, size_t n)
{
    size_t i = 0;
    if (n >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        i = 3;
    while (i < n && (data[i] == '\r' || data[i] == '\n'))
        ++i;
    size_t end = i;
    while (end < n && data[end] != '\r' && data[end] != '\n')
        ++end;
    return end - i >= 2 && data[i] == '[' && data[end - 1] == ']';
}

// True when the decrypted bytes are INI text followed by at most 15 bytes of
// zero fill: no control byte but TAB, CR and LF before the fill, and the
// first line that is not empty a section header. A wrong passphrase yields
// random bytes, which fail this almost surely (a random block that happens
// to hold no control byte still has to start like an INI file). textLen
// gets the length without the fill.
static bool LooksLikeText(const u8* data, size_t size, size_t* textLen)
{
    size_t n = size;
    while (n && data[n - 1] == 0)
        --n;
    if (size - n > 15)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        u8 c = data[i];
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    *textLen = n;
    return n > 0 && StartsWithSection(data, n);
}

u32 CIniFile::LoadEncrypted(const char* name, const char* passphrase)
{
    if (!pXFile || !name)
        return 0;
    u32 size = 0;
    u8* data = pXFile->ReadAll(name, &size);
    if (!data)
        return 0;
    if (size % 16)
    {
        if (pLog)
            pLog->Printf(3, "CIniFile: %s is NOT an encrypted file (%u bytes)", name, size);
        MemFree(data);
        return 0;
    }
    u8* plain = nullptr;
    size_t plainLen = 0;
    bool ok = DecryptBufferAES128(passphrase ? passphrase : "", data, size, &plain, &plainLen);
    MemFree(data);
    if (!ok || !plain)
    {
        if (pLog)
            pLog->Printf(3, "CIniFile: %s could NOT be decrypted", name);
        MemFree(plain);
        return 0;
    }
    size_t textLen = 0;
    if (plainLen > size || !LooksLikeText(plain, plainLen, &textLen))
    {
        // Most likely the wrong passphrase: the caller keeps the file.
        if (pLog)
            pLog->Printf(3, "CIniFile: %s does NOT decrypt to text", name);
        MemFree(plain);
        return 0;
    }
    // The zero fill is not text: only the lines before it are kept.
    ParseText(plain, (u32)textLen);
    MemFree(plain);
    return 1;
}

u32 CIniFile::SaveEncrypted(const char* path, const char* passphrase)
{
    if (!path || !pLines || !pLines->dwCount)
        return 0;
    u32 size = 0;
    char* text = BuildText("\n", &size);
    if (!text)
        return 0;
    u8* cipher = nullptr;
    size_t cipherLen = 0;
    bool ok = EncryptBufferAES128(passphrase ? passphrase : "", text, size, &cipher, &cipherLen);
    // The plain text never reaches the disk.
    memset(text, 0, size);
    MemFree(text);
    if (!ok || !cipher || cipherLen > 0xFFFFFFFFu)
    {
        if (pLog)
            pLog->Printf(3, "CIniFile: %s could NOT be encrypted", path);
        MemFree(cipher);
        return 0;
    }
    u32 written = SaveFile(path, cipher, (u32)cipherLen);
    MemFree(cipher);
    return written;
}
