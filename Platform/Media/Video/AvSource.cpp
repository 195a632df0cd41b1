// The video layer's decoder: every file that is not sound-only MP3 (and every
// file with video) through libavformat, libavcodec, libswscale and
// libswresample. Built as a module of its own that the media layer loads when
// the first such file opens, so that a program that never opens one never
// loads the libraries.
#include "Media/MediaSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <utility>
#include <vector>

// Limits on what a file may ask for.
static const int kMaxRate = 384000;
static const int kMaxSide = 8192;
// Packets held for the stream that is not being read right now.
static const size_t kMaxQueued = 4096;
// The longest a single video frame may be shown (a slide of a slideshow, a
// held title card), in microseconds.
static const int64_t kMaxFrameLengthUs = 60000000;
// The sound is laid out on its own times. A block of sound up to this far
// from where the sound before it ends is played on as it comes: packet times
// rounded to the container's clock, a codec's frame lost to damage (AAC,
// MP3 and Opus frames last 20-26 ms), or a seam of joined recordings. That is
// under the offset between picture and sound that can be noticed, and
// silence or a cut there would be a click. Further off is a real gap (or an
// overlap) in the sound's times.
static const int64_t kSoundJitterUs = 40000;
// A silence put into a gap never passes the end of the sound's stream by more
// than this (a time beyond is damaged), and is never longer than
// kMaxSoundGapUs: a damaged time far ahead cannot make minutes of silence.
static const int64_t kSoundEndMarginUs = 1000000;
static const int64_t kMaxSoundGapUs = 30000000;
// Sound whose time lies further back than this from where the sound before
// it ends is not cut (a clock that starts again, not an overlap): it plays
// on as it comes.
static const int64_t kMaxSoundOverlapUs = 500000;
// Times beyond this many microseconds either way are taken as this (keeps
// the arithmetic on them from overflowing).
static const int64_t kTimeLimitUs = (int64_t)1 << 50;

// ---------------------------------------------------------------------------
// Everything else through libavformat and libavcodec.

static int64_t ClampUs(int64_t us)
{
    return us < -kTimeLimitUs ? -kTimeLimitUs : us > kTimeLimitUs ? kTimeLimitUs : us;
}

// One decoded frame of sound: its samples (interleaved, iChannels a frame)
// and where it starts on the sound's times, in frames from the origin
// (INT64_MIN without a time).
struct SoundBlock
{
    std::vector<int16_t> pcm;
    int frames = 0;
    int64_t at = INT64_MIN;
};

class CAvSource : public CMediaSource
{
public:
    ~CAvSource() override
    {
        ClearQueues();
        av_packet_free(&pkt);
        av_frame_free(&frame);
        swr_free(&swr);
        sws_freeContext(sws);
        av_freep(&rgba[0]);
        avcodec_free_context(&actx);
        avcodec_free_context(&vctx);
        avformat_close_input(&fmt);
    }

