/*
 * Resolves per-user folder paths from XDG variables or HOME, and the temporary folder from TMPDIR
 * or /tmp, writing each into a caller buffer through Put. Put does the joining, the truncation
 * check and the trailing-slash trim. The file also tests and creates folder chains, counts
 * physical CPU cores from sysfs topology files, and reduces the locale variables to a language
 * code. The only state kept between calls is the static pair table inside the core counter.
 */
#include "Folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Joins a and an optional b into out. A snprintf error or truncation returns false and empties out
// when it has room: "/home/u" plus "/x" needs 10 bytes, so outSize 8 fails.
bool Put(char* out, size_t outSize, const char* a, const char* b)
{
    int n = snprintf(out, outSize, "%s%s", a, b ? b : "");
    if (n < 0 || (size_t)n >= outSize)
    {
        if (outSize)
            out[0] = 0;
        return false;
    }
    // No trailing slash (but keep a lone "/").
    size_t len = strlen(out);
    // For example, "/data//" becomes "/data".
    while (len > 1 && out[len - 1] == '/')
        out[--len] = 0;
    return true;
}

// The variable is used only when it holds an absolute path. A relative or empty value falls back
// to HOME plus homeSub. A missing or relative HOME fails with out untouched.
bool FromEnvOrHome(const char* var, const char* homeSub, char* out, size_t outSize)
{
    const char* v = getenv(var);
    if (v && v[0] == '/')
        return Put(out, outSize, v, nullptr);
    const char* home = getenv("HOME");
    if (!home || home[0] != '/')
        return false;
    return Put(out, outSize, home, homeSub);
}
} // namespace

bool PlatformGetAppDataFolder(char* out, size_t outSize)
{
    return FromEnvOrHome("XDG_DATA_HOME", "/.local/share", out, outSize);
}

bool PlatformGetDocumentsFolder(char* out, size_t outSize)
{
    return FromEnvOrHome("XDG_DOCUMENTS_DIR", "/Documents", out, outSize);
}

bool PlatformGetTempFolder(char* out, size_t outSize)
{
    const char* v = getenv("TMPDIR");
    // TMPDIR counts only when it is absolute, so this call can fail only when the path does not
    // fit in out.
    return Put(out, outSize, v && v[0] == '/' ? v : "/tmp", nullptr);
}

bool PlatformIsFolder(const char* path)
{
    struct stat st;
    // A null path, a failed stat or a non-folder all give false. stat follows symlinks, so a link
    // to a folder counts.
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates every folder up to the last separator, with backslashes read as slashes. The final
// component is a file name and is not made, so "a\\b/c.txt" makes "a" and then "a/b". Paths of
// 4096 bytes or more fail, and a path with no separator succeeds at once.
bool PlatformMakeDirs(const char* path)
{
    if (!path)
        return false;
    char buf[4096];
    size_t n = strlen(path);
    if (n >= sizeof(buf))
        return false;
    memcpy(buf, path, n + 1);
    for (size_t i = 0; i < n; ++i)
        if (buf[i] == '\\')
            buf[i] = '/';
    // Only the folders up to the last slash.
    char* last = strrchr(buf, '/');
    if (!last)
        return true;
    // Keeping the trailing slash lets the loop below also reach the last folder.
    last[1] = 0;
    // Starting at buf + 1 skips the root slash of an absolute path, which would otherwise hand
    // mkdir an empty name.
    for (char* p = buf + 1; *p; ++p)
    {
        if (*p != '/')
            continue;
        *p = 0;
        // An existing entry is accepted only if the check below finds it is a folder.
        if (mkdir(buf, 0755) != 0 && errno != EEXIST)
            return false;
        if (!PlatformIsFolder(buf))
            return false;
        *p = '/';
    }
    return true;
}

unsigned PlatformGetCpuCoreCount()
{
    // Physical cores: distinct (package, core) pairs of the online processors.
    long logical = sysconf(_SC_NPROCESSORS_ONLN);
    if (logical < 1)
        logical = 1;
    // cpuN entries can have gaps, such as offline processors. A missing one is skipped until N
    // passes four times the online count.
    const int kMax = 1024;
    static long pairs[kMax][2];
    int count = 0;
    for (int cpu = 0; cpu < kMax; ++cpu)
    {
        char path[128];
        long ids[2] = {-1, -1};
        const char* names[2] = {"physical_package_id", "core_id"};
        bool ok = true;
        for (int k = 0; k < 2 && ok; ++k)
        {
            snprintf(path, sizeof(path), "/sys/devices/system/cpu/cpu%d/topology/%s", cpu, names[k]);
            FILE* f = fopen(path, "r");
            // A processor counts only when both files open and parse.
            ok = f && fscanf(f, "%ld", &ids[k]) == 1;
            if (f)
                fclose(f);
        }
        if (!ok)
        {
            if (cpu > logical * 4)
                break; // past the processors this machine has
            continue;
        }
        bool seen = false;
        // Hyperthreads of one core share both ids and add a single pair, so 8 logical processors
        // as 4 cores of 2 threads give count 4.
        for (int i = 0; i < count && !seen; ++i)
            seen = pairs[i][0] == ids[0] && pairs[i][1] == ids[1];
        if (!seen)
        {
            pairs[count][0] = ids[0];
            pairs[count][1] = ids[1];
            ++count;
        }
    }
    // With no readable topology, the online logical count (at least 1) is returned.
    return count > 0 ? (unsigned)count : (unsigned)logical;
}

// Takes the first non-empty of LC_ALL, LC_MESSAGES and LANG. The result is truncated to outSize
// and terminated; outSize 0 writes nothing.
void PlatformGetLocaleLanguage(char* out, size_t outSize)
{
    if (!outSize)
        return;
    const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    const char* v = nullptr;
    for (const char* name : vars)
    {
        v = getenv(name);
        if (v && *v)
            break;
        v = nullptr;
    }
    // "de_DE.UTF-8" -> "de"; "C" and "POSIX" mean no language.
    char lang[16] = "en";
    if (v && strcmp(v, "C") != 0 && strcmp(v, "POSIX") != 0 && strncmp(v, "C.", 2) != 0)
    {
        size_t i = 0;
        // Copies at most 15 bytes. A value that starts with a separator yields an empty copy,
        // which reverts to "en".
        while (v[i] && v[i] != '_' && v[i] != '.' && v[i] != '@' && i < sizeof(lang) - 1)
        {
            lang[i] = v[i];
            ++i;
        }
        lang[i] = 0;
        if (i == 0)
            strcpy(lang, "en");
    }
    snprintf(out, outSize, "%s", lang);
}
