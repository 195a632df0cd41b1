// Keyframe tracks: files written by tools/trackfix.py (Python's struct module,
// no engine code) are loaded and played, and the camera and actor values at
// chosen times are compared with values worked out here from the keys the
// test wrote. Broken files are refused whole; keys are recorded and removed;
// a sound actor's channel starts at the second key.
#include "Audio/SoundManager.h"
#include "Core/Clock.h"
#include "Core/LinkList.h"
#include "Core/Log.h"
#include "Core/XFile.h"
#include "FilesKit.h"
#include "Scene/Actor.h"
#include "Scene/Camera.h"
#include "Scene/TrackPlayer.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using fileskit::TempDir;

namespace
{
std::string Fix()
{
    return std::string(ZUMR_SOURCE_DIR) + "/tools/trackfix.py";
}

// A camera track with keys at 0, 0.8 and 10, an unknown track, an empty
// actor with keys at 0, 0.8 and 4.8 and a second actor whose animation time
// falls between its keys.
const char* kPlay = R"({
  "end": 10, "speed": 2,
  "tracks": [
    {"type": "camera", "initial": {"eye": [7, 7, 7, 1]}, "keys": [
      {"time": 0, "eye": [0, 5, -50, 1], "near": 1, "far": 100, "fov": 1.0},
      {"time": 0.8, "eye": [10, 5, -50, 1], "near": 2, "far": 200, "fov": 0.9},
      {"time": 10, "eye": [20, 0, 0, 1], "target": [0, 0, 1, 1], "near": 5, "far": 300, "fov": 0.5}]},
    {"type": 7, "key_count": 3},
    {"type": "actor", "path": "Data\\Props\\Empty.msh", "flags": 2097152,
     "position": [9, 9, 9, 1], "keys": [
      {"time": 0, "position": [0, 0, 0, 1], "rotation": [0, 0, 0, 1], "uniform_scale": 1,
       "scale": [1, 1, 1], "anim_time": 0, "flags": 2097152},
      {"time": 0.8, "position": [4, 8, 12, 2], "rotation": [0.4, 0.8, 1.2, 5], "uniform_scale": 2,
       "scale": [2, 3, 4], "anim_time": 10, "flags": 2097664},
      {"time": 4.8, "position": [8, 16, 24, 3], "rotation": [0.8, 1.6, 2.4, 6], "uniform_scale": 4,
       "scale": [6, 7, 8], "anim_time": 30, "flags": 2097152}]},
    {"type": "actor", "path": "second", "flags": 2097152, "keys": [
      {"time": 0, "anim_time": 50}, {"time": 4, "anim_time": 20, "position": [4, 0, 0, 1]}]}
  ]})";

// The broken files, each refused whole.
const struct
{
    const char* name;
    const char* json;
} kBroken[] = {
    {"cut header", R"({"truncate": 1})"},
    {"cut camera key", R"({"tracks": [{"type": "camera", "keys": [{"time": 0}]}], "truncate": 1})"},
    {"cut actor record", R"({"tracks": [{"type": "actor", "path": "a"}], "truncate": 4})"},
    {"more tracks than bytes", R"({"track_count": 4294967295})"},
    {"more keys than bytes", R"({"tracks": [{"type": "camera", "key_count": 4294967295}]})"},
    {"key count times size overflows 32 bits", R"({"tracks": [{"type": "actor", "path": "a", "key_count": 71582789}]})"},
    {"unknown tracks beyond the end", R"({"track_count": 3, "tracks": [{"type": 9}]})"},
    {"path without an end", R"({"tracks": [{"type": "actor", "path_bytes": "PATH520"}]})"},
    {"path of 256 characters", R"({"tracks": [{"type": "actor", "path": "PATH256"}]})"},
};

std::string Replace(std::string s, const std::string& what, const std::string& with)
{
    size_t at = s.find(what);
    return at == std::string::npos ? s : s.replace(at, what.size(), with);
}

