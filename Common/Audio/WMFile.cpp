#include "Audio/WMFile.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "Folders.h"
#include "Media/Media.h"
#include "Thread.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/OSWrap.h"
#include "System/Product.h"
#include "System/Window.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <strings.h>
#include <unistd.h>

CWMFile* pMusic[3] = {nullptr, nullptr, nullptr};
CWMFile* pVideo = nullptr;

namespace
{
// The player whose open runs on this thread (null on every other thread).
thread_local CWMFile* t_pOpener = nullptr;

// Runs on the media layer's thread: hands the event to the main thread.
void GraphNotify(void* user)
{
    ShellPostMessage(WM_GRAPHNOTIFY, 0, (intptr_t)user);
}

void* OpenerThreadProc(void* arg)
{
    CWMFile* player = (CWMFile*)arg;
    t_pOpener = player;
    player->OpenAudio();
    t_pOpener = nullptr;
    return nullptr;
}

// The extension of a path's file name (".mp3"), or "" when it has none or
// one longer than 8 characters.
const char* Extension(const char* path)
{
    const char* slash = strrchr(path, '/');
    const char* dot = strrchr(slash ? slash + 1 : path, '.');
    return dot && strlen(dot) <= 8 ? dot : "";
}

// Looks a media file up through the file layer (main thread only). A loose
// file gives its path on disk; an archive member is read into memory (data,
// size; MemFree it) for a temporary copy. A name found nowhere keeps its own
// path, so the media layer reports it missing.
void FindMedia(const char* name, char* path, size_t pathSize, u8** data, u32* size)
{
    *data = nullptr;
    *size = 0;
    SafeCopy(path, pathSize, name);
    if (!pXFile)
        return;
    tagXF* rec = pXFile->Open(name, 0);
    if (!rec)
        return;
    bool loose = rec->hFile != nullptr;
    if (loose)
        SafeCopy(path, pathSize, rec->szPath);
    pXFile->Close(rec, 1);
    if (!loose)
        *data = pXFile->ReadAll(name, size);
}

// Writes an archive member to a new temporary file with the extension of
// name (the media layer chooses its decoder by it). False when it cannot.
bool WriteTempMedia(const u8* data, u32 size, const char* name, char* out, size_t outSize)
{
    char dir[MAX_PATH_LEN];
    if (!PlatformGetTempFolder(dir, sizeof(dir)))
        SafeCopy(dir, sizeof(dir), "/tmp");
    const char* ext = Extension(name);
    if (!SafePrintf(out, outSize, "%s/zumr-media-XXXXXX%s", dir, ext))
    {
        out[0] = 0;
        return false;
    }
    int fd = mkstemps(out, (int)strlen(ext));
    if (fd < 0)
    {
        out[0] = 0;
        return false;
    }
    u32 done = 0;
    while (done < size)
    {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (u32)n;
    }
    bool ok = close(fd) == 0 && done == size;
    if (!ok)
    {
        unlink(out);
        out[0] = 0;
    }
    return ok;
}

// Stops and releases the open file's media object.
void ReleaseGraph(tagWMGRAPH* g)
{
    if (g->pPlayer)
    {
        g->pPlayer->Stop();
        g->pPlayer->SetNotify(nullptr, nullptr);
        delete g->pPlayer; // closes the file and the video window
        g->pPlayer = nullptr;
    }
    g->bBasicAudio = 0;
    g->qwStart = g->qwStop = 0;
}

// Makes the graph's media object and opens path with it (r is the result so
// far: nothing is made after an earlier failure), then reads whether the
// file has sound and its positions. A temporary copy is removed once the
// player holds it open, whatever the outcome.
u32 OpenGraphPlayer(tagWMGRAPH* g, u32 r, const char* path, u32 flags, const char* temp, void* owner)
{
    if (r == MEDIA_OK)
    {
        g->pPlayer = new CMediaPlayer();
        if (!g->pPlayer)
            r = MEDIA_E_MEMORY;
    }
    if (r == MEDIA_OK)
    {
        g->pPlayer->SetNotify(GraphNotify, owner);
        r = g->pPlayer->Open(path, flags);
    }
    if (temp[0])
        unlink(temp);
    if (r == MEDIA_OK)
    {
        g->bBasicAudio = g->pPlayer->HasAudio() ? 1 : 0;
        r = g->pPlayer->GetPositions(&g->qwStart, &g->qwStop);
    }
    return r;
}

bool Ready(const CWMFile* p)
{
    return p->bOpened.load() && !p->bOpening.load() && p->pGraph && p->pGraph->pPlayer;
}
} // namespace

