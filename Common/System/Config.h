// The user configuration, the table of supported languages and the string
// table of the current language.
#pragma once
#include "Core/Types.h"

struct tagLANGUAGE
{
    char szCode[16];
    char szCodepage[32];
};

struct tagLANGUAGETABLE
{
    u32 dwCount;
    tagLANGUAGE entries[16];
};
extern tagLANGUAGETABLE LanguageTable;

// Replaces the table by the manifest value "Languages" (code, code page
// pairs) when there is one.
void ReadLanguages();
// Chooses the language of code (entry 0 when the table lacks it).
void SetLanguage(const char* code);
// Reads the section "Config" of the user configuration.
void ReadConfig();
// Loads the string table of the current language; non-zero when a file was
// loaded.
u32 LoadTexts();
// Restores the built-in language table (tests).
void ResetLanguageTable();
