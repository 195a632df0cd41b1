// Fuzz target: the KTX reader's parse and upload preparation.
#include "TexFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzTextureFile(ParseKTX, data, size);
}
