// Our media layer: plays one media file (MP3 music, or a video with its
// sound) on a thread of its own. Sound goes to OpenAL through a queue of small
// buffers, in an OpenAL context of the player's own, so the sound effects'
// listener gain and mute never reach it. Video frames are decoded to RGBA;
// they can be shown in a child window over a parent X window, handed to a
// callback, or copied out by the caller.
//
// The calls follow the shape of a media graph: open a file, run, pause, stop,
// absolute positioning, a volume in hundredths of a decibel, a video window
// with a position, and an event queue read without waiting, whose arrival is
// announced through a callback on the player's thread.
#pragma once
#include <cstddef>
#include <cstdint>

typedef struct _XDisplay Display;

// Results: 0 is success, the others (MEDIA_E_...) are failures.
#define MEDIA_OK 0u
#define MEDIA_E_NOTFOUND 0x80040201u  // the file cannot be opened
#define MEDIA_E_FORMAT 0x80040202u    // not a media file the layer decodes
#define MEDIA_E_NOSTREAM 0x80040203u  // none of the requested streams is in the file
#define MEDIA_E_CODEC 0x80040204u     // no decoder for a stream
#define MEDIA_E_AUDIO 0x80040205u     // no OpenAL device or context for the sound
#define MEDIA_E_MEMORY 0x80040206u
#define MEDIA_E_THREAD 0x80040207u
#define MEDIA_E_WINDOW 0x80040208u    // the video window cannot be made
#define MEDIA_E_NOTOPEN 0x80040209u   // the call needs an open file
#define MEDIA_E_ARG 0x8004020au       // an argument is out of range
#define MEDIA_E_NOTIMPL 0x8004020bu   // the file has no stream for the call

// Open flags.
#define MEDIA_OPEN_AUDIO 0x1u  // play the sound stream
#define MEDIA_OPEN_VIDEO 0x2u  // decode the video stream
#define MEDIA_SOURCE_ASF 0x10u // read the file as an ASF container (".wmv"); otherwise the container is probed
// Sound alone (no video decoded): at its end (or stop position) the player
// goes on from its start (or start position) by itself, the start decoded and
// queued before the end has been heard, so the loop has no gap. Each end
// heard still posts MEDIA_EVENT_COMPLETE, with MEDIA_S_LOOPED.
#define MEDIA_OPEN_LOOP 0x4u

// Event codes.
#define MEDIA_EVENT_COMPLETE 1 // the stream reached its end (or stop position); param: MEDIA_OK, the failure,
                               // or MEDIA_S_LOOPED; the mix time: when the end was mixed
// The sound queue ran dry while the stream played: the player's thread did
// not refill it in time (a busy machine), so the sound stopped until the
// next refill. param: the stream position where the sound stopped, in
// milliseconds; the mix time: when it stopped; the length: how long it was
// silent.
#define MEDIA_EVENT_STARVED 2
// The param of a completion of a looping player (MEDIA_OPEN_LOOP): the end
// has been heard and the player already plays on from its start; the caller
// has nothing to rewind. Never a call's result.
#define MEDIA_S_LOOPED 0x00040201u

// Player states.
#define MEDIA_STATE_STOPPED 0
#define MEDIA_STATE_PAUSED 1
#define MEDIA_STATE_RUNNING 2

// Volume in hundredths of a decibel: 0 full, -10000 silent.
#define MEDIA_VOLUME_MIN (-10000)
#define MEDIA_VOLUME_MAX 0

// Mix times are on the sound device's mixing clock: microseconds of the
// device's output mixed so far (the time of a sound in a recording of that
// output). -1 where the device has no such clock, or where the time is not
// known (the first moments after the sound started again).
struct tagMEDIAEVENT
{
    int32_t iCode;
    uint32_t dwParam;
    int64_t qwMixTime; // sound events: when it happened, in microseconds, or -1
    int64_t qwLength;  // MEDIA_EVENT_STARVED: microseconds of silence, or -1
};

