// Encrypted files: the Rijndael cipher (AES when the block is 16 bytes), the
// MD5 digest and the buffer functions that turn a whole file image into
// AES-128-CBC ciphertext and back.
//
// Encrypted file format (no header, no length, no checksum): the AES-128-CBC
// ciphertext of the plain text zero-filled to the next multiple of 16 bytes.
// The key is the MD5 digest of the passphrase's bytes (without terminator),
// the initialisation vector the MD5 digest of those 16 key bytes.
#pragma once
#include "Core/Types.h"

// Rijndael with keys of 16, 24 or 32 bytes and blocks of 16, 24 or 32 bytes.
// One object holds one key schedule and a running chain that carries over
// between calls of Encrypt and Decrypt.
class CRijndael
{
public:
    // Chaining modes of Encrypt and Decrypt.
    enum
    {
        ECB = 0,
        CBC = 1,
        CFB = 2
    };

    CRijndael();
    virtual ~CRijndael();

    // Makes the key schedule; chain (blockSize bytes, may be null for zeros)
    // becomes the initial and the running chain. Logs and leaves the object
    // without a key when the key is null or a length is not 16, 24 or 32.
    bool MakeKey(const u8* key, const u8* chain, i32 keyLength = 16, i32 blockSize = 16);
    // One block each (in and out may be the same buffer). Nothing happens
    // without a key.
    void EncryptBlock(const u8* in, u8* out);
    void DecryptBlock(const u8* in, u8* out);
    // n bytes, a positive multiple of the block size, in mode ECB, CBC or CFB.
    // in and out may be the same buffer. Without a key nothing is written;
    // a bad n or mode is logged and nothing is written.
    bool Encrypt(const u8* in, u8* out, u32 n, i32 mode = ECB);
    bool Decrypt(const u8* in, u8* out, u32 n, i32 mode = ECB);
    // XORs one block of buffer with chain (nothing without a key).
    void Xor(u8* buffer, const u8* chain);
    // Sets the running chain back to the initial chain.
    void ResetChain();

    bool bKeyInit;
    u32 dwKe[15][8]; // encryption round keys
    u32 dwKd[15][8]; // decryption round keys (equivalent inverse cipher)
    i32 iKeyLength;
    i32 iBlockSize;
    i32 iRounds;
    u8 abChain0[32]; // the chain handed to MakeKey
    u8 abChain[32];  // the running chain
    u32 dwWork[8];   // work area of the block functions

private:
    bool CanRun(u32 n, i32 mode) const;
    void EncryptBlockAny(const u8* in, u8* out);
    void DecryptBlockAny(const u8* in, u8* out);
};

// The MD5 message digest.
class CMD5
{
public:
    CMD5();
    // Digest of a zero-terminated text, finalised at once (null reads as "").
    explicit CMD5(const char* text);

    void Init();
    // Adds bytes; ignored once the digest is final.
    void Update(const void* data, u32 length);
    // Padding and length; the digest lands in abDigest. A second call does
    // nothing.
    void Final();

    u8 abDigest[16];
    bool bFinalized;
    u8 abBuffer[64];
    u32 dwCount[2]; // message length in bits, low word first
    u32 dwState[4];

private:
    void Transform(const u8* block);
};

// MD5 of len bytes into out. False (logged) for a null pointer.
bool MD5Buffer(const void* data, size_t len, u8 out[16]);

// AES-128-CBC under the passphrase's key and IV; the input is zero-filled to a
// multiple of 16 bytes first. *out is a new MemAlloc buffer of *outLen bytes
// that the caller frees with MemFree; the input is never changed. Returns false
// (logged, *out null, *outLen 0) for an empty input, a null pointer or no
// memory.
bool EncryptBufferAES128(const char* passphrase, const void* in, size_t inLen, u8** out, size_t* outLen);
// The reverse; the result keeps the zero fill. The input length must be a
// positive multiple of 16, anything else is logged and fails.
bool DecryptBufferAES128(const char* passphrase, const void* in, size_t inLen, u8** out, size_t* outLen);

// The same with a 32-bit size in and out: returns the new MemAlloc buffer and
// sets *size to its length, or null on failure. An empty input logs "Data not
// multiple of Block Size" and gives an empty buffer. DecryptBuffer refuses a
// size that is not a multiple of 16 (a truncated or foreign file).
u8* EncryptBuffer(const void* data, u32* size, const char* passphrase);
u8* DecryptBuffer(const void* data, u32* size, const char* passphrase);
