// Fuzz target: the INI parser and its reads and changes, on plain text, on
// the same text in the encrypted form (loaded with the right and a wrong
// passphrase), and on the input taken as an encrypted file.
#include "Core/Crypt.h"
#include "Core/IniFile.h"
#include "Core/MemoryManager.h"
#include "FuzzFiles.h"

#include <cstdint>
#include <string>

namespace
{
void Visit(CIniFile& ini)
{
    static const char* const sections[] = {"S", "Profile", "", "s"};
    char key[64], value[256];
    for (const char* s : sections)
    {
        ini.EnumSection(s, key, sizeof(key), value, sizeof(value), nullptr,
                        [](const char*, const char*, void*) {});
        ini.GetString(s, "a", "dflt", value, sizeof(value));
        ini.GetStringNumbered(s, "k", "", value, sizeof(value));
        ini.GetInt(s, "n", 7);
        ini.GetFloat(s, "f", 0.5f);
    }
    ini.SetString("S", "new", "v|w");
    ini.AppendString("T", "x", "1");
    ini.DeleteKey("S", "a");
    ini.DeleteSection("Profile");
    ini.SetString("S", "new", "again");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x100000)
        return 0;
    fuzzfiles::StartFileLayer();
    {
        CIniFile plain;
        plain.ParseText(data, (u32)size);
        Visit(plain);
    }
    u8* cipher = nullptr;
    size_t cipherLen = 0;
    if (size && EncryptBufferAES128("fuzz", data, size, &cipher, &cipherLen))
    {
        std::string path = fuzzfiles::Put("enc.sav", cipher, cipherLen);
        MemFree(cipher);
        if (!path.empty())
        {
            CIniFile right, wrong;
            if (right.Load(path.c_str(), "fuzz"))
                Visit(right);
            wrong.Load(path.c_str(), "other");
        }
    }
    std::string raw = fuzzfiles::Put("raw.sav", data, size);
    if (!raw.empty())
    {
        CIniFile ini;
        ini.Load(raw.c_str(), "fuzz");
    }
    return 0;
}