i32 WMVolumeFromLinear(f32 v)
{
    // 0, negative and NaN are silence. Above 1 the value would be positive,
    // which the media layer refuses (the volume would stay where it was).
    if (!(v > 0.0f))
        return MEDIA_VOLUME_MIN;
    double db = 2000.0 * log10((double)v);
    if (db >= 0.0)
        return MEDIA_VOLUME_MAX;
    if (db <= (double)MEDIA_VOLUME_MIN)
        return MEDIA_VOLUME_MIN;
    return (i32)db;
}

CWMFile::CWMFile(u32 id)
    : dwID(id), bOpened(0), bPaused(0), bLoop(0), bFinished(0), fVolume(1.0f), bOpening(0), pGraph(nullptr)
{
    szName[0] = 0;
    szPath[0] = 0;
    pGraph = (tagWMGRAPH*)MemAlloc(sizeof(tagWMGRAPH));
    if (!pGraph)
    {
        if (pLog)
            pLog->Printf(3, "CWMFile::CWMFile(%u): out of memory", id);
        return;
    }
    memset(pGraph, 0, sizeof(*pGraph));
    pthread_mutex_init(&pGraph->lock, nullptr);
}

CWMFile::~CWMFile()
{
    // Close waits for a pending open and joins its thread, so the opener
    // never outlives its player.
    Close();
    if (!pGraph)
        return;
    MemFree(pGraph->pData);
    pthread_mutex_destroy(&pGraph->lock);
    MemFree(pGraph);
    pGraph = nullptr;
}

void CWMFile::ReapOpener()
{
    // The opener itself never looks at the thread fields: the main thread
    // writes them once the thread has started.
    if (t_pOpener == this || !pGraph || !pGraph->bThread)
        return;
    pthread_join(pGraph->hThread, nullptr);
    pGraph->bThread = 0;
}

u32 CWMFile::PlayMusic(const char* name, u32 loop, u32)
{
    if (!name)
        name = "";
    const char* slash = strrchr(name, '/');
    char path[MAX_PATH_LEN];
    if (!SafePrintf(path, sizeof(path), "%s%s.mp3", szAssetsFolder, slash ? slash + 1 : name))
        path[0] = 0;
    StartOpen(name, path, loop);
    return 1;
}

u32 CWMFile::PlayTrack(u32 n, u32)
{
    char name[32], path[MAX_PATH_LEN];
    SafePrintf(name, sizeof(name), "Track%02u", n);
    if (!SafePrintf(path, sizeof(path), "%sTrack%02u.mp3", szAssetsFolder, n))
        path[0] = 0;
    StartOpen(name, path, 1);
    return 1;
}

void CWMFile::StartOpen(const char* name, const char* path, u32 loop)
{
    if (bOpened.load() && !strcasecmp(name, szName))
        return;
    SafeCopy(szName, sizeof(szName), name);
    Close();
    if (!pGraph)
        return;
    MemFree(pGraph->pData);
    pGraph->pData = nullptr;
    FindMedia(path, szPath, sizeof(szPath), &pGraph->pData, &pGraph->dwDataSize);
    bPaused = 0;
    bLoop = loop;
    bFinished = 0;
    if (OSEnv.bSuspended)
    {
        // Asked for while the window is inactive: starts muted, and the next
        // focus gain unmutes it with the others.
        pthread_mutex_lock(&pGraph->lock);
        pGraph->bMuted = 1;
        pthread_mutex_unlock(&pGraph->lock);
    }
    bOpening.store(1);
    if (PlatformStartThread(&pGraph->hThread, OpenerThreadProc, this))
        pGraph->bThread = 1;
    else
    {
        bOpening.store(0);
        MemFree(pGraph->pData);
        pGraph->pData = nullptr;
        if (pLog)
            pLog->Printf(3, "CWMFile::PlayMusic(%s): no thread for the open", szName);
    }
}

void CWMFile::OpenAudio()
{
    Close(); // on the opener thread itself: no wait
    if (!pGraph)
    {
        bOpening.store(0);
        return;
    }
    tagWMGRAPH* g = pGraph;
    const char* path = szPath;
    char temp[MAX_PATH_LEN] = "";
    u32 r = MEDIA_OK;
    if (g->pData)
    {
        if (WriteTempMedia(g->pData, g->dwDataSize, szPath, temp, sizeof(temp)))
            path = temp;
        else
            r = MEDIA_E_NOTFOUND;
        MemFree(g->pData);
        g->pData = nullptr;
        g->dwDataSize = 0;
    }
    // A looping track is looped by the player itself, which queues the start
    // behind the end: a rewind on the main thread after the end comes a frame
    // or more late, a gap in the music.
    r = OpenGraphPlayer(g, r, path, MEDIA_OPEN_AUDIO | (bLoop ? MEDIA_OPEN_LOOP : 0u), temp, this);

    // The volume (or silence while muted) is set before the track runs;
    // under the lock, so a mute or volume call that comes meanwhile is
    // either seen here or applied by its caller once the open is over.
    pthread_mutex_lock(&g->lock);
    if (r == MEDIA_OK)
    {
        ApplyVolumeLocked();
        r = g->pPlayer->Run();
    }
    if (r == MEDIA_OK)
        bOpened.store(1);
    else
    {
        ReleaseGraph(g);
        bOpened.store(0);
    }
    bOpening.store(0);
    pthread_mutex_unlock(&g->lock);
}