class TrackTest : public ::testing::Test
{
protected:
    // Every fixture is written by one run of the tool (starting Python is
    // the slow part).
    static void SetUpTestSuite()
    {
        if (!fileskit::HaveTool("python3"))
            return;
        s_dir = new TempDir();
        std::vector<std::pair<std::string, std::string>> files = {
            {"play.trk", kPlay},
            {"none.trk", R"({"end": 3.5, "speed": 0.5})"},
            {"end2.trk", R"({"end": 2})"},
            {"long.trk", R"({"tracks": [{"type": "actor", "flags": 2097152, "path": ")" + std::string(255, 'p') +
                             R"("}]})"},
            {"sound.trk", R"({"end": 5, "tracks": [{"type": "actor", "flags": 1048576, "path": ")" +
                              (*s_dir / "tone.wav") +
                              R"(", "keys": [{"time": 0, "flags": 1048576}, {"time": 2, "flags": 1048576}]}]})"},
        };
        for (u32 i = 0; i < sizeof(kBroken) / sizeof(kBroken[0]); ++i)
        {
            std::string json = Replace(kBroken[i].json, "PATH520", std::string(520, '6'));
            json = Replace(json, "PATH256", std::string(256, 'p'));
            files.push_back({"bad" + std::to_string(i) + ".trk", json});
        }
        std::string cmd = "python3 '" + Fix() + "' build";
        for (const auto& f : files)
        {
            const std::string desc = *s_dir / (f.first + ".json");
            s_built = fileskit::WriteFile(desc, f.second);
            if (!s_built)
                return;
            cmd += " '" + desc + "' '" + (*s_dir / f.first) + "'";
        }
        s_built = fileskit::Shell(cmd) == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (!s_dir)
            GTEST_SKIP() << "python3 writes the track files";
        ASSERT_TRUE(s_built);
        InitMathConstants();
        fFI = 1.0f;
        new CLog((*s_dir / "tracks.log.txt").c_str(), 4);
        new CXFile("", "");
        cameras = new CCameraSet();
        player = new CTrackPlayer();
    }
    void TearDown() override
    {
        delete player;
        delete cameras;
        delete pSoundManager;
        delete pXFile;
        delete pLog;
    }
    static std::string Track(const std::string& name) { return *s_dir / name; }
    tagTRACK* TrackAt(u32 index)
    {
        tagLINKNODE* n = player->pTracks ? player->pTracks->pHead : nullptr;
        for (u32 i = 0; n && i < index; ++i)
            n = n->next;
        return n ? (tagTRACK*)n->data : nullptr;
    }
    CActor* ActorAt(u32 index)
    {
        tagTRACK* t = TrackAt(index);
        return t && t->dwType == TRACK_ACTOR ? (CActor*)t->pData : nullptr;
    }

    static TempDir* s_dir;
    static bool s_built;
    CCameraSet* cameras = nullptr;
    CTrackPlayer* player = nullptr;
};
TempDir* TrackTest::s_dir = nullptr;
bool TrackTest::s_built = false;

