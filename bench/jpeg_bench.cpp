// Decoding speed of the engine's JPEG decoder on 4096 x 4096 pictures
// (4:2:0 and 4:4:4 at quality 85, a noisy 4:2:0 picture, a grey one) and on
// photographs from Debian's mate-backgrounds package (the baseline ones;
// progressive files are not read by our decoder), and of libjpeg-turbo and
// stb_image on the same files when they are built in. Bytes processed are
// the decoded output (width x height x components), so the rate reads as
// output MB/s; the time column is per decode.
//
// Every decoder gets the same kind of output buffer: a new one from the heap
// for every decode, freed after it, as a loader uses them.
// Our decoder and stb_image allocate it themselves; libjpeg-turbo writes
// into the caller's buffer, so the benchmark allocates one per decode. (For
// a 48 MiB picture the C library maps fresh pages every time, a cost all
// three pay alike.)
//
// The synthetic pictures are made at start with ImageMagick and cjpeg in a
// temporary folder. On a shared machine, compare with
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
    const char* source; // ImageMagick source, or the path of a photograph
    const char* opts;   // cjpeg options (synthetic pictures only)
    std::vector<unsigned char> bytes;
};

Picture pictures[] = {
    {"plasma_420_q85", "plasma", "-quality 85", {}},
    {"plasma_444_q85", "plasma", "-quality 85 -sample 1x1", {}},
    {"noise_420_q85", "noise", "-quality 85", {}},
    {"plasma_grey_q85", "plasma", "-quality 85 -grayscale", {}},
};

// Baseline photographs of the backgrounds package (4:2:0 and 4:2:2).
const char* const kPhotoDir = "/usr/share/backgrounds/mate/nature/";
Picture photos[] = {
    {"photo_Aqua_2560x1600_420", "Aqua.jpg", nullptr, {}},
    {"photo_LadyBird_2560x1600_420", "LadyBird.jpg", nullptr, {}},
    {"photo_Blinds_1920x1200_422", "Blinds.jpg", nullptr, {}},
    {"photo_Wood_2560x1920_422", "Wood.jpg", nullptr, {}},
};

bool ReadBytes(const std::string& path, std::vector<unsigned char>* out)
{
    std::ifstream f(path, std::ios::binary);
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !out->empty();
}

// The photographs that are installed and that our decoder reads.
std::vector<Picture*> LoadPhotos()
{
    std::vector<Picture*> found;
    for (Picture& p : photos)
    {
        if (!ReadBytes(std::string(kPhotoDir) + p.source, &p.bytes))
        {
            fprintf(stderr, "jpeg_bench: %s%s is missing (package mate-backgrounds)\n", kPhotoDir, p.source);
            continue;
        }
        if (JpegDecode(p.bytes.data(), p.bytes.size()) != JPEG_OK)
        {
            fprintf(stderr, "jpeg_bench: %s is not a baseline JPEG, left out\n", p.source);
            continue;
        }
        found.push_back(&p);
    }
    JpegDone();
    return found;
}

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
        if (!ReadBytes(out, &p.bytes))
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
        // The picture is freed after each decode, as the others' are.
        JpegDone();
    }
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

void Libjpeg(benchmark::State& state, const Picture* p)
{
    // The picture's output size, from one decode before the timing.
    std::vector<unsigned char> first((size_t)kW * kH * 3);
    size_t out = LibjpegDecode(p, first.data());
    first = std::vector<unsigned char>();
    if (!out)
    {
        state.SkipWithError("libjpeg failed");
        return;
    }
    for (auto _ : state)
    {
        unsigned char* image = (unsigned char*)malloc(out);
        if (!image)
        {
            state.SkipWithError("no memory");
            break;
        }
        out = LibjpegDecode(p, image);
        benchmark::DoNotOptimize(image);
        free(image);
        if (!out)
        {
            state.SkipWithError("libjpeg failed");
            break;
        }
    }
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
    std::vector<Picture*> all;
    for (Picture& p : pictures)
        all.push_back(&p);
    for (Picture* p : LoadPhotos())
        all.push_back(p);
    for (Picture* pp : all)
    {
        Picture& p = *pp;
        benchmark::RegisterBenchmark((std::string("Ours/") + p.name).c_str(), Ours, &p)->Unit(benchmark::kMillisecond);
#ifdef ZUMR_BENCH_LIBJPEG
        benchmark::RegisterBenchmark((std::string("LibjpegTurbo/") + p.name).c_str(), Libjpeg, &p)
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
