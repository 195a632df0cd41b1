// Fuzz target: the track file reader (the size check of every record, the
// field-by-field reads, the actors it makes), then a short playback and the
// key recording on whatever was loaded. Sound actors play on OpenAL's null
// device; no mesh loads without a GL context.
#include "Audio/SoundManager.h"
#include "Core/Clock.h"
#include "Core/LinkList.h"
#include "FuzzFiles.h"
#include "Scene/Camera.h"
#include "Scene/TrackPlayer.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("ALSOFT_DRIVERS", "null", 0);
    fuzzfiles::StartFileLayer();
    new CSoundManager();
    new CCameraSet();
    new CTrackPlayer();
    InitMathConstants();
    fFI = 1.0f;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = fuzzfiles::Put("fuzz.trk", data, size);
    if (path.empty() || !pTrackPlayer->Load(path.c_str()))
        return 0;
    pTrackPlayer->Start(0.0f);
    // A file's end time and speed may be anything: a few frames are enough.
    for (int i = 0; i < 8 && pTrackPlayer->bPlaying; ++i)
        pTrackPlayer->Update();
    pTrackPlayer->EvalAll(0.5f);
    pTrackPlayer->EvalAll(1e9f);
    if (tagLINKNODE* n = pTrackPlayer->pTracks->pHead)
    {
        tagTRACK* t = (tagTRACK*)n->data;
        pTrackPlayer->fTime = 0.0f;
        pTrackPlayer->SetCameraKey(t, 0.25f);
        pTrackPlayer->SetActorKey(t, 0.25f);
        pTrackPlayer->RemoveCameraKey(t);
        pTrackPlayer->RemoveActorKey(t);
    }
    pTrackPlayer->Stop();
    pTrackPlayer->Clear();
    return 0;
}
