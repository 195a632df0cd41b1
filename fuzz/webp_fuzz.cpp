// Fuzz target: the WebP reader's decode, plain and as a "_b." mask.
#include "Render/WebPReader.h"

#include <cstdint>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const char* name : {"fuzz.wep", "fuzz_b.wep"})
    {
        tagPIXELBUF pic;
        if (DecodeWebP(name, data, size, &pic))
            FreePixelBuf(&pic);
    }
    return 0;
}
