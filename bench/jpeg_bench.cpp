// Decoding speed of the engine's JPEG decoder on 4096 x 4096 pictures
// (4:2:0 and 4:4:4 at quality 85, a noisy 4:2:0 picture, a grey one), and
// of libjpeg-turbo and stb_image on the same files when they are built in.
// Bytes processed are the decoded output (width x height x components), so
// the rate reads as output MB/s; the time column is per decode.
//
// Our decoder and stb_image return a new picture buffer from every decode.
// libjpeg-turbo writes into the caller's buffer: LibjpegTurbo reuses one
// buffer across decodes (the decode alone), LibjpegTurboNewBuffer allocates
// it per decode as a loader would, so that it too pays for fresh pages
// (which, for a 48 MiB picture, the C library maps anew every time).
//
// The pictures are made at start with ImageMagick and cjpeg in a temporary
// folder. On a shared machine, compare with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=6,
// which spreads the load of other processes over all decoders alike.
#include "Render/Jpeg.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef ZUMR_BENCH_LIBJPEG
#include <csetjmp>
#include <jpeglib.h>
#endif
#ifdef ZUMR_BENCH_STB
#include <stb/stb_image.h>
#endif

namespace
{
const int kW = 4096, kH = 4096;

struct Picture
{
    const char* name;
    const char* source; // ImageMagick source
    const char* opts;   // cjpeg options
    std::vector<unsigned char> bytes;
};

Picture pictures[] = {
    {"photo_420_q85", "plasma", "-quality 85", {}},
    {"photo_444_q85", "plasma", "-quality 85 -sample 1x1", {}},
    {"noise_420_q85", "noise", "-quality 85", {}},
    {"photo_grey_q85", "plasma", "-quality 85 -grayscale", {}},
};

std::string dir;

bool MakePictures()
{
    char tmpl[] = "/tmp/zumr_jpeg_bench_XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    dir = tmpl;
    const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
    const std::string plasma = dir + "/plasma.ppm", noise = dir + "/noise.ppm";
    // A smooth picture with some detail, like a level background.
    std::string cmd = "convert -seed 3 -size " + size + " plasma:wheat-seagreen -blur 0x1 -depth 8 ppm:" + plasma +
                      " && convert -seed 4 -size " + size +
                      " xc:'rgb(128,120,130)' +noise Gaussian -depth 8 ppm:" + noise;
    if (std::system(cmd.c_str()) != 0)
        return false;
    for (Picture& p : pictures)
    {
        std::string out = dir + "/" + p.name + ".jpg";
        std::string src = std::string(p.source) == "plasma" ? plasma : noise;
        if (std::system(("cjpeg " + std::string(p.opts) + " -outfile " + out + " " + src).c_str()) != 0)
            return false;
        std::ifstream f(out, std::ios::binary);
        p.bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        if (p.bytes.empty())
            return false;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return true;
}

void Ours(benchmark::State& state, const Picture* p)
{
    size_t out = 0;
    for (auto _ : state)
    {
        if (JpegDecode(p->bytes.data(), p->bytes.size()) != JPEG_OK)
        {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(JpegGetImage());
        out = JpegGetImageSize();
    }
    JpegDone();
    state.SetBytesProcessed((int64_t)(state.iterations() * out));
    state.counters["input_KB"] = (double)p->bytes.size() / 1024;
}

#ifdef ZUMR_BENCH_LIBJPEG
struct ErrorJump
{
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void OnLibjpegError(j_common_ptr cinfo)
{
    longjmp(((ErrorJump*)cinfo->err)->jump, 1);
}

// One libjpeg-turbo decode into image, with the settings our output matches
// best: RGB output, the accurate integer transform (JDCT_ISLOW, its
// default), its default "fancy" upsampling (a triangle filter, separate
// from the colour conversion, like our doubling filter), output of every
// row. Returns the output size, 0 on failure.
size_t LibjpegDecode(const Picture* p, unsigned char* image)
{
    jpeg_decompress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnLibjpegError;
    if (setjmp(err.jump))
    {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, p->bytes.data(), (unsigned long)p->bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    const size_t row = (size_t)cinfo.output_width * cinfo.output_components;
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW r = image + cinfo.output_scanline * row;
        jpeg_read_scanlines(&cinfo, &r, 1);
    }
    const size_t out = row * cinfo.output_height;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

void Libjpeg(benchmark::State& state, const Picture* p, bool newBuffer)
{
    const size_t bufferSize = (size_t)kW * kH * 3;
    unsigned char* image = (unsigned char*)malloc(bufferSize);
    // The reused buffer's pages are mapped before the timing starts (with a
    // value other than 0, which the compiler would fold into a calloc that
    // leaves fresh pages untouched).
    if (image)
        memset(image, 0x80, bufferSize);
    size_t out = 0;
    for (auto _ : state)
    {
        if (newBuffer)
        {
            free(image);
            image = (unsigned char*)malloc(bufferSize);
        }
        if (!image)
        {
            state.SkipWithError("no memory");
            break;
        }
        out = LibjpegDecode(p, image);
        if (!out)
        {
            state.SkipWithError("libjpeg failed");
            break;
        }
        benchmark::DoNotOptimize(image);
    }
    free(image);
    state.SetBytesProcessed((int64_t)(state.iterations() * out));
}
#endif

#ifdef ZUMR_BENCH_STB
void Stb(benchmark::State& state, const Picture* p)
{
    size_t out = 0;
    for (auto _ : state)
    {
        int w, h, n;
        unsigned char* img = stbi_load_from_memory(p->bytes.data(), (int)p->bytes.size(), &w, &h, &n, 0);
        if (!img)
        {
            state.SkipWithError("stb_image failed");
            break;
        }
        benchmark::DoNotOptimize(img);
        out = (size_t)w * h * n;
        stbi_image_free(img);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * out));
}
#endif
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!MakePictures())
    {
        fprintf(stderr, "jpeg_bench: could not make the test pictures (convert, cjpeg)\n");
        return 1;
    }
    for (Picture& p : pictures)
    {
        benchmark::RegisterBenchmark((std::string("Ours/") + p.name).c_str(), Ours, &p)->Unit(benchmark::kMillisecond);
#ifdef ZUMR_BENCH_LIBJPEG
        benchmark::RegisterBenchmark((std::string("LibjpegTurbo/") + p.name).c_str(), Libjpeg, &p, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("LibjpegTurboNewBuffer/") + p.name).c_str(), Libjpeg, &p, true)
            ->Unit(benchmark::kMillisecond);
#endif
#ifdef ZUMR_BENCH_STB
        benchmark::RegisterBenchmark((std::string("StbImage/") + p.name).c_str(), Stb, &p)
            ->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