TEST_F(TrackTest, PlayedTrackHoldsTheKeysValuesAtChosenTimes)
{
    const std::string path = Track("play.trk");
    ASSERT_EQ(player->Load(path.c_str()), 1u);
    EXPECT_EQ(player->fEndTime, 10.0f);
    EXPECT_EQ(player->fSpeed, 2.0f);
    // The unknown track is skipped: camera, then the two actors.
    ASSERT_EQ(player->pTracks->dwCount, 3u);
    EXPECT_EQ(TrackAt(0)->pKeys->dwCount, 3u);
    EXPECT_EQ(((tagCAMERA*)TrackAt(0)->pData)->vEye.x, 7.0f);
    CActor* a = ActorAt(1);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->szName, "Data/Props/Empty.msh");
    EXPECT_EQ(a->pModel, nullptr); // an empty actor loads no mesh
    // Loading evaluated the actors at 0: the first key, not the record.
    EXPECT_EQ(a->vPosition.x, 0.0f);
    // Loading leaves the camera alone.
    EXPECT_EQ(pCamera->vEye.z, -100.0f);

    pCamera->fRoll = 0.25f; // the camera to come back to
    player->Start(0);
    EXPECT_EQ(player->bPlaying, 1u);
    EXPECT_EQ(player->camSaved.fRoll, 0.25f);

    // Camera keys at 0 and 0.8 switch halfway; past 0.8 only the lens blends
    // toward the key at 10; past the last key the camera stays.
    const struct
    {
        float t;
        float eyeX, nearZ, farZ, fov;
    } cam[] = {
        {0.0f, 0, 1, 100, 1.0f},
        {0.3f, 0, 1, 100, 1.0f},
        {0.6f, 10, 2, 200, 0.9f},
        {0.8f, 10, 2, 200, 0.9f},
        {5.0f, 10, 2 + 3 * (4.2f / 9.2f), 200 + 100 * (4.2f / 9.2f), 0.9f - 0.4f * (4.2f / 9.2f)},
        {10.0f, 20, 5, 300, 0.5f},
        {12.0f, 20, 5, 300, 0.5f},
    };
    for (const auto& c : cam)
    {
        SCOPED_TRACE(c.t);
        player->EvalAll(c.t);
        EXPECT_EQ(pCamera->vEye.x, c.eyeX);
        EXPECT_NEAR(pCamera->fNear, c.nearZ, 1e-5);
        EXPECT_NEAR(pCamera->fFar, c.farZ, 1e-3);
        EXPECT_NEAR(pCamera->fFov, c.fov, 1e-6);
        // The derived values follow the eye.
        const double dx = pCamera->vEye.x - pCamera->vTarget.x, dy = pCamera->vEye.y - pCamera->vTarget.y,
                     dz = pCamera->vEye.z - pCamera->vTarget.z;
        EXPECT_NEAR(pCamera->vDir.x, dx / std::sqrt(dx * dx + dy * dy + dz * dz), 1e-6);
    }
    // Before the first key nothing changes.
    player->EvalAll(-1.0f);
    EXPECT_EQ(pCamera->vEye.x, 20.0f);

    // The actor: whole keys for gaps up to 1, blends without w beyond.
    player->EvalAll(0.4f);
    EXPECT_EQ(a->vPosition.x, 0.0f);
    player->EvalAll(0.6f);
    EXPECT_EQ(a->vPosition.y, 8.0f);
    EXPECT_EQ(a->vPosition.w, 2.0f);
    EXPECT_EQ(a->fScale[2], 4.0f);
    EXPECT_EQ(a->dwFlags, 2097664u);
    const float f = (1.8f - 0.8f) / 4.0f; // a quarter of the way
    player->EvalAll(1.8f);
    EXPECT_NEAR(a->vPosition.x, 4 + 4 * f, 1e-5);
    EXPECT_NEAR(a->vPosition.z, 12 + 12 * f, 1e-5);
    EXPECT_NEAR(a->vRotation.y, 0.8 + 0.8 * f, 1e-5);
    EXPECT_NEAR(a->fUniformScale, 2 + 2 * f, 1e-5);
    EXPECT_NEAR(a->fScale[0], 2 + 4 * f, 1e-5);
    EXPECT_NEAR(a->fScale[1], 3 + 4 * f, 1e-5);
    EXPECT_NEAR(a->fTime, 10 + 20 * f, 1e-5);
    EXPECT_EQ(a->vPosition.w, 2.0f); // from the last whole copy
    EXPECT_EQ(a->vRotation.w, 5.0f);
    EXPECT_EQ(a->dwFlags, 2097664u); // the earlier key's
    player->EvalAll(7.0f);
    EXPECT_EQ(a->vPosition.x, 8.0f);
    EXPECT_EQ(a->vPosition.w, 3.0f);
    // The second actor's animation time falls: it keeps the earlier key's.
    CActor* b = ActorAt(2);
    ASSERT_NE(b, nullptr);
    player->EvalAll(1.0f);
    EXPECT_NEAR(b->vPosition.x, 1.0, 1e-6);
    EXPECT_EQ(b->fTime, 50.0f);
    // Before the first key: nothing changes.
    player->EvalAll(-0.5f);
    EXPECT_NEAR(b->vPosition.x, 1.0, 1e-6);

    // Playback: the file's speed 2 per frame up to the end, evaluated there,
    // then the next frame stops and restores the camera.
    player->Start(0);
    const float expected[] = {2, 4, 6, 8, 10};
    for (float t : expected)
    {
        player->Update();
        EXPECT_EQ(player->fTime, t);
        EXPECT_EQ(player->bPlaying, 1u);
    }
    EXPECT_EQ(pCamera->vEye.x, 20.0f);
    cameras->bSnap = 0;
    player->Update();
    EXPECT_EQ(player->bPlaying, 0u);
    EXPECT_EQ(cameras->bSnap, 1u);
    // Start(0) above saved the track-driven camera of that moment: the eye
    // the key at 0.8 left.
    EXPECT_EQ(pCamera->vEye.x, 10.0f);
    // Stopped: Update does nothing.
    player->Update();
    EXPECT_EQ(player->fTime, 10.0f);
}