    uint32_t Open(const char* path, uint32_t flags)
    {
        const AVInputFormat* in = nullptr;
        if (flags & MEDIA_SOURCE_ASF)
            in = av_find_input_format("asf");
        int r = avformat_open_input(&fmt, path, in, nullptr);
        if (r < 0)
            return r == AVERROR(ENOENT) || r == AVERROR(EACCES) ? MEDIA_E_NOTFOUND : MEDIA_E_FORMAT;
        if (avformat_find_stream_info(fmt, nullptr) < 0)
            return MEDIA_E_FORMAT;
        frame = av_frame_alloc();
        pkt = av_packet_alloc();
        if (!frame || !pkt)
            return MEDIA_E_MEMORY;

        uint32_t result = MEDIA_E_NOSTREAM;
        if (flags & MEDIA_OPEN_VIDEO)
        {
            int idx = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            if (idx >= 0)
            {
                result = OpenDecoder(idx, &vctx);
                if (result == MEDIA_OK)
                {
                    if (vctx->width <= 0 || vctx->height <= 0 || vctx->width > kMaxSide || vctx->height > kMaxSide)
                        return MEDIA_E_FORMAT;
                    if (av_image_alloc(rgba, rgbaStride, vctx->width, vctx->height, AV_PIX_FMT_RGBA, 16) < 0)
                        return MEDIA_E_MEMORY;
                    vidx = idx;
                    iWidth = vctx->width;
                    iHeight = vctx->height;
                }
                else
                    return result;
            }
        }
        if (flags & MEDIA_OPEN_AUDIO)
        {
            int idx = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, vidx, nullptr, 0);
            if (idx >= 0)
            {
                uint32_t ar = OpenDecoder(idx, &actx);
                if (ar == MEDIA_OK && actx->sample_rate > 0 && actx->sample_rate <= kMaxRate &&
                    actx->ch_layout.nb_channels > 0)
                {
                    aidx = idx;
                    iRate = actx->sample_rate;
                    iChannels = actx->ch_layout.nb_channels == 1 ? 1 : 2;
                    result = MEDIA_OK;
                }
                else if (vidx < 0)
                    return ar == MEDIA_OK ? MEDIA_E_FORMAT : ar;
                else
                    avcodec_free_context(&actx);
            }
        }
        if (vidx < 0 && aidx < 0)
            return result;
        // The picture's times count from the start of its stream; the sound's
        // from the same moment, so that both line up. Sound alone counts from
        // its own start.
        int originIdx = vidx >= 0 ? vidx : aidx;
        int64_t start = fmt->streams[originIdx]->start_time;
        if (start != AV_NOPTS_VALUE)
            originUs = ClampUs(av_rescale_q(start, fmt->streams[originIdx]->time_base, AVRational{1, 1000000}));
        if (fmt->duration > 0)
            qwDuration = fmt->duration * 1000000 / AV_TIME_BASE;
        // The streams' own lengths: a single damaged timestamp stretches the
        // container's length (to the damaged time), not theirs.
        for (int idx : {vidx, aidx})
        {
            if (idx < 0)
                continue;
            AVStream* st = fmt->streams[idx];
            if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
            {
                int64_t us = av_rescale_q(st->duration, st->time_base, AVRational{1, 1000000});
                if (us > qwStreamEnd)
                    qwStreamEnd = us;
            }
        }
        // Where the sound ends on the times from the origin, as its stream
        // says (a late start included), else as the streams' or the file's
        // lengths say: no silence is put into a gap of the sound's times past
        // it.
        soundEndUs = qwStreamEnd > 0 ? qwStreamEnd : qwDuration;
        if (aidx >= 0)
        {
            AVStream* st = fmt->streams[aidx];
            if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
            {
                int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
                int64_t us = av_rescale_q(start, st->time_base, AVRational{1, 1000000});
                int64_t len = av_rescale_q(st->duration, st->time_base, AVRational{1, 1000000});
                if (us != INT64_MIN && len != INT64_MIN)
                {
                    int64_t end = ClampUs(ClampUs(us) - originUs + ClampUs(len));
                    if (end > soundEndUs)
                        soundEndUs = end;
                }
            }
        }
        return MEDIA_OK;
    }

    int ReadAudio(int16_t* out, int maxFrames) override
    {
        if (aidx < 0)
            return -1;
        int got = 0;
        while (got < maxFrames)
        {
            if (silenceLeft > 0)
            {
                int n = silenceLeft < maxFrames - got ? (int)silenceLeft : maxFrames - got;
                memset(out + (size_t)got * iChannels, 0, (size_t)n * iChannels * sizeof(int16_t));
                silenceLeft -= n;
                got += n;
                continue;
            }
            if (pcmPos < cur.frames)
            {
                int n = cur.frames - pcmPos;
                if (n > maxFrames - got)
                    n = maxFrames - got;
                memcpy(out + (size_t)got * iChannels, cur.pcm.data() + (size_t)pcmPos * iChannels,
                       (size_t)n * iChannels * sizeof(int16_t));
                pcmPos += n;
                got += n;
                continue;
            }
            if (!NextBlock(&cur))
                break;
            PlaceBlock();
        }
        return got;
    }

    bool ReadVideo(tagMEDIAFRAME* out) override
    {
        if (vidx < 0)
            return false;
        while (!vEof)
        {
            int r = avcodec_receive_frame(vctx, frame);
            if (r == 0)
            {
                // A frame without a time follows the one before it by that
                // one's length: a stream without times is paced by its rate.
                int64_t t = FrameTime(vidx, frame);
                if (t == INT64_MIN)
                    t = nextVideoTime;
                const int64_t length = FrameLength(frame);
                nextVideoTime = t + length;
                bool skip = t < vSkipUntil;
                bool ok = !skip && ConvertVideo();
                av_frame_unref(frame);
                if (skip)
                    continue;
                if (!ok)
                {
                    vEof = true;
                    break;
                }
                vSkipUntil = INT64_MIN;
                out->iWidth = iWidth;
                out->iHeight = iHeight;
                out->iStride = rgbaStride[0];
                out->pRGBA = rgba[0];
                out->qwTime = t;
                out->qwLength = length;
                return true;
            }
            if (r == AVERROR(EAGAIN))
            {
                if (!Feed(vidx, vctx, vq, vFlushed))
                    vEof = true;
            }
            else
                vEof = true;
        }
        return false;
    }

    bool Seek(int64_t us) override
    {
        if (us < 0)
            us = 0;
        int64_t ts = av_rescale(us, AV_TIME_BASE, 1000000);
        if (fmt->start_time != AV_NOPTS_VALUE)
            ts += fmt->start_time;
        bool ok = av_seek_frame(fmt, -1, ts, AVSEEK_FLAG_BACKWARD) >= 0;
        if (!ok && us == 0)
            ok = avformat_seek_file(fmt, -1, INT64_MIN, ts, INT64_MAX, 0) >= 0;
        ClearQueues();
        demuxEof = false;
        if (actx)
            avcodec_flush_buffers(actx);
        if (vctx)
            avcodec_flush_buffers(vctx);
        swr_free(&swr);
        aEof = vEof = aFlushed = vFlushed = false;
        vSkipUntil = us;
        RestartSound(us);
        nextVideoTime = us;
        return ok;
    }

