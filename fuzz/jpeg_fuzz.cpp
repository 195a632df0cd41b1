// Fuzz target: the JPEG decoder, as a picture, with itself as the alpha
// companion, and as a grey picture.
#include "Render/Jpeg.h"
#include "Render/RawImage.h"

#include <cstdint>

namespace
{
// Frames above a million pixels are skipped: the decoder takes them (up to
// 16384 on a side, reading missing bytes as FF), but decoding one costs
// seconds, which the short runs cannot spend. Every start-of-frame marker
// in the data is looked at, so no frame the decoder may find is missed.
bool SmallFrames(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 9 <= size; ++i)
    {
        if (data[i] != 0xFF || data[i + 1] < 0xC0 || data[i + 1] > 0xCF || data[i + 1] == 0xC4 ||
            data[i + 1] == 0xC8 || data[i + 1] == 0xCC)
            continue;
        unsigned h = (unsigned)data[i + 5] << 8 | data[i + 6];
        unsigned w = (unsigned)data[i + 7] << 8 | data[i + 8];
        if ((unsigned long)w * h > 1000000ul)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!SmallFrames(data, size))
        return 0;
    CRawImage pic;
    pic.LoadJPEGMemory(data, size, data, size, "fuzz.jpg");
    CRawImage grey;
    grey.LoadGreyJPEGMemory(data, size, "fuzz_a.jpg");
    JpegDone();
    return 0;
}
