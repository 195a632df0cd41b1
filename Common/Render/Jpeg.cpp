// Baseline JPEG decoder (sequential DCT, Huffman coding, 8-bit samples).
//
// The whole file is held in memory. The marker loop reads the tables and the
// frame header and decodes the first scan (which must hold every component,
// interleaved) into one plane per component. A grey plane is the picture.
// Colour planes are rings of a few MCU rows: as each MCU row completes, the
// rows before it are finished - subsampled planes doubled with a fixed 4-tap
// filter until they cover the picture, YCbCr converted to RGB with integer
// arithmetic - so that only the RGB picture is ever held whole.
#include "Render/Jpeg.h"
#include "Core/Log.h"
#include "Core/XFile.h"
#include "Core/MemoryManager.h"
#include "Render/RawImage.h"

#include <algorithm>
#include <cstring>
#ifdef __linux__
#include <sys/mman.h>
#endif

bool bJpegAlpha = false;

namespace
{
// Codes of up to this many bits are found by one lookup in a small table;
// longer codes by comparing a 16-bit peek against the end of each length.
const int kFastBits = 10;

// The run given to EOB in the AC fast table: the position it gives lies
// past any that a real run reaches (62 + 16).
const int kEobRun = 0xFF;

// One Huffman table in decoding form. Codes are laid out in a 16-bit space
// in code order: every symbol of length L takes 2^(16-L) consecutive
// positions. A 16-bit peek beyond end[16] matches no code.
struct tagJPEGHUFF
{
    u16 fast[1 << kFastBits]; // (length << 8) | symbol, 0 = not a code of <= kFastBits bits
    // For coefficients whose code and extra bits fit in kFastBits bits:
    // (value << 16) | (run << 8) | bits used; 0 = take the general path. DC
    // tables keep size 0 (value 0). In AC tables ZRL is a run of 15 with
    // value 0 and EOB has run kEobRun; other symbols of size 0 (invalid)
    // are left out.
    i32 acfast[1 << kFastBits];
    u32 end[17];              // first position past the codes of lengths 1..L
    u16 first[17];            // index in symbols of the first code of length L
    u8 symbols[16 * 255];
};

struct tagJPEGCOMP
{
    int cid;        // component identifier
    int ssx, ssy;   // sampling factors
    int width;      // plane width and height in samples
    int height;
    size_t stride;  // bytes from one plane row to the next
    int qtsel;      // quantisation table index
    int dctab;      // Huffman table indices (DC 0-1, AC 2-3)
    int actab;
    int dcpred;     // DC prediction
    u8* pixels;     // plane buffer: the whole plane (grey) or a ring of
                    // kStripsHeld MCU rows (colour)
    int ringRows;   // plane rows the buffer holds
};

struct tagJPEGSTATE
{
    const u8* pos;  // input position
    size_t size;    // bytes remaining
    int result;
    bool frameSeen;
    int width, height;
    int ncomp;
    int ssxmax, ssymax;
    int mbsizex, mbsizey; // MCU size in pixels
    int mbwidth, mbheight; // MCUs per row and per column
    tagJPEGCOMP comp[3];
    int qtused;     // mask of quantisation tables the frame uses
    int qtavail;    // mask of quantisation tables defined
    u8 qtab[4][64]; // in the file's zigzag order
    tagJPEGHUFF vlctab[4]; // DC 0, DC 1, AC 0, AC 1
    int rstinterval;
    u8* rgb;
};

tagJPEGSTATE st;

// Colour planes are held as a ring of this many MCU rows: the doubling
// filters reach back into the MCU row before the one being converted.
const int kStripsHeld = 3;

// Converts the rows of the picture up to (not including) row 'upto', as far
// as not yet done (colour pictures only).
void EmitRows(int upto);
bool MakePipes();
void FreePipes();

// Quantised DC values of real 8-bit pictures stay within +-2047; the
// prediction is held inside 16 bits so that prediction x quantiser and the
// transform below never overflow on hostile data.
const int kMaxDcPred = 32767;

inline u8 Clip(int x)
{
    return (u8)(x < 0 ? 0 : (x > 255 ? 255 : x));
}

// Allocates a picture-sized buffer. Large buffers get fresh pages from the
// system on every decode, and faulting them in 4 KiB at a time costs more
// than the decode itself on some machines: the buffer's whole pages are
// marked for huge pages, which the kernel then maps 2 MiB at a time. The
// advice is only a hint; the buffer is an ordinary MemAlloc block.
u8* AllocPicture(size_t size)
{
    u8* p = (u8*)MemAlloc(size);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const size_t kHuge = (size_t)2 << 20;
    if (p && size >= 2 * kHuge)
    {
        const uintptr_t page = 4096;
        const uintptr_t from = ((uintptr_t)p + page - 1) & ~(page - 1);
        const uintptr_t to = ((uintptr_t)p + size) & ~(page - 1);
        madvise((void*)from, to - from, MADV_HUGEPAGE);
    }
#endif
    return p;
}

inline u16 Be16(const u8* p)
{
    return (u16)((p[0] << 8) | p[1]);
}

// Forced inline, for the helpers of the per-instruction-set copies below:
// the vector code is then built for the copy's instruction set, and the bit
// reader's fields stay in registers.
#define JPEG_INLINE inline __attribute__((always_inline))
// Branch hints for the block decoding loop: the common case falls through.
#define JPEG_LIKELY(x) __builtin_expect(!!(x), 1)
#define JPEG_UNLIKELY(x) __builtin_expect(!!(x), 0)

// ---------------------------------------------------------------------------
// Bit reader over the entropy-coded data.
//
// Bytes are taken whole into a 64-bit buffer ahead of need. FF 00 and FF FF
// give one data byte FF; FF D0..D7 are kept as two data bytes so that the
// restart check can read them; FF D9 ends the data, after which (as after
// the end of the input) every byte reads as FF. Any other marker, or an FF
// as the very last byte, is a syntax error - but only once a read needs the
// bits behind it, so that bytes past the end of the scan are never judged.
//
// The buffer is kept first bit on top, so that a peek is one shift by a
// constant and taking bits one shift by their count.
struct BitReader
{
    const u8* pos;
    const u8* end;
    u64 buf;      // the top 'bits' bits are the next bits of the data; the
                  // bits below are 0 or already the data that follows
    int bits;
    bool stopped; // a bad marker lies ahead: nothing more can be buffered

    // Appends n (8 or 16) bits; bits <= 64 - n.
    JPEG_INLINE void Put(u64 v, int n)
    {
        buf |= v << (64 - n - bits);
        bits += n;
    }