private:
    uint32_t OpenDecoder(int idx, AVCodecContext** ctx)
    {
        AVStream* st = fmt->streams[idx];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec)
            return MEDIA_E_CODEC;
        *ctx = avcodec_alloc_context3(codec);
        if (!*ctx)
            return MEDIA_E_MEMORY;
        if (avcodec_parameters_to_context(*ctx, st->codecpar) < 0)
            return MEDIA_E_CODEC;
        (*ctx)->pkt_timebase = st->time_base;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            (*ctx)->thread_count = 2;
        if (avcodec_open2(*ctx, codec, nullptr) < 0)
            return MEDIA_E_CODEC;
        return MEDIA_OK;
    }

    // Microseconds of a decoded frame from the start of the file, INT64_MIN
    // when it has no time.
    int64_t FrameTime(int idx, const AVFrame* f)
    {
        int64_t ts = f->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE)
            ts = f->pts;
        if (ts == AV_NOPTS_VALUE)
            return INT64_MIN;
        AVStream* st = fmt->streams[idx];
        int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        return av_rescale_q(ts - start, st->time_base, AVRational{1, 1000000});
    }

    // How long a decoded video frame is shown, in microseconds: the length
    // its packet gives, else one period of the stream's frame rate, else 0.
    // Bounded, so that a damaged length cannot make a frame last for ever.
    int64_t FrameLength(AVFrame* f)
    {
        AVStream* st = fmt->streams[vidx];
        int64_t us = 0;
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
        const int64_t duration = f->duration;
#else
        const int64_t duration = f->pkt_duration;
#endif
        if (duration > 0)
            us = av_rescale_q(duration, st->time_base, AVRational{1, 1000000});
        if (us <= 0)
        {
            AVRational rate = av_guess_frame_rate(fmt, st, f);
            if (rate.num > 0 && rate.den > 0)
                us = av_rescale(1000000, rate.den, rate.num);
        }
        return us > 0 && us <= kMaxFrameLengthUs ? us : 0;
    }

    void ClearQueues()
    {
        for (AVPacket* p : aq)
            av_packet_free(&p);
        for (AVPacket* p : vq)
            av_packet_free(&p);
        aq.clear();
        vq.clear();
    }

    // Reads one packet from the file into the queue of its stream. False at
    // the end of the file.
    bool ReadPacket()
    {
        if (demuxEof)
            return false;
        for (;;)
        {
            int r = av_read_frame(fmt, pkt);
            if (r < 0)
            {
                demuxEof = true;
                return false;
            }
            std::deque<AVPacket*>* q = pkt->stream_index == aidx ? &aq : pkt->stream_index == vidx ? &vq : nullptr;
            if (!q)
            {
                av_packet_unref(pkt);
                continue;
            }
            AVPacket* copy = av_packet_alloc();
            if (!copy)
            {
                av_packet_unref(pkt);
                demuxEof = true;
                return false;
            }
            av_packet_move_ref(copy, pkt);
            // A file whose streams lie far apart cannot make the queue of
            // the stream not being read grow without bound.
            if (q->size() >= kMaxQueued)
            {
                AVPacket* old = q->front();
                q->pop_front();
                av_packet_free(&old);
            }
            q->push_back(copy);
            return true;
        }
    }

    // Gives the decoder of a stream its next packet (or the end-of-stream
    // flush). False when nothing is left to give.
    bool Feed(int idx, AVCodecContext* ctx, std::deque<AVPacket*>& q, bool& flushed)
    {
        (void)idx;
        while (q.empty() && ReadPacket())
        {
        }
        if (!q.empty())
        {
            AVPacket* p = q.front();
            q.pop_front();
            int r = avcodec_send_packet(ctx, p);
            av_packet_free(&p);
            // A damaged packet is dropped; the decoder goes on with the next.
            (void)r;
            return true;
        }
        if (flushed)
            return false;
        flushed = true;
        avcodec_send_packet(ctx, nullptr);
        return true;
    }

    // Where a decoded frame of sound starts, in frames (at the output rate)
    // from the origin the picture's times count from; INT64_MIN without a
    // time.
    int64_t SoundFrameAt(const AVFrame* f)
    {
        int64_t ts = f->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE)
            ts = f->pts;
        if (ts == AV_NOPTS_VALUE)
            return INT64_MIN;
        int64_t us = av_rescale_q(ts, fmt->streams[aidx]->time_base, AVRational{1, 1000000});
        if (us == INT64_MIN)
            return INT64_MIN;
        us = ClampUs(ClampUs(us) - originUs);
        return av_rescale(us, iRate, 1000000);
    }

    int64_t FramesOf(int64_t us) const { return av_rescale(us, iRate, 1000000); }

    // The sound from us on: nothing decoded before the seek is handed out,
    // and what the decoder gives from before us is dropped.
    void RestartSound(int64_t us)
    {
        cur.frames = 0;
        haveAhead = false;
        pcmPos = 0;
        silenceLeft = 0;
        soundNext = FramesOf(ClampUs(us));
        soundSeeking = true;
    }

    // Decodes the next frame of sound that holds any into b. False at the
    // end of the stream (or on failure).
    bool DecodeBlock(SoundBlock* b)
    {
        while (!aEof)
        {
            int r = avcodec_receive_frame(actx, frame);
            if (r == 0)
            {
                bool ok = ConvertAudio(b);
                av_frame_unref(frame);
                if (!ok)
                    aEof = true;
                else if (b->frames > 0)
                    return true;
            }
            else if (r == AVERROR(EAGAIN))
            {
                if (!Feed(aidx, actx, aq, aFlushed))
                    aEof = true;
            }
            else
                aEof = true;
        }
        return false;
    }

    // The next block of sound into b (the one decoded ahead, if any).
    bool NextBlock(SoundBlock* b)
    {
        if (haveAhead)
        {
            std::swap(*b, ahead);
            haveAhead = false;
            return true;
        }
        return DecodeBlock(b);
    }

    // Whether the block after cur starts where cur ends on the sound's times
    // (decoding it ahead): a time that the sound after it carries on from is
    // believed, one it does not is damaged.
    bool NextCarriesOn()
    {
        if (!haveAhead)
            haveAhead = DecodeBlock(&ahead);
        if (!haveAhead || ahead.at == INT64_MIN)
            return false;
        int64_t d = ahead.at - (cur.at + cur.frames);
        return d <= FramesOf(kSoundJitterUs) && d >= -FramesOf(kSoundJitterUs);
    }

    // Places the block just taken into cur on the sound's times: the
    // silence before it (a late start, a gap in the times), the part of it
    // that overlaps the sound already handed out (or lies before a seek's
    // place) cut off, or neither when its time is about where the sound
    // before it ended, when it has none, or when its time is not believed.
    void PlaceBlock()
    {
        pcmPos = 0;
        const int64_t tolerance = FramesOf(kSoundJitterUs);
        if (cur.at == INT64_MIN)
        {
            soundSeeking = false;
            soundNext += cur.frames;
            return;
        }
        int64_t d = cur.at - soundNext;
        if (soundSeeking)
        {
            // Decoding starts again at a key point before the seek's place:
            // what lies before the place is dropped.
            if (d < 0)
            {
                pcmPos = -d < cur.frames ? (int)-d : cur.frames;
                if (pcmPos < cur.frames)
                {
                    soundSeeking = false;
                    soundNext = cur.at + cur.frames;
                }
                return;
            }
            soundSeeking = false;
        }
        if (d <= tolerance && d >= -tolerance)
        {
            soundNext += cur.frames;
            return;
        }
        // Further off: a gap or an overlap if the sound after it carries on
        // from its time, and within the stream's length.
        const int64_t end = ClampUs(soundEndUs);
        const bool pastEnd = end > 0 && cur.at > FramesOf(end + kSoundEndMarginUs);
        if (pastEnd || !NextCarriesOn())
        {
            if (!loggedDamaged)
                fprintf(stderr, "media: sound time %.3f s where %.3f s was due is damaged; the sound plays on\n",
                        (double)cur.at / iRate, (double)soundNext / iRate);
            loggedDamaged = true;
            soundNext += cur.frames;
            return;
        }
        if (d > 0)
        {
            silenceLeft = d;
            if (silenceLeft > FramesOf(kMaxSoundGapUs))
            {
                silenceLeft = FramesOf(kMaxSoundGapUs);
                if (!loggedCapped)
                    fprintf(stderr, "media: a gap of %.3f s in the sound's times is played as %.3f s of silence\n",
                            (double)d / iRate, (double)silenceLeft / iRate);
                loggedCapped = true;
            }
            soundNext = cur.at + cur.frames;
            return;
        }
        if (-d <= FramesOf(kMaxSoundOverlapUs))
        {
            // Overlaps what was handed out: that part is cut off (the whole
            // block when it lies entirely before).
            pcmPos = -d < cur.frames ? (int)-d : cur.frames;
            if (cur.at + cur.frames > soundNext)
                soundNext = cur.at + cur.frames;
            return;
        }
        if (!loggedReset)
            fprintf(stderr, "media: the sound's times go back from %.3f s to %.3f s; the sound plays on\n",
                    (double)soundNext / iRate, (double)cur.at / iRate);
        loggedReset = true;
        soundNext = cur.at + cur.frames;
    }

    // Converts the decoded frame into b (its sound and its time). False on
    // failure; b holds no sound for a frame without any.
    bool ConvertAudio(SoundBlock* b)
    {
        b->frames = 0;
        if (frame->nb_samples <= 0 || frame->sample_rate <= 0)
            return true;
        if (!swr)
        {
            AVChannelLayout inLayout;
            if (av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0)
                return false;
            if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC)
            {
                int n = inLayout.nb_channels;
                av_channel_layout_uninit(&inLayout);
                av_channel_layout_default(&inLayout, n);
            }
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, iChannels);
            int r = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, iRate, &inLayout,
                                        (AVSampleFormat)frame->format, frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&inLayout);
            av_channel_layout_uninit(&outLayout);
            if (r < 0 || swr_init(swr) < 0)
            {
                swr_free(&swr);
                return false;
            }
        }
        int outMax = swr_get_out_samples(swr, frame->nb_samples);
        if (outMax <= 0)
            return true;
        b->pcm.resize((size_t)outMax * iChannels);
        uint8_t* dst = (uint8_t*)b->pcm.data();
        int n = swr_convert(swr, &dst, outMax, (const uint8_t**)frame->extended_data, frame->nb_samples);
        if (n < 0)
            return false;
        b->frames = n;
        b->at = SoundFrameAt(frame);
        return true;
    }

    bool ConvertVideo()
    {
        sws = sws_getCachedContext(sws, frame->width, frame->height, (AVPixelFormat)frame->format, iWidth, iHeight,
                                   AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws)
            return false;
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, rgba, rgbaStride);
        return true;
    }

    AVFormatContext* fmt = nullptr;
    AVCodecContext* actx = nullptr;
    AVCodecContext* vctx = nullptr;
    int aidx = -1, vidx = -1;
    SwrContext* swr = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    std::deque<AVPacket*> aq, vq;
    bool demuxEof = false;
    bool aEof = false, vEof = false, aFlushed = false, vFlushed = false;
    // The sound: the block being handed out (pcmPos frames of it so far),
    // the block decoded ahead to judge a jump in the times, the silence
    // still to hand out before the block, and the place of the next frame to
    // hand out on the sound's times (in frames from the origin).
    SoundBlock cur, ahead;
    bool haveAhead = false;
    int pcmPos = 0;
    int64_t silenceLeft = 0;
    int64_t soundNext = 0;
    // After a seek: sound before soundNext is dropped.
    bool soundSeeking = false;
    // The origin of both streams' times, in microseconds of the file's clock,
    // and the end of the sound from it (0 unknown).
    int64_t originUs = 0;
    int64_t soundEndUs = 0;
    // What the times of the sound said that was not believed or was cut, each
    // logged once.
    bool loggedDamaged = false, loggedCapped = false, loggedReset = false;
    int64_t vSkipUntil = INT64_MIN;
    // The time of a next frame that has none: the end of the one before.
    int64_t nextVideoTime = 0;
    uint8_t* rgba[4] = {nullptr, nullptr, nullptr, nullptr};
    int rgbaStride[4] = {0, 0, 0, 0};
};

