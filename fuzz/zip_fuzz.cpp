// Fuzz target: files opened from a ZIP archive through the file layer. The
// input is the archive; the names tried are those of the seed archives, with
// other casings and separators.
#include "Core/MemoryManager.h"
#include "FuzzFiles.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = fuzzfiles::Put("fuzz.zip", data, size);
    if (path.empty())
        return 0;
    CXFile files("", path.c_str());
    files.dwSearchMask = XF_SEARCH_ARCHIVE2;
    static const char* const names[] = {"Data/Text.txt", "Data/Stored.bin", "data/text.TXT", "Data\\Stored.bin",
                                        "Data/Empty.txt", "Data"};
    for (const char* name : names)
    {
        u32 got = 0;
        MemFree(files.ReadAll(name, &got));
        tagXFSTAT st;
        files.GetEntryInfo(name, &st, 0);
        tagXF* rec = files.Open(name, 0);
        if (rec)
        {
            u8 buf[64];
            files.Read(rec, buf, sizeof(buf));
            CXFile::Seek(rec, -8, 2);
            files.Read(rec, buf, sizeof(buf));
            tagXF* again = files.Open(name, 1);
            files.Close(again, 1);
            files.Close(rec, 1);
        }
    }
    return 0;
}
