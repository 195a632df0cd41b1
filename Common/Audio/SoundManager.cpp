#include "Audio/SoundManager.h"
#include "Core/Clock.h"
#include "Core/XFile.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Shell/PVRShell.h"
#include "Thread.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

CSoundManager* pSoundManager = nullptr;

// ---------------------------------------------------------------------------
// Clock of the time-based channel ends.

// The engine's seconds clock.
static f32 DefaultSoundClock()
{
    return GetSeconds();
}

static PFNSOUNDCLOCK g_pfnSoundClock = DefaultSoundClock;

void SetSoundClock(PFNSOUNDCLOCK pfn)
{
    g_pfnSoundClock = pfn ? pfn : DefaultSoundClock;
}

f32 SoundClockSeconds()
{
    return g_pfnSoundClock();
}

f32 CSoundManager::ChannelClock()
{
    ALCdevice* device = (ALCdevice*)pDevice;
    if (g_pfnSoundClock != DefaultSoundClock || !device || !alcIsExtensionPresent(device, "ALC_SOFT_device_clock"))
        return g_pfnSoundClock();
    LPALCGETINTEGER64VSOFT get = (LPALCGETINTEGER64VSOFT)alcGetProcAddress(device, "alcGetInteger64vSOFT");
    ALCint64SOFT ns = -1;
    if (get)
        get(device, ALC_DEVICE_CLOCK_SOFT, 1, &ns);
    if (ns < 0)
        return g_pfnSoundClock();
    return (f32)((double)ns / 1e9);
}

// ---------------------------------------------------------------------------
// File access.

// What reading a sound file found.
enum SoundFileResult
{
    SOUNDFILE_OK,
    SOUNDFILE_MISSING, // not found, or not readable (the file layer logged why)
    SOUNDFILE_EMPTY
};

// Reads a whole sound file through the file layer (MemAlloc, freed by the
// caller).
static SoundFileResult ReadSoundFile(const char* name, u8** out, u64* size)
{
    *out = nullptr;
    *size = 0;
    if (!pXFile)
        return SOUNDFILE_MISSING;
    u32 n = 0;
    *out = pXFile->ReadAll(name, &n);
    if (*out)
    {
        *size = n;
        return SOUNDFILE_OK;
    }
    // ReadAll gives null for an empty file too: tell the two apart.
    tagXF* rec = pXFile->Open(name, 0);
    if (!rec)
        return SOUNDFILE_MISSING;
    u32 bytes = CXFile::GetSize(rec);
    pXFile->Close(rec, 1);
    return bytes == 0 ? SOUNDFILE_EMPTY : SOUNDFILE_MISSING;
}

// ---------------------------------------------------------------------------
// WAV reading.

static u32 ReadLE32(const u8* p)
{
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

static u16 ReadLE16(const u8* p)
{
    return (u16)(p[0] | (p[1] << 8));
}

// A chunk id from the file, made printable for the log.
static void ChunkName(const u8* id, char out[5])
{
    for (int i = 0; i < 4; ++i)
        out[i] = (id[i] >= 0x20 && id[i] < 0x7f) ? (char)id[i] : '?';
    out[4] = 0;
}

// How much 4 bytes look like a chunk id: 2 a chunk this reader knows, 1 four
// printable characters, 0 anything else.
static int ChunkIdScore(const u8* id)
{
    if (!memcmp(id, "fmt ", 4) || !memcmp(id, "data", 4) || !memcmp(id, "LIST", 4) || !memcmp(id, "fact", 4))
        return 2;
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] >= 0x7f)
            return 0;
    return 1;
}

// Where the chunk after one that ended at pos begins. An odd-sized body is
// followed by a pad byte, which some writers leave out and some fill with
// something other than zero: the pad is skipped unless the byte at pos is
// more likely the start of the next chunk id.
static u64 NextChunk(const u8* file, u64 size, u64 pos, u64 bodySize)
{
    if (!(bodySize & 1) || pos >= size)
        return pos;
    if (file[pos] == 0 || pos + 5 > size)
        return pos + 1;
    int padded = ChunkIdScore(file + pos + 1);
    int unpadded = ChunkIdScore(file + pos);
    return unpadded > padded ? pos : pos + 1;
}

