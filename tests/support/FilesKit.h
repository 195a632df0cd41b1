// Helpers of the file-layer and INI tests: a temporary folder removed at the
// end, whole-file reads and writes, and running command-line tools.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fileskit
{
inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

// A fresh folder under the temporary folder; removed with its contents.
class TempDir
{
public:
    TempDir()
    {
        const char* base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zumr-files-XXXXXX";
        char buf[512];
        snprintf(buf, sizeof(buf), "%s", tmpl.c_str());
        if (mkdtemp(buf))
            path = buf;
    }
    ~TempDir()
    {
        if (!path.empty())
            nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    std::string operator/(const std::string& rel) const { return path + "/" + rel; }
    std::string path;
};

inline bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::string dir = path.substr(0, path.rfind('/'));
    std::string cmd = "mkdir -p '" + dir + "'";
    if (system(cmd.c_str()) != 0)
        return false;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    size_t w = fwrite(bytes.data(), 1, bytes.size(), f);
    return fclose(f) == 0 && w == bytes.size();
}

inline bool ReadFile(const std::string& path, std::string* out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out->clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out->append(buf, n);
    fclose(f);
    return true;
}

inline std::string ReadFileOr(const std::string& path, const std::string& fallback = "<missing>")
{
    std::string s;
    return ReadFile(path, &s) ? s : fallback;
}

// Runs a shell command; its exit status.
inline int Shell(const std::string& cmd)
{
    int rc = system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Runs a shell command and returns its standard output; rc gets the status.
inline std::string RunOut(const std::string& cmd, int* rc = nullptr)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
    {
        if (rc)
            *rc = -1;
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    int st = pclose(p);
    if (rc)
        *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// printf into a string (up to 511 characters).
inline std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    return buf;
}

inline bool HaveTool(const char* name)
{
    return Shell(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

// Deterministic pseudo-random bytes.
inline std::string RandomBytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = (char)(x >> 8);
    }
    return s;
}

// Keeps the working folder and restores it.
class CwdGuard
{
public:
    CwdGuard()
    {
        char buf[4096];
        if (getcwd(buf, sizeof(buf)))
            saved = buf;
    }
    ~CwdGuard()
    {
        if (!saved.empty() && chdir(saved.c_str()) != 0)
            perror("chdir");
    }
    std::string saved;
};
} // namespace fileskit
