// CRawImage: buffers, pixel access and the picture operations.
#include "Core/MemoryManager.h"
#include "Render/RawImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
u32 Word(u8 r, u8 g, u8 b, u8 a)
{
    const u8 bytes[4] = {r, g, b, a};
    u32 w;
    memcpy(&w, bytes, 4);
    return w;
}

// An image whose bytes count up from 1, so that every byte is distinct.
void Fill(CRawImage& img, u32 w, u32 h, u32 bpp)
{
    ASSERT_TRUE(img.Create(w, h, bpp));
    for (u32 i = 0; i < img.sizeBytes; ++i)
        img.data[i] = (u8)(i + 1);
}

TEST(RawImage, CreateAdoptsOrAllocates)
{
    CRawImage img;
    EXPECT_EQ(img.data, nullptr);
    ASSERT_TRUE(img.Create(5, 3, 24));
    EXPECT_EQ(img.width, 5u);
    EXPECT_EQ(img.height, 3u);
    EXPECT_EQ(img.bitsPerPixel, 24u);
    EXPECT_EQ(img.sizeBytes, 45u);
    EXPECT_EQ((uintptr_t)img.data % 16, 0u);

    u8* px = (u8*)MemAlloc(2 * 2 * 4);
    ASSERT_TRUE(img.Create(2, 2, 32, px));
    EXPECT_EQ(img.data, px);
    EXPECT_EQ(img.sizeBytes, 16u);

    // The numbers stay after Free; Clear without a buffer does nothing.
    img.Free();
    EXPECT_EQ(img.data, nullptr);
    EXPECT_EQ(img.width, 2u);
    img.Clear();
}

TEST(RawImage, CreateRefusesBadSizes)
{
    struct
    {
        u32 w, h, bpp;
    } cases[] = {
        {0, 4, 32}, {4, 0, 32}, {16385, 1, 8}, {1, 16385, 8}, {65535, 65535, 32}, {4, 4, 12}, {4, 4, 0}, {4, 4, 64},
    };
    for (auto& c : cases)
    {
        CRawImage img;
        EXPECT_FALSE(img.Create(c.w, c.h, c.bpp)) << c.w << "x" << c.h << "x" << c.bpp;
        EXPECT_EQ(img.data, nullptr);
        // An adopted buffer is released when the image is refused (the
        // leak checker would see it otherwise).
        EXPECT_FALSE(img.Create(c.w, c.h, c.bpp, (u8*)MemAlloc(16)));
    }
    CRawImage big;
    EXPECT_TRUE(big.Create(16384, 1, 32));
}

TEST(RawImage, GetPixelPerDepth)
{
    struct
    {
        u32 bpp;
        u32 expect; // pixel (1, 1) of a 3 x 2 image counting from 1
    } cases[] = {
        {8, Word(5, 0, 0, 255)},
        {16, Word(10, 9, 0, 255)},
        {24, Word(13, 14, 15, 255)},
        {32, Word(17, 18, 19, 20)},
    };
    for (auto& c : cases)
    {
        CRawImage img;
        Fill(img, 3, 2, c.bpp);
        EXPECT_EQ(img.GetPixel(1, 1), c.expect) << c.bpp;
        EXPECT_EQ(img.GetPixel(3, 0), 0u) << c.bpp; // x == width
        EXPECT_EQ(img.GetPixel(0, 2), 0u) << c.bpp;
        EXPECT_EQ(img.GetPixel(-1, 0), 0u) << c.bpp;
        EXPECT_EQ(img.GetPixel(0, -1), 0u) << c.bpp;
    }
    CRawImage none;
    EXPECT_EQ(none.GetPixel(0, 0), 0u);
}

