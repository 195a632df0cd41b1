// Fuzz target: the WAV reader of the sound manager (its chunk walk, the
// copies of the format and data chunks, and the format checks of LoadSound
// that turn them into an OpenAL buffer). The sound manager runs on OpenAL's
// null device.
#include "Audio/SoundManager.h"
#include "FuzzFiles.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("ALSOFT_DRIVERS", "null", 0);
    fuzzfiles::StartFileLayer();
    new CSoundManager();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = fuzzfiles::Put("fuzz.wav", data, size);
    if (path.empty())
        return 0;
    pSoundManager->FreeWav(pSoundManager->LoadWav(path.c_str()));
    pSoundManager->FreeSound(pSoundManager->LoadSound(path.c_str()));
    return 0;
}