void CWMFile::ApplyVolumeLocked()
{
    tagWMGRAPH* g = pGraph;
    if (g->pPlayer && g->bBasicAudio)
        g->pPlayer->SetVolume(g->bMuted ? MEDIA_VOLUME_MIN : WMVolumeFromLinear(fVolume));
}

void CWMFile::Close()
{
    // A pending open is waited for by joining its thread, which clears
    // bOpening as its last step: the caller sleeps meanwhile, instead of
    // spinning on the flag and taking, on a busy machine, the processor time
    // the opener needs. (The opener itself never waits for its own open.)
    ReapOpener();
    if (!bOpened.load())
        return;
    bOpened.store(0);
    bPaused = 0;
    bLoop = 0;
    if (pGraph)
        ReleaseGraph(pGraph);
}

u32 CWMFile::OpenVideo(const char* path, i32 x, i32 y, i32 width, i32 height)
{
    CloseVideo();
    if (!pGraph || !path)
        return 0;
    tagWMGRAPH* g = pGraph;
    SafeCopy(szPath, sizeof(szPath), path);
    char found[MAX_PATH_LEN], temp[MAX_PATH_LEN] = "";
    u8* data = nullptr;
    u32 size = 0;
    FindMedia(path, found, sizeof(found), &data, &size);
    const char* openPath = found;
    u32 r = MEDIA_OK;
    if (data)
    {
        if (WriteTempMedia(data, size, path, temp, sizeof(temp)))
            openPath = temp;
        else
            r = MEDIA_E_NOTFOUND;
        MemFree(data);
    }
    u32 flags = MEDIA_OPEN_AUDIO | MEDIA_OPEN_VIDEO;
    if (!strcasecmp(Extension(path), ".wmv"))
        flags |= MEDIA_SOURCE_ASF;
    r = OpenGraphPlayer(g, r, openPath, flags, temp, this);
    if (r == MEDIA_OK)
    {
        Window main = GetMainWindow();
        r = main ? g->pPlayer->SetVideoWindow(ShellGetDisplay(), main, x, y, width, height) : MEDIA_E_WINDOW;
    }
    if (r == MEDIA_OK)
        r = g->pPlayer->Run();
    if (r == MEDIA_OK)
    {
        bOpened.store(1);
        return 1;
    }
    char line[MAX_PATH_LEN + 64];
    SafePrintf(line, sizeof(line), "CWMFile::OpenVideo(%s) failed with 0x%08x!", path, r);
    LogText(line);
    ReleaseGraph(g);
    return 0;
}

void CWMFile::CloseVideo()
{
    if (!bOpened.load())
        return;
    if (pGraph)
        ReleaseGraph(pGraph);
    bOpened.store(0);
}

void CWMFile::SetVolume(f32 v)
{
    if (!pGraph)
    {
        fVolume = v;
        return;
    }
    pthread_mutex_lock(&pGraph->lock);
    fVolume = v;
    // While an open is pending the opener applies it at the end.
    if (!bOpening.load())
        ApplyVolumeLocked();
    pthread_mutex_unlock(&pGraph->lock);
}

void CWMFile::Mute(u32 on)
{
    if (!pGraph)
        return;
    pthread_mutex_lock(&pGraph->lock);
    pGraph->bMuted = on ? 1 : 0;
    if (!bOpening.load())
        ApplyVolumeLocked();
    pthread_mutex_unlock(&pGraph->lock);
}

void CWMFile::Pause()
{
    if (!Ready(this))
        return;
    bPaused = 1;
    pGraph->pPlayer->Pause();
}

void CWMFile::Resume()
{
    if (!Ready(this) || !bPaused)
        return;
    bPaused = 0;
    pGraph->pPlayer->Run();
}

void CWMFile::Rewind()
{
    if (!Ready(this))
        return;
    pGraph->pPlayer->SetPositions(pGraph->qwStart, pGraph->qwStop);
}

void CWMFile::SetVideoRect(i32 x, i32 y, i32 width, i32 height)
{
    if (!Ready(this))
        return;
    if (width <= 0 || height <= 0)
    {
        u32 w = 0, h = 0;
        if (!GetClientSize(&w, &h))
            return;
        x = y = 0;
        width = (i32)w;
        height = (i32)h;
    }
    pGraph->pPlayer->SetVideoPosition(x, y, width, height);
}