TEST(RawImage, ToGreyKeepsAlpha)
{
    CRawImage img;
    ASSERT_TRUE(img.Create(5, 1, 32));
    const u8 px[] = {255, 255, 255, 1, 255, 0, 0, 2, 0, 255, 0, 3, 0, 0, 255, 4, 100, 100, 100, 5};
    memcpy(img.data, px, sizeof(px));
    img.ToGrey();
    // 0.299, 0.587 and 0.114 of 255, truncated; a grey stays itself.
    const u8 grey[] = {255, 76, 149, 29, 100};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(img.data[i * 4 + 0], grey[i]) << i;
        EXPECT_EQ(img.data[i * 4 + 1], grey[i]) << i;
        EXPECT_EQ(img.data[i * 4 + 2], grey[i]) << i;
        EXPECT_EQ(img.data[i * 4 + 3], i + 1) << i;
    }
    ASSERT_TRUE(img.Create(2, 1, 24));
    const u8 rgb[] = {10, 200, 30, 0, 0, 0};
    memcpy(img.data, rgb, sizeof(rgb));
    img.ToGrey();
    EXPECT_EQ(img.data[0], 123); // 2.99 + 117.4 + 3.42
    EXPECT_EQ(img.data[5], 0);
    // Other depths are left alone.
    CRawImage eight;
    Fill(eight, 2, 2, 8);
    eight.ToGrey();
    EXPECT_EQ(eight.data[1], 2);
}

TEST(RawImage, SetAlphaOpaqueAndFlip)
{
    CRawImage img;
    Fill(img, 2, 3, 32);
    img.SetAlphaOpaque();
    for (u32 i = 0; i < img.sizeBytes; ++i)
        EXPECT_EQ(img.data[i], i % 4 == 3 ? 255 : (u8)(i + 1));
    ASSERT_TRUE(img.FlipVertical());
    EXPECT_EQ(img.GetPixel(0, 0), Word(17, 18, 19, 255));
    EXPECT_EQ(img.GetPixel(1, 2), Word(5, 6, 7, 255));

    CRawImage rgb;
    Fill(rgb, 3, 2, 24);
    rgb.SetAlphaOpaque(); // not 32 bits: unchanged
    EXPECT_EQ(rgb.data[3], 4);
    ASSERT_TRUE(rgb.FlipVertical());
    EXPECT_EQ(rgb.data[0], 10);
    EXPECT_EQ(rgb.data[9], 1);
    CRawImage none;
    EXPECT_FALSE(none.FlipVertical());
}

TEST(RawImage, ResizeCanvasKeepsTopLeft)
{
    CRawImage img;
    Fill(img, 3, 2, 24);
    ASSERT_TRUE(img.ResizeCanvas(5, 4));
    EXPECT_EQ(img.width, 5u);
    EXPECT_EQ(img.height, 4u);
    EXPECT_EQ(img.sizeBytes, 60u);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 5; ++x)
        {
            u32 expect = 0;
            if (x < 3 && y < 2)
            {
                u8 b = (u8)((y * 3 + x) * 3 + 1);
                expect = Word(b, (u8)(b + 1), (u8)(b + 2), 255);
            }
            else
            {
                expect = Word(0, 0, 0, 255);
            }
            EXPECT_EQ(img.GetPixel((int)x, (int)y), expect) << x << "," << y;
        }
    // A smaller canvas is refused and nothing changes.
    EXPECT_FALSE(img.ResizeCanvas(4, 4));
    EXPECT_FALSE(img.ResizeCanvas(5, 3));
    EXPECT_FALSE(img.ResizeCanvas(5, 16385));
    EXPECT_EQ(img.width, 5u);
    EXPECT_EQ(img.sizeBytes, 60u);
}

TEST(RawImage, NearestResizeCopiesWholePixels)
{
    for (u32 bpp : {8u, 16u, 24u, 32u})
    {
        // 4 x 1 to 2 x 1 keeps source pixels 0 and 2.
        CRawImage img;
        Fill(img, 4, 1, bpp);
        const u32 p0 = img.GetPixel(0, 0), p2 = img.GetPixel(2, 0);
        ASSERT_TRUE(img.Resize(2, 1, false));
        EXPECT_EQ(img.sizeBytes, bpp / 8 * 2);
        EXPECT_EQ(img.GetPixel(0, 0), p0) << bpp;
        EXPECT_EQ(img.GetPixel(1, 0), p2) << bpp;

        // 3 x 2 to 7 x 5: pixel (x, y) from (x * 3 / 7, y * 2 / 5); the last
        // pixel of the buffer is written exactly (no spare bytes).
        CRawImage src, dst;
        Fill(src, 3, 2, bpp);
        Fill(dst, 3, 2, bpp);
        ASSERT_TRUE(dst.Resize(7, 5, false));
        EXPECT_EQ(dst.sizeBytes, bpp / 8 * 35);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(dst.GetPixel(x, y), src.GetPixel(x * 3 / 7, y * 2 / 5)) << bpp << " " << x << "," << y;
    }
    // A smooth rescale of a 24-bit image is nearest too.
    CRawImage rgb;
    Fill(rgb, 4, 1, 24);
    const u32 p2 = rgb.GetPixel(2, 0);
    ASSERT_TRUE(rgb.Resize(2, 1, true));
    EXPECT_EQ(rgb.GetPixel(1, 0), p2);
}