    JPEG_INLINE void Fill()
    {
        // Fast path: when the next 8 bytes hold no FF (no marker and no
        // stuffing), they are laid below the valid bits at once and the
        // whole bytes that fit count as taken. The bytes beyond lie where
        // the next fill puts them again, so they may stay.
        if (end - pos >= 8)
        {
            u64 next;
            memcpy(&next, pos, 8);
            // A byte of ~next is zero exactly where next has an FF.
            const u64 inv = ~next;
            if (!((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull))
            {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                next = __builtin_bswap64(next); // first byte on top
#endif
                buf |= next >> bits;
                const int take = (63 - bits) >> 3; // whole bytes below the valid bits
                bits += take * 8;
                pos += take;
                return;
            }
        }
        while (bits <= 48)
        {
            if (pos >= end)
            {
                if (stopped)
                    return;
                Put(0xFF, 8);
                continue;
            }
            u8 b = *pos;
            if (b != 0xFF)
            {
                ++pos;
                Put(b, 8);
                continue;
            }
            if (end - pos < 2)
            {
                stopped = true;
                return;
            }
            u8 m = pos[1];
            if (m == 0x00 || m == 0xFF)
            {
                pos += 2;
                Put(0xFF, 8);
            }
            else if (m == 0xD9)
            {
                pos = end;
                Put(0xFF, 8);
            }
            else if ((m & 0xF8) == 0xD0)
            {
                pos += 2;
                Put(0xFF00u | m, 16);
            }
            else
            {
                stopped = true;
                pos = end;
                return;
            }
        }
    }

    // Makes at least n bits available; false (a syntax error) when a bad
    // marker is in the way.
    JPEG_INLINE bool Need(int n)
    {
        if (JPEG_LIKELY(bits >= n))
            return true;
        Fill();
        return bits >= n;
    }

    // The next n (1..16) bits.
    JPEG_INLINE u32 Peek(int n) const { return (u32)(buf >> (64 - n)); }

    // Takes n (0..16) bits.
    JPEG_INLINE void Skip(int n)
    {
        buf <<= n;
        bits -= n;
    }
};

// Reads a Huffman symbol; -1 on a syntax error.
JPEG_INLINE int DecodeSymbol(BitReader& br, const tagJPEGHUFF& h)
{
    if (!br.Need(16))
        return -1;
    u32 p16 = br.Peek(16);
    u32 e = h.fast[p16 >> (16 - kFastBits)];
    if (e)
    {
        br.Skip((int)(e >> 8));
        return (int)(e & 0xFF);
    }
    for (int len = kFastBits + 1; len <= 16; ++len)
    {
        if (p16 < h.end[len])
        {
            br.Skip(len);
            return h.symbols[h.first[len] + ((p16 - h.end[len - 1]) >> (16 - len))];
        }
    }
    return -1; // no code: the entry of length 0
}

// Reads k (0..15) extra bits and extends them to a signed value. Sets ok to
// false on a syntax error.
JPEG_INLINE int ReceiveExtend(BitReader& br, int k, bool& ok)
{
    if (!k)
        return 0;
    if (!br.Need(k))
    {
        ok = false;
        return 0;
    }
    int v = (int)br.Peek(k);
    br.Skip(k);
    if (v < (1 << (k - 1)))
        v += 1 - (1 << k);
    return v;
}

// ---------------------------------------------------------------------------
// Integer inverse DCT. The constants are 2048 x sqrt(2) x cos(k pi / 16).
// Intermediate values are 64-bit: coefficients of hostile files can reach
// 2^23, where the 32-bit products would overflow.
const int W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

// The butterfly both passes share, for scalar (int, i64) and vector lanes
// alike: b0..b7 in, the eight sums out before each pass's final shift. The
// row pass scales inputs 0 and 4 by 2048 (rounding 128) and keeps the odd
// products whole; the column pass scales them by 256 with its rounding of
// 32 x 256 and rounds the products down by 8.
template <bool kCol, class T>
JPEG_INLINE void Butterfly(T b0, T b1, T b2, T b3, T b4, T b5, T b6, T b7, T (&o)[8])
{
    const int scale = kCol ? 256 : 2048, bias = kCol ? 32 * 256 : 128;
    const int round = kCol ? 4 : 0, shift = kCol ? 3 : 0;
    T x0 = b0 * scale + bias;
    T x1 = b4 * scale;
    T e = W7 * (b1 + b7) + round;
    T x4 = (e + (W1 - W7) * b1) >> shift;
    T x5 = (e - (W1 + W7) * b7) >> shift;
    e = W3 * (b5 + b3) + round;
    T x6 = (e - (W3 - W5) * b5) >> shift;
    T x7 = (e - (W3 + W5) * b3) >> shift;
    T x8 = x0 + x1;
    x0 -= x1;
    e = W6 * (b2 + b6) + round;
    T x2 = (e - (W2 + W6) * b6) >> shift;
    T x3 = (e + (W2 - W6) * b2) >> shift;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = (181 * (x4 + x5) + 128) >> 8;
    x4 = (181 * (x4 - x5) + 128) >> 8;
    o[0] = x7 + x1;
    o[1] = x3 + x2;
    o[2] = x0 + x4;
    o[3] = x8 + x6;
    o[4] = x8 - x6;
    o[5] = x0 - x4;
    o[6] = x3 - x2;
    o[7] = x7 - x1;
}

inline void RowIDCT(int* b)
{
    if (!(b[1] | b[2] | b[3] | b[4] | b[5] | b[6] | b[7]))
    {
        int v = b[0] * 8;
        b[0] = b[1] = b[2] = b[3] = b[4] = b[5] = b[6] = b[7] = v;
        return;
    }
    i64 o[8];
    Butterfly<false, i64>(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], o);
    for (int i = 0; i < 8; ++i)
        b[i] = (int)(o[i] >> 8);
}

inline void ColIDCT(const int* b, u8* out, size_t stride)
{
    if (!(b[8] | b[16] | b[24] | b[32] | b[40] | b[48] | b[56]))
    {
        u8 v = Clip(((b[0] + 32) >> 6) + 128);
        for (int i = 0; i < 8; ++i, out += stride)
            *out = v;
        return;
    }
    i64 v[8];
    Butterfly<true, i64>(b[0], b[8], b[16], b[24], b[32], b[40], b[48], b[56], v);
    for (int i = 0; i < 8; ++i, out += stride)
    {
        i64 s = (v[i] >> 14) + 128;
        *out = (u8)(s < 0 ? 0 : (s > 255 ? 255 : s));
    }
}

// The column pass for all 8 columns at once in 32-bit lanes (the same
// arithmetic as ColIDCT, whose DC-only shortcut it gives as well). Every
// input must be below kCol32Limit in magnitude: then 181 x (x4 + x5), the
// largest term, stays below 2^31.
const u32 kCol32Limit = 8192;

// The lane loops (this column pass and the colour conversion) are built
// for AVX2, SSE4.1 and the baseline, and the processor picks the copy at
// load time: SSE4.1 has the 32-bit lane multiply the column pass needs, and
// AVX2 doubles the lanes.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define JPEG_LANE_CLONES __attribute__((target_clones("avx2", "sse4.1", "default")))
#endif
#endif
#ifndef JPEG_LANE_CLONES
#define JPEG_LANE_CLONES
#endif

JPEG_LANE_CLONES void ColIDCT8(const int* __restrict b, u8* __restrict out, size_t stride)
{
    int o[8][8];
    for (int c = 0; c < 8; ++c)
    {
        int v[8];
        Butterfly<true, int>(b[c], b[8 + c], b[16 + c], b[24 + c], b[32 + c], b[40 + c], b[48 + c], b[56 + c], v);
        for (int r = 0; r < 8; ++r)
            o[r][c] = (v[r] >> 14) + 128;
    }
    for (int r = 0; r < 8; ++r, out += stride)
        for (int c = 0; c < 8; ++c)
            out[c] = Clip(o[r][c]);
}

// ---------------------------------------------------------------------------
// Segments

// Reads a segment's length; the segment's body becomes [*seg, *seg + *len)
// and the input moves past it. False (syntax error) when it does not fit.
bool ReadSegment(const u8** seg, size_t* len)
{
    if (st.size < 2)
    {
        st.result = JPEG_SYNTAX;
        return false;
    }
    size_t l = Be16(st.pos);
    // The length counts its own two bytes.
    if (l < 2 || l > st.size)
    {
        st.result = JPEG_SYNTAX;
        return false;
    }
    *seg = st.pos + 2;
    *len = l - 2;
    st.pos += l;
    st.size -= l;
    return true;
}

void SkipSegment()
{
    const u8* seg;
    size_t len;
    ReadSegment(&seg, &len);
}

void DecodeSOF()
{
    const u8* s;
    size_t len;
    if (!ReadSegment(&s, &len))
        return;
    // A second frame in one file is not a baseline picture.
    if (st.frameSeen)
    {
        st.result = JPEG_SYNTAX;
        return;
    }
    st.frameSeen = true;
    if (len < 9)
    {
        st.result = JPEG_SYNTAX;
        return;
    }
    if (s[0] != 8)
    {
        st.result = JPEG_UNSUPPORTED;
        return;
    }
    st.height = Be16(s + 1);
    st.width = Be16(s + 3);
    st.ncomp = s[5];
    if (st.ncomp != 1 && st.ncomp != 3)
    {
        st.result = JPEG_UNSUPPORTED;
        return;
    }
    if (len < 6 + 3 * (size_t)st.ncomp)
    {
        st.result = JPEG_SYNTAX;
        return;
    }
    st.ssxmax = st.ssymax = 1;
    for (int i = 0; i < st.ncomp; ++i)
    {
        tagJPEGCOMP& c = st.comp[i];
        const u8* p = s + 6 + 3 * i;
        c.cid = p[0];
        c.ssx = p[1] >> 4;
        c.ssy = p[1] & 15;
        if (!c.ssx || !c.ssy)
        {
            st.result = JPEG_SYNTAX;
            return;
        }
        if ((c.ssx & (c.ssx - 1)) || (c.ssy & (c.ssy - 1)))
        {
            st.result = JPEG_UNSUPPORTED;
            return;
        }
        c.qtsel = p[2];
        if (c.qtsel > 3)
        {
            st.result = JPEG_SYNTAX;
            return;
        }
        st.qtused |= 1 << c.qtsel;
        if (c.ssx > st.ssxmax)
            st.ssxmax = c.ssx;
        if (c.ssy > st.ssymax)
            st.ssymax = c.ssy;
    }
    // A height of 0 would be given later by a DNL segment; it and sizes past
    // the cap are outside this decoder.
    if (!st.width || !st.height || st.width > JPEG_MAX_SIDE || st.height > JPEG_MAX_SIDE)
    {
        st.result = JPEG_UNSUPPORTED;
        return;
    }
    if (st.ncomp == 1)
    {
        st.comp[0].ssx = st.comp[0].ssy = 1;
        st.ssxmax = st.ssymax = 1;
    }
    st.mbsizex = st.ssxmax * 8;
    st.mbsizey = st.ssymax * 8;
    st.mbwidth = (st.width + st.mbsizex - 1) / st.mbsizex;
    st.mbheight = (st.height + st.mbsizey - 1) / st.mbsizey;
    for (int i = 0; i < st.ncomp; ++i)
    {
        tagJPEGCOMP& c = st.comp[i];
        c.width = (st.width * c.ssx + st.ssxmax - 1) / st.ssxmax;
        c.height = (st.height * c.ssy + st.ssymax - 1) / st.ssymax;
        c.stride = (size_t)st.mbwidth * 8 * c.ssx;
        // The doubling filter needs three samples in the direction it runs.
        if ((c.width < st.width && c.width < 3) || (c.height < st.height && c.height < 3))
        {
            st.result = JPEG_UNSUPPORTED;
            return;
        }
        // A grey plane is the picture itself; colour planes only need the
        // MCU rows that are being converted.
        size_t rows = (size_t)(st.ncomp == 1 ? st.mbheight : std::min(st.mbheight, kStripsHeld)) * 8 * c.ssy;
        c.ringRows = (int)rows;
        c.pixels = AllocPicture(c.stride * rows);
        if (!c.pixels)
        {
            st.result = JPEG_NO_MEMORY;
            return;
        }
    }
    if (st.ncomp == 3)
    {
        st.rgb = AllocPicture((size_t)st.width * st.height * 3);
        if (!st.rgb)
        {
            st.result = JPEG_NO_MEMORY;
            return;
        }
    }
}

// Builds one Huffman table from its 16 counts and the symbols after them.
// Returns the number of symbol bytes used, or 0 with the result set.
size_t BuildHuffman(tagJPEGHUFF& h, bool dc, const u8* counts, const u8* syms, size_t avail)
{
    memset(h.fast, 0, sizeof(h.fast));
    h.end[0] = 0;
    h.first[0] = 0;
    u32 pos = 0;
    size_t n = 0;
    for (int len = 1; len <= 16; ++len)
    {
        size_t count = counts[len - 1];
        h.first[len] = (u16)n;
        if (count > avail - n)
        {
            st.result = JPEG_SYNTAX;
            return 0;
        }
        u32 step = 1u << (16 - len);
        if (pos + count * step > 65536)
        {
            st.result = JPEG_SYNTAX;
            return 0;
        }
        for (size_t k = 0; k < count; ++k, ++n)
        {
            u8 sym = syms[n];
            h.symbols[n] = sym;
            if (len <= kFastBits)
            {
                u16 entry = (u16)((len << 8) | sym);
                u32 from = pos >> (16 - kFastBits);
                u32 to = (pos + step) >> (16 - kFastBits);
                for (u32 i = from; i < to; ++i)
                    h.fast[i] = entry;
            }
            pos += step;
        }
        h.end[len] = pos;
    }
    for (u32 t = 0; t < (1u << kFastBits); ++t)
    {
        h.acfast[t] = 0;
        const u32 e = h.fast[t];
        const int len = (int)(e >> 8), sym = (int)(e & 0xFF), size = sym & 15;
        if (!e || len + size > kFastBits)
            continue;
        if (!size && !dc)
        {
            if (sym == 0x00)
                h.acfast[t] = (kEobRun << 8) | len;
            else if (sym == 0xF0)
                h.acfast[t] = (15 << 8) | len;
            continue;
        }
        int v = 0;
        if (size)
        {
            v = (int)(t >> (kFastBits - len - size)) & ((1 << size) - 1);
            if (v < (1 << (size - 1)))
                v += 1 - (1 << size);
        }
        h.acfast[t] = (i32)(v * 65536) | ((sym >> 4) << 8) | (len + size);
    }
    return n;
}

void DecodeDHT()
{
    const u8* s;
    size_t len;
    if (!ReadSegment(&s, &len))
        return;
    while (len >= 17)
    {
        u8 b = s[0];
        if (b & 0xEC)
        {
            st.result = JPEG_SYNTAX;
            return;
        }
        if (b & 0x02)
        {
            st.result = JPEG_UNSUPPORTED;
            return;
        }
        int index = ((b >> 3) | b) & 3;
        const u8* counts = s + 1;
        s += 17;
        len -= 17;
        size_t used = BuildHuffman(st.vlctab[index], index < 2, counts, s, len);
        if (st.result)
            return;
        s += used;
        len -= used;
    }
    if (len)
        st.result = JPEG_SYNTAX;
}

void DecodeDQT()
{
    const u8* s;
    size_t len;
    if (!ReadSegment(&s, &len))
        return;
    while (len >= 65)
    {
        int i = s[0];
        // Also refuses 16-bit tables (high nibble 1).
        if (i > 3)
        {
            st.result = JPEG_SYNTAX;
            return;
        }
        st.qtavail |= 1 << i;
        memcpy(st.qtab[i], s + 1, 64);
        s += 65;
        len -= 65;
    }
    if (len)
        st.result = JPEG_SYNTAX;
}

void DecodeDRI()
{
    const u8* s;
    size_t len;
    if (!ReadSegment(&s, &len))
        return;
    if (len < 2)
    {
        st.result = JPEG_SYNTAX;
        return;
    }
    st.rstinterval = Be16(s);
}

// Coefficients are stored transposed (column-major) in the block: the
// vector transform below then finds one coefficient column of all eight
// rows in one load.
// Zigzag position -> transposed position in the 8x8 block (column x 8 + row
// of the coefficient).
const u8 kZigZagT[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
    33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
    28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
    23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

// The transform of a block with 64-bit rows (and 64-bit columns when the
// row results are large): the path for coefficients too large for the
// 32-bit vector transform, which only hostile data reaches. Takes the
// transposed block.
void SlowIDCT(const int* blkT, u8* out, size_t stride)
{
    int blk[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            blk[r * 8 + c] = blkT[c * 8 + r];
    for (int i = 0; i < 8; ++i)
        RowIDCT(blk + i * 8);
    // v ^ (v >> 31) is |v| or |v| - 1: an OR of them below kCol32Limit - 1
    // bounds every magnitude below kCol32Limit.
    u32 mag = 0;
    for (int i = 0; i < 64; ++i)
        mag |= (u32)(blk[i] ^ (blk[i] >> 31));
    if (mag < kCol32Limit - 1)
        ColIDCT8(blk, out, stride);
    else
        for (int i = 0; i < 8; ++i)
            ColIDCT(blk + i, out + i, stride);
}

// Eight 32-bit lanes; the compiler maps them to the widest vectors of the
// copy being built. (The vector helpers are always inlined, so the warning
// about passing such vectors between functions does not apply.)
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
typedef int V8 __attribute__((vector_size(32)));

JPEG_INLINE V8 LoadV8(const int* p)
{
    V8 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// Clears n vectors at p (32-byte aligned) with vector stores.
JPEG_INLINE void ClearV8(int* p, int n)
{
    V8* v = (V8*)__builtin_assume_aligned(p, 32);
    for (int i = 0; i < n; ++i)
        v[i] = V8{};
}

// True when a lane is not zero.
JPEG_INLINE bool AnyLane(V8 v)
{
    typedef long long V4L __attribute__((vector_size(32)));
    const V4L w = (V4L)v;
    return (w[0] | w[1] | w[2] | w[3]) != 0;
}

// |v| or |v| - 1 per lane: an OR of them bounds every magnitude.
JPEG_INLINE V8 Mag(V8 v)
{
    return v ^ (v >> 31);
}

// 32-bit lanes are exact (the 64-bit passes give the same values) while
// no sum overflows. The largest term is 181 x (x4 +- x5), where x4 +- x5
// weighs the odd inputs by at most 10498 (row pass) or 10498 / 8 (column
// pass); inputs 0 and 4 only meet the other terms after scaling by 2048
// (row pass) or 256 (column pass). Hence the limits: inputs 1-3 and 5-7 at
// most 1024 (row pass) and 8192 (column pass), inputs 0 and 4 at most 2^17
// and 2^20. The row pass's inputs are lane vectors per input index; the
// column pass's limits apply per lane, the lanes being its input rows.
const int kRow32Limit = 1024;
const int kRow32DcLimit = 1 << 17;
const int kCol32OddLimit = 8192;
const int kCol32DcLimit = 1 << 20;

// A column pass result as pixel values 0..255.
JPEG_INLINE V8 Pixels(V8 v)
{
    v = (v >> 14) + 128;
    v = v < 0 ? 0 : v;
    return v > 255 ? 255 : v;
}

// Stores four rows of pixel values (0..255 in 32-bit lanes) as bytes. The
// lanes are narrowed by picking their low halves, which vector units do
// with pack instructions.
JPEG_INLINE void StoreRows(V8 a, V8 b, V8 c, V8 d, u8* out, size_t stride)
{
    typedef short V16s __attribute__((vector_size(32)));
    typedef u8 V32u8 __attribute__((vector_size(32)));
    const V16s ab = __builtin_shufflevector((V16s)a, (V16s)b, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26,
                                            28, 30);
    const V16s cd = __builtin_shufflevector((V16s)c, (V16s)d, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26,
                                            28, 30);
    const V32u8 px = __builtin_shufflevector((V32u8)ab, (V32u8)cd, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24,
                                             26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58,
                                             60, 62);
    const u8* p = (const u8*)&px;
    memcpy(out, p, 8);
    memcpy(out + stride, p + 8, 8);
    memcpy(out + 2 * stride, p + 16, 8);
    memcpy(out + 3 * stride, p + 24, 8);
}

// One half of the 8x8 transpose: rj holds column j of all rows, and
// o0..o3 become rows 0-3 (kHigh: rows 4-7), taken from lanes 0-3 (4-7) of
// every rj. The halves are paired first (r0 with r4 and so on), then each
// 128-bit half is a 4x4 transpose.
template <bool kHigh>
JPEG_INLINE void TransposeHalf(V8 r0, V8 r1, V8 r2, V8 r3, V8 r4, V8 r5, V8 r6, V8 r7, V8& o0, V8& o1, V8& o2,
                               V8& o3)
{
    const int l = kHigh ? 4 : 0;
    const V8 q0 = __builtin_shufflevector(r0, r4, l, l + 1, l + 2, l + 3, l + 8, l + 9, l + 10, l + 11);
    const V8 q1 = __builtin_shufflevector(r1, r5, l, l + 1, l + 2, l + 3, l + 8, l + 9, l + 10, l + 11);
    const V8 q2 = __builtin_shufflevector(r2, r6, l, l + 1, l + 2, l + 3, l + 8, l + 9, l + 10, l + 11);
    const V8 q3 = __builtin_shufflevector(r3, r7, l, l + 1, l + 2, l + 3, l + 8, l + 9, l + 10, l + 11);
    const V8 s0 = __builtin_shufflevector(q0, q1, 0, 8, 1, 9, 4, 12, 5, 13);
    const V8 s1 = __builtin_shufflevector(q0, q1, 2, 10, 3, 11, 6, 14, 7, 15);
    const V8 s2 = __builtin_shufflevector(q2, q3, 0, 8, 1, 9, 4, 12, 5, 13);
    const V8 s3 = __builtin_shufflevector(q2, q3, 2, 10, 3, 11, 6, 14, 7, 15);
    o0 = __builtin_shufflevector(s0, s2, 0, 1, 8, 9, 4, 5, 12, 13);
    o1 = __builtin_shufflevector(s0, s2, 2, 3, 10, 11, 6, 7, 14, 15);
    o2 = __builtin_shufflevector(s1, s3, 0, 1, 8, 9, 4, 5, 12, 13);
    o3 = __builtin_shufflevector(s1, s3, 2, 3, 10, 11, 6, 7, 14, 15);
}

// The whole 8x8 transform of a transposed block in vector lanes: the row
// pass runs with one lane per row, the results are transposed, and the
// column pass runs with one lane per column. Gives the same values as
// RowIDCT and ColIDCT8. False, with nothing written, when the block's
// values are too large for 32-bit lanes.
//
// kLow: only the top-left 4x4 coefficients may be non-zero (true of most
// blocks of smooth pictures). The four zero coefficient columns and the
// four zero rows of the row pass's results are then constants, which
// takes their terms out of both passes and halves the transposition.
template <bool kLow> JPEG_INLINE bool VectorIDCT(const int* blkT, u8* out, size_t stride)
{
    const V8 zero = {};
    const V8 c0 = LoadV8(blkT), c1 = LoadV8(blkT + 8), c2 = LoadV8(blkT + 16), c3 = LoadV8(blkT + 24);
    const V8 c4 = kLow ? zero : LoadV8(blkT + 32), c5 = kLow ? zero : LoadV8(blkT + 40);
    const V8 c6 = kLow ? zero : LoadV8(blkT + 48), c7 = kLow ? zero : LoadV8(blkT + 56);
    {
        const V8 ac = Mag(c1) | Mag(c2) | Mag(c3) | Mag(c5) | Mag(c6) | Mag(c7);
        const V8 dc = Mag(c0) | Mag(c4);
        if (AnyLane((ac & ~(kRow32Limit - 1)) | (dc & ~(kRow32DcLimit - 1))))
            return false;
    }
    // Row pass (RowIDCT), lane r = row r.
    V8 r0, r1, r2, r3, r4, r5, r6, r7;
    {
        V8 o[8];
        Butterfly<false, V8>(c0, c1, c2, c3, c4, c5, c6, c7, o);
        r0 = o[0] >> 8;
        r1 = o[1] >> 8;
        r2 = o[2] >> 8;
        r3 = o[3] >> 8;
        r4 = o[4] >> 8;
        r5 = o[5] >> 8;
        r6 = o[6] >> 8;
        r7 = o[7] >> 8;
    }
    {
        const V8 m = Mag(r0) | Mag(r1) | Mag(r2) | Mag(r3) | Mag(r4) | Mag(r5) | Mag(r6) | Mag(r7);
        const int o = ~(kCol32OddLimit - 1), d = ~(kCol32DcLimit - 1);
        const V8 limit = {d, o, o, o, d, o, o, o};
        if (AnyLane(m & limit))
            return false;
    }
    // Transpose: rj holds column j of all rows; bk becomes row k.
    V8 b0, b1, b2, b3, b4, b5, b6, b7;
    TransposeHalf<false>(r0, r1, r2, r3, r4, r5, r6, r7, b0, b1, b2, b3);
    if (kLow)
        b4 = b5 = b6 = b7 = zero; // rows 4-7 hold no coefficients: their row pass gives 0
    else
        TransposeHalf<true>(r0, r1, r2, r3, r4, r5, r6, r7, b4, b5, b6, b7);
    // Column pass (ColIDCT8), lane c = column c.
    V8 o[8];
    Butterfly<true, V8>(b0, b1, b2, b3, b4, b5, b6, b7, o);
    StoreRows(Pixels(o[0]), Pixels(o[1]), Pixels(o[2]), Pixels(o[3]), out, stride);
    StoreRows(Pixels(o[4]), Pixels(o[5]), Pixels(o[6]), Pixels(o[7]), out + 4 * stride, stride);
    return true;
}

// Decodes one block into the plane at out. Returns false on a syntax error.
JPEG_INLINE bool DecodeBlock(BitReader& br, tagJPEGCOMP& c, int* __restrict blk, u8* out)
{
    // The block is all zero on entry: it is cleared after use.
    const u8* qt = st.qtab[c.qtsel];
    bool ok = true;

    const tagJPEGHUFF& dc = st.vlctab[c.dctab];
    if (!br.Need(16))
        return false;
    int diff;
    const i32 fdc = dc.acfast[br.Peek(kFastBits)];
    if (fdc)
    {
        br.Skip(fdc & 0xFF);
        diff = fdc >> 16;
    }
    else
    {
        int s = DecodeSymbol(br, dc);
        if (s < 0)
            return false;
        diff = ReceiveExtend(br, s & 15, ok);
        if (!ok)
            return false;
    }
    int pred = c.dcpred + diff;
    if (pred > kMaxDcPred)
        pred = kMaxDcPred;
    else if (pred < -kMaxDcPred)
        pred = -kMaxDcPred;
    c.dcpred = pred;
    blk[0] = pred * qt[0];

    const tagJPEGHUFF& ac = st.vlctab[c.actab];
    int p = 0;
    while (p < 63)
    {
        if (!br.Need(16))
            return false;
        const i32 f = ac.acfast[br.Peek(kFastBits)];
        if (JPEG_LIKELY(f))
        {
            // A coefficient whose code and value are in the next few bits.
            br.Skip(f & 0xFF);
            p += ((f >> 8) & 0xFF) + 1;
            if (JPEG_UNLIKELY(p > 63))
            {
                // EOB, else a run past the end of the block.
                if (p <= kEobRun)
                    return false;
                p -= kEobRun + 1;
                break;
            }
            blk[kZigZagT[p]] = (f >> 16) * qt[p];
            continue;
        }
        int r = DecodeSymbol(br, ac);
        if (r < 0)
            return false;
        int v = ReceiveExtend(br, r & 15, ok);
        if (!ok)
            return false;
        if (!r)
            break;
        if (!(r & 15) && r != 0xF0)
            return false;
        p += (r >> 4) + 1;
        if (p > 63)
            return false;
        blk[kZigZagT[p]] = v * qt[p];
    }

    if (!p)
    {
        // Only the DC term: the transform gives one value, as its row and
        // column shortcuts would.
        const u8 v = Clip(((blk[0] * 8 + 32) >> 6) + 128);
        for (int i = 0; i < 8; ++i, out += c.stride)
            memset(out, v, 8);
        blk[0] = 0;
        return true;
    }
    // Zigzag positions up to 9 all lie in the top-left 4x4 coefficients.
    if (p <= 9)
    {
        if (!VectorIDCT<true>(blk, out, c.stride))
            SlowIDCT(blk, out, c.stride);
        // Only the first four coefficient columns can be non-zero.
        ClearV8(blk, 4);
        return true;
    }
    if (!VectorIDCT<false>(blk, out, c.stride))
        SlowIDCT(blk, out, c.stride);
    ClearV8(blk, 8);
    return true;
}

// Decodes the MCUs of MCU row my (see DecodeMcuRow).
JPEG_INLINE int DecodeMcus(BitReader& br, int* __restrict blk, int my, int& rstcount, int& nextrst, long& done)
{
    const long total = (long)st.mbwidth * st.mbheight;
    for (int mx = 0; mx < st.mbwidth; ++mx)
    {
        for (int i = 0; i < st.ncomp; ++i)
        {
            tagJPEGCOMP& c = st.comp[i];
            for (int by = 0; by < c.ssy; ++by)
            {
                const size_t row = ((size_t)my * c.ssy + by) * 8 % (size_t)c.ringRows;
                u8* line = c.pixels + row * c.stride + (size_t)mx * c.ssx * 8;
                for (int bx = 0; bx < c.ssx; ++bx)
                    if (!DecodeBlock(br, c, blk, line + bx * 8))
                        return JPEG_SYNTAX;
            }
        }
        if (++done >= total)
            return JPEG_FINISHED;
        if (st.rstinterval && !--rstcount)
        {
            // Drop the rest of the current byte, then expect FF Dn.
            br.Skip(br.bits & 7);
            if (!br.Need(16) || br.Peek(16) != (u32)(0xFFD0 + nextrst))
                return JPEG_SYNTAX;
            br.Skip(16);
            nextrst = (nextrst + 1) & 7;
            rstcount = st.rstinterval;
            for (int i = 0; i < st.ncomp; ++i)
                st.comp[i].dcpred = 0;
        }
    }
    return 0;
}

// Decodes MCU row my. Returns 0 to go on, JPEG_FINISHED after the last MCU
// or JPEG_SYNTAX. Built per instruction set like the lane loops: the
// transform inlined here is the bulk of the vector work.
JPEG_LANE_CLONES int DecodeMcuRow(BitReader& reader, int my, int& rstcount, int& nextrst, long& done)
{
    alignas(32) int blk[64] = {};
    // A local copy keeps the bit buffer in registers: the pixel stores
    // could otherwise alias it.
    BitReader br = reader;
    const int r = DecodeMcus(br, blk, my, rstcount, nextrst, done);
    reader = br;
    return r;
}

void DecodeScan()
{
    const u8* s;
    size_t len;
    if (!ReadSegment(&s, &len))
        return;
    if (!st.frameSeen)
    {
        st.result = JPEG_SYNTAX;
        return;
    }
    // Only one interleaved scan of every component is decoded. The count is
    // compared before the length, which depends on it.
    if (len < 1)
    {
        st.result = JPEG_SYNTAX;
        return;
    }
    if (s[0] != st.ncomp)
    {
        st.result = JPEG_UNSUPPORTED;
        return;
    }
    if (len < 4 + 2 * (size_t)st.ncomp)
    {
        st.result = JPEG_SYNTAX;
        return;
    }
    for (int i = 0; i < st.ncomp; ++i)
    {
        tagJPEGCOMP& c = st.comp[i];
        if (s[1 + 2 * i] != c.cid)
        {
            st.result = JPEG_SYNTAX;
            return;
        }
        u8 t = s[2 + 2 * i];
        if (t & 0xEE)
        {
            st.result = JPEG_SYNTAX;
            return;
        }
        c.dctab = t >> 4;
        c.actab = (t & 1) | 2;
    }
    const u8* p = s + 1 + 2 * st.ncomp;
    if (p[0] != 0 || p[1] != 63 || p[2] != 0)
    {
        st.result = JPEG_UNSUPPORTED;
        return;
    }
    // Every quantisation table the frame uses must have been defined.
    if ((st.qtused & st.qtavail) != st.qtused)
    {
        st.result = JPEG_SYNTAX;
        return;
    }

    BitReader br;
    br.pos = st.pos;
    br.end = st.pos + st.size;
    br.buf = 0;
    br.bits = 0;
    br.stopped = false;

    if (st.ncomp == 3 && !MakePipes())
    {
        st.result = JPEG_NO_MEMORY;
        return;
    }

    int rstcount = st.rstinterval;
    int nextrst = 0;
    long done = 0;
    for (int my = 0; my < st.mbheight; ++my)
    {
        const int r = DecodeMcuRow(br, my, rstcount, nextrst, done);
        if (r)
        {
            st.result = r;
            return;
        }
        // The MCU row before this one can be converted now.
        if (st.ncomp == 3)
            EmitRows(my * st.mbsizey);
    }
    st.result = JPEG_FINISHED;
}

// ---------------------------------------------------------------------------
// Finishing the picture
//
// A subsampled plane is doubled, horizontally and then vertically, until it
// covers the picture. The doublings run as a pipeline of row stages: each
// stage makes one output row from one (horizontal) or up to four
// (vertical) rows of the stage before it and keeps its last rows in a small
// ring, so no doubled plane is ever held whole. The rows are the same as
// those of doubling each plane whole.

// The doubling filter, in 1/128 units.
inline u8 Cf(int x)
{
    return Clip((x + 64) >> 7);
}

// The doubling filter on 16-bit lanes. Every filter sum of 8-bit samples
// lies in -3060..35700, so sum + 3136 fits an unsigned 16-bit lane and the
// lanes may wrap on the way there; 3136 is the rounding 64 plus 24 x 128,
// which the shift turns into 24 to take off again.
const int kCfBias = 64 + 24 * 128;

inline u8 Cf16(u16 t)
{
    const int q = (t >> 7) - 24;
    return (u8)(q < 0 ? 0 : (q > 255 ? 255 : q));
}

// Doubles one row of w >= 3 samples into 2w. The edges use the row's real
// samples, not the padding of the last MCU column.
JPEG_LANE_CLONES void DoubleRow(const u8* __restrict lin, int w, u8* __restrict lout)
{
    lout[0] = Cf(139 * lin[0] - 11 * lin[1]);
    lout[1] = Cf(104 * lin[0] + 27 * lin[1] - 3 * lin[2]);
    lout[2] = Cf(28 * lin[0] + 109 * lin[1] - 9 * lin[2]);
    u8* o = lout + 3;
    for (int x = 0; x < w - 3; ++x)
    {
        const u16 a = lin[x], b = lin[x + 1], c = lin[x + 2], d = lin[x + 3];
        o[2 * x] = Cf16((u16)(111 * b + 29 * c + kCfBias - 9 * a - 3 * d));
        o[2 * x + 1] = Cf16((u16)(29 * b + 111 * c + kCfBias - 3 * a - 9 * d));
    }
    const int t1 = lin[w - 1], t2 = lin[w - 2], t3 = lin[w - 3];
    lout[2 * w - 3] = Cf(28 * t1 + 109 * t2 - 9 * t3);
    lout[2 * w - 2] = Cf(104 * t1 + 27 * t2 - 3 * t3);
    lout[2 * w - 1] = Cf(139 * t1 - 11 * t2);
}

// One row of a vertical doubling: the filter with taps ka..kd (some of them
// 0 at the picture's edges) over four rows.
JPEG_LANE_CLONES void FilterRows(const u8* __restrict ra, const u8* __restrict rb, const u8* __restrict rc,
                                 const u8* __restrict rd, int ka, int kb, int kc, int kd, u8* __restrict out, int w)
{
    const u16 a16 = (u16)ka, b16 = (u16)kb, c16 = (u16)kc, d16 = (u16)kd;
    for (int x = 0; x < w; ++x)
        out[x] = Cf16((u16)(a16 * ra[x] + b16 * rb[x] + c16 * rc[x] + d16 * rd[x] + kCfBias));
}

// The two interior rows of a vertical doubling from the same four rows:
// odd (taps -9, 111, 29, -3) and even (taps -3, 29, 111, -9).
JPEG_LANE_CLONES void FilterRowPair(const u8* __restrict ra, const u8* __restrict rb, const u8* __restrict rc,
                                    const u8* __restrict rd, u8* __restrict odd, u8* __restrict even, int w)
{
    for (int x = 0; x < w; ++x)
    {
        const u16 a = ra[x], b = rb[x], c = rc[x], d = rd[x];
        odd[x] = Cf16((u16)(111 * b + 29 * c + kCfBias - 9 * a - 3 * d));
        even[x] = Cf16((u16)(29 * b + 111 * c + kCfBias - 3 * a - 9 * d));
    }
}

const int kRingRows = 8; // a power of two above the 4 rows a vertical step reads
const int kMaxStages = 8;

struct RowStage
{
    bool vertical;
    int inW, inH; // size of the stage's input
    int outW;
    u8* ring;     // kRingRows rows of outW bytes
    int tag[kRingRows];
};

// The doubling stages of one component, fed by its decoded plane.
struct RowPipe
{
    const u8* plane;
    size_t stride;
    int planeRows; // rows of the plane's ring
    int nstages;
    RowStage stage[kMaxStages];

    // Row r of the output of stage k (0 = the plane itself).
    const u8* Row(int k, int r)
    {
        if (k == 0)
            return plane + (size_t)(r % planeRows) * stride;
        RowStage& s = stage[k - 1];
        const int slot = r & (kRingRows - 1);
        u8* out = s.ring + (size_t)slot * s.outW;
        if (s.tag[slot] == r)
            return out;
        if (!s.vertical)
        {
            DoubleRow(Row(k - 1, r), s.inW, out);
        }
        else
        {
            const int h = s.inH, w = s.inW;
            if (r < 3)
            {
                const u8 *r0 = Row(k - 1, 0), *r1 = Row(k - 1, 1), *r2 = Row(k - 1, 2);
                if (r == 0)
                    FilterRows(r0, r1, r2, r2, 139, -11, 0, 0, out, w);
                else if (r == 1)
                    FilterRows(r0, r1, r2, r2, 104, 27, -3, 0, out, w);
                else
                    FilterRows(r0, r1, r2, r2, 28, 109, -9, 0, out, w);
            }
            else if (r >= 2 * h - 3)
            {
                const u8 *t1 = Row(k - 1, h - 1), *t2 = Row(k - 1, h - 2), *t3 = Row(k - 1, h - 3);
                if (r == 2 * h - 3)
                    FilterRows(t1, t2, t3, t3, 28, 109, -9, 0, out, w);
                else if (r == 2 * h - 2)
                    FilterRows(t1, t2, t3, t3, 104, 27, -3, 0, out, w);
                else
                    FilterRows(t1, t2, t3, t3, 139, -11, 0, 0, out, w);
            }
            else
            {
                // Row 2i + 3 (odd) or 2i + 4 (even) from input rows i .. i + 3.
                const int i = (r - 3) >> 1;
                const u8 *x0 = Row(k - 1, i), *x1 = Row(k - 1, i + 1), *x2 = Row(k - 1, i + 2),
                         *x3 = Row(k - 1, i + 3);
                if ((r & 1) && r + 1 < 2 * h - 3)
                {
                    // Row 2i + 4 comes from the same input rows: it is made
                    // in the same pass and kept for its request. (The ring
                    // slot it takes held a row 8 back, which no one reads
                    // any more.)
                    const int nslot = (r + 1) & (kRingRows - 1);
                    FilterRowPair(x0, x1, x2, x3, out, s.ring + (size_t)nslot * s.outW, w);
                    s.tag[nslot] = r + 1;
                }
                else if (r & 1)
                    FilterRows(x0, x1, x2, x3, -9, 111, 29, -3, out, w);
                else
                    FilterRows(x0, x1, x2, x3, -3, 29, 111, -9, out, w);
            }
        }
        s.tag[slot] = r;
        return out;
    }

    const u8* Row(int r) { return Row(nstages, r); }
};

void FreePipe(RowPipe& p)
{
    for (int k = 0; k < p.nstages; ++k)
        MemFree(p.stage[k].ring);
    p.nstages = 0;
}

// Sets up the doublings of a component: while its plane is narrower than
// the picture it is doubled horizontally, and while it is lower, doubled
// vertically (horizontal first, then vertical, repeated).
bool MakePipe(const tagJPEGCOMP& c, RowPipe& p)
{
    p.plane = c.pixels;
    p.stride = c.stride;
    p.planeRows = c.ringRows;
    p.nstages = 0;
    int w = c.width, h = c.height;
    while (w < st.width || h < st.height)
    {
        for (int dir = 0; dir < 2; ++dir)
        {
            const bool vertical = dir == 1;
            if (vertical ? h >= st.height : w >= st.width)
                continue;
            if (p.nstages == kMaxStages)
                return false;
            RowStage& s = p.stage[p.nstages];
            s.vertical = vertical;
            s.inW = w;
            s.inH = h;
            if (vertical)
                h *= 2;
            else
                w *= 2;
            s.outW = w;
            for (int i = 0; i < kRingRows; ++i)
                s.tag[i] = -1;
            s.ring = (u8*)MemAlloc((size_t)w * kRingRows);
            if (!s.ring)
                return false;
            ++p.nstages;
        }
    }
    return true;
}

RowPipe g_pipe[3];
int g_emitted; // picture rows converted so far

bool MakePipes()
{
    g_emitted = 0;
    for (int i = 0; i < 3; ++i)
        if (!MakePipe(st.comp[i], g_pipe[i]))
            return false;
    return true;
}

void FreePipes()
{
    for (int i = 0; i < 3; ++i)
        FreePipe(g_pipe[i]);
}

// YCbCr to RGB for one row:
//   R = clip((Y x 256 + 359 Cr' + 128) >> 8)
//   G = clip((Y x 256 - 88 Cb' - 183 Cr' + 128) >> 8)
//   B = clip((Y x 256 + 454 Cb' + 128) >> 8)
// with Cb' = Cb - 128 and Cr' = Cr - 128. Whole multiples of 256 are taken
// out of the sums (359 = 256 + 103, -183 = -256 + 73, 454 = 512 - 58), which
// gives the same values with every term inside 16 bits, so the loop runs on
// 16-bit vector lanes.
JPEG_LANE_CLONES void ConvertRow(const u8* __restrict py, const u8* __restrict pcb, const u8* __restrict pcr, u8* __restrict out,
                int w)
{
    u8 r[64], g[64], b[64];
    for (int x0 = 0; x0 < w; x0 += 64)
    {
        const int n = w - x0 < 64 ? w - x0 : 64;
        for (int i = 0; i < n; ++i)
        {
            const int y = py[x0 + i], cb = pcb[x0 + i] - 128, cr = pcr[x0 + i] - 128;
            r[i] = Clip(y + cr + ((103 * cr + 128) >> 8));
            g[i] = Clip(y - cr + ((73 * cr - 88 * cb + 128) >> 8));
            b[i] = Clip(y + 2 * cb + ((128 - 58 * cb) >> 8));
        }
        for (int i = 0; i < n; ++i, out += 3)
        {
            out[0] = r[i];
            out[1] = g[i];
            out[2] = b[i];
        }
    }
}

void EmitRows(int upto)
{
    if (upto > st.height)
        upto = st.height;
    const int w = st.width;
    for (; g_emitted < upto; ++g_emitted)
        ConvertRow(g_pipe[0].Row(g_emitted), g_pipe[1].Row(g_emitted), g_pipe[2].Row(g_emitted),
                   st.rgb + (size_t)g_emitted * w * 3, w);
}

int ConvertPicture()
{
    if (st.ncomp == 1)
    {
        // Grey: the rows are moved together so that the plane is
        // width x height bytes.
        tagJPEGCOMP& c = st.comp[0];
        if (c.stride > (size_t)c.width)
        {
            u8* pin = c.pixels + c.stride;
            u8* pout = c.pixels + c.width;
            for (int y = c.height - 1; y > 0; --y)
            {
                memmove(pout, pin, c.width);
                pin += c.stride;
                pout += c.width;
            }
            c.stride = (size_t)c.width;
        }
        return JPEG_OK;
    }
    // Colour: the rows of the last MCU rows are still to convert.
    EmitRows(st.height);
    FreePipes();
    for (int i = 0; i < 3; ++i)
    {
        MemFree(st.comp[i].pixels);
        st.comp[i].pixels = nullptr;
    }
    return JPEG_OK;
}
} // namespace

// ---------------------------------------------------------------------------

void JpegInit()
{
    JpegDone();
}

void JpegDone()
{
    FreePipes();
    for (int i = 0; i < 3; ++i)
        MemFree(st.comp[i].pixels);
    MemFree(st.rgb);
    memset(&st, 0, sizeof(st));
}

int JpegDecode(const void* bytes, size_t size)
{
    JpegDone();
    const u8* p = (const u8*)bytes;
    if (!p || size < 2 || p[0] != 0xFF || p[1] != 0xD8)
        return JPEG_NOT_JPEG;
    st.pos = p + 2;
    st.size = size - 2;
    while (!st.result)
    {
        if (st.size < 2 || st.pos[0] != 0xFF)
        {
            st.result = JPEG_SYNTAX;
            break;
        }
        u8 m = st.pos[1];
        st.pos += 2;
        st.size -= 2;
        switch (m)
        {
        case 0xC0:
            DecodeSOF();
            break;
        case 0xC4:
            DecodeDHT();
            break;
        case 0xDB:
            DecodeDQT();
            break;
        case 0xDD:
            DecodeDRI();
            break;
        case 0xDA:
            DecodeScan();
            break;
        case 0xFE:
            SkipSegment();
            break;
        default:
            if ((m & 0xF0) == 0xE0)
                SkipSegment();
            else
                st.result = JPEG_UNSUPPORTED;
            break;
        }
    }
    int result = st.result;
    if (result == JPEG_FINISHED)
        result = ConvertPicture();
    st.result = result;
    st.pos = nullptr;
    st.size = 0;
    if (result != JPEG_OK)
        JpegDone();
    return result;
}

int JpegGetWidth()
{
    return st.width;
}

int JpegGetHeight()
{
    return st.height;
}

bool JpegIsColor()
{
    return st.ncomp != 1;
}

u8* JpegGetImage()
{
    return st.ncomp == 1 ? st.comp[0].pixels : st.rgb;
}

size_t JpegGetImageSize()
{
    return (size_t)st.ncomp * st.width * st.height;
}

u8* JpegTakeImage()
{
    u8* p;
    if (st.ncomp == 1)
    {
        p = st.comp[0].pixels;
        st.comp[0].pixels = nullptr;
    }
    else
    {
        p = st.rgb;
        st.rgb = nullptr;
    }
    return p;
}

const char* JpegResultName(int result)
{
    switch (result)
    {
    case JPEG_OK: return "JPEG_OK";
    case JPEG_NOT_JPEG: return "JPEG_NOT_JPEG";
    case JPEG_UNSUPPORTED: return "JPEG_UNSUPPORTED";
    case JPEG_NO_MEMORY: return "JPEG_NO_MEMORY";
    case JPEG_INTERNAL: return "JPEG_INTERNAL";
    case JPEG_SYNTAX: return "JPEG_SYNTAX";
    case JPEG_FINISHED: return "JPEG_FINISHED";
    default: return "unknown";
    }
}

bool JpegAlphaName(const char* name, char* out, size_t outSize)
{
    if (!name || !out || !outSize)
        return false;
    const char* slash = strrchr(name, '/');
    const char* back = strrchr(name, '\\');
    if (back && (!slash || back > slash))
        slash = back;
    const char* file = slash ? slash + 1 : name;
    const char* dot = strrchr(file, '.');
    size_t stem = dot ? (size_t)(dot - name) : strlen(name);
    static const char kSuffix[] = "_a.jpg";
    if (stem + sizeof(kSuffix) > outSize)
    {
        out[0] = 0;
        return false;
    }
    memcpy(out, name, stem);
    memcpy(out + stem, kSuffix, sizeof(kSuffix));
    return true;
}

// ---------------------------------------------------------------------------
// CRawImage members that load JPEG pictures

namespace
{
void LogDecodeFailure(const char* name, int result)
{
    if (pLog)
        pLog->Printf(3, "%s: NOT a JPEG picture this decoder reads (%s)", name ? name : "JPEG",
                     JpegResultName(result));
}
} // namespace

bool CRawImage::LoadJPEGMemory(const void* bytes, size_t size, const char* name)
{
    Free();
    JpegInit();
    int result = JpegDecode(bytes, size);
    if (result != JPEG_OK)
    {
        LogDecodeFailure(name, result);
        return false;
    }
    const u32 w = (u32)JpegGetWidth();
    const u32 h = (u32)JpegGetHeight();
    if (JpegIsColor())
    {
        Create(w, h, 24, JpegTakeImage());
    }
    else
    {
        // A grey picture is white with the grey values as coverage.
        const size_t n = (size_t)w * h;
        u8* px = (u8*)MemAlloc(n * 4);
        if (px)
        {
            const u8* grey = JpegGetImage();
            for (size_t i = 0; i < n; ++i)
            {
                px[i * 4 + 0] = 255;
                px[i * 4 + 1] = 255;
                px[i * 4 + 2] = 255;
                px[i * 4 + 3] = grey[i];
            }
            Create(w, h, 32, px);
        }
    }
    JpegDone();
    if (!data && pLog)
        pLog->Printf(3, "%s: no memory for a %u x %u picture", name ? name : "JPEG", w, h);
    return data != nullptr;
}

bool CRawImage::MergeJPEGAlpha(const void* alphaBytes, size_t alphaSize, const char* name)
{
    if (!data || bitsPerPixel != 24 || !alphaBytes)
        return false;
    JpegInit();
    int result = JpegDecode(alphaBytes, alphaSize);
    if (result != JPEG_OK)
    {
        LogDecodeFailure(name, result);
        return false;
    }
    if (JpegIsColor() || (u32)JpegGetWidth() != width || (u32)JpegGetHeight() != height)
    {
        if (pLog)
            pLog->Printf(3, "%s: alpha picture is NOT a %u x %u grey JPEG, ignored", name ? name : "JPEG", width,
                         height);
        JpegDone();
        return false;
    }
    const size_t n = (size_t)width * height;
    u8* px = (u8*)MemAlloc(n * 4);
    if (!px)
    {
        JpegDone();
        return false;
    }
    const u8* alpha = JpegGetImage();
    const u8* rgb = data;
    for (size_t i = 0; i < n; ++i)
    {
        px[i * 4 + 0] = rgb[i * 3 + 0];
        px[i * 4 + 1] = rgb[i * 3 + 1];
        px[i * 4 + 2] = rgb[i * 3 + 2];
        px[i * 4 + 3] = alpha[i];
    }
    JpegDone();
    return Create(width, height, 32, px);
}

bool CRawImage::LoadJPEGMemory(const void* bytes, size_t size, const void* alphaBytes, size_t alphaSize,
                               const char* name)
{
    if (!LoadJPEGMemory(bytes, size, name))
        return false;
    if (bitsPerPixel == 24 && alphaBytes)
        MergeJPEGAlpha(alphaBytes, alphaSize, name);
    return data != nullptr;
}

bool CRawImage::LoadGreyJPEGMemory(const void* bytes, size_t size, const char* name)
{
    Free();
    JpegInit();
    int result = JpegDecode(bytes, size);
    if (result != JPEG_OK)
    {
        LogDecodeFailure(name, result);
        return false;
    }
    if (!JpegIsColor())
        Create((u32)JpegGetWidth(), (u32)JpegGetHeight(), 8, JpegTakeImage());
    JpegDone();
    return data != nullptr;
}

// The whole file through the file layer (MemFree it), or null.
static u8* ReadJpegFile(const char* name, u32* size)
{
    *size = 0;
    return pXFile && name ? pXFile->ReadAll(name, size) : nullptr;
}

bool CRawImage::LoadJPEG(const char* name)
{
    Free();
    u32 size = 0;
    u8* bytes = ReadJpegFile(name, &size);
    if (!bytes)
        return false;
    LoadJPEGMemory(bytes, size, name);
    MemFree(bytes);
    if (data && bJpegAlpha && bitsPerPixel == 24)
    {
        char alphaName[MAX_PATH_LEN];
        if (JpegAlphaName(name, alphaName, sizeof(alphaName)))
        {
            u8* alpha = ReadJpegFile(alphaName, &size);
            if (alpha)
            {
                MergeJPEGAlpha(alpha, size, alphaName);
                MemFree(alpha);
            }
        }
    }
    return data != nullptr;
}

bool CRawImage::LoadGreyJPEG(const char* name)
{
    Free();
    u32 size = 0;
    u8* bytes = ReadJpegFile(name, &size);
    if (!bytes)
        return false;
    LoadGreyJPEGMemory(bytes, size, name);
    MemFree(bytes);
    return data != nullptr;
}