bool CWMFile::PollVideo()
{
    if (!Ready(this))
        return false;
    tagMEDIAEVENT ev;
    if (!pGraph->pPlayer->GetEvent(&ev))
        return true;
    return ev.iCode != MEDIA_EVENT_COMPLETE;
}

void CWMFile::OnGraphEvent()
{
    if (dwID >= 3 || !Ready(this))
        return;
    bool finished = false;
    tagMEDIAEVENT ev;
    while (pGraph->pPlayer->GetEvent(&ev))
    {
        LogSoundEvent(ev);
        if (ev.iCode != MEDIA_EVENT_COMPLETE)
            continue;
        // The player already plays on from the start: a rewind now would
        // cut into the new pass and play its start twice.
        if (ev.dwParam == MEDIA_S_LOOPED)
            continue;
        if (bLoop)
            Rewind();
        else
        {
            bFinished = 1;
            finished = true;
        }
    }
    if (finished)
        Close();
}

void CWMFile::LogSoundEvent(const tagMEDIAEVENT& ev)
{
    if (!pLog)
        return;
    // Mix times in milliseconds of the sound device's output; -1 unknown.
    auto ms = [](i64 us) { return us >= 0 ? (double)us / 1000.0 : -1.0; };
    if (ev.iCode == MEDIA_EVENT_STARVED)
        pLog->Printf(2, "Music %s: the sound queue ran dry at %.3f s of the track: silent from %.1f ms of the mix for %.1f ms",
                     szName, ev.dwParam / 1000.0, ms(ev.qwMixTime), ms(ev.qwLength));
    else if (ev.iCode == MEDIA_EVENT_COMPLETE && ev.dwParam == MEDIA_S_LOOPED)
        pLog->Printf(4, "Music %s: end heard at %.1f ms of the mix, played on from the start", szName,
                     ms(ev.qwMixTime));
    else if (ev.iCode == MEDIA_EVENT_COMPLETE)
        pLog->Printf(4, "Music %s: end heard at %.1f ms of the mix (0x%08x)", szName, ms(ev.qwMixTime), ev.dwParam);
}

void OnGraphNotify(uintptr_t, intptr_t lParam)
{
    // Only the address is compared: a message may outlive its player.
    for (CWMFile* p : pMusic)
        if (p && (intptr_t)p == lParam)
        {
            p->OnGraphEvent();
            return;
        }
}

namespace
{
// A press that skips the video: the pad's first button edge, pad button 0 or
// 1 pressed this frame, pointer 0 pressed, or Enter, Space or Esc down (those
// three keys are then cleared).
bool VideoSkipPressed(CInput* in)
{
    bool pressed = (in->Pad.dwPressed & 1) || in->Pad.bPressed[0] || in->Pad.bPressed[1] || in->State[0].bPressed;
    static const u32 keys[] = {SC_ENTER, SC_SPACE, SC_ESCAPE};
    bool key = false;
    for (u32 k : keys)
        key = key || (in->bKeys[k] & 0x80);
    if (key)
        for (u32 k : keys)
            in->bKeys[k] = 0;
    return pressed || key;
}
} // namespace

void PlayVideo(const char* name)
{
    char path[MAX_PATH_LEN];
    if (!SafePrintf(path, sizeof(path), "%s%s.mp4", szAssetsFolder, name ? name : ""))
    {
        if (pLog)
            pLog->Printf(3, "PlayVideo: the name is too long");
        return;
    }
    // A frame run from inside the video's wait (focus loss runs one) may ask
    // for a video again: the one playing goes on alone.
    if (pVideo)
        return;
    CWMFile* video = pVideo = new CWMFile(3);
    if (!video)
        return;
    // The video covers the window: inside the game's virtual resolution the
    // screen size is the design size, not the window's.
    u32 w = OSEnv.dwWidth, h = OSEnv.dwHeight;
    GetClientSize(&w, &h);
    video->OpenVideo(path, 0, 0, (i32)w, (i32)h);
    if (video->bOpened.load())
    {
        if (pGameClock)
            pGameClock->Pause();
        while (!OSEnv.bQuit)
        {
            PumpMessages();
            if (!video->PollVideo())
                break;
            if (pInput)
            {
                pInput->Update();
                if (VideoSkipPressed(pInput))
                    break;
            }
            // Until the next window event or media event (the player posts
            // one for each), at most 10 ms.
            ShellWaitForEvents(10, -1);
        }
        if (pGameClock)
            pGameClock->Resume();
        video->CloseVideo();
    }
    delete video;
    pVideo = nullptr;
    ResetFrameClock();
}
