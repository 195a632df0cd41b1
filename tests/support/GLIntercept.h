// Stand-ins for GL entry points in a test executable: a test defines the
// entry point itself (it takes precedence over the library's) and passes the
// call on to the library's own through RealGL.
#pragma once
#include <dlfcn.h>

template <typename F> F RealGL(const char* name)
{
    return (F)dlsym(RTLD_NEXT, name);
}
