// The media player: music tracks (MP3) and a full-screen video, played
// through our media layer (Platform/Media). Players 0 to 2 play music and are
// made at start-up (pMusic); player 3 plays a video and lives only as long as
// PlayVideo runs (pVideo).
//
// Music is opened on a thread of its own (the opener) because opening a
// track takes a while; the end of a track comes back to the main window as
// message 5001 (WM_GRAPHNOTIFY) and is handled on the main thread by
// OnGraphNotify. While an open is pending (bOpening) the player's media
// object belongs to the opener thread: the main thread only reads bOpened and
// bOpening, volume and mute calls store their values for the opener to apply,
// and Close waits until the open has finished.
//
// Media files are opened by path. A name is looked up through the file
// layer: a loose file is played from where it was found; a file inside a ZIP
// archive is copied to a temporary file, which is unlinked as soon as the
// media layer has opened it.
#pragma once
#include "Core/Types.h"

#include <atomic>
#include <pthread.h>

class CMediaPlayer;
struct tagMEDIAEVENT;

// What belongs to one open file. The media player stands for the whole
// graph: source, decoders, control, positions, video window, sound volume
// and the event queue.
struct tagWMGRAPH
{
    CMediaPlayer* pPlayer; // null while nothing is open
    u32 bBasicAudio;       // the file has sound: volume calls reach it
    i64 qwStart, qwStop;   // positions saved after opening, in microseconds
    pthread_t hThread;     // the opener thread, until joined
    u32 bThread;
    u32 bMuted;            // Mute(1) is in force
    // An archive member waiting for its temporary copy (opener thread).
    u8* pData;
    u32 dwDataSize;
    // Guards fVolume, bMuted and the last step of an open, so a volume or
    // mute call made while the open finishes is never lost.
    pthread_mutex_t lock;
};

class CWMFile
{
public:
    explicit CWMFile(u32 id);
    ~CWMFile();
    CWMFile(const CWMFile&) = delete;
    CWMFile& operator=(const CWMFile&) = delete;

    // Plays "%s%s.mp3" of the assets folder and the part of name after its
    // last '/'. A track of the same name (any case) already open is left
    // playing. Always 1.
    u32 PlayMusic(const char* name, u32 loop, u32 reserved = 0);
    // Plays "%sTrack%02d.mp3" of the assets folder, looping. Always 1.
    u32 PlayTrack(u32 n, u32 reserved = 0);
    // Opens szPath and starts it (runs on the opener thread).
    void OpenAudio();
    // Opens a video with its sound in a child window of the main window at
    // x, y, width, height and starts it. Returns bOpened.
    u32 OpenVideo(const char* path, i32 x, i32 y, i32 width, i32 height);
    void Close();
    void CloseVideo();

    // 0..1; applied as hundredths of a decibel (WMVolumeFromLinear).
    void SetVolume(f32 v);
    // On: silent. Off: back to fVolume. Kept until the next call, also across
    // opens.
    void Mute(u32 on);
    void Pause();
    void Resume();
    // Back to the start and stop positions saved after opening.
    void Rewind();
    // Moves the video; a zero width or height covers the main window.
    void SetVideoRect(i32 x, i32 y, i32 width, i32 height);
    // Takes one media event without waiting: false for the completion event
    // (or when not opened), true otherwise.
    bool PollVideo();
    // Music players: handles every waiting media event; at the end of the
    // stream a looping player rewinds, any other finishes and closes. A
    // looping track's player goes on from the start by itself, without a
    // gap (its completions say MEDIA_S_LOOPED): nothing is left to rewind;
    // it is rewound only after a completion that did not loop (a failure).
    void OnGraphEvent();

    u32 dwID;                  // 0 to 2 music, 3 video
    std::atomic<u32> bOpened;  // a file is open and running
    u32 bPaused;
    u32 bLoop;
    u32 bFinished;             // the track ended without looping
    f32 fVolume;               // 0..1, starts at 1.0
    std::atomic<u32> bOpening; // an open is pending on the opener thread
    char szName[MAX_PATH_LEN]; // the current track
    char szPath[MAX_PATH_LEN]; // the media file's path (the file system's encoding)
    tagWMGRAPH* pGraph;        // the media object and what belongs to it

private:
    // Writes a music event to the log: each end heard and each dry sound
    // queue, with their times on the sound device's mixing clock.
    void LogSoundEvent(const tagMEDIAEVENT& ev);
    void StartOpen(const char* name, const char* path, u32 loop);
    // Applies the volume (mute or fVolume); the graph's lock is held.
    void ApplyVolumeLocked();
    // Joins a finished opener thread (not from that thread).
    void ReapOpener();
};

// The music players 0 to 2 (made by StartUp) and the video player (made and
// deleted by PlayVideo).
extern CWMFile* pMusic[3];
extern CWMFile* pVideo;

// Volume in hundredths of a decibel: 0 → -10000; v > 0 → 2000 × log10(v),
// truncated, kept within -10000..0.
i32 WMVolumeFromLinear(f32 v);

// Message 5001 of the main window: the media event of a player (lParam).
// Handled for the three music players only.
void OnGraphNotify(uintptr_t wParam, intptr_t lParam);

// Plays "%s%s.mp4" of the assets folder over the whole main window until it
// ends, the program quits, or a key (Enter, Space, Esc), a click or the pad
// skips it. The game clock stands still meanwhile.
void PlayVideo(const char* name);
