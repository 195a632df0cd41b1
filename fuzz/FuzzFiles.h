// Files of the fuzz targets whose readers take a name, not bytes: the input
// is written to a file in a folder of this process, and the engine's file
// layer exists for the whole run. No log is made: the readers test the log
// pointer, and a log file would grow with every run.
#pragma once
#include "Core/XFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzfiles
{
// The folder of this run: in shared memory where there is one (a file
// rewritten thousands of times a second costs milliseconds on some disks),
// else under the temporary folder. Made on first use; libFuzzer ends the
// process without unwinding, so it is removed at exit.
inline const std::string& Folder()
{
    static std::string dir;
    if (dir.empty())
    {
        std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/zumr-fuzz-XXXXXX" : "/tmp/zumr-fuzz-XXXXXX";
        if (!mkdtemp(&tmpl[0]))
            abort();
        dir = tmpl;
        atexit([] { system(("rm -rf '" + dir + "'").c_str()); });
    }
    return dir;
}

// Writes the bytes to name in the folder; the path, or empty on failure.
inline std::string Put(const char* name, const uint8_t* data, size_t size)
{
    std::string path = Folder() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return std::string();
    bool ok = fwrite(data, 1, size, f) == size;
    if (fclose(f) != 0 || !ok)
        return std::string();
    return path;
}

// A file layer (names as given: absolute paths work), made once.
inline void StartFileLayer()
{
    if (!pXFile)
        new CXFile("", "");
}
} // namespace fuzzfiles
