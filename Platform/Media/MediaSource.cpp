/*
 * Opens a decoder for a media file: a sound-only open of a ".mp3" file goes to libmpg123, and
 * every other open goes to a video module loaded at run time. Each library is loaded once, on
 * first need, through pthread_once. InitLibraries fills g_Mpg123's pointers and sets g_Bmpg123
 * last, and LoadVideoModule resolves the module's three entry points. CMp3Source asks libmpg123
 * for 16-bit signed output and then locks it to the stream's first format, so ReadAudio can count
 * frames by iChannels. Scaling also goes through the video module, loading it on first use.
 */
#include "Media/MediaSource.h"
#include "SharedLib.h"

#include <mpg123.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <limits.h>
#include <new>
#include <pthread.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

// Limits on what a file may ask for.
static const int kMaxRate = 384000;

// libmpg123 is loaded when the first MP3 opens: a program that plays no
// music starts without it.

// The functions used, without their "mpg123_" prefix.
#define MP3_FUNCTIONS(X) \
    X(init) X(new) X(param) X(format_none) X(rates) X(format) X(open) X(getformat) X(scan) X(length) X(read) \
    X(seek) X(close) X(delete)

// Each pointer has the exact type of its library function. They are filled only by InitLibraries
// and called only once g_bMpg123 is true.
static struct tagMPG123LIB
{
#define MP3_MEMBER(n) decltype(&::mpg123_##n) pfn_##n;
    MP3_FUNCTIONS(MP3_MEMBER)
#undef MP3_MEMBER
} g_Mpg123;

static pthread_once_t g_libsOnce = PTHREAD_ONCE_INIT;
// Set only after every symbol resolved and init ran. MediaOpenSource reads it only after
// pthread_once has returned.
static bool g_bMpg123 = false;

static void InitLibraries()
{
    static const char* const names[] = {
#define MP3_NAME(n) "mpg123_" #n,
        MP3_FUNCTIONS(MP3_NAME)
#undef MP3_NAME
    };
    // names and addrs follow the order of MP3_FUNCTIONS, which MP3_SET below relies on when it
    // assigns addrs[i++].
    const size_t count = sizeof(names) / sizeof(names[0]);
    void* addrs[count];
    char err[512];
    if (!LoadSharedLib(ZUMR_MP3_SONAME, names, addrs, count, err, sizeof(err)))
    {
        fprintf(stderr, "media: %s, MP3 files are NOT played\n", err);
        return;
    }
    size_t i = 0;
#define MP3_SET(n) g_Mpg123.pfn_##n = reinterpret_cast<decltype(g_Mpg123.pfn_##n)>(addrs[i++]);
    MP3_FUNCTIONS(MP3_SET)
#undef MP3_SET
    g_Mpg123.pfn_init();
    g_bMpg123 = true;
}

// ---------------------------------------------------------------------------
// MP3 through libmpg123.

class CMp3Source : public CMediaSource
{
public:
    ~CMp3Source() override
    {
        if (mh)
        {
            g_Mpg123.pfn_close(mh);
            g_Mpg123.pfn_delete(mh);
        }
    }