// The module's entry point (looked up by name): a source opened on path,
// or null with the reason in *result.
extern "C" __attribute__((visibility("default"))) CMediaSource* ZumrVideoOpenSource(const char* path, uint32_t flags,
                                                                                   uint32_t* result)
{
    static bool quiet = (av_log_set_level(AV_LOG_ERROR), true);
    (void)quiet;
    return OpenAs<CAvSource>(result, path, flags);
}

// Scales an RGBA frame into a picture of the window's pixel format through
// the scaler context ctx (made or remade as needed); the context to keep, or
// null on failure.
extern "C" __attribute__((visibility("default"))) void* ZumrVideoScale(void* ctx, const uint8_t* rgba, int width,
                                                                      int height, int stride, int dstFormat,
                                                                      uint8_t* dst, int dstWidth, int dstHeight,
                                                                      int dstStride)
{
    SwsContext* sws = sws_getCachedContext((SwsContext*)ctx, width, height, AV_PIX_FMT_RGBA, dstWidth, dstHeight,
                                           (AVPixelFormat)dstFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return nullptr;
    const uint8_t* src[4] = {rgba, nullptr, nullptr, nullptr};
    int srcStride[4] = {stride, 0, 0, 0};
    uint8_t* out[4] = {dst, nullptr, nullptr, nullptr};
    int outStride[4] = {dstStride, 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, height, out, outStride);
    return sws;
}

extern "C" __attribute__((visibility("default"))) void ZumrVideoFreeScaler(void* ctx)
{
    sws_freeContext((SwsContext*)ctx);
}