TEST_F(TrackTest, StopRestoresTheCameraSavedAtStart)
{
    ASSERT_EQ(player->Load(Track("play.trk").c_str()), 1u);
    player->fTime = 0;
    pCamera->vEye = VECTOR4{1, 2, 3, 1};
    player->Start(9.5f);
    EXPECT_EQ(pCamera->vEye.x, 1.0f); // between keys far apart only the lens blends
    EXPECT_NEAR(pCamera->fNear, 2 + 3 * (8.7 / 9.2), 1e-5);
    player->SetSpeed(1);
    player->Update();
    EXPECT_EQ(player->fTime, 10.0f);
    EXPECT_EQ(pCamera->vEye.x, 20.0f);
    player->Update();
    EXPECT_EQ(player->bPlaying, 0u);
    EXPECT_EQ(pCamera->vEye.x, 1.0f);
    EXPECT_EQ(pCamera->vEye.z, 3.0f);
    EXPECT_EQ(cameras->bSnap, 1u);
    // The tracks stay loaded and stopped.
    EXPECT_EQ(player->bLoaded, 1u);
    player->Clear();
    EXPECT_EQ(player->bLoaded, 0u);
    EXPECT_EQ(player->pTracks, nullptr);
    EXPECT_EQ(player->fSpeed, 1.0f);
    EXPECT_EQ(player->camSaved.vEye.w, 0.0f); // zero-filled
}

TEST_F(TrackTest, HeaderWithoutTracksLoadsAndPlaysNothing)
{
    ASSERT_EQ(player->Load(Track("none.trk").c_str()), 1u);
    EXPECT_EQ(player->bLoaded, 1u);
    EXPECT_EQ(player->pTracks->dwCount, 0u);
    EXPECT_EQ(player->fEndTime, 3.5f);
    EXPECT_EQ(player->fSpeed, 0.5f);
    player->Start(0);
    for (int i = 0; i < 8; ++i)
        player->Update();
    EXPECT_EQ(player->bPlaying, 0u);
}

TEST_F(TrackTest, BrokenFilesAreRefusedWhole)
{
    for (u32 i = 0; i < sizeof(kBroken) / sizeof(kBroken[0]); ++i)
    {
        SCOPED_TRACE(kBroken[i].name);
        ASSERT_EQ(player->Load(Track("play.trk").c_str()), 1u);
        const u32 actors = ActorList.dwCount;
        EXPECT_EQ(player->Load(Track("bad" + std::to_string(i) + ".trk").c_str()), 0u);
        // The good file was cleared and nothing of the bad one was made.
        EXPECT_EQ(player->bLoaded, 0u);
        EXPECT_EQ(player->pTracks, nullptr);
        EXPECT_EQ(ActorList.dwCount, actors - 2);
    }
    // A path of 255 characters is whole.
    EXPECT_EQ(player->Load(Track("long.trk").c_str()), 1u);
    EXPECT_EQ(strlen(ActorAt(0)->szName), 255u);
    EXPECT_EQ(player->Load(Track("missing.trk").c_str()), 0u);
}