    uint32_t Open(const char* path)
    {
        int err = MPG123_OK;
        mh = g_Mpg123.pfn_new(nullptr, &err);
        if (!mh)
            return MEDIA_E_MEMORY;
        // MPG123_QUIET keeps the library's own messages off stderr.
        g_Mpg123.pfn_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // Every rate the library knows, 16-bit signed, mono or stereo.
        g_Mpg123.pfn_format_none(mh);
        const long* rates = nullptr;
        size_t nRates = 0;
        g_Mpg123.pfn_rates(&rates, &nRates);
        for (size_t i = 0; i < nRates; ++i)
            g_Mpg123.pfn_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        // A failed open is split by whether the file can be opened at all: not found versus not
        // decodable.
        if (g_Mpg123.pfn_open(mh, path) != MPG123_OK)
        {
            FILE* f = fopen(path, "rb");
            if (!f)
                return MEDIA_E_NOTFOUND;
            fclose(f);
            return MEDIA_E_FORMAT;
        }
        long rate = 0;
        int channels = 0, encoding = 0;
        if (g_Mpg123.pfn_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || rate > kMaxRate ||
            (channels != 1 && channels != 2) || encoding != MPG123_ENC_SIGNED_16)
            return MEDIA_E_FORMAT;
        // Narrows output to the reported format, so any later change shows up as MPG123_NEW_FORMAT
        // in ReadAudio.
        g_Mpg123.pfn_format_none(mh);
        g_Mpg123.pfn_format(mh, rate, channels, MPG123_ENC_SIGNED_16);
        iRate = (int)rate;
        iChannels = channels;
        if (g_Mpg123.pfn_scan(mh) == MPG123_OK)
        {
            off_t samples = g_Mpg123.pfn_length(mh);
            // Samples per channel to microseconds, e.g. 441000 at 44100 Hz gives 10,000,000. The
            // multiply is done in 64 bits.
            if (samples > 0)
                qwDuration = (int64_t)samples * 1000000 / iRate;
        }
        return MEDIA_OK;
    }

    int ReadAudio(int16_t* out, int maxFrames) override
    {
        if (maxFrames <= 0)
            return 0;
        // A byte count: 1024 stereo frames ask for 4096 bytes.
        size_t want = (size_t)maxFrames * iChannels * sizeof(int16_t);
        size_t got = 0;
        while (got < want && !eof)
        {
            size_t done = 0;
            int r = g_Mpg123.pfn_read(mh, (unsigned char*)out + got, want - got, &done);
            got += done;
            if (r == MPG123_DONE)
                eof = true;
            else if (r == MPG123_NEW_FORMAT)
            {
                long rate = 0;
                int channels = 0, encoding = 0;
                g_Mpg123.pfn_getformat(mh, &rate, &channels, &encoding);
                // A stream that changes its format half-way ends there.
                if (rate != iRate || channels != iChannels)
                    eof = true;
            }
            else if (r != MPG123_OK)
            {
                // A failure after some data returns what was read; -1 only when nothing was.
                if (got)
                    break;
                return -1;
            }
            else if (done == 0)
                eof = true;
        }
        // Bytes back to frames; a partial frame's bytes are dropped by the division.
        return (int)(got / (iChannels * sizeof(int16_t)));
    }

    bool ReadVideo(tagMEDIAFRAME*) override { return false; }

    bool Seek(int64_t us) override
    {
        if (us < 0)
            us = 0;
        // E.g. 2,500,000 us at 44100 Hz seeks to sample 110250.
        off_t sample = (off_t)(us * iRate / 1000000);
        // Cleared so reading resumes after a seek from the end.
        eof = false;
        return g_Mpg123.pfn_seek(mh, sample, SEEK_SET) >= 0;
    }

private:
    mpg123_handle* mh = nullptr;
    bool eof = false;
};

// ---------------------------------------------------------------------------
// Everything else: the video module, loaded with its libraries when the
// first such file opens. It is looked for beside the program, then where the
// build made it.

typedef CMediaSource* (*PFNVIDEOOPEN)(const char* path, uint32_t flags, uint32_t* result);
typedef void* (*PFNVIDEOSCALE)(void* ctx, const uint8_t* rgba, int width, int height, int stride, int dstFormat,
                               uint8_t* dst, int dstWidth, int dstHeight, int dstStride);
typedef void (*PFNVIDEOFREESCALER)(void* ctx);

static pthread_once_t g_videoOnce = PTHREAD_ONCE_INIT;
static PFNVIDEOOPEN g_pfnVideoOpen = nullptr;
static PFNVIDEOSCALE g_pfnVideoScale = nullptr;
static PFNVIDEOFREESCALER g_pfnVideoFreeScaler = nullptr;

