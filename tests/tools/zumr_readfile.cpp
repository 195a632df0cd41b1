// Reads one file through one of the engine's readers, the way the game
// loads its data, so that a script can watch the process from outside
// (memory, time). Usage:
//   zumr_readfile png|webp|jpeg <file>     a picture through the file layer
//   zumr_readfile zip <archive> <member>  a member of a data archive
//   zumr_readfile --sanitized             prints 1 when built with
//                                         AddressSanitizer, else 0
// Prints "loaded <details>" and exits 0, or prints "refused" and exits 1.
// The log goes to standard error.
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "Render/RawImage.h"

#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define ZUMR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUMR_ASAN 1
#endif
#endif
#ifndef ZUMR_ASAN
#define ZUMR_ASAN 0
#endif

int main(int argc, char** argv)
{
    if (argc == 2 && !strcmp(argv[1], "--sanitized"))
    {
        printf("%d\n", ZUMR_ASAN);
        return 0;
    }
    if (argc < 3)
    {
        fprintf(stderr, "usage: zumr_readfile png|webp|jpeg <file> | zip <archive> <member> | --sanitized\n");
        return 2;
    }
    CLog log(nullptr, 4);
    const char* kind = argv[1];
    bool ok = false;
    if (!strcmp(kind, "zip"))
    {
        if (argc < 4)
            return 2;
        CXFile files("", argv[2]);
        files.dwSearchMask = XF_SEARCH_ARCHIVE2;
        u32 size = 0;
        u8* data = files.ReadAll(argv[3], &size);
        ok = data != nullptr;
        if (ok)
            printf("loaded %u bytes\n", size);
        MemFree(data);
    }
    else
    {
        CXFile files("", "");
        CRawImage pic;
        if (!strcmp(kind, "png"))
            ok = pic.LoadPNG(argv[2]);
        else if (!strcmp(kind, "webp"))
            ok = pic.LoadWebP(argv[2]);
        else if (!strcmp(kind, "jpeg"))
            ok = pic.LoadJPEG(argv[2]);
        else
            return 2;
        if (ok)
            printf("loaded %u x %u, %u bits\n", pic.width, pic.height, pic.bitsPerPixel);
    }
    if (!ok)
        printf("refused\n");
    return ok ? 0 : 1;
}