#define SND_LOG(level, ...)                                                                                            \
    do                                                                                                                 \
    {                                                                                                                  \
        if (pLog)                                                                                                      \
            pLog->Printf(level, __VA_ARGS__);                                                                          \
    } while (0)

tagWAVDATA* CSoundManager::LoadWav(const char* name)
{
    if (!name)
        return nullptr;
    u64 size = 0;
    u8* file = nullptr;
    SoundFileResult read = ReadSoundFile(name, &file, &size);
    if (read != SOUNDFILE_OK)
    {
        SND_LOG(3, read == SOUNDFILE_EMPTY ? "%s: the file is empty" : "%s: NOT found", name);
        return nullptr;
    }

    // Walk the chunks after the 12-byte RIFF header: "fmt " first, then
    // "data" from there on. Every size is checked against the file in 64
    // bits. A "data" chunk whose size is unknown (0 or 0xFFFFFFFF, as
    // writers into a pipe leave it) or larger than the file (a file cut
    // short) holds the bytes up to the end of the file.
    const u8* fmt = nullptr;
    u32 fmtSize = 0;
    const u8* data = nullptr;
    u32 dataSize = 0;
    bool bad = false;
    u64 pos = 12;
    while (pos + 8 <= size)
    {
        const u8* id = file + pos;
        u64 bodySize = ReadLE32(file + pos + 4);
        u64 body = pos + 8;
        bool isData = fmt && !memcmp(id, "data", 4);
        if (isData && (bodySize == 0 || bodySize > size - body))
        {
            u64 there = size - body;
            if (bodySize == 0 || bodySize == 0xFFFFFFFFu)
                SND_LOG(3, "%s: \"data\" chunk of unknown length: the %llu bytes to the end of the file are loaded",
                        name, (unsigned long long)there);
            else
                SND_LOG(3, "%s: \"data\" chunk of %llu bytes is cut short: the %llu bytes there are loaded", name,
                        (unsigned long long)bodySize, (unsigned long long)there);
            bodySize = there;
        }
        if (bodySize > size - body)
        {
            char cname[5];
            ChunkName(id, cname);
            SND_LOG(3, "%s: chunk \"%s\" of %llu bytes runs past the end of the file (%llu bytes)", name, cname,
                    (unsigned long long)bodySize, (unsigned long long)size);
            bad = true;
            break;
        }
        if (!fmt)
        {
            if (!memcmp(id, "fmt ", 4))
            {
                fmt = file + body;
                fmtSize = (u32)bodySize;
            }
        }
        else if (isData)
        {
            data = file + body;
            dataSize = (u32)bodySize;
            break;
        }
        pos = NextChunk(file, size, body + bodySize, bodySize);
    }
    if (!bad && (!fmt || !data))
    {
        SND_LOG(3, "%s: NOT a WAV file with \"fmt \" and \"data\" chunks", name);
        bad = true;
    }

    tagWAVDATA* wav = nullptr;
    if (!bad)
    {
        wav = (tagWAVDATA*)MemAlloc(sizeof(tagWAVDATA));
        u32 fmtAlloc = fmtSize < 18 ? 18 : fmtSize;
        if (wav)
        {
            wav->pFormat = (u8*)MemAlloc(fmtAlloc);
            wav->pData = (u8*)MemAlloc(dataSize ? dataSize : 1);
            wav->dwDataSize = dataSize;
            wav->dwFormatSize = fmtSize;
            if (!wav->pFormat || !wav->pData)
            {
                FreeWav(wav);
                wav = nullptr;
            }
            else
            {
                memset(wav->pFormat, 0, fmtAlloc);
                memcpy(wav->pFormat, fmt, fmtSize);
                memcpy(wav->pData, data, dataSize);
            }
        }
        if (!wav)
            SND_LOG(3, "%s: out of memory", name);
    }
    MemFree(file);
    return wav;
}

void CSoundManager::FreeWav(tagWAVDATA* wav)
{
    if (!wav)
        return;
    MemFree(wav->pFormat);
    MemFree(wav->pData);
    MemFree(wav);
}

