// User folders, processor and locale facts of the platform.
#pragma once
#include <cstddef>

// Each writes a folder path without a trailing slash into out and returns
// false when there is none or it does not fit.
// Application data: $XDG_DATA_HOME, else ~/.local/share.
bool PlatformGetAppDataFolder(char* out, size_t outSize);
// Documents: $XDG_DOCUMENTS_DIR, else ~/Documents.
bool PlatformGetDocumentsFolder(char* out, size_t outSize);
// Temporary files: $TMPDIR, else /tmp.
bool PlatformGetTempFolder(char* out, size_t outSize);
// Creates every missing folder of path (up to its last slash). Returns false
// when a folder could not be created.
bool PlatformMakeDirs(const char* path);
// True when path names an existing folder.
bool PlatformIsFolder(const char* path);
// Number of physical processor cores (at least 1); the logical processor
// count where the topology is not known.
unsigned PlatformGetCpuCoreCount();
// The ISO 639 language name of the user's locale ("en" when none is set).
void PlatformGetLocaleLanguage(char* out, size_t outSize);
