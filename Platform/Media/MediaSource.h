// Decoders behind the media players: MP3 through libmpg123, everything else
// (and every file with video) through libavformat and libavcodec in the video
// module, which is loaded when the first such file opens. A source
// gives signed 16-bit interleaved sound (mono or stereo) and RGBA frames.
// One thread at a time.
#pragma once
#include "Media/Media.h"

#include <new>

class CMediaSource
{
public:
    virtual ~CMediaSource() {}

    bool HasAudio() const { return iRate > 0; }
    bool HasVideo() const { return iWidth > 0; }

    // Reads up to maxFrames sample frames (iChannels samples each) into out.
    // Returns the frames read, 0 at the end of the stream, -1 on failure.
    virtual int ReadAudio(int16_t* out, int maxFrames) = 0;
    // Decodes the next video frame; the pixels stay valid until the next
    // call. False at the end of the stream or on failure.
    virtual bool ReadVideo(tagMEDIAFRAME* frame) = 0;
    // Moves both streams to a time in microseconds.
    virtual bool Seek(int64_t us) = 0;

    int iRate = 0;       // sound sample rate, 0 without sound
    int iChannels = 0;   // 1 or 2
    int iWidth = 0;      // video size, 0 without video
    int iHeight = 0;
    int64_t qwDuration = 0; // microseconds, 0 when unknown
    // End of the longest decoded stream by the streams' own lengths, in
    // microseconds; 0 when they do not say.
    int64_t qwStreamEnd = 0;
};

// Opens a decoder for a file. flags: MEDIA_OPEN_AUDIO, MEDIA_OPEN_VIDEO,
// MEDIA_SOURCE_ASF. A sound-only open of a ".mp3" file goes to libmpg123.
// On failure returns null and the reason in result.
CMediaSource* MediaOpenSource(const char* path, uint32_t flags, uint32_t* result);

// Whether the video module has been loaded (by the first open of a file that
// is not sound-only MP3).
bool MediaVideoLayerLoaded();

// Scales an RGBA frame into dst (dstFormat: a pixel format of the video
// module's scaler) through the scaler context ctx, made or remade as needed;
// returns the context to keep, null on failure. MediaFreeScaler releases it.
void* MediaScaleFrame(void* ctx, const uint8_t* rgba, int width, int height, int stride, int dstFormat, uint8_t* dst,
                      int dstWidth, int dstHeight, int dstStride);
void MediaFreeScaler(void* ctx);

// A new source of the given kind opened on path (args follow the path in
// its Open); null with *result set when it cannot be made or opened.
template <class Source, class... Args>
inline CMediaSource* OpenAs(uint32_t* result, const char* path, Args... args)
{
    Source* s = new (std::nothrow) Source();
    if (!s)
    {
        *result = MEDIA_E_MEMORY;
        return nullptr;
    }
    *result = s->Open(path, args...);
    if (*result != MEDIA_OK)
    {
        delete s;
        return nullptr;
    }
    return s;
}
