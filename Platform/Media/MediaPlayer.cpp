#include "Media/Media.h"
#include "Media/MediaSource.h"
#include "Media/VideoWindow.h"
#include "Thread.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// The sound queue: buffers of about a tenth of a second each, refilled by
// the player's thread. It holds over a second, so the thread may be kept from
// running for that long on a busy machine before the sound runs dry.
static const int kBuffers = 12;
static const int kChunkMinFrames = 2048;
static const int kChunkMaxFrames = 16384;
static const int kMaxEvents = 32;
// How often a running player's thread looks at its queue, in microseconds.
static const int64_t kStepUs = 10000;
// A frame this late is dropped instead of drawn.
static const int64_t kLateUs = 100000;
// Video frames decoded in one step of the player's thread.
static const int kDecodesPerStep = 2;
// A frame this far past the previous one, or this far past the end of the
// stream, is looked at twice. Either the frames after it carry on from its
// time (a still stretch, a slideshow, a held title card): the picture before
// it stays on screen until it is due. Or they go back (its time alone was
// pushed ahead), or it is the last frame and lies past the stream's end: its
// time is damaged and the frame is shown in its place, when the frame before
// it ends, so a damaged time cannot hold playback up. The video stream
// ends when its last frame has been shown for its length. Playback ends
// when both streams have been played to their end, never by the clock: a
// player that fell behind on a busy machine still accounts for every frame
// (drawn, or counted as late) and plays its sound to the end.
static const int64_t kTimeJumpUs = 1000000;
static const int64_t kEndMarginUs = 1000000;

float MediaGainFromVolume(int32_t volume)
{
    if (volume <= MEDIA_VOLUME_MIN)
        return 0.0f;
    if (volume >= 0)
        return 1.0f;
    return (float)pow(10.0, volume / 2000.0);
}

// ---------------------------------------------------------------------------
// The OpenAL context the players' sources live in. All players share one
// context: the sound effects' when the program has one (their master gain and
// mute act on their own sources, so music keeps its volume), else one the layer
// opens on the default device while players are open. Each context costs
// several megabytes of mixing buffers.

static pthread_mutex_t g_devLock = PTHREAD_MUTEX_INITIALIZER;
static ALCdevice* g_sharedDevice = nullptr;
static ALCcontext* g_sharedContext = nullptr;
static ALCdevice* g_ownDevice = nullptr;
static ALCcontext* g_ownContext = nullptr;
static int g_ownRefs = 0;

void MediaSetAudioDevice(void* device, void* context)
{
    pthread_mutex_lock(&g_devLock);
    g_sharedDevice = (ALCdevice*)device;
    g_sharedContext = (ALCcontext*)context;
    pthread_mutex_unlock(&g_devLock);
}

// The players' sources run on their own threads, each making the context
// current for itself.
static bool ThreadContextsWork(ALCdevice* dev)
{
    return dev && alcIsExtensionPresent(dev, "ALC_EXT_thread_local_context");
}

// The context a player opening now plays in, or null without sound.
// *owned is set when the context is the player's own (on a given device
// whose context was not given) and is destroyed with it; *ownRef when the
// layer's own device and context were taken and are to be released.
static ALCcontext* AcquireContext(bool* owned, bool* ownRef)
{
    *owned = *ownRef = false;
    ALCcontext* ctx = nullptr;
    pthread_mutex_lock(&g_devLock);
    ALCdevice* dev = g_sharedDevice;
    if (dev)
    {
        ctx = g_sharedContext;
        if (!ctx)
        {
            // The device alone was given: its current context, else one of
            // the player's own.
            ALCcontext* cur = alcGetCurrentContext();
            if (cur && alcGetContextsDevice(cur) == dev)
                ctx = cur;
        }
        if (!ThreadContextsWork(dev))
            ctx = nullptr;
        else if (!ctx)
        {
            ctx = alcCreateContext(dev, nullptr);
            *owned = ctx != nullptr;
        }
    }
    else
    {
        if (!g_ownDevice)
        {
            g_ownDevice = alcOpenDevice(nullptr);
            g_ownContext = ThreadContextsWork(g_ownDevice) ? alcCreateContext(g_ownDevice, nullptr) : nullptr;
            if (g_ownDevice && !g_ownContext)
            {
                alcCloseDevice(g_ownDevice);
                g_ownDevice = nullptr;
            }
        }
        if (g_ownContext)
        {
            g_ownRefs++;
            *ownRef = true;
            ctx = g_ownContext;
        }
    }
    pthread_mutex_unlock(&g_devLock);
    return ctx;
}

static void ReleaseContext(ALCcontext* ctx, bool owned, bool ownRef)
{
    if (owned && ctx)
        alcDestroyContext(ctx);
    if (!ownRef)
        return;
    pthread_mutex_lock(&g_devLock);
    if (--g_ownRefs == 0)
    {
        alcDestroyContext(g_ownContext);
        alcCloseDevice(g_ownDevice);
        g_ownContext = nullptr;
        g_ownDevice = nullptr;
    }
    pthread_mutex_unlock(&g_devLock);
}

static int64_t NowUs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// ---------------------------------------------------------------------------