TEST_F(TrackTest, KeysAreRecordedInTimeOrderAndRemovedAtTheCurrentTime)
{
    // Recording needs a loaded file.
    EXPECT_EQ(player->AddCameraTrack(), 0u);
    ASSERT_EQ(player->Load(Track("end2.trk").c_str()), 1u);
    pCamera->fNear = 0.5f;
    ASSERT_EQ(player->AddCameraTrack(), 1u);
    tagTRACK* t = TrackAt(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(((tagCAMERA*)t->pData)->fNear, 0.5f);
    ASSERT_EQ(t->pKeys->dwCount, 1u);

    const struct
    {
        float time, nearZ;
        u32 keys;
        float endTime;
    } steps[] = {
        {5, 5, 2, 5}, {3, 3, 3, 5}, {5, 55, 3, 5}, {-1, 9, 4, 5}, {8, 8, 5, 8},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.time);
        pCamera->fNear = s.nearZ;
        ASSERT_EQ(player->SetCameraKey(t, s.time), 1u);
        EXPECT_EQ(t->pKeys->dwCount, s.keys);
        EXPECT_EQ(player->fEndTime, s.endTime);
    }
    // Ascending times, and the key at 5 holds the camera recorded last there.
    const float times[] = {-1, 0, 3, 5, 8}, nears[] = {9, 0.5f, 3, 55, 8};
    u32 i = 0;
    for (tagLINKNODE* n = t->pKeys->pHead; n; n = n->next, ++i)
    {
        EXPECT_EQ(((tagCAMKEY*)n->data)->fTime, times[i]);
        EXPECT_EQ(((tagCAMKEY*)n->data)->Camera.fNear, nears[i]);
    }
    // Removal takes the key at fTime and leaves the end time.
    player->fTime = 8;
    player->RemoveCameraKey(t);
    EXPECT_EQ(t->pKeys->dwCount, 4u);
    EXPECT_EQ(player->fEndTime, 8.0f);
    player->fTime = 4;
    player->RemoveCameraKey(t);
    EXPECT_EQ(t->pKeys->dwCount, 4u);
    // Keys of the other kind are refused.
    EXPECT_EQ(player->SetActorKey(t, 1), 0u);

    // Actor keys from the actor's transform, the uniform scale by meaning.
    ASSERT_EQ(player->AddActorTrack("nothing.m2s"), 1u);
    tagTRACK* at = TrackAt(1);
    CActor* a = ActorAt(1);
    ASSERT_NE(a, nullptr);
    a->vPosition = VECTOR4{1, 2, 3, 1};
    a->fUniformScale = 7;
    a->fScale[0] = 2;
    a->fTime = 4;
    a->dwFlags = 0x400;
    ASSERT_EQ(player->SetActorKey(at, 2), 1u);
    ASSERT_EQ(at->pKeys->dwCount, 2u);
    const tagACTORKEY* k = (const tagACTORKEY*)at->pKeys->pTail->data;
    EXPECT_EQ(k->fTime, 2.0f);
    EXPECT_EQ(k->vPosition.z, 3.0f);
    EXPECT_EQ(k->fUniformScale, 7.0f);
    EXPECT_EQ(k->fScale[0], 2.0f);
    EXPECT_EQ(k->fAnimTime, 4.0f);
    EXPECT_EQ(k->dwFlags, 0x400u);
    player->fTime = 0;
    player->RemoveActorKey(at);
    EXPECT_EQ(at->pKeys->dwCount, 1u);
    // Evaluating the recorded track plays the key back.
    a->vPosition.z = 0;
    player->EvalActor(at, 2);
    EXPECT_EQ(a->vPosition.z, 3.0f);
}

TEST_F(TrackTest, SoundActorStartsItsSoundAtTheSecondKey)
{
    if (!fileskit::HaveTool("sox"))
        GTEST_SKIP() << "sox makes the tone";
    const std::string tone = Track("tone.wav");
    ASSERT_EQ(fileskit::Shell("sox -q -n -r 22050 -b 16 -c 1 '" + tone + "' synth 0.5 sine 800"), 0);
    new CSoundManager();
    ASSERT_NE(pSoundManager, nullptr);
    if (!pSoundManager->bReady)
        GTEST_SKIP() << "no OpenAL device";
    ASSERT_EQ(player->Load(Track("sound.trk").c_str()), 1u);
    CActor* a = ActorAt(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->pSound, nullptr);
    EXPECT_EQ((i32)a->dwSound, -1);
    player->Start(0);
    const struct
    {
        float t;
        bool playing;
    } steps[] = {{0.5f, false}, {1.9f, false}, {2.0f, true}, {3.0f, true}};
    i32 channel = -1;
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.t);
        player->EvalAll(s.t);
        if (!s.playing)
        {
            EXPECT_EQ((i32)a->dwSound, -1);
            continue;
        }
        ASSERT_GE((i32)a->dwSound, 0);
        if (channel == -1)
            channel = (i32)a->dwSound;
        EXPECT_EQ((i32)a->dwSound, channel); // started once
        EXPECT_EQ(pSoundManager->aChannels[channel].pSound, a->pSound);
        EXPECT_EQ(pSoundManager->aChannels[channel].bRelative, 1u);
    }
    // Time 0 readies it again; stopping ends every channel.
    player->EvalAll(0);
    EXPECT_EQ((i32)a->dwSound, -1);
    player->Stop();
    EXPECT_EQ(pSoundManager->aChannels[channel].pSound, nullptr);
    // Unloading frees the sound with its track.
    player->Clear();
    EXPECT_EQ(player->pTracks, nullptr);
}
} // namespace