TEST(RawImage, BilinearResize)
{
    // 2 x 2 to 1 x 1: the top-left pixel with alpha 255.
    CRawImage img;
    Fill(img, 2, 2, 32);
    ASSERT_TRUE(img.Resize(1, 1, true));
    EXPECT_EQ(img.GetPixel(0, 0), Word(1, 2, 3, 255));

    // A horizontal ramp 0, 100, 200 to 4 wide: steps of 2/4 source pixels.
    ASSERT_TRUE(img.Create(3, 1, 32));
    const u8 ramp[] = {0, 0, 0, 7, 100, 100, 100, 7, 200, 200, 200, 7};
    memcpy(img.data, ramp, sizeof(ramp));
    ASSERT_TRUE(img.Resize(4, 2, true));
    const u8 expect[] = {0, 50, 100, 150};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(img.GetPixel(x, y), Word(expect[x], expect[x], expect[x], 255)) << x << "," << y;

    // A one-pixel-wide and a one-pixel-high source: the neighbour past the
    // edge is the edge pixel itself, never a read past the row or buffer.
    CRawImage col;
    ASSERT_TRUE(col.Create(1, 2, 32));
    const u8 colPx[] = {10, 20, 30, 0, 30, 40, 50, 0};
    memcpy(col.data, colPx, sizeof(colPx));
    ASSERT_TRUE(col.Resize(3, 2, true));
    for (int x = 0; x < 3; ++x)
    {
        EXPECT_EQ(col.GetPixel(x, 0), Word(10, 20, 30, 255)) << x;
        EXPECT_EQ(col.GetPixel(x, 1), Word(20, 30, 40, 255)) << x;
    }
    CRawImage row;
    ASSERT_TRUE(row.Create(2, 1, 32));
    memcpy(row.data, colPx, sizeof(colPx));
    ASSERT_TRUE(row.Resize(2, 3, true));
    for (int y = 0; y < 3; ++y)
    {
        EXPECT_EQ(row.GetPixel(0, y), Word(10, 20, 30, 255)) << y;
        EXPECT_EQ(row.GetPixel(1, y), Word(20, 30, 40, 255)) << y;
    }
    CRawImage one;
    Fill(one, 1, 1, 32);
    ASSERT_TRUE(one.Resize(5, 4, true));
    EXPECT_EQ(one.GetPixel(4, 3), Word(1, 2, 3, 255));

    // A flat picture stays flat.
    CRawImage flat;
    ASSERT_TRUE(flat.Create(7, 5, 32));
    memset(flat.data, 100, flat.sizeBytes);
    ASSERT_TRUE(flat.Resize(13, 11, true));
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 13; ++x)
            EXPECT_EQ(flat.GetPixel(x, y), Word(100, 100, 100, 255)) << x << "," << y;
}

TEST(RawImage, ResizeRefusals)
{
    CRawImage none;
    EXPECT_FALSE(none.Resize(4, 4, false));
    CRawImage img;
    Fill(img, 4, 4, 32);
    EXPECT_FALSE(img.Resize(0, 4, true));
    EXPECT_FALSE(img.Resize(4, 16385, false));
    EXPECT_EQ(img.width, 4u);
    EXPECT_EQ(img.GetPixel(0, 0), Word(1, 2, 3, 4));
}
} // namespace
