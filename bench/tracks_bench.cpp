// Cameras and keyframe tracks: deriving the active camera's angles and
// matrices, one follow-camera update with springs, loading a track file
// (a camera track and empty actors, every record size-checked and read
// field by field), and evaluating all tracks at a time between keys.
#include "Core/Clock.h"
#include "Core/XFile.h"
#include "Scene/Actor.h"
#include "Scene/Camera.h"
#include "Scene/TrackPlayer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Appends values in host byte order to b; each F32 and U32 adds 4 bytes.
struct Writer
{
    std::vector<unsigned char> b;
    void U32(u32 v) { Put(&v, 4); }
    void F32(f32 v) { Put(&v, 4); }
    void Put(const void* p, size_t n) { b.insert(b.end(), (const unsigned char*)p, (const unsigned char*)p + n); }
    void Camera(f32 eyeX)
    {
        const f32 v[32] = {eyeX, 10, -100, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1,
                           0.01f, 300, 1.0471976f, 0, 0, 0, 1, 0, 0, 10, 0, 0, 0, 0, 0, 1};
        Put(v, sizeof(v));
    }
    void Transform(f32 x)
    {
        // Each Transform record is 56 bytes: these 40, then three floats (12) and the actor type
        // (4).
        const f32 v[10] = {x, 0, 0, 1, 0, 0.5f * x, 0, 1, 1, 1};
        Put(v, sizeof(v));
        F32(1);
        F32(1);
        F32(x);
        U32(ACTOR_EMPTY);
    }
};

// A track file of one camera track and `actors` empty actors, each with
// `keys` keys two frames apart, in the temporary folder (removed at exit).
struct TempTrack
{
    std::string path;
    TempTrack(u32 actors, u32 keys)
    {
        Writer w;
        w.U32(0);
        w.U32(1 + actors);
        // The end time is twice the key count, and keys sit at 0, 2, …, 2(keys−1). For 64 keys the
        // last key is at 126 and the end is 128.
        w.F32(2.0f * keys);
        w.F32(1);
        w.U32(TRACK_CAMERA);
        w.U32(keys);
        // A camera record is written before the keyed records.
        w.Camera(0);
        for (u32 k = 0; k < keys; ++k)
        {
            w.F32(2.0f * k);
            w.Camera((f32)k);
        }
        for (u32 a = 0; a < actors; ++a)
        {
            w.U32(TRACK_ACTOR);
            w.U32(keys);
            char name[TRACK_PATH_FIELD] = {};
            snprintf(name, sizeof(name), "Actors\\Empty%u", a);
            w.Put(name, sizeof(name));
            w.Transform(0);
            for (u32 k = 0; k < keys; ++k)
            {
                w.F32(2.0f * k);
                w.Transform((f32)k);
            }
        }
        // The process id and both counts in the name keep concurrent runs and different argument
        // pairs from sharing a file. If the file cannot be written, Load fails and the benchmark
        // reports an error.
        path = "/tmp/zumr-tracks-bench-" + std::to_string(getpid()) + "-" + std::to_string(actors) + "-" +
               std::to_string(keys) + ".trk";
        FILE* f = fopen(path.c_str(), "wb");
        if (f)
        {
            fwrite(w.b.data(), 1, w.b.size(), f);
            fclose(f);
        }
    }
    ~TempTrack() { unlink(path.c_str()); }
};

struct World
{
    CXFile files{"", ""};
    CCameraSet cameras;
    CTrackPlayer player;
    // The constructor body runs after files, cameras and player have been constructed.
    World()
    {
        InitMathConstants();
        fFI = 1.0f;
    }
};

void BM_UpdateActiveCamera(benchmark::State& state)
{
    World w;
    f32 x = 0;
    for (auto _ : state)
    {
        // The eye moves a little every iteration, so each call works on new input.
        pCamera->vEye.x = x;
        x += 0.001f;
        UpdateActiveCamera();
        benchmark::DoNotOptimize(pCamera->vUp);
    }
}
BENCHMARK(BM_UpdateActiveCamera);

void BM_FollowWithSprings(benchmark::State& state)
{
    World w;
    CActor object;
    pCamera->dwType = 1;
    pCamera->vLookOffset[1] = 2;
    f32 a = 0;
    for (auto _ : state)
    {
        object.vPosition.x += 0.01f;
        object.vRotation.y = a += 0.001f;
        w.cameras.Follow(&object, 0, 0.1f);
        benchmark::DoNotOptimize(pCamera->vEye);
    }
}
BENCHMARK(BM_FollowWithSprings);

void BM_LoadTrackFile(benchmark::State& state)
{
    World w;
    TempTrack file((u32)state.range(0), (u32)state.range(1));
    for (auto _ : state)
    {
        if (!w.player.Load(file.path.c_str()))
            state.SkipWithError("track not loaded");
        // Clear empties the player so that every iteration loads into the same starting state.
        w.player.Clear();
    }
    // Traced from TempTrack: 16 header bytes, 8 for the camera track head, a 128-byte camera
    // record, and 132 per key (a 4-byte time plus a camera). Each actor adds 8, then 316 (the name
    // field and the first 56-byte transform), then 60 per key.
    state.SetBytesProcessed(state.iterations() * (int64_t)(16 + 8 + 128 + 132 * state.range(1) +
                                                           state.range(0) * (8 + 316 + 60 * state.range(1))));
}
BENCHMARK(BM_LoadTrackFile)->Args({8, 64})->Args({64, 256});

void BM_EvalAll(benchmark::State& state)
{
    World w;
    TempTrack file((u32)state.range(0), (u32)state.range(1));
    if (!w.player.Load(file.path.c_str()))
    {
        state.SkipWithError("track not loaded");
        return;
    }
    const f32 end = w.player.fEndTime;
    f32 t = 0;
    for (auto _ : state)
    {
        w.player.EvalAll(t);
        // A step of 0.7 is not a multiple of the two-frame key spacing, so the evaluation times
        // fall between keys. Past the end time they wrap to 0.
        t += 0.7f;
        if (t > end)
            t = 0;
    }
    w.player.Clear();
}
BENCHMARK(BM_EvalAll)->Args({8, 64})->Args({64, 256});
} // namespace

BENCHMARK_MAIN();
