// Fuzz target: the PNG reader (every colour type and its conversions).
#include "Render/RawImage.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CRawImage pic;
    if (pic.LoadPNGMemory(data, size, "fuzz.png"))
    {
        // Every pixel the picture claims is there.
        volatile u32 sum = 0;
        for (u32 i = 0; i < pic.sizeBytes; ++i)
            sum = sum + pic.data[i];
        (void)sum;
    }
    return 0;
}
