// Keyframe tracks: recorded sequences of the active camera and of actors
// (models, sound actors, empty actors), loaded from a track file, played at
// the file's speed in frames of the nominal rate, interpolated between keys,
// and recorded from the current camera or actor. One instance, pTrackPlayer.
//
// Track file (little-endian, headerless records read field by field):
//   header 16 bytes: u32 (not read), u32 track count, f32 end time, f32 speed
//   per track: u32 type (0 camera, 1 actor), u32 key count n, then
//     camera: the initial camera (128 bytes), n camera keys (132 bytes each)
//     actor:  the actor record (316 bytes), n actor keys (60 bytes each)
//     other types: nothing more (the next bytes are the next track)
// The whole file is checked against its size before anything is read.
#pragma once
#include "Core/Types.h"
#include "Scene/Camera.h"

class CActor;
class CLinkList;
struct tagLINKNODE;

enum : u32
{
    TRACK_CAMERA = 0,
    TRACK_ACTOR = 1,
};

// Byte sizes of the file's records.
#define TRACK_HEADER_SIZE 16u
#define TRACK_CAMERA_SIZE 128u
#define TRACK_CAMKEY_SIZE 132u
#define TRACK_ACTOR_SIZE 316u
#define TRACK_ACTORKEY_SIZE 60u
// The path field of the actor record and the longest path it may hold.
#define TRACK_PATH_FIELD 260u
#define TRACK_PATH_MAX 255u

// A camera key: its time and the whole camera.
struct tagCAMKEY
{
    f32 fTime;
    tagCAMERA Camera;
};

// An actor key. The uniform scale stands before the axis scales here
// (CActor keeps it after them): copies go field by field.
struct tagACTORKEY
{
    f32 fTime;
    VECTOR4 vPosition;
    VECTOR4 vRotation;
    f32 fUniformScale;
    f32 fScale[3];
    f32 fAnimTime;
    u32 dwFlags;
};

struct tagTRACK
{
    u32 dwType;         // TRACK_CAMERA or TRACK_ACTOR
    void* pData;        // camera track: its initial tagCAMERA; actor track: its CActor (owned)
    CLinkList* pKeys;   // data: tagCAMKEY or tagACTORKEY, ascending time, owned
    tagLINKNODE* pNode; // the track's node in pTracks
};

class CTrackPlayer
{
public:
    CTrackPlayer();
    ~CTrackPlayer();
    CTrackPlayer(const CTrackPlayer&) = delete;
    CTrackPlayer& operator=(const CTrackPlayer&) = delete;

    // 1 when the file was read; 0 when it cannot be opened or is not a whole
    // track file (logged). A file loaded before is cleared first.
    u32 Load(const char* path);
    // Unload with the saved camera reset.
    void Clear();
    void Unload(u32 resetSaved);
    void Start(f32 time);
    // Once per frame: advances by fSpeed · fFI and evaluates; the call after
    // the one that reached the end stops.
    void Update();
    // Stops playback and restores the camera saved by Start.
    void Stop();
    void SetSpeed(f32 speed);

    // Recording; each needs a loaded file. 1, or 0 when memory runs out (or
    // the track is not of the kind).
    u32 AddCameraTrack();
    u32 AddActorTrack(const char* meshPath);
    u32 SetCameraKey(tagTRACK* track, f32 time);
    u32 SetActorKey(tagTRACK* track, f32 time);
    void FillActorKey(tagTRACK* track, tagACTORKEY* key);
    // The first key at fTime is removed; fEndTime stays.
    void RemoveCameraKey(tagTRACK* track);
    void RemoveActorKey(tagTRACK* track);

    void EvalAll(f32 time);
    void EvalCamera(tagTRACK* track, f32 time);
    void EvalActor(tagTRACK* track, f32 time);
    void FreeTracks();

    // The actors of the actor tracks, while playing.
    void UpdateActors(u32 flags);
    void UpdateActorVisibility(u32 flags);
    // Sound and empty actors are not drawn.
    void DrawActors(u32 colour);
    void DrawActorsSecondary(u32 colour);

    u32 bLoaded;
    u32 bPlaying;
    CLinkList* pTracks; // data: tagTRACK
    f32 fTime;
    f32 fEndTime;
    f32 fSpeed;
    tagCAMERA camSaved;

private:
    // Adds a new key at time t or overwrites the key already there.
    u32 SetKey(tagTRACK* track, u32 type, f32 time);
    void RemoveKey(tagTRACK* track, u32 type);
    // Gives a new track (its type and data set) its key list and a first key
    // at 0 and appends it; frees it on failure.
    u32 AddTrack(tagTRACK* track);
    void FreeTrack(tagTRACK* track);
    void ForEachActor(void (*fn)(CActor* actor, u32 arg), u32 arg, bool drawable);
};

extern CTrackPlayer* pTrackPlayer;