struct tagMEDIAPLAYER
{
    pthread_mutex_t openLock; // serialises Open and Close
    pthread_mutex_t lock;     // everything below that the two threads share
    pthread_cond_t cond;
    pthread_mutex_t winLock;  // the video window
    pthread_mutex_t frameLock;

    // Set while open; the thread and Open/Close use them.
    bool bOpen;
    CMediaSource* pSource;
    CVideoWindow* pWindow;
    ALCcontext* pContext;
    bool bOwnContext; // pContext is this player's own
    bool bOwnRef;     // pContext is the layer's own, held by this player
    pthread_t hThread;
    bool bThread;
    bool bHasAudio, bHasVideo;
    bool bLoop; // MEDIA_OPEN_LOOP on a player of sound alone
    int64_t qwDuration;

    // Requests to the thread.
    int iState;
    bool bQuit;
    bool bSeek;
    int64_t qwSeekStart, qwSeekStop;
    int32_t iVolume;
    bool bVolumeDirty;
    int iReady; // 0 starting, 1 running, -1 failed

    // What the thread reports.
    int64_t qwPosition;
    int64_t qwStop;
    bool bCompleted;

    tagMEDIAEVENT aEvents[kMaxEvents];
    int iEventHead, iEventCount;
    PFNMEDIANOTIFY pfnNotify;
    void* pNotifyUser;
    PFNMEDIAFRAME pfnFrame;
    void* pFrameUser;

    // The latest frame shown.
    std::vector<uint8_t> frame;
    int iFrameW, iFrameH;
    uint32_t dwFrameSerial;
    // Frames decoded too late to be drawn, since the last open.
    uint32_t dwLateFrames;
};

// Queues an event and announces it. Called on the player's thread.
static void PostEvent(tagMEDIAPLAYER* p, int32_t code, uint32_t param, int64_t mixTime = -1, int64_t length = -1)
{
    pthread_mutex_lock(&p->lock);
    if (p->iEventCount == kMaxEvents)
    {
        p->iEventHead = (p->iEventHead + 1) % kMaxEvents;
        p->iEventCount--;
    }
    p->aEvents[(p->iEventHead + p->iEventCount) % kMaxEvents] = tagMEDIAEVENT{code, param, mixTime, length};
    p->iEventCount++;
    PFNMEDIANOTIFY pfn = p->pfnNotify;
    void* user = p->pNotifyUser;
    pthread_mutex_unlock(&p->lock);
    if (pfn)
        pfn(user);
}

static void ShowFrame(tagMEDIAPLAYER* p, const tagMEDIAFRAME* f)
{
    pthread_mutex_lock(&p->frameLock);
    size_t row = (size_t)f->iWidth * 4;
    p->frame.resize(row * f->iHeight);
    for (int y = 0; y < f->iHeight; ++y)
        memcpy(p->frame.data() + row * y, f->pRGBA + (size_t)f->iStride * y, row);
    p->iFrameW = f->iWidth;
    p->iFrameH = f->iHeight;
    p->dwFrameSerial++;
    pthread_mutex_unlock(&p->frameLock);

    pthread_mutex_lock(&p->lock);
    PFNMEDIAFRAME pfn = p->pfnFrame;
    void* user = p->pFrameUser;
    pthread_mutex_unlock(&p->lock);
    if (pfn)
        pfn(user, f);

    pthread_mutex_lock(&p->winLock);
    if (p->pWindow)
        p->pWindow->Present(f->pRGBA, f->iWidth, f->iHeight, f->iStride);
    pthread_mutex_unlock(&p->winLock);
}

// Copies a frame's pixels into keep and points the frame at them, so that
// it outlives the source's next read.
static void KeepPixels(tagMEDIAFRAME* f, std::vector<uint8_t>* keep)
{
    if (f->pRGBA == keep->data())
        return;
    const size_t row = (size_t)f->iWidth * 4;
    keep->resize(row * f->iHeight);
    for (int y = 0; y < f->iHeight; ++y)
        memcpy(keep->data() + row * y, f->pRGBA + (size_t)f->iStride * y, row);
    f->pRGBA = keep->data();
    f->iStride = (int)row;
}

// A player of sound alone works a few milliseconds a step; on a busy
// machine a thread of normal priority, woken from its sleep, can wait behind
// the program's own rendering threads (and everyone else's) for longer than
// its queue lasts, and the sound runs dry. It asks for the lowest real-time
// round-robin priority, else a higher nice value; where the system permits
// neither it keeps its priority. Players with video stay as they are: their
// decoding can take whole steps back to back. Real time only with more than
// one processor: OpenAL's offset reads wait, yielding, for a mix in progress,
// which a real-time thread would keep from finishing on a single one.
static void RaiseSoundThreadPriority()
{
    struct sched_param sp = {};
    sp.sched_priority = sched_get_priority_min(SCHED_RR);
    if (sysconf(_SC_NPROCESSORS_ONLN) > 1 && pthread_setschedparam(pthread_self(), SCHED_RR, &sp) == 0)
        return;
    setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), -10);
}