// One decoded video frame: RGBA, rows of iStride bytes; qwTime in
// microseconds from the start of the file, qwLength how long it is shown
// (0 when the file does not say).
struct tagMEDIAFRAME
{
    int iWidth;
    int iHeight;
    int iStride;
    const uint8_t* pRGBA;
    int64_t qwTime;
    int64_t qwLength;
};

// The two callbacks run on the player's thread and must not open or close
// the player (closing waits for that thread).
// Called on the player's thread after an event has been queued.
typedef void (*PFNMEDIANOTIFY)(void* user);
// Called on the player's thread when a frame is due for display.
typedef void (*PFNMEDIAFRAME)(void* user, const tagMEDIAFRAME* frame);

struct tagMEDIAPLAYER;

class CMediaPlayer
{
public:
    CMediaPlayer();
    ~CMediaPlayer(); // closes

    // Opens a file and starts the player's thread, stopped at the start.
    // MEDIA_OPEN_AUDIO without a sound stream is no failure when a video
    // stream is decoded; a file without any requested stream is. Another
    // open file is closed first.
    uint32_t Open(const char* path, uint32_t flags);
    // Stops the thread and releases everything (also the video window).
    // Safe from any thread, also while Open runs on another one: it waits
    // for that open to end.
    void Close();
    bool IsOpen();
    bool HasAudio();
    bool HasVideo();

    // Event notification; null clears it.
    void SetNotify(PFNMEDIANOTIFY pfn, void* user);
    // Takes one queued event without waiting; false when none is queued.
    bool GetEvent(tagMEDIAEVENT* ev);

    uint32_t Run();
    uint32_t Pause();
    uint32_t Stop();
    int GetState();

    // Play position and stop position in microseconds; the stop position is
    // the length of the file after Open.
    uint32_t GetPositions(int64_t* current, int64_t* stop);
    // Absolute positioning: plays from start to stop (stop <= 0 or beyond the
    // end: to the end). Clears a completed state.
    uint32_t SetPositions(int64_t start, int64_t stop);
    int64_t GetDuration();

    // Volume of the sound stream in hundredths of a decibel (-10000..0);
    // MEDIA_E_NOTIMPL without a sound stream.
    uint32_t SetVolume(int32_t volume);
    uint32_t GetVolume(int32_t* volume);

    // Shows the video in a child window of parent (an X window of display)
    // at x, y with the given size; a zero width or height takes the parent's
    // whole client area. Input on the child goes to the parent. The layer
    // draws through a display connection of its own.
    uint32_t SetVideoWindow(Display* display, unsigned long parent, int x, int y, int width, int height);
    uint32_t SetVideoPosition(int x, int y, int width, int height);

    void SetFrameCallback(PFNMEDIAFRAME pfn, void* user);
    // Copies the latest frame shown (RGBA, width × 4 bytes a row) into dst.
    // Returns the frame's serial number (1 for the first frame), or 0 when
    // none has been shown or dst is too small; width and height are set
    // whenever a frame exists.
    uint32_t CopyVideoFrame(uint8_t* dst, size_t dstSize, int* width, int* height);
    void GetVideoSize(int* width, int* height);
    // Video frames decoded too late to be drawn (a busy machine), since the
    // last open.
    uint32_t GetLateFrames();

private:
    tagMEDIAPLAYER* p;
};

// The gain factor of a volume in hundredths of a decibel (-10000 or less: 0).
float MediaGainFromVolume(int32_t volume);

// The OpenAL device and context (an ALCdevice*, an ALCcontext*) the players
// play in, all of them in the one context. Without a context the device's
// current context is taken, else each player makes one of its own on the
// device; a null device lets the layer open the default device and one
// context itself while players are open. Set it before players open; it must
// outlive them. Gains set on the context's listener reach the music too.
void MediaSetAudioDevice(void* device, void* context = nullptr);