// The subformat tag of an extensible format block whose samples are plain PCM.
static const u16 kWaveFormatPcm = 1;
static const u16 kWaveFormatExtensible = 0xfffe;

tagSNDBUFFER* CSoundManager::LoadSound(const char* name)
{
    if (!bReady || !name)
        return nullptr;

    // An old-style name with backslashes and no slash reads from the sound
    // folder.
    char path[MAX_PATH_LEN];
    const char* back = strrchr(name, '\\');
    if (!strchr(name, '/') && back)
    {
        if (!SafePrintf(path, sizeof(path), "Data/Sounds/%s", back + 1))
        {
            SND_LOG(3, "%s: name too long", name);
            return nullptr;
        }
    }
    else if (!SafeCopy(path, sizeof(path), name))
    {
        SND_LOG(3, "%s: name too long", name);
        return nullptr;
    }

    tagWAVDATA* wav = LoadWav(path);
    if (!wav)
        return nullptr;

    const u8* f = wav->pFormat;
    u16 tag = ReadLE16(f + 0);
    u16 channels = ReadLE16(f + 2);
    u32 rate = ReadLE32(f + 4);
    u32 avg = ReadLE32(f + 8);
    u16 align = ReadLE16(f + 12);
    u16 bits = ReadLE16(f + 14);
    u16 extra = ReadLE16(f + 16);
    // An extensible block carries the real format tag in its subformat, 22
    // bytes after the basic 18: a chunk too short to hold them is refused
    // rather than read past.
    const u32 kExtensibleSize = 18 + 22;
    bool shortExtensible = tag == kWaveFormatExtensible && (extra < 22 || wav->dwFormatSize < kExtensibleSize);
    bool pcm = tag == kWaveFormatPcm || (tag == kWaveFormatExtensible && !shortExtensible &&
                                         ReadLE16(f + 24) == kWaveFormatPcm);
    bool ok = false;
    if (shortExtensible)
        SND_LOG(3, "%s: extensible \"fmt \" chunk of %u bytes is shorter than the %u it needs", name,
                wav->dwFormatSize, kExtensibleSize);
    else if (!pcm)
        SND_LOG(3, "%s: NOT PCM data (format 0x%04x)", name, tag);
    else if (channels != 1 && channels != 2)
        SND_LOG(3, "%s: %u channels, NOT mono or stereo", name, channels);
    else if (bits > 16)
        SND_LOG(3, "%s uses more than 16 bits per sample!", name);
    else if (bits != 8 && bits != 16)
        SND_LOG(3, "%s: %u bits per sample, NOT 8 or 16", name, bits);
    else if (rate == 0)
        SND_LOG(3, "%s: sample rate 0", name);
    else
        ok = true;

    u32 frameBytes = channels * (bits / 8);
    // OpenAL takes whole sample frames only.
    u32 dataBytes = ok ? wav->dwDataSize - wav->dwDataSize % frameBytes : 0;
    if (ok && dataBytes == 0)
    {
        SND_LOG(3, "%s: no samples", name);
        ok = false;
    }
    if (!ok)
    {
        FreeWav(wav);
        return nullptr;
    }

    tagSNDBUFFER* snd = (tagSNDBUFFER*)MemAlloc(sizeof(tagSNDBUFFER));
    if (!snd)
    {
        SND_LOG(3, "%s: out of memory", name);
        FreeWav(wav);
        return nullptr;
    }
    memset(snd, 0, sizeof(*snd));
    snd->wFormatTag = tag;
    snd->nChannels = channels;
    snd->nSamplesPerSec = rate;
    snd->nAvgBytesPerSec = avg;
    snd->nBlockAlign = align;
    snd->wBitsPerSample = bits;
    snd->cbSize = extra;

    ALenum format;
    if (bits == 16)
        format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    else
        format = channels == 1 ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8;
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() == AL_NO_ERROR)
    {
        alBufferData(buffer, format, wav->pData, (ALsizei)dataBytes, (ALsizei)rate);
        ALenum err = alGetError();
        if (err != AL_NO_ERROR)
        {
            SND_LOG(3, "%s: OpenAL buffer NOT filled (0x%04x)", name, err);
            alDeleteBuffers(1, &buffer);
            buffer = 0;
        }
    }
    else
    {
        SND_LOG(3, "%s: OpenAL buffer NOT generated", name);
        buffer = 0;
    }
    if (!buffer)
    {
        MemFree(snd);
        FreeWav(wav);
        return nullptr;
    }
    snd->alBuffer = buffer;
    // A zero byte rate in the header would divide by zero: the rate of the
    // samples themselves stands in.
    u32 bytesPerSec = avg ? avg : rate * frameBytes;
    snd->fDuration = (f32)wav->dwDataSize / (f32)bytesPerSec;
    FreeWav(wav);
    return snd;
}