// The player's thread: decodes, feeds the sound queue, shows frames when
// they are due, and queues the completion event.
static void* PlayerThread(void* arg)
{
    tagMEDIAPLAYER* p = (tagMEDIAPLAYER*)arg;
    CMediaSource* src = p->pSource;
    bool audio = p->bHasAudio;
    bool video = p->bHasVideo;
    const bool loop = p->bLoop;
    if (audio && !video)
        RaiseSoundThreadPriority();
    const int chunkFrames = audio ? std::min(kChunkMaxFrames, std::max(kChunkMinFrames, src->iRate / 10)) : 0;

    ALuint source = 0;
    ALuint buffers[kBuffers] = {};
    ALuint freeBufs[kBuffers];
    int nFree = 0, queued = 0;
    ALenum format = 0;
    std::vector<int16_t> chunk;
    // The device's mixing clock can be read together with the source's play
    // offset: the queue is timed on it (see MEDIA_EVENT_STARVED).
    bool mixClock = false;
    if (audio)
    {
        bool ok = alcSetThreadContext(p->pContext) == ALC_TRUE;
        alGetError();
        mixClock = ok && alIsExtensionPresent("AL_SOFT_source_latency") &&
                   alcIsExtensionPresent(alcGetContextsDevice(p->pContext), "ALC_SOFT_device_clock");
        if (ok)
        {
            alGenSources(1, &source);
            ok = alGetError() == AL_NO_ERROR;
        }
        if (ok)
        {
            alGenBuffers(kBuffers, buffers);
            ok = alGetError() == AL_NO_ERROR;
            if (!ok)
                alDeleteSources(1, &source);
        }
        if (ok)
        {
            chunk.resize((size_t)chunkFrames * src->iChannels);
            ok = chunk.size() == (size_t)chunkFrames * src->iChannels;
        }
        if (!ok)
        {
            alcSetThreadContext(nullptr);
            pthread_mutex_lock(&p->lock);
            p->iReady = -1;
            pthread_cond_broadcast(&p->cond);
            pthread_mutex_unlock(&p->lock);
            return nullptr;
        }
        for (int i = 0; i < kBuffers; ++i)
            freeBufs[nFree++] = buffers[i];
        format = src->iChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    }

    pthread_mutex_lock(&p->lock);
    p->iReady = 1;
    int32_t volume = p->iVolume;
    pthread_cond_broadcast(&p->cond);
    pthread_mutex_unlock(&p->lock);
    if (audio)
        alSourcef(source, AL_GAIN, MediaGainFromVolume(volume));

    int state = MEDIA_STATE_STOPPED;
    bool completed = false;
    bool audioEof = !audio, videoEof = !video;
    uint32_t failure = MEDIA_OK;
    int64_t decodedFrames = 0, stopFrames = -1;
    int64_t stopUs = -1;
    int64_t clockBase = 0, runStart = 0;
    bool clockRunning = false;
    // The next frame to show, and whether its time has been judged. A frame
    // whose time is in doubt is judged by the one after it, read ahead: the
    // doubtful frame's pixels are then copied (the source keeps only the
    // frame it read last).
    bool havePending = false, pendingJudged = false, haveAhead = false;
    tagMEDIAFRAME pending = {}, ahead = {};
    std::vector<uint8_t> pendingPixels;
    // Time and length of the last video frame whose time was believed (-1
    // before one), and where the video stream ends: the end of that frame,
    // within the stream's own end and the stop position.
    int64_t lastVideoTime = -1, lastVideoLength = 0, videoEnd = -1;
    // The end of the stream as its own length says, else the file's length.
    const int64_t streamEnd = src->qwStreamEnd > 0 ? src->qwStreamEnd : src->qwDuration;
    // Looping: where each pass starts (the last seek's start), the frames
    // decoded in the pass being decoded, and, in queue order, which of the
    // queued buffers is the last of its pass (the first in the queue at
    // queueHead).
    int64_t passStart = 0, passFrames = 0;
    bool endsPass[kBuffers] = {};
    int queueHead = 0;
    // The queue on the mixing clock, in queue order like endsPass: each
    // buffer's frames and the mix time of its end (-1 unknown); the mix time
    // at which the whole queue has been mixed (-1 unknown); the stream
    // position of the queue's end. The mix times of the pass ends heard in
    // this step.
    int bufFrames[kBuffers] = {};
    int64_t bufEndMix[kBuffers];
    std::fill(bufEndMix, bufEndMix + kBuffers, (int64_t)-1);
    int64_t drainMix = -1, queueEndPos = 0;
    // (At most one end a buffer, each buffer taken off once in a step, and
    // one more for a queue that ran dry at the end.)
    int64_t seamMix[kBuffers + 1];
    int passesHeard = 0;
    // The source was started and plays until its queue runs out: stopped
    // while the stream goes on, it ran dry. A dry queue waiting to be
    // reported once the sound plays again: where the sound stopped (mix time,
    // stream position) and the frames played since it started again.
    bool expectPlaying = false, dryPending = false;
    int64_t dryMix = -1, dryPos = 0, sinceRestart = 0;
    // The last refill left buffers empty while the stream went on: a queue
    // that runs out after it was let run out by the player, not starved.
    bool heldBack = false;

    // Takes the buffers the source has played back into the free list, all
    // but the last keep queued; counts those that ended a pass of a loop in
    // passesHeard (their mix times in seamMix).
    auto ReclaimPlayed = [&](int keep) {
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0 && queued > keep)
        {
            ALuint b = 0;
            alSourceUnqueueBuffers(source, 1, &b);
            freeBufs[nFree++] = b;
            queued--;
            if (endsPass[queueHead] && passesHeard <= kBuffers)
                seamMix[passesHeard++] = bufEndMix[queueHead];
            sinceRestart += bufFrames[queueHead];
            endsPass[queueHead] = false;
            bufEndMix[queueHead] = -1;
            bufFrames[queueHead] = 0;
            queueHead = (queueHead + 1) % kBuffers;
        }
    };
    // While the source plays: reads its offset and the mixing clock together
    // and times the queue from them; a dry queue waiting to be reported is
    // reported, its silence ending where the sound started again.
    auto TimeQueue = [&] {
        ALint64SOFT v[2] = {0, -1};
        alGetError();
        alGetSourcei64vSOFT(source, AL_SAMPLE_OFFSET_CLOCK_SOFT, v);
        if (alGetError() != AL_NO_ERROR || v[1] < 0)
            return;
        const int64_t clockUs = v[1] / 1000;
        const int64_t offset = v[0] >> 32; // frames from the head of the queue
        auto MixAt = [&](int64_t frames) { return clockUs + (frames - offset) * 1000000 / src->iRate; };
        if (dryPending)
        {
            int64_t startMix = MixAt(-sinceRestart);
            PostEvent(p, MEDIA_EVENT_STARVED, (uint32_t)(dryPos / 1000), dryMix,
                      dryMix >= 0 ? std::max<int64_t>(0, startMix - dryMix) : -1);
            dryPending = false;
        }
        int64_t frames = 0;
        for (int i = 0; i < queued; ++i)
        {
            int k = (queueHead + i) % kBuffers;
            frames += bufFrames[k];
            bufEndMix[k] = MixAt(frames);
        }
        drainMix = MixAt(frames);
    };

    for (;;)
    {
        pthread_mutex_lock(&p->lock);
        bool busy = state == MEDIA_STATE_RUNNING && !completed;
        if (!busy && !p->bQuit && !p->bSeek && !p->bVolumeDirty && p->iState == state)
            pthread_cond_wait(&p->cond, &p->lock);
        bool quit = p->bQuit;
        bool seek = p->bSeek;
        int64_t seekStart = p->qwSeekStart, seekStop = p->qwSeekStop;
        bool volumeDirty = p->bVolumeDirty;
        volume = p->iVolume;
        int wanted = p->iState;
        // A seek taken is the position from now on: the one from before it
        // must not show again while the seek is carried out.
        if (seek)
            p->qwPosition = seekStart;
        p->bSeek = false;
        p->bVolumeDirty = false;
        pthread_mutex_unlock(&p->lock);
        if (quit)
            break;

        if (volumeDirty && audio)
            alSourcef(source, AL_GAIN, MediaGainFromVolume(volume));

        if (seek)
        {
            if (audio)
            {
                alSourceStop(source);
                ReclaimPlayed(0);
            }
            expectPlaying = dryPending = false;
            drainMix = -1;
            passStart = seekStart;
            queueEndPos = seekStart;
            passFrames = 0;
            src->Seek(seekStart);
            havePending = pendingJudged = haveAhead = false;
            audioEof = !audio;
            videoEof = !video;
            completed = false;
            failure = MEDIA_OK;
            decodedFrames = 0;
            lastVideoTime = videoEnd = -1;
            lastVideoLength = 0;
            stopUs = seekStop > seekStart ? seekStop : -1;
            stopFrames = audio && stopUs > 0 ? (stopUs - seekStart) * src->iRate / 1000000 : -1;
            clockBase = seekStart;
            runStart = NowUs();
        }

        if (wanted != state)
        {
            if (wanted == MEDIA_STATE_RUNNING)
            {
                runStart = NowUs();
                clockRunning = true;
                if (audio && queued > 0)
                    alSourcePlay(source);
            }
            else
            {
                if (clockRunning)
                    clockBase += NowUs() - runStart;
                clockRunning = false;
                if (audio)
                    alSourcePause(source);
                // A dry queue not yet reported goes out without its length.
                if (dryPending)
                    PostEvent(p, MEDIA_EVENT_STARVED, (uint32_t)(dryPos / 1000), dryMix, -1);
                expectPlaying = dryPending = false;
                drainMix = -1;
            }
            state = wanted;
        }
        else if (seek && clockRunning)
            runStart = NowUs();

        int64_t position = clockBase + (clockRunning ? NowUs() - runStart : 0);
        passesHeard = 0;
        int64_t waitUs = kStepUs;
        if (state == MEDIA_STATE_RUNNING && !completed)
        {
            bool audioDone = true, videoDone = true;
            if (audio)
            {
                ReclaimPlayed(0);
                ALint st = AL_STOPPED;
                alGetSourcei(source, AL_SOURCE_STATE, &st);
                if (st == AL_PLAYING && mixClock)
                    TimeQueue();
                const int64_t endPosBefore = queueEndPos;
                int added = 0;
                while (!audioEof && nFree > 0)
                {
                    int n = src->ReadAudio(chunk.data(), chunkFrames);
                    if (n < 0)
                        failure = MEDIA_E_FORMAT;
                    if (stopFrames >= 0 && n > 0 && decodedFrames + n > stopFrames)
                        n = (int)(stopFrames - decodedFrames);
                    if (n == 0 && loop && passFrames > 0)
                    {
                        // The end of a pass: the start is decoded and queued
                        // behind it at once. The pass's last buffer marks the
                        // end for when it has been heard; with none queued
                        // (the queue ran dry) it is heard now.
                        if (queued > 0)
                            endsPass[(queueHead + queued - 1) % kBuffers] = true;
                        else if (passesHeard <= kBuffers)
                            seamMix[passesHeard++] = drainMix;
                        src->Seek(passStart);
                        passFrames = 0;
                        decodedFrames = 0;
                        continue;
                    }
                    if (n <= 0)
                    {
                        audioEof = true;
                        break;
                    }
                    decodedFrames += n;
                    passFrames += n;
                    queueEndPos = passStart + passFrames * 1000000 / src->iRate;
                    ALuint b = freeBufs[--nFree];
                    alBufferData(b, format, chunk.data(), n * src->iChannels * (int)sizeof(int16_t), src->iRate);
                    alSourceQueueBuffers(source, 1, &b);
                    int k = (queueHead + queued) % kBuffers;
                    endsPass[k] = false;
                    bufFrames[k] = n;
                    bufEndMix[k] = -1;
                    queued++;
                    added++;
                }
                const bool leftFree = !audioEof && nFree > 0;
                alGetSourcei(source, AL_SOURCE_STATE, &st);
                if (st == AL_PLAYING)
                {
                    // The new buffers play on behind the queue.
                    for (int i = queued - added; i < queued && drainMix >= 0; ++i)
                    {
                        int k = (queueHead + i) % kBuffers;
                        drainMix += (int64_t)bufFrames[k] * 1000000 / src->iRate;
                        bufEndMix[k] = drainMix;
                    }
                }
                else if (queued > 0)
                {
                    // Stopped while it was to play on (before this step or
                    // during the refill): the queue ran dry; it is reported
                    // once the sound is heard again. A stopped source would
                    // start again from the head of its queue: what it had
                    // played before it stopped is taken off first. A queue
                    // the player itself held back did not run dry.
                    if (expectPlaying && !dryPending && !heldBack)
                    {
                        dryPending = true;
                        dryMix = drainMix;
                        dryPos = endPosBefore;
                    }
                    ReclaimPlayed(added);
                    sinceRestart = 0;
                    drainMix = -1;
                    alSourcePlay(source);
                    expectPlaying = true;
                }
                heldBack = leftFree;
                audioDone = audioEof && queued == 0;
                // A pass heard to its end: the clock goes back to the start.
                if (passesHeard > 0 && clockRunning)
                {
                    clockBase = position = passStart;
                    runStart = NowUs();
                }
            }
            if (video)
            {
                // A few frames a step at most, so a slow decoder cannot
                // starve the sound queue; late frames are decoded but not
                // drawn.
                for (int decodes = 0;;)
                {
                    if (!havePending && haveAhead)
                    {
                        pending = ahead;
                        haveAhead = false;
                        havePending = true;
                        pendingJudged = false;
                    }
                    if (!havePending)
                    {
                        if (decodes++ == kDecodesPerStep)
                        {
                            waitUs = 0;
                            break;
                        }
                        if (videoEof || !src->ReadVideo(&pending))
                        {
                            videoEof = true;
                            break;
                        }
                        havePending = true;
                        pendingJudged = false;
                    }
                    if (!pendingJudged)
                    {
                        const bool pastEnd = streamEnd > 0 && pending.qwTime > streamEnd + kEndMarginUs;
                        const bool jump = lastVideoTime >= 0 && pending.qwTime - lastVideoTime > kTimeJumpUs;
                        bool damaged = false;
                        if (pastEnd || jump)
                        {
                            // Judged by the frame after it: its pixels are
                            // kept while that one is read.
                            if (!haveAhead)
                            {
                                if (decodes++ == kDecodesPerStep)
                                {
                                    waitUs = 0;
                                    break;
                                }
                                KeepPixels(&pending, &pendingPixels);
                                haveAhead = !videoEof && src->ReadVideo(&ahead);
                                videoEof = videoEof || !haveAhead;
                            }
                            if (haveAhead)
                                damaged = ahead.qwTime < pending.qwTime;
                            else
                                // The last frame: believed within the
                                // stream's end, or, where the stream does
                                // not say, where the frame before it lasts.
                                damaged = streamEnd > 0 ? pastEnd
                                                        : lastVideoTime + lastVideoLength + kTimeJumpUs < pending.qwTime;
                        }
                        pendingJudged = true;
                        // A damaged time is put back in the frame's place:
                        // where the frame before it ends.
                        if (damaged)
                        {
                            int64_t t = lastVideoTime >= 0 ? lastVideoTime + lastVideoLength : passStart;
                            if (haveAhead && t > ahead.qwTime)
                                t = ahead.qwTime;
                            pending.qwTime = t;
                        }
                    }
                    if (stopUs > 0 && pending.qwTime >= stopUs)
                    {
                        havePending = haveAhead = false;
                        videoEof = true;
                        break;
                    }
                    if (pending.qwTime > position)
                    {
                        int64_t due = pending.qwTime - position;
                        if (due < waitUs)
                            waitUs = due < 1000 ? 1000 : due;
                        break;
                    }
                    if (position - pending.qwTime <= kLateUs)
                        ShowFrame(p, &pending);
                    else
                    {
                        pthread_mutex_lock(&p->lock);
                        p->dwLateFrames++;
                        pthread_mutex_unlock(&p->lock);
                    }
                    lastVideoTime = pending.qwTime;
                    lastVideoLength = pending.qwLength;
                    videoEnd = lastVideoTime + lastVideoLength;
                    if (streamEnd > lastVideoTime && streamEnd < videoEnd)
                        videoEnd = streamEnd;
                    if (stopUs > 0 && stopUs < videoEnd)
                        videoEnd = stopUs;
                    havePending = false;
                }
                // The last frame stays on screen for its length.
                videoDone = videoEof && !havePending && !haveAhead && position >= videoEnd;
                if (videoEof && !havePending && !haveAhead && !videoDone && videoEnd - position < waitUs)
                    waitUs = std::max<int64_t>(1000, videoEnd - position);
            }
            if (audioDone && videoDone)
            {
                completed = true;
                if (audio)
                    alSourceStop(source);
            }
        }

        pthread_mutex_lock(&p->lock);
        p->qwPosition = position;
        bool post = completed && !p->bCompleted;
        if (post)
            p->bCompleted = true;
        if (state == MEDIA_STATE_RUNNING && !completed && waitUs > 0 && !p->bQuit && !p->bSeek &&
            !p->bVolumeDirty && p->iState == state)
        {
            struct timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            int64_t ns = ts.tv_nsec + waitUs * 1000;
            ts.tv_sec += ns / 1000000000;
            ts.tv_nsec = ns % 1000000000;
            pthread_cond_timedwait(&p->cond, &p->lock, &ts);
        }
        pthread_mutex_unlock(&p->lock);
        for (int i = 0; i < passesHeard; ++i)
            PostEvent(p, MEDIA_EVENT_COMPLETE, MEDIA_S_LOOPED, seamMix[i]);
        if (post)
            PostEvent(p, MEDIA_EVENT_COMPLETE, failure, audio ? drainMix : -1);
    }

    if (audio)
    {
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        alDeleteSources(1, &source);
        alDeleteBuffers(kBuffers, buffers);
        alcSetThreadContext(nullptr);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

static void CloseLocked(tagMEDIAPLAYER* p)
{
    if (!p->bOpen)
        return;
    pthread_mutex_lock(&p->lock);
    p->bOpen = false;
    p->bQuit = true;
    pthread_cond_broadcast(&p->cond);
    pthread_mutex_unlock(&p->lock);
    if (p->bThread)
        pthread_join(p->hThread, nullptr);
    p->bThread = false;

    pthread_mutex_lock(&p->winLock);
    delete p->pWindow;
    p->pWindow = nullptr;
    pthread_mutex_unlock(&p->winLock);
    ReleaseContext(p->pContext, p->bOwnContext, p->bOwnRef);
    p->pContext = nullptr;
    p->bOwnContext = p->bOwnRef = false;
    delete p->pSource;
    p->pSource = nullptr;

    pthread_mutex_lock(&p->lock);
    p->bHasAudio = p->bHasVideo = p->bLoop = false;
    p->iEventHead = p->iEventCount = 0;
    p->iState = MEDIA_STATE_STOPPED;
    p->bCompleted = false;
    p->qwPosition = 0;
    p->qwDuration = p->qwStop = 0;
    p->dwLateFrames = 0;
    pthread_mutex_unlock(&p->lock);
    pthread_mutex_lock(&p->frameLock);
    p->frame.clear();
    p->iFrameW = p->iFrameH = 0;
    p->dwFrameSerial = 0;
    pthread_mutex_unlock(&p->frameLock);
}

CMediaPlayer::CMediaPlayer()
{
    p = new (std::nothrow) tagMEDIAPLAYER();
    if (!p)
        return;
    pthread_mutex_init(&p->openLock, nullptr);
    pthread_mutex_init(&p->lock, nullptr);
    pthread_mutex_init(&p->winLock, nullptr);
    pthread_mutex_init(&p->frameLock, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&p->cond, &attr);
    pthread_condattr_destroy(&attr);
}

CMediaPlayer::~CMediaPlayer()
{
    if (!p)
        return;
    Close();
    pthread_cond_destroy(&p->cond);
    pthread_mutex_destroy(&p->frameLock);
    pthread_mutex_destroy(&p->winLock);
    pthread_mutex_destroy(&p->lock);
    pthread_mutex_destroy(&p->openLock);
    delete p;
}

uint32_t CMediaPlayer::Open(const char* path, uint32_t flags)
{
    if (!p)
        return MEDIA_E_MEMORY;
    pthread_mutex_lock(&p->openLock);
    CloseLocked(p);
    uint32_t result = MEDIA_OK;
    CMediaSource* src = MediaOpenSource(path, flags & ~MEDIA_OPEN_LOOP, &result);
    if (!src)
    {
        pthread_mutex_unlock(&p->openLock);
        return result;
    }
    bool audio = (flags & MEDIA_OPEN_AUDIO) && src->HasAudio();
    bool video = (flags & MEDIA_OPEN_VIDEO) && src->HasVideo();
    ALCcontext* ctx = nullptr;
    bool ownContext = false, ownRef = false;
    if (audio)
    {
        ctx = AcquireContext(&ownContext, &ownRef);
        if (!ctx)
        {
            audio = false;
            // Video plays on without its sound; sound alone cannot.
            if (!video)
            {
                delete src;
                pthread_mutex_unlock(&p->openLock);
                return MEDIA_E_AUDIO;
            }
        }
    }

    pthread_mutex_lock(&p->lock);
    p->pSource = src;
    p->pContext = ctx;
    p->bOwnContext = ownContext;
    p->bOwnRef = ownRef;
    p->bHasAudio = audio;
    p->bHasVideo = video;
    p->bLoop = (flags & MEDIA_OPEN_LOOP) && audio && !video;
    p->qwDuration = src->qwDuration;
    p->qwStop = src->qwDuration;
    p->qwPosition = 0;
    p->iState = MEDIA_STATE_STOPPED;
    p->bQuit = false;
    p->bSeek = false;
    p->bVolumeDirty = false;
    p->iVolume = 0;
    p->bCompleted = false;
    p->iEventHead = p->iEventCount = 0;
    p->iReady = 0;
    p->bOpen = true;
    pthread_mutex_unlock(&p->lock);

    p->bThread = PlatformStartThread(&p->hThread, PlayerThread, p);
    if (!p->bThread)
        result = MEDIA_E_THREAD;
    else
    {
        pthread_mutex_lock(&p->lock);
        while (p->iReady == 0)
            pthread_cond_wait(&p->cond, &p->lock);
        if (p->iReady < 0)
            result = MEDIA_E_AUDIO;
        pthread_mutex_unlock(&p->lock);
    }
    if (result != MEDIA_OK)
        CloseLocked(p);
    pthread_mutex_unlock(&p->openLock);
    return result;
}

void CMediaPlayer::Close()
{
    if (!p)
        return;
    pthread_mutex_lock(&p->openLock);
    CloseLocked(p);
    pthread_mutex_unlock(&p->openLock);
}

// Reads a field of the player's state under its lock; def without a player.
template <class T, class F>
static T ReadLocked(tagMEDIAPLAYER* p, T def, F read)
{
    if (!p)
        return def;
    pthread_mutex_lock(&p->lock);
    T v = read(p);
    pthread_mutex_unlock(&p->lock);
    return v;
}

bool CMediaPlayer::IsOpen()
{
    return ReadLocked(p, false, [](tagMEDIAPLAYER* d) { return d->bOpen && d->iReady > 0; });
}

bool CMediaPlayer::HasAudio()
{
    return ReadLocked(p, false, [](tagMEDIAPLAYER* d) { return (bool)d->bHasAudio; });
}

bool CMediaPlayer::HasVideo()
{
    return ReadLocked(p, false, [](tagMEDIAPLAYER* d) { return (bool)d->bHasVideo; });
}

void CMediaPlayer::SetNotify(PFNMEDIANOTIFY pfn, void* user)
{
    if (!p)
        return;
    pthread_mutex_lock(&p->lock);
    p->pfnNotify = pfn;
    p->pNotifyUser = user;
    pthread_mutex_unlock(&p->lock);
}

bool CMediaPlayer::GetEvent(tagMEDIAEVENT* ev)
{
    if (!p)
        return false;
    pthread_mutex_lock(&p->lock);
    bool got = p->iEventCount > 0;
    if (got)
    {
        if (ev)
            *ev = p->aEvents[p->iEventHead];
        p->iEventHead = (p->iEventHead + 1) % kMaxEvents;
        p->iEventCount--;
    }
    pthread_mutex_unlock(&p->lock);
    return got;
}

// Under the lock, applies change to an open, ready player and wakes its
// thread; MEDIA_E_NOTOPEN otherwise.
template <class Change>
static uint32_t RequestChange(tagMEDIAPLAYER* p, Change change)
{
    pthread_mutex_lock(&p->lock);
    uint32_t r = MEDIA_E_NOTOPEN;
    if (p->bOpen && p->iReady > 0)
    {
        change();
        pthread_cond_broadcast(&p->cond);
        r = MEDIA_OK;
    }
    pthread_mutex_unlock(&p->lock);
    return r;
}

// Sets the state the thread is to take.
static uint32_t RequestState(tagMEDIAPLAYER* p, int state)
{
    if (!p)
        return MEDIA_E_MEMORY;
    return RequestChange(p, [&] { p->iState = state; });
}

uint32_t CMediaPlayer::Run()
{
    return RequestState(p, MEDIA_STATE_RUNNING);
}

uint32_t CMediaPlayer::Pause()
{
    return RequestState(p, MEDIA_STATE_PAUSED);
}

uint32_t CMediaPlayer::Stop()
{
    return RequestState(p, MEDIA_STATE_STOPPED);
}

int CMediaPlayer::GetState()
{
    if (!p)
        return MEDIA_STATE_STOPPED;
    pthread_mutex_lock(&p->lock);
    int s = p->iState;
    pthread_mutex_unlock(&p->lock);
    return s;
}

uint32_t CMediaPlayer::GetPositions(int64_t* current, int64_t* stop)
{
    if (!p)
        return MEDIA_E_MEMORY;
    pthread_mutex_lock(&p->lock);
    uint32_t r = p->bOpen ? MEDIA_OK : MEDIA_E_NOTOPEN;
    if (current)
        *current = p->bSeek ? p->qwSeekStart : p->qwPosition;
    if (stop)
        *stop = p->qwStop;
    pthread_mutex_unlock(&p->lock);
    return r;
}

uint32_t CMediaPlayer::SetPositions(int64_t start, int64_t stop)
{
    if (!p)
        return MEDIA_E_MEMORY;
    if (start < 0)
        return MEDIA_E_ARG;
    return RequestChange(p, [&] {
        if (stop <= 0 || (p->qwDuration > 0 && stop > p->qwDuration))
            stop = p->qwDuration;
        p->bSeek = true;
        p->qwSeekStart = start;
        p->qwSeekStop = stop;
        p->qwStop = stop;
        p->bCompleted = false;
    });
}

int64_t CMediaPlayer::GetDuration()
{
    if (!p)
        return 0;
    pthread_mutex_lock(&p->lock);
    int64_t d = p->qwDuration;
    pthread_mutex_unlock(&p->lock);
    return d;
}

uint32_t CMediaPlayer::SetVolume(int32_t volume)
{
    if (!p)
        return MEDIA_E_MEMORY;
    if (volume < MEDIA_VOLUME_MIN || volume > MEDIA_VOLUME_MAX)
        return MEDIA_E_ARG;
    pthread_mutex_lock(&p->lock);
    uint32_t r = !p->bOpen ? MEDIA_E_NOTOPEN : !p->bHasAudio ? MEDIA_E_NOTIMPL : MEDIA_OK;
    if (r == MEDIA_OK)
    {
        p->iVolume = volume;
        p->bVolumeDirty = true;
        pthread_cond_broadcast(&p->cond);
    }
    pthread_mutex_unlock(&p->lock);
    return r;
}

uint32_t CMediaPlayer::GetVolume(int32_t* volume)
{
    if (!p)
        return MEDIA_E_MEMORY;
    pthread_mutex_lock(&p->lock);
    uint32_t r = !p->bOpen ? MEDIA_E_NOTOPEN : !p->bHasAudio ? MEDIA_E_NOTIMPL : MEDIA_OK;
    if (volume)
        *volume = p->iVolume;
    pthread_mutex_unlock(&p->lock);
    return r;
}

uint32_t CMediaPlayer::SetVideoWindow(Display* display, unsigned long parent, int x, int y, int width, int height)
{
    if (!p)
        return MEDIA_E_MEMORY;
    pthread_mutex_lock(&p->lock);
    uint32_t r = !p->bOpen ? MEDIA_E_NOTOPEN : !p->bHasVideo ? MEDIA_E_NOTIMPL : MEDIA_OK;
    pthread_mutex_unlock(&p->lock);
    if (r != MEDIA_OK)
        return r;
    CVideoWindow* win = new (std::nothrow) CVideoWindow();
    if (!win)
        return MEDIA_E_MEMORY;
    if (!win->Create(display ? DisplayString(display) : nullptr, parent, x, y, width, height))
    {
        delete win;
        return MEDIA_E_WINDOW;
    }
    pthread_mutex_lock(&p->winLock);
    delete p->pWindow;
    p->pWindow = win;
    pthread_mutex_unlock(&p->winLock);
    return MEDIA_OK;
}

uint32_t CMediaPlayer::SetVideoPosition(int x, int y, int width, int height)
{
    if (!p)
        return MEDIA_E_MEMORY;
    pthread_mutex_lock(&p->winLock);
    uint32_t r = !p->pWindow ? MEDIA_E_NOTIMPL : p->pWindow->Move(x, y, width, height) ? MEDIA_OK : MEDIA_E_WINDOW;
    pthread_mutex_unlock(&p->winLock);
    return r;
}

void CMediaPlayer::SetFrameCallback(PFNMEDIAFRAME pfn, void* user)
{
    if (!p)
        return;
    pthread_mutex_lock(&p->lock);
    p->pfnFrame = pfn;
    p->pFrameUser = user;
    pthread_mutex_unlock(&p->lock);
}

uint32_t CMediaPlayer::GetLateFrames()
{
    if (!p)
        return 0;
    pthread_mutex_lock(&p->lock);
    uint32_t n = p->dwLateFrames;
    pthread_mutex_unlock(&p->lock);
    return n;
}

uint32_t CMediaPlayer::CopyVideoFrame(uint8_t* dst, size_t dstSize, int* width, int* height)
{
    if (!p)
        return 0;
    pthread_mutex_lock(&p->frameLock);
    uint32_t serial = 0;
    if (p->dwFrameSerial)
    {
        if (width)
            *width = p->iFrameW;
        if (height)
            *height = p->iFrameH;
        if (dst && dstSize >= p->frame.size())
        {
            memcpy(dst, p->frame.data(), p->frame.size());
            serial = p->dwFrameSerial;
        }
    }
    pthread_mutex_unlock(&p->frameLock);
    return serial;
}

void CMediaPlayer::GetVideoSize(int* width, int* height)
{
    int w = 0, h = 0;
    if (p)
    {
        pthread_mutex_lock(&p->lock);
        if (p->bHasVideo && p->pSource)
        {
            w = p->pSource->iWidth;
            h = p->pSource->iHeight;
        }
        pthread_mutex_unlock(&p->lock);
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}
