// Sound effects: short PCM WAV sounds loaded into OpenAL buffers and played
// on a fixed set of up to 16 sources (channels). One instance, pSoundManager,
// made at start-up and deleted at shutdown. Music and video are elsewhere
// (the music players keep their own OpenAL context, so the master gain and
// mute here never touch them).
#pragma once
#include "Core/Types.h"

#define SND_MAX_CHANNELS 16

// Bits of tagSNDCHANNEL::dwFlags. The caller's other flag bits stay in the
// word unchanged.
#define SNDCH_PLAYING 0x00000001u
#define SNDCH_LOOP 0x00000002u    // loop, as the caller asked in Play
#define SNDCH_INUSE 0x00010000u
#define SNDCH_LOOPING 0x00020000u
#define SNDCH_LOCKED 0x40000000u

// Bits of CSoundManager::dwFlags (7 after construction).
#define SNDMGR_MULTIPLAY 0x1u // a sound may play on several channels at once
#define SNDMGR_GAIN 0x2u      // SetGain is applied
#define SNDMGR_PITCH 0x4u     // SetPitch is applied

// One loaded sound: the PCM wave format as in the file, the channels holding
// it, its OpenAL buffer and its length in seconds.
struct tagSNDBUFFER
{
    u16 wFormatTag;
    u16 nChannels;
    u32 nSamplesPerSec;
    u32 nAvgBytesPerSec;
    u16 nBlockAlign;
    u16 wBitsPerSample;
    u16 cbSize;
    u32 dwUses;
    u32 alBuffer;
    f32 fDuration;
};

struct tagSNDCHANNEL
{
    u32 dwFlags;
    tagSNDBUFFER* pSound; // null: free slot
    f32 fGain;
    f32 fPitch;
    f32 fRefDist;
    f32 fMaxDist;
    u32 bRelative;
    u32 alSource;
    f32 fStart; // seconds of the sound clock when Play started it
    f32 vPos[3];
};

// Result of LoadWav: copies of the "fmt " chunk body (at least 18 bytes,
// zero-filled beyond the chunk) and of the "data" chunk body.
struct tagWAVDATA
{
    u8* pFormat;
    u8* pData;
    u32 dwDataSize;
    u32 dwFormatSize; // bytes of the "fmt " chunk body in the file
};

// The listener record: floats 0-2 position, 6-8 forward, 9-11 up.
#define SND_LISTENER_FLOATS 15

class CSoundManager
{
public:
    CSoundManager();
    ~CSoundManager();

    tagWAVDATA* LoadWav(const char* name);
    void FreeWav(tagWAVDATA* wav);
    tagSNDBUFFER* LoadSound(const char* name);
    void FreeSound(tagSNDBUFFER* sound);

    // Channel index 0-15, or -1 when the sound cannot play. flags bit 1 loops.
    int Play(tagSNDBUFFER* sound, u32 flags, u32 reserved = 0);
    void Stop(int channel);
    void StopAll();
    void SetPosition(int channel, const f32* pos, u32 relative);
    void SetGain(int channel, f32 gain);
    void SetPitch(int channel, f32 pitch);
    u32 IsPlaying(int channel);
    void LockChannel(int channel);
    void UnlockChannel(int channel);
    void SetMasterGain(f32 gain);
    void Mute(u32 mute);
    // Per frame: the listener, and the end of channels whose sound is over.
    void Update();

    u32 bReady;
    u32 dwFlags;
    f32* pListener;
    u32 nChannels;
    u32 nActive;
    tagSNDCHANNEL aChannels[SND_MAX_CHANNELS];
    tagSNDBUFFER* pClick;
    tagSNDBUFFER* pOK;
    tagSNDBUFFER* pError;
    f32 fMasterGain;
    // Mute(1) is in force: the channels are silent, fMasterGain kept.
    u32 bMuted;

    // The OpenAL device and context (ALCdevice*, ALCcontext*); null when not
    // ready. The music players play in the same context: the master gain and
    // the mute therefore act on the channels' sources, not on the listener,
    // so that they leave the music alone.
    void* pDevice;
    void* pContext;

private:
    tagSNDCHANNEL* Channel(int channel);
    void EndChannel(tagSNDCHANNEL* ch, bool force);
    void ApplyGain(tagSNDCHANNEL* ch);
    void ApplyGainAll();
    // Now on the clock of the time-based channel ends (see SetSoundClock).
    f32 ChannelClock();
};

extern CSoundManager* pSoundManager;

// Opening the sound device takes tens of milliseconds, mostly in the audio
// library. SoundDeviceOpenEarly starts it on a thread of its own, so that it
// runs while the program makes its window and GL context; the next
// CSoundManager takes what it opened (waiting for the thread when it has not
// finished) and logs what the opening found, as when it opens the device
// itself. A CSoundManager made with no opening pending opens the device
// itself. Main thread only.
void SoundDeviceOpenEarly();
// Drops a pending opening: waits for the thread and closes the device it
// opened. Also runs at exit.
void SoundDeviceOpenCancel();
// 1 while an opening waits to be taken.
u32 SoundDeviceOpenPending();

// The clock of the time-based channel ends, in seconds. By default a
// manager's channels run on its device's mixing clock (the time of the
// samples mixed so far) where the device reports one, else on the engine's
// GetSeconds (the framework's millisecond tick in 64 bits / 1000): on a busy
// machine the mixer falls behind the wall clock and catches up later, and a
// sound's time counted on the wall clock would run out, and stop its source,
// before its end had been mixed. Tests replace the clock (both uses); null
// restores the default. SoundClockSeconds reads the replaced clock, or
// GetSeconds.
typedef f32 (*PFNSOUNDCLOCK)();
void SetSoundClock(PFNSOUNDCLOCK pfn);
f32 SoundClockSeconds();