void CSoundManager::FreeSound(tagSNDBUFFER* sound)
{
    if (!sound)
        return;
    // A channel still holding the sound would keep a dangling pointer and
    // its source the buffer: end those channels first, locked ones too.
    for (u32 i = 0; i < nChannels && sound->dwUses; ++i)
        if (aChannels[i].pSound == sound)
            EndChannel(&aChannels[i], true);
    if (bReady && sound->alBuffer)
    {
        ALuint buffer = sound->alBuffer;
        alDeleteBuffers(1, &buffer);
    }
    MemFree(sound);
}

// ---------------------------------------------------------------------------
// Opening the device.

// What opening the sound device found, for the sound manager to log and
// keep: the library's device list, the device chosen from it, and the device
// and context (both null when no device could be opened and given a context).
// Whoever opens writes nothing to the log: the opening may run before the log
// exists.
struct tagSNDOPEN
{
    char* pList;     // the device names, each zero-terminated (MemAlloc)
    u32 nDevices;
    char* pSelected; // the chosen name, null when the library named none (MemAlloc)
    ALCdevice* pDevice;
    ALCcontext* pContext;
};

// Lists the devices, chooses "Generic Hardware" when the list holds it (else
// the default device), opens it and creates a context on it. The context is
// not made current here.
static void OpenSoundDevice(tagSNDOPEN* r)
{
    memset(r, 0, sizeof(*r));
    const char* chosen = nullptr;
    if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT"))
    {
        const char* list = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
        const char* p = list;
        u32 n = 0;
        for (; p && *p && n < 256; ++n)
        {
            if (!strcmp(p, "Generic Hardware"))
                chosen = p;
            p += strlen(p) + 1;
        }
        if (n)
        {
            size_t bytes = (size_t)(p - list);
            r->pList = (char*)MemAlloc(bytes, 0);
            if (r->pList)
            {
                memcpy(r->pList, list, bytes);
                r->nDevices = n;
            }
        }
    }
    if (!chosen)
        chosen = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
    r->pSelected = MemStrDup(chosen);

    ALCdevice* device = alcOpenDevice(chosen);
    if (!device && chosen)
        device = alcOpenDevice(nullptr);
    r->pDevice = device;
    r->pContext = device ? alcCreateContext(device, nullptr) : nullptr;
}

// Frees the record's copies; with close, also the context and the device.
static void ReleaseSoundOpen(tagSNDOPEN* r, bool close)
{
    if (close)
    {
        if (r->pContext)
            alcDestroyContext(r->pContext);
        if (r->pDevice)
            alcCloseDevice(r->pDevice);
    }
    MemFree(r->pList);
    MemFree(r->pSelected);
    memset(r, 0, sizeof(*r));
}

// The opening started ahead of the sound manager. Only the main thread
// starts, takes and drops it; the opener thread writes only g_early, which
// the join hands over.
static bool g_bEarlyPending = false;
static pthread_t g_earlyThread;
static tagSNDOPEN g_early;

static void* EarlyOpenThread(void*)
{
    OpenSoundDevice(&g_early);
    return nullptr;
}

// The result of the pending opening (waiting for it when it is still at
// work); false when none is pending.
static bool TakeEarlyOpen(tagSNDOPEN* r)
{
    if (!g_bEarlyPending)
        return false;
    pthread_join(g_earlyThread, nullptr);
    g_bEarlyPending = false;
    *r = g_early;
    memset(&g_early, 0, sizeof(g_early));
    return true;
}

