/*
 * Plays recorded tracks from a binary file: each track drives the global camera or one actor
 * through a list of timed keys. Load first walks the whole file with CheckTrackFile, then reads it
 * in the same layout into pTracks, where each tagTRACK owns its key list and its data, a tagCAMERA
 * or a CActor. Start saves the camera and evaluates every track; Update advances fTime by fSpeed *
 * fFI and evaluates again until fEndTime, after which Stop puts the saved camera back and stops
 * the sounds. SetKey and RemoveKey edit the keys of loaded tracks, and ForEachActor reaches the
 * actors only during playback.
 */
#include "Scene/TrackPlayer.h"
#include "Audio/SoundManager.h"
#include "Core/Clock.h"
#include "Core/LinkList.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "Scene/Actor.h"
#include "Scene/BoundedReader.h"

#include <cstdio>
#include <cstring>

// Set by the constructor to the newest player; the destructor clears it only while it still points
// at that player.
CTrackPlayer* pTrackPlayer = nullptr;

namespace
{
// ---------------------------------------------------------------- file records

bool ReadVector(BoundedReader& r, VECTOR4* v)
{
    // Reads stop at the first failure, leaving later fields unread.
    return r.ReadF32(&v->x) && r.ReadF32(&v->y) && r.ReadF32(&v->z) && r.ReadF32(&v->w);
}

// The 32 values of a camera in their field order.
bool ReadCamera(BoundedReader& r, tagCAMERA* c)
{
    // 16 vector values, then near, far, fov, pitch, yaw, roll, speed, two words, distance, three
    // offsets, drag mode, look yaw and distance scale: 32 in all.
    return ReadVector(r, &c->vEye) && ReadVector(r, &c->vTarget) && ReadVector(r, &c->vUp) &&
           ReadVector(r, &c->vDir) && r.ReadF32(&c->fNear) && r.ReadF32(&c->fFar) && r.ReadF32(&c->fFov) &&
           r.ReadF32(&c->fPitch) && r.ReadF32(&c->fYaw) && r.ReadF32(&c->fRoll) && r.ReadF32(&c->fSpeed) &&
           r.ReadU32(&c->bLocked) && r.ReadU32(&c->dwType) && r.ReadF32(&c->fDistance) &&
           r.ReadF32(&c->vLookOffset[0]) && r.ReadF32(&c->vLookOffset[1]) && r.ReadF32(&c->vLookOffset[2]) &&
           r.ReadU32(&c->dwDragMode) && r.ReadF32(&c->fLookYaw) && r.ReadF32(&c->fDistScale);
}

bool ReadActorKey(BoundedReader& r, tagACTORKEY* k)
{
    // 15 values: time, two vectors, uniform scale, three scales, animation time and flags.
    return r.ReadF32(&k->fTime) && ReadVector(r, &k->vPosition) && ReadVector(r, &k->vRotation) &&
           r.ReadF32(&k->fUniformScale) && r.ReadF32(&k->fScale[0]) && r.ReadF32(&k->fScale[1]) &&
           r.ReadF32(&k->fScale[2]) && r.ReadF32(&k->fAnimTime) && r.ReadU32(&k->dwFlags);
}

// The actor record: the path, then the same transform as a key (without
// the time).
struct ActorRecord
{
    // Read whole; Load cuts it at TRACK_PATH_MAX.
    char szPath[TRACK_PATH_FIELD];
    tagACTORKEY Key;
};

bool ReadActorRecord(BoundedReader& r, ActorRecord* a)
{
    // The record carries no time, so the key's time is set to 0.
    a->Key.fTime = 0.0f;
    return r.Read(a->szPath, TRACK_PATH_FIELD) && ReadVector(r, &a->Key.vPosition) &&
           ReadVector(r, &a->Key.vRotation) && r.ReadF32(&a->Key.fUniformScale) &&
           r.ReadF32(&a->Key.fScale[0]) && r.ReadF32(&a->Key.fScale[1]) && r.ReadF32(&a->Key.fScale[2]) &&
           r.ReadF32(&a->Key.fAnimTime) && r.ReadU32(&a->Key.dwFlags);
}

// Walks the file's records without reading them: every track's records must
// lie inside the file and every actor path must end within its 255
// characters. Nothing read from the file is trusted before this passes.
bool CheckTrackFile(const char* path, const u8* data, u32 size)
{
    BoundedReader r;
    r.View(size, data);
    u32 unused, tracks;
    // The header is two words and eight bytes, which Load reads as the end time and speed.
    if (!r.ReadU32(&unused) || !r.ReadU32(&tracks) || !r.Skip(8))
    {
        if (pLog)
            pLog->Printf(3, "%s: NOT a track file (%u bytes, no header)", path, size);
        return false;
    }
    for (u32 i = 0; i < tracks; ++i)
    {
        u32 type, keys;
        if (!r.ReadU32(&type) || !r.ReadU32(&keys))
        {
            if (pLog)
                pLog->Printf(3, "%s: NOT a track file: track %u of %u lies beyond its end", path, i, tracks);
            return false;
        }
        u32 record, keySize;
        // Only camera and actor tracks have a record and keys; an unknown track is just its type
        // and key count, and Load skips it the same way.
        if (type == TRACK_CAMERA)
            record = TRACK_CAMERA_SIZE, keySize = TRACK_CAMKEY_SIZE;
        else if (type == TRACK_ACTOR)
            record = TRACK_ACTOR_SIZE, keySize = TRACK_ACTORKEY_SIZE;
        else
            continue; // nothing more belongs to an unknown track
        // The path must hold a zero within its first TRACK_PATH_MAX + 1 bytes; with fewer than
        // TRACK_PATH_FIELD bytes left, the Fits below rejects the track instead.
        if (type == TRACK_ACTOR && r.Remaining() >= TRACK_PATH_FIELD &&
            !memchr(data + r.Tell(), 0, TRACK_PATH_MAX + 1))
        {
            if (pLog)
                pLog->Printf(3, "%s: NOT a track file: the path of track %u is longer than %u characters", path,
                    i, TRACK_PATH_MAX);
            return false;
        }
        // Fits is asked before each Skip, so both the record and keys * keySize bytes must lie
        // inside the file.
        if (!r.Fits(1, record) || !r.Skip(record) || !r.Fits(keys, keySize) || !r.Skip(keys * keySize))
        {
            if (pLog)
                pLog->Printf(3, "%s: NOT a track file: track %u (%u keys) lies beyond its end (%u bytes)", path,
                    i, keys, size);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- keys

f32 KeyTime(const tagLINKNODE* n)
{
    // Every key type starts with its f32 time, so any key is read through this cast; SetKey writes
    // a new key's time the same way.
    return *(const f32*)n->data;
}

// The keys that evaluation at time t uses: prev and next around t, prev
// alone for a key at exactly t or t beyond the last key, neither for t
// before the first key.
struct KeyPair
{
    tagLINKNODE* prev;
    tagLINKNODE* next;
};

KeyPair FindKeys(const CLinkList* keys, f32 t)
{
    KeyPair p{nullptr, nullptr};
    // The walk stops at the first key at or after t, so it expects keys in ascending time. Keys 0,
    // 2, 5: t 1 gives prev 0 and next 2; t 2 gives 2 alone; t 6 gives 5 alone; t -1 or an empty
    // list gives neither.
    for (tagLINKNODE* n = keys ? keys->pHead : nullptr; n; n = n->next)
    {
        if (KeyTime(n) >= t)
        {
            p.next = n;
            break;
        }
        p.prev = n;
    }
    if (p.next && KeyTime(p.next) == t)
        p = KeyPair{p.next, nullptr};
    else if (!p.prev)
        p.next = nullptr;
    return p;
}

f32 Mix(f32 a, f32 b, f32 f)
{
    // f 0 gives a, f 1 gives b, 0.25 a quarter of the way.
    return a + (b - a) * f;
}

// Calls copy(key field, actor field) for every transform value the two
// hold, paired by meaning (the uniform scale stands apart in each).
template <class Key, class Actor, class Copy>
void PairTransform(Key* k, Actor* a, Copy copy)
{
    // The key's fAnimTime pairs with the actor's fTime; the copy lambda sets the direction, so
    // KeyToActor and FillActorKey share one pairing.
    copy(k->vPosition, a->vPosition);
    copy(k->vRotation, a->vRotation);
    copy(k->fUniformScale, a->fUniformScale);
    for (u32 i = 0; i < 3; ++i)
        copy(k->fScale[i], a->fScale[i]);
    copy(k->fAnimTime, a->fTime);
    copy(k->dwFlags, a->dwFlags);
}

void KeyToActor(const tagACTORKEY* k, CActor* a)
{
    PairTransform(k, a, [](const auto& from, auto& to) { to = from; });
}

CActor* TrackActor(const tagTRACK* track)
{
    // Null for camera tracks and null tracks, so callers need only test the actor.
    return track && track->dwType == TRACK_ACTOR ? (CActor*)track->pData : nullptr;
}

// The sound actor's part of an evaluation: its sound starts once time has
// reached the track's second key and plays at the listener; time 0 readies
// it to start again.
void EvalSound(const tagTRACK* track, CActor* actor, f32 t)
{
    if (!(actor->dwFlags & ACTOR_SOUND))
        return;
    if (t == 0.0f)
    {
        // (u32)-1 marks no channel, so the next evaluation past the second key plays the sound
        // afresh.
        actor->dwSound = (u32)-1;
        return;
    }
    // Keys at 0 and 3: the sound stays silent until t reaches 3.
    const tagLINKNODE* second = track->pKeys->pHead ? track->pKeys->pHead->next : nullptr;
    if (!second || t < KeyTime(second) || !pSoundManager)
        return;
    const f32 atListener[3] = {0.0f, 0.0f, 0.0f};
    // An existing channel is moved only while it still holds this actor's sound, so a channel
    // reused by another sound is left alone.
    i32 channel = (i32)actor->dwSound;
    if (channel == -1)
    {
        channel = pSoundManager->Play(actor->pSound, 0, 0);
        actor->dwSound = (u32)channel;
        pSoundManager->SetPosition(channel, atListener, 1);
    }
    else if (channel >= 0 && channel < SND_MAX_CHANNELS && actor->pSound &&
             pSoundManager->aChannels[channel].pSound == actor->pSound)
        pSoundManager->SetPosition(channel, atListener, 1);
}
} // namespace

// ---------------------------------------------------------------- life

CTrackPlayer::CTrackPlayer()
    : bLoaded(0), bPlaying(0), pTracks(nullptr), fTime(0.0f), fEndTime(0.0f), fSpeed(1.0f)
{
    // Zeroed until Start fills it.
    memset((void*)&camSaved, 0, sizeof(camSaved));
    pTrackPlayer = this;
}

CTrackPlayer::~CTrackPlayer()
{
    Clear();
    if (pTrackPlayer == this)
        pTrackPlayer = nullptr;
}

void CTrackPlayer::Clear()
{
    Unload(1);
}

void CTrackPlayer::Unload(u32 resetSaved)
{
    if (!bLoaded)
        return;
    // Stop runs while the tracks still exist, so the camera is put back and sounds stopped before
    // anything is freed.
    Stop();
    FreeTracks();
    delete pTracks;
    pTracks = nullptr;
    fTime = fEndTime = 0.0f;
    fSpeed = 1.0f;
    // Clear passes 1; 0 keeps the camera saved by the last Start.
    if (resetSaved)
        memset((void*)&camSaved, 0, sizeof(camSaved));
    bLoaded = 0;
    ResetFrameClock();
}

u32 CTrackPlayer::Load(const char* path)
{
    // The old file goes first, so a failed load leaves nothing loaded and returns 0.
    if (bLoaded)
        Clear();
    if (!path || !pXFile)
        return bLoaded;
    u32 size = 0;
    u8* data = pXFile->ReadAll(path, &size);
    if (!data)
        return bLoaded;
    // No track is allocated until the whole file passes the bounds walk.
    if (!CheckTrackFile(path, data, size))
    {
        MemFree(data);
        return bLoaded;
    }
    BoundedReader r;
    r.Attach(size, data);
    pTracks = new CLinkList();
    if (!pTracks)
        return bLoaded;
    u32 unused, count;
    f32 endTime, speed;
    // These header reads were bounds-checked already, so their results go untested.
    r.ReadU32(&unused);
    r.ReadU32(&count);
    r.ReadF32(&endTime);
    r.ReadF32(&speed);

    bool ok = true;
    for (u32 i = 0; i < count && ok; ++i)
    {
        u32 type = 0, keys = 0;
        r.ReadU32(&type);
        r.ReadU32(&keys);
        // Skipped as CheckTrackFile skipped it: only its type and key count are read.
        if (type != TRACK_CAMERA && type != TRACK_ACTOR)
            continue;
        tagTRACK* track = new tagTRACK();
        ok = track && (track->pKeys = new CLinkList()) != nullptr;
        if (!ok)
        {
            FreeTrack(track);
            break;
        }
        track->dwType = type;
        if (type == TRACK_CAMERA)
        {
            tagCAMERA* initial = new tagCAMERA();
            track->pData = initial;
            ok = initial && ReadCamera(r, initial);
            for (u32 k = 0; k < keys && ok; ++k)
            {
                tagCAMKEY* key = new tagCAMKEY();
                // A key is deleted here only if it never reached the list; once added, FreeTrack
                // owns it.
                ok = key && r.ReadF32(&key->fTime) && ReadCamera(r, &key->Camera) && track->pKeys->AddTail(key);
                if (!ok)
                    delete key;
            }
        }
        else
        {
            ActorRecord rec;
            ok = ReadActorRecord(r, &rec);
            for (u32 k = 0; k < keys && ok; ++k)
            {
                tagACTORKEY* key = new tagACTORKEY();
                ok = key && ReadActorKey(r, key) && track->pKeys->AddTail(key);
                if (!ok)
                    delete key;
            }
            if (ok)
            {
                // Cuts the path at TRACK_PATH_MAX and turns backslashes into forward slashes
                // before it names the actor or sound.
                rec.szPath[TRACK_PATH_MAX] = 0;
                for (char* c = rec.szPath; *c; ++c)
                    if (*c == '\\')
                        *c = '/';
                CActor* actor;
                // Sound and empty actors get no mesh: they are named after the path, and a sound
                // actor loads its sound from it.
                if (rec.Key.dwFlags & (ACTOR_SOUND | ACTOR_EMPTY))
                {
                    actor = new CActor();
                    if (actor)
                    {
                        snprintf(actor->szName, sizeof(actor->szName), "%.255s", rec.szPath);
                        if ((rec.Key.dwFlags & ACTOR_SOUND) && pSoundManager)
                            actor->pSound = pSoundManager->LoadSound(rec.szPath);
                    }
                }
                else
                    actor = new CActor(rec.szPath);
                track->pData = actor;
                ok = actor != nullptr;
                // The record's transform is applied first, then EvalActor at time 0 below lets a
                // key at 0 override it.
                if (ok)
                    KeyToActor(&rec.Key, actor);
            }
        }
        if (ok)
            ok = (track->pNode = pTracks->AddTail(track)) != nullptr;
        if (!ok)
        {
            FreeTrack(track);
            break;
        }
        if (type == TRACK_ACTOR)
            EvalActor(track, 0.0f);
    }
    // Every track read so far is freed and bLoaded stays 0; end time and speed are taken only on
    // success.
    if (!ok)
    {
        // Only memory can run out here: the file's bounds were checked.
        if (pLog)
            pLog->Printf(3, "%s: NOT loaded, out of memory", path);
        FreeTracks();
        delete pTracks;
        pTracks = nullptr;
        return bLoaded;
    }
    fTime = 0.0f;
    bLoaded = 1;
    fEndTime = endTime;
    fSpeed = speed;
    return bLoaded;
}

void CTrackPlayer::FreeTrack(tagTRACK* track)
{
    if (!track)
        return;
    if (track->pKeys)
    {
        for (tagLINKNODE* n = track->pKeys->pHead; n; n = n->next)
        {
            if (track->dwType == TRACK_CAMERA)
                delete (tagCAMKEY*)n->data;
            else
                delete (tagACTORKEY*)n->data;
        }
        delete track->pKeys;
    }
    if (track->dwType == TRACK_CAMERA)
        delete (tagCAMERA*)track->pData;
    else if (CActor* actor = (CActor*)track->pData)
    {
        // Keys may have changed the flags: the sound goes whatever they say.
        if (actor->pSound && pSoundManager)
            pSoundManager->FreeSound(actor->pSound);
        actor->pSound = nullptr;
        delete actor;
    }
    // A track not yet added has no pNode and is only deleted.
    if (track->pNode && pTracks)
        pTracks->Remove(track->pNode);
    delete track;
}

void CTrackPlayer::FreeTracks()
{
    if (!pTracks)
        return;
    while (tagLINKNODE* n = pTracks->pHead)
    {
        tagTRACK* track = (tagTRACK*)n->data;
        // FreeTrack unlinks only through pNode, so it is set from the head each pass; without it
        // the head would never leave and the loop would not end.
        track->pNode = n;
        FreeTrack(track);
    }
}

// ---------------------------------------------------------------- playback

void CTrackPlayer::Start(f32 time)
{
    if (!bLoaded)
        return;
    bPlaying = 1;
    // Saved at each Start, so Stop restores the camera as it was then.
    if (pCamera)
        camSaved = *pCamera;
    fTime = time;
    // Evaluated at once so the scene shows the start time before the first Update.
    EvalAll(time);
}

void CTrackPlayer::Update()
{
    if (!bLoaded || !bPlaying)
        return;
    if (fTime < fEndTime)
    {
        // Example: end 10, time 9.9, speed 1, fFI 0.5 give 10.4, clamped to 10 and evaluated; the
        // next Update finds the end and stops.
        fTime += fSpeed * fFI;
        if (fTime > fEndTime)
            fTime = fEndTime;
        EvalAll(fTime);
    }
    else
        Stop();
}

void CTrackPlayer::Stop()
{
    if (!bLoaded || !bPlaying)
        return;
    bPlaying = 0;
    if (pCamera)
        *pCamera = camSaved;
    UpdateActiveCamera();
    if (pCameraSet)
        pCameraSet->bSnap = 1;
    if (pSoundManager)
    {
        pSoundManager->StopAll();
        pSoundManager->Update();
    }
}

void CTrackPlayer::SetSpeed(f32 speed)
{
    // Ignored with nothing loaded; Load and Unload set fSpeed themselves.
    if (bLoaded)
        fSpeed = speed;
}

void CTrackPlayer::EvalAll(f32 time)
{
    if (!pTracks)
        return;
    // Tracks run in list order, so a later camera track overwrites an earlier one's result.
    for (tagLINKNODE* n = pTracks->pHead; n; n = n->next)
    {
        tagTRACK* track = (tagTRACK*)n->data;
        if (track->dwType == TRACK_CAMERA)
            EvalCamera(track, time);
        else if (track->dwType == TRACK_ACTOR)
            EvalActor(track, time);
    }
}

void CTrackPlayer::EvalCamera(tagTRACK* track, f32 t)
{
    if (!track || track->dwType != TRACK_CAMERA || !pCamera)
        return;
    const KeyPair p = FindKeys(track->pKeys, t);
    // Beyond the last key (or before the first) the camera keeps what the
    // last evaluation set.
    if (!p.prev || (!p.next && KeyTime(p.prev) != t))
        return;
    // Reached with a key at exactly t (prev alone) or with t between two keys.
    const tagCAMKEY* prev = (const tagCAMKEY*)p.prev->data;
    if (!p.next)
        *pCamera = prev->Camera;
    else
    {
        const tagCAMKEY* next = (const tagCAMKEY*)p.next->data;
        const f32 gap = next->fTime - prev->fTime;
        // Keys at 2 and 2.8 with t 2.6: 0.6 past the first, so the second key's whole camera is
        // taken.
        if (gap <= 1.0f)
            *pCamera = t - prev->fTime < 0.5f ? prev->Camera : next->Camera;
        else
        {
            // Keys far apart blend only the lens; the rest stays as the last
            // whole copy left it.
            const f32 f = (t - prev->fTime) / gap;
            pCamera->fNear = Mix(prev->Camera.fNear, next->Camera.fNear, f);
            pCamera->fFar = Mix(prev->Camera.fFar, next->Camera.fFar, f);
            pCamera->fFov = Mix(prev->Camera.fFov, next->Camera.fFov, f);
        }
    }
    UpdateActiveCamera();
    if (pSoundManager)
        pSoundManager->Update();
}

void CTrackPlayer::EvalActor(tagTRACK* track, f32 t)
{
    CActor* actor = TrackActor(track);
    if (!actor)
        return;
    const KeyPair p = FindKeys(track->pKeys, t);
    // Unlike the camera, an actor past its last key takes that key whole on each evaluation.
    if (p.prev)
    {
        const tagACTORKEY* prev = (const tagACTORKEY*)p.prev->data;
        const tagACTORKEY* next = p.next ? (const tagACTORKEY*)p.next->data : nullptr;
        const f32 gap = next ? next->fTime - prev->fTime : 0.0f;
        if (!next)
            KeyToActor(prev, actor);
        else if (gap <= 1.0f)
            KeyToActor(t - prev->fTime < 0.5f ? prev : next, actor);
        else
        {
            // The w values are not written: they keep the last whole copy's.
            const f32 f = (t - prev->fTime) / gap;
            actor->vPosition.x = Mix(prev->vPosition.x, next->vPosition.x, f);
            actor->vPosition.y = Mix(prev->vPosition.y, next->vPosition.y, f);
            actor->vPosition.z = Mix(prev->vPosition.z, next->vPosition.z, f);
            actor->vRotation.x = Mix(prev->vRotation.x, next->vRotation.x, f);
            actor->vRotation.y = Mix(prev->vRotation.y, next->vRotation.y, f);
            actor->vRotation.z = Mix(prev->vRotation.z, next->vRotation.z, f);
            actor->fUniformScale = Mix(prev->fUniformScale, next->fUniformScale, f);
            for (u32 i = 0; i < 3; ++i)
                actor->fScale[i] = Mix(prev->fScale[i], next->fScale[i], f);
            // An animation that wraps between the keys is not run backwards.
            actor->fTime = next->fAnimTime >= prev->fAnimTime ? Mix(prev->fAnimTime, next->fAnimTime, f)
                                                               : prev->fAnimTime;
            // Flags are not blended; the earlier key's hold until the next key is reached.
            actor->dwFlags = prev->dwFlags;
        }
    }
    // Runs on every evaluation, even before the first key.
    EvalSound(track, actor, t);
}

// ---------------------------------------------------------------- recording

u32 CTrackPlayer::AddCameraTrack()
{
    // pTracks exists only after a successful Load, so recording needs a loaded file.
    if (!pTracks || !pCamera)
        return 0;
    tagTRACK* track = new tagTRACK();
    if (!track)
        return 0;
    track->dwType = TRACK_CAMERA;
    // The current camera becomes the track's data.
    track->pData = new tagCAMERA(*pCamera);
    return AddTrack(track);
}

u32 CTrackPlayer::AddActorTrack(const char* meshPath)
{
    if (!pTracks)
        return 0;
    tagTRACK* track = new tagTRACK();
    if (!track)
        return 0;
    track->dwType = TRACK_ACTOR;
    track->pData = new CActor(meshPath ? meshPath : "");
    return AddTrack(track);
}

u32 CTrackPlayer::AddTrack(tagTRACK* track)
{
    // The first key, at 0, records what the track drives; it leaves the end
    // time alone.
    const f32 end = fEndTime;
    track->pKeys = new CLinkList();
    // Any failure hands the track to FreeTrack, which deletes its data and keys.
    const bool ok = track->pData && track->pKeys && SetKey(track, track->dwType, 0.0f) &&
                    (track->pNode = pTracks->AddTail(track)) != nullptr;
    fEndTime = end;
    if (ok)
        return 1;
    FreeTrack(track);
    return 0;
}

void CTrackPlayer::FillActorKey(tagTRACK* track, tagACTORKEY* key)
{
    const CActor* a = TrackActor(track);
    // The lambda's arguments are the other way round from KeyToActor's, so PairTransform copies
    // actor to key.
    if (a && key)
        PairTransform(key, a, [](auto& to, const auto& from) { to = from; });
}

u32 CTrackPlayer::SetKey(tagTRACK* track, u32 type, f32 t)
{
    // A type mismatch, or a camera key with no camera, writes nothing and returns 0.
    if (!track || track->dwType != type || !track->pKeys || (type == TRACK_CAMERA && !pCamera))
        return 0;
    tagLINKNODE* n = track->pKeys->pHead;
    // Finds the first key at or after t, keeping times ascending: with keys 0 and 3, setting 2
    // inserts before the key at 3, while setting 3 overwrites it.
    while (n && KeyTime(n) < t)
        n = n->next;
    void* key = n && KeyTime(n) == t ? n->data : nullptr;
    if (!key)
    {
        key = type == TRACK_CAMERA ? (void*)new tagCAMKEY() : (void*)new tagACTORKEY();
        // In front of the first later key, or at the end.
        if (!key || !track->pKeys->InsertBefore(n, key))
        {
            if (type == TRACK_CAMERA)
                delete (tagCAMKEY*)key;
            else
                delete (tagACTORKEY*)key;
            return 0;
        }
        *(f32*)key = t;
    }
    // New or existing, the key takes the live camera or actor.
    if (type == TRACK_CAMERA)
        ((tagCAMKEY*)key)->Camera = *pCamera;
    else
        FillActorKey(track, (tagACTORKEY*)key);
    // A key past the end extends playback to it.
    if (t > fEndTime)
        fEndTime = t;
    return 1;
}

u32 CTrackPlayer::SetCameraKey(tagTRACK* track, f32 time)
{
    return SetKey(track, TRACK_CAMERA, time);
}

u32 CTrackPlayer::SetActorKey(tagTRACK* track, f32 time)
{
    return SetKey(track, TRACK_ACTOR, time);
}

void CTrackPlayer::RemoveKey(tagTRACK* track, u32 type)
{
    if (!track || track->dwType != type || !track->pKeys)
        return;
    // Removes only the first key at exactly the current fTime; fEndTime stays.
    for (tagLINKNODE* n = track->pKeys->pHead; n; n = n->next)
        if (KeyTime(n) == fTime)
        {
            if (type == TRACK_CAMERA)
                delete (tagCAMKEY*)n->data;
            else
                delete (tagACTORKEY*)n->data;
            track->pKeys->Remove(n);
            return;
        }
}

void CTrackPlayer::RemoveCameraKey(tagTRACK* track)
{
    RemoveKey(track, TRACK_CAMERA);
}

void CTrackPlayer::RemoveActorKey(tagTRACK* track)
{
    RemoveKey(track, TRACK_ACTOR);
}

// ---------------------------------------------------------------- actors

void CTrackPlayer::ForEachActor(void (*fn)(CActor* actor, u32 arg), u32 arg, bool drawable)
{
    // Only during playback; drawable skips sound and empty actors, which have no mesh.
    if (!bLoaded || !bPlaying || !pTracks)
        return;
    for (tagLINKNODE* n = pTracks->pHead; n; n = n->next)
    {
        CActor* actor = TrackActor((tagTRACK*)n->data);
        if (!actor || (drawable && (actor->dwFlags & (ACTOR_SOUND | ACTOR_EMPTY))))
            continue;
        fn(actor, arg);
    }
}

void CTrackPlayer::UpdateActors(u32 flags)
{
    // Captureless lambdas convert to the function pointer; every update gets DRAWF_KEEPBOX added.
    ForEachActor([](CActor* a, u32 f) { a->Update(f | DRAWF_KEEPBOX); }, flags, false);
}

void CTrackPlayer::UpdateActorVisibility(u32 flags)
{
    ForEachActor([](CActor* a, u32 f) { a->UpdateVisibility2(f); }, flags, false);
}

void CTrackPlayer::DrawActors(u32 colour)
{
    // Drawing skips sound and empty actors, while updates reach every actor.
    ForEachActor([](CActor* a, u32 c) { a->DrawPass(c, 0); }, colour, true);
}

void CTrackPlayer::DrawActorsSecondary(u32 colour)
{
    ForEachActor([](CActor* a, u32 c) { a->DrawSecondary(c, 0); }, colour, true);
}
