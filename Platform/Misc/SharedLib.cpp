/*
 * Opens a library and resolves each name into addrs at the same index. Any failure writes its
 * reason into err and returns false. A missing symbol closes the library, while success leaves it
 * open.
 */
#include "SharedLib.h"

#include <cstdio>
#include <dlfcn.h>

bool LoadSharedLib(const char* soname, const char* const* names, void** addrs, size_t count, char* err,
                   size_t errSize)
{
    if (err && errSize)
        err[0] = 0;
    // RTLD_NOW makes unresolved references fail here rather than at first call.
    void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
    {
        const char* why = dlerror();
        if (err && errSize)
            snprintf(err, errSize, "%s", why ? why : soname);
        return false;
    }
    for (size_t i = 0; i < count; ++i)
    {
        addrs[i] = dlsym(lib, names[i]);
        if (!addrs[i])
        {
            if (err && errSize)
                snprintf(err, errSize, "%s: %s missing", soname, names[i]);
            dlclose(lib);
            return false;
        }
    }
    return true;
}