void SoundDeviceOpenEarly()
{
    if (g_bEarlyPending)
        return;
    memset(&g_early, 0, sizeof(g_early));
    if (!PlatformStartThread(&g_earlyThread, EarlyOpenThread, nullptr))
        return; // the sound manager opens the device itself
    g_bEarlyPending = true;
    // A program that ends before its sound manager takes the device still
    // waits for the thread and closes what it opened.
    static bool bAtExit = false;
    if (!bAtExit)
        bAtExit = atexit(SoundDeviceOpenCancel) == 0;
}

void SoundDeviceOpenCancel()
{
    tagSNDOPEN r;
    if (TakeEarlyOpen(&r))
        ReleaseSoundOpen(&r, true);
}

u32 SoundDeviceOpenPending()
{
    return g_bEarlyPending ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Device, context and channels.

CSoundManager::CSoundManager()
{
    pSoundManager = this;
    bReady = 0;
    dwFlags = 7;
    pListener = nullptr;
    nChannels = 0;
    nActive = 0;
    memset(aChannels, 0, sizeof(aChannels));
    pClick = pOK = pError = nullptr;
    fMasterGain = 1.0f;
    bMuted = 0;
    pDevice = nullptr;
    pContext = nullptr;

    // The device opened ahead of the manager, else opened now.
    tagSNDOPEN open;
    if (!TakeEarlyOpen(&open))
        OpenSoundDevice(&open);

    SND_LOG(3, "OpenAL devices:");
    const char* name = open.pList;
    for (u32 n = 0; name && n < open.nDevices; ++n)
    {
        SND_LOG(3, "\t%s", name);
        name += strlen(name) + 1;
    }
    SND_LOG(3, "Selected %s", open.pSelected ? open.pSelected : "(default)");

    ALCdevice* device = open.pDevice;
    ALCcontext* context = open.pContext;
    if (!context || !alcMakeContextCurrent(context))
    {
        SND_LOG(3, "OpenAL: NOT able to open a sound device, sound is off");
        ReleaseSoundOpen(&open, true);
    }
    else
    {
        ReleaseSoundOpen(&open, false);
        pDevice = device;
        pContext = context;
        const char* s;
        s = (const char*)alGetString(AL_VENDOR);
        SND_LOG(3, "AL_VENDOR: %s", s ? s : "");
        s = (const char*)alGetString(AL_RENDERER);
        SND_LOG(3, "AL_RENDERER: %s", s ? s : "");
        s = (const char*)alGetString(AL_VERSION);
        SND_LOG(3, "AL_VERSION: %s", s ? s : "");

        alGetError();
        while (nChannels < SND_MAX_CHANNELS)
        {
            ALuint src = 0;
            alGenSources(1, &src);
            if (alGetError() != AL_NO_ERROR)
                break;
            aChannels[nChannels].alSource = src;
            ++nChannels;
        }
        SND_LOG(3, "%d channels", (int)nChannels);
        alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
        alListenerf(AL_GAIN, 1.0f);
        bReady = 1;
    }

    pListener = (f32*)MemAlloc(SND_LISTENER_FLOATS * sizeof(f32));
    if (pListener)
    {
        memset(pListener, 0, SND_LISTENER_FLOATS * sizeof(f32));
        pListener[8] = 1.0f;  // forward (0, 0, 1)
        pListener[10] = 1.0f; // up (0, 1, 0)
        pListener[12] = 1.0f;
        pListener[13] = 1.0f;
    }
    dwFlags = 7;
    pClick = LoadSound("Data/Res/Sfx/Click.wav");
    pOK = LoadSound("Data/Res/Sfx/OK.wav");
    pError = LoadSound("Data/Res/Sfx/Error.wav");
}

CSoundManager::~CSoundManager()
{
    if (bReady)
    {
        StopAll();
        // Locked channels keep their sound through StopAll: release them too
        // before the buffers and sources go.
        for (u32 i = 0; i < nChannels; ++i)
            if (aChannels[i].pSound)
                EndChannel(&aChannels[i], true);
        FreeSound(pClick);
        FreeSound(pOK);
        FreeSound(pError);
        pClick = pOK = pError = nullptr;
        for (u32 i = 0; i < nChannels; ++i)
        {
            ALuint src = aChannels[i].alSource;
            alDeleteSources(1, &src);
            aChannels[i].alSource = 0;
        }
        nChannels = 0;
        alcMakeContextCurrent(nullptr);
        alcDestroyContext((ALCcontext*)pContext);
        alcCloseDevice((ALCdevice*)pDevice);
        pContext = nullptr;
        pDevice = nullptr;
        bReady = 0;
    }
    MemFree(pListener);
    pListener = nullptr;
    if (pSoundManager == this)
        pSoundManager = nullptr;
}

tagSNDCHANNEL* CSoundManager::Channel(int channel)
{
    if (!bReady || channel < 0 || (u32)channel >= nChannels)
        return nullptr;
    return &aChannels[channel];
}

// Ends a channel: the source is stopped and its buffer detached. The slot is
// freed unless it is locked (force frees a locked one too).
void CSoundManager::EndChannel(tagSNDCHANNEL* ch, bool force)
{
    ch->dwFlags &= ~SNDCH_PLAYING;
    if (bReady)
    {
        alSourcei(ch->alSource, AL_LOOPING, AL_FALSE);
        alSourceStop(ch->alSource);
        alSourcei(ch->alSource, AL_BUFFER, 0);
    }
    if ((ch->dwFlags & SNDCH_LOCKED) && !force)
        return;
    if (ch->pSound && ch->pSound->dwUses)
        ch->pSound->dwUses--;
    if ((ch->dwFlags & SNDCH_INUSE) && nActive)
        nActive--;
    ch->dwFlags = 0;
    ch->pSound = nullptr;
}

int CSoundManager::Play(tagSNDBUFFER* sound, u32 flags, u32 reserved)
{
    (void)reserved;
    if (!bReady || !sound)
        return -1;
    if (!(dwFlags & SNDMGR_MULTIPLAY) && sound->dwUses)
        return -1;
    int index = -1;
    for (u32 i = 0; i < nChannels; ++i)
        if (!aChannels[i].pSound)
        {
            index = (int)i;
            break;
        }
    if (index < 0)
        return -1;

    tagSNDCHANNEL* ch = &aChannels[index];
    ch->dwFlags = flags | SNDCH_INUSE | SNDCH_PLAYING;
    if (flags & SNDCH_LOOP)
        ch->dwFlags |= SNDCH_LOOPING;
    ch->pSound = sound;
    sound->dwUses++;
    ch->fGain = 1.0f;
    ch->fPitch = 1.0f;
    ApplyGain(ch);
    if (dwFlags & SNDMGR_PITCH)
        alSourcef(ch->alSource, AL_PITCH, 1.0f);

    alSourcei(ch->alSource, AL_BUFFER, (ALint)sound->alBuffer);
    alSourcei(ch->alSource, AL_LOOPING, (flags & SNDCH_LOOP) ? AL_TRUE : AL_FALSE);
    alSourcePlay(ch->alSource);
    // Read after the play: the sound starts no later than the mix read here
    // (a mix finished meanwhile only moves its end later), so its time runs
    // out only once its end has been mixed.
    ch->fStart = ChannelClock();
    nActive++;
    return index;
}

void CSoundManager::Stop(int channel)
{
    tagSNDCHANNEL* ch = Channel(channel);
    if (!ch || !(ch->dwFlags & SNDCH_INUSE) || (ch->dwFlags & SNDCH_LOCKED))
        return;
    EndChannel(ch, false);
}

void CSoundManager::StopAll()
{
    for (u32 i = 0; i < nChannels; ++i)
        Stop((int)i);
}

void CSoundManager::SetPosition(int channel, const f32* pos, u32 relative)
{
    tagSNDCHANNEL* ch = Channel(channel);
    if (!ch || !ch->pSound || (!relative && !pos))
        return;
    if (relative)
    {
        ch->vPos[0] = ch->vPos[1] = ch->vPos[2] = 0.0f;
        alSourcei(ch->alSource, AL_SOURCE_RELATIVE, AL_TRUE);
    }
    else
    {
        ch->vPos[0] = pos[0];
        ch->vPos[1] = pos[1];
        ch->vPos[2] = pos[2];
        alSourcei(ch->alSource, AL_SOURCE_RELATIVE, AL_FALSE);
    }
    alSource3f(ch->alSource, AL_POSITION, ch->vPos[0], ch->vPos[1], ch->vPos[2]);
    ch->fRefDist = 1.0f;
    ch->fMaxDist = 100.0f;
    ch->bRelative = relative ? 1 : 0;
}

void CSoundManager::SetGain(int channel, f32 gain)
{
    tagSNDCHANNEL* ch = Channel(channel);
    if (!ch || !(dwFlags & SNDMGR_GAIN))
        return;
    ch->fGain = gain;
    ApplyGain(ch);
}

// A channel's source plays at its own gain (below 0.001 sent as 0) times the
// master gain, or 0 while muted.
void CSoundManager::ApplyGain(tagSNDCHANNEL* ch)
{
    if (!bReady || !ch->pSound)
        return;
    f32 gain = ch->fGain < 0.001f ? 0.0f : ch->fGain;
    alSourcef(ch->alSource, AL_GAIN, bMuted ? 0.0f : gain * fMasterGain);
}

void CSoundManager::ApplyGainAll()
{
    for (u32 i = 0; i < nChannels; ++i)
        ApplyGain(&aChannels[i]);
}

void CSoundManager::SetPitch(int channel, f32 pitch)
{
    tagSNDCHANNEL* ch = Channel(channel);
    if (!ch || !(dwFlags & SNDMGR_PITCH) || pitch == ch->fPitch)
        return;
    ch->fPitch = pitch;
    if (ch->pSound)
        alSourcef(ch->alSource, AL_PITCH, pitch);
}

u32 CSoundManager::IsPlaying(int channel)
{
    tagSNDCHANNEL* ch = Channel(channel);
    return ch ? (ch->dwFlags & SNDCH_PLAYING) : 0;
}

void CSoundManager::LockChannel(int channel)
{
    tagSNDCHANNEL* ch = Channel(channel);
    if (ch)
        ch->dwFlags |= SNDCH_LOCKED;
}

void CSoundManager::UnlockChannel(int channel)
{
    tagSNDCHANNEL* ch = Channel(channel);
    if (ch)
        ch->dwFlags &= ~SNDCH_LOCKED;
}

// Setting the master gain is heard at once, also while muted.
void CSoundManager::SetMasterGain(f32 gain)
{
    fMasterGain = gain;
    bMuted = 0;
    ApplyGainAll();
}

void CSoundManager::Mute(u32 mute)
{
    bMuted = mute ? 1 : 0;
    ApplyGainAll();
}

void CSoundManager::Update()
{
    if (!bReady)
        return;
    if (pListener)
    {
        const f32* l = pListener;
        alListener3f(AL_POSITION, l[0], l[1], l[2]);
        ALfloat orientation[6] = {-l[6], l[7], -l[8], 0.0f, 1.0f, 0.0f};
        alListenerfv(AL_ORIENTATION, orientation);
    }
    if (!nActive)
        return;
    f32 now = ChannelClock();
    for (u32 i = 0; i < nChannels; ++i)
    {
        tagSNDCHANNEL* ch = &aChannels[i];
        if (!(ch->dwFlags & SNDCH_PLAYING) || (ch->dwFlags & SNDCH_LOOPING) || !ch->pSound)
            continue;
        ALint state = AL_PLAYING;
        alGetSourcei(ch->alSource, AL_SOURCE_STATE, &state);
        // A sound played at pitch p lasts its length / p. A pitch OpenAL
        // would refuse leaves the end to the source's own state.
        bool timeUp = ch->fPitch > 0.0f && now - ch->fStart >= ch->pSound->fDuration / ch->fPitch;
        if (state == AL_STOPPED || timeUp)
            EndChannel(ch, false);
    }
}
