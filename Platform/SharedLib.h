// Shared libraries loaded on first use. The program links only what its
// start needs; a library used by one feature (archives, MP3 music, software
// texture decoding) is loaded when that feature is first used, so the loader
// neither maps nor relocates it, nor the libraries it pulls in, at start.
#pragma once
#include <cstddef>

// Loads the library soname with local symbols and every relocation done at
// once, and puts the address of names[i] in addrs[i] for each of the count
// names. Returns false when the library or one of the names is missing, with
// the reason in err (errSize bytes, always terminated); the library is then
// unloaded. A loaded library stays loaded.
bool LoadSharedLib(const char* soname, const char* const* names, void** addrs, size_t count, char* err,
                   size_t errSize);