static const char kVideoModule[] = "libzumr_video.so";

static void LoadVideoModule()
{
    // Candidate paths in order: the executable's directory plus the module name, then the build's
    // path when defined.
    std::vector<std::string> tries;
    char exe[PATH_MAX];
    // readlink does not terminate the string, so one byte is kept for the terminator.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n > 0)
    {
        exe[n] = 0;
        if (char* slash = strrchr(exe, '/'))
        {
            // Cuts after the last slash, keeping it, so the module name appends to the directory.
            slash[1] = 0;
            tries.push_back(std::string(exe) + kVideoModule);
        }
    }
#ifdef ZUMR_VIDEO_MODULE_PATH
    tries.push_back(ZUMR_VIDEO_MODULE_PATH);
#endif
    for (const std::string& path : tries)
    {
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            continue;
        PFNVIDEOOPEN open = (PFNVIDEOOPEN)dlsym(lib, "ZumrVideoOpenSource");
        PFNVIDEOSCALE scale = (PFNVIDEOSCALE)dlsym(lib, "ZumrVideoScale");
        PFNVIDEOFREESCALER freeScaler = (PFNVIDEOFREESCALER)dlsym(lib, "ZumrVideoFreeScaler");
        // All three are required; otherwise this library is closed and the next path tried. On
        // success it stays open, so the pointers stay valid.
        if (open && scale && freeScaler)
        {
            g_pfnVideoScale = scale;
            g_pfnVideoFreeScaler = freeScaler;
            g_pfnVideoOpen = open;
            return;
        }
        dlclose(lib);
    }
    fprintf(stderr, "media: the video module %s could not be loaded (%s)\n", kVideoModule, dlerror());
}

bool MediaVideoLayerLoaded()
{
    // Does not load anything: false until an open or a scale has loaded the module.
    return g_pfnVideoOpen != nullptr;
}

void* MediaScaleFrame(void* ctx, const uint8_t* rgba, int width, int height, int stride, int dstFormat, uint8_t* dst,
                      int dstWidth, int dstHeight, int dstStride)
{
    // The first scaling call may be what loads the module.
    pthread_once(&g_videoOnce, LoadVideoModule);
    if (!g_pfnVideoScale)
        return nullptr;
    return g_pfnVideoScale(ctx, rgba, width, height, stride, dstFormat, dst, dstWidth, dstHeight, dstStride);
}

void MediaFreeScaler(void* ctx)
{
    // A context exists only where the module made it.
    if (ctx && g_pfnVideoFreeScaler)
        g_pfnVideoFreeScaler(ctx);
}

CMediaSource* MediaOpenSource(const char* path, uint32_t flags, uint32_t* result)
{
    // Lets every path below write *result without checking it.
    uint32_t dummy;
    if (!result)
        result = &dummy;
    if (!path || !*path || !(flags & (MEDIA_OPEN_AUDIO | MEDIA_OPEN_VIDEO)))
    {
        *result = MEDIA_E_ARG;
        return nullptr;
    }
    const char* ext = strrchr(path, '.');
    // The extension test is case-insensitive. A path without a dot, or any open asking for video
    // or ASF, goes to the video module.
    if (!(flags & (MEDIA_OPEN_VIDEO | MEDIA_SOURCE_ASF)) && ext && !strcasecmp(ext, ".mp3"))
    {
        pthread_once(&g_libsOnce, InitLibraries);
        if (!g_bMpg123)
        {
            *result = MEDIA_E_FORMAT;
            return nullptr;
        }
        // OpenAs deletes the source and returns null when its Open fails.
        return OpenAs<CMp3Source>(result, path);
    }
    pthread_once(&g_videoOnce, LoadVideoModule);
    if (!g_pfnVideoOpen)
    {
        *result = MEDIA_E_FORMAT;
        return nullptr;
    }
    // The module sets *result itself.
    return g_pfnVideoOpen(path, flags, result);
}
