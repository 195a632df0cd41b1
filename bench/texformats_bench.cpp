// Software DXT decoding of one level: the engine's block-by-block decoder
// against libsquish's whole-image call (which starts an OpenMP team per
// image), and the red/blue swap of an uncompressed level.
#include "Core/MemoryManager.h"
#include "Render/TexFormats.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <vector>

namespace
{
// Builds DXT5 input for a side x side image: (side/4)^2 blocks of 16 bytes each, so side 4 gives
// one block and side 1024 gives 65536 blocks (1 MiB).
std::vector<u8> Blocks(u32 side)
{
    std::vector<u8> b((size_t)(side / 4) * (side / 4) * 16);
    u32 seed = 7;
    for (u8& v : b)
    {
        // A fixed-seed linear congruential step, so every run decodes the same bytes.
        seed = seed * 1664525u + 1013904223u;
        // Takes the top byte of the state, the bits of this generator with the longest period.
        v = (u8)(seed >> 24);
    }
    return b;
}

void EngineDecode(benchmark::State& state)
{
    u32 side = (u32)state.range(0);
    std::vector<u8> blocks = Blocks(side);
    for (auto _ : state)
    {
        // The engine returns a new buffer, freed inside the loop, so its allocation is timed,
        // while squish below writes into one buffer made once.
        u8* rgba = DecodeDXT(blocks.data(), blocks.size(), side, side, squish::kDxt5);
        benchmark::DoNotOptimize(rgba);
        MemFree(rgba);
    }
    // Counts the RGBA output: side 256 gives 256 * 256 * 4 = 262144 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * (int64_t)side * side * 4);
}

void SquishImageDecode(benchmark::State& state)
{
    u32 side = (u32)state.range(0);
    std::vector<u8> blocks = Blocks(side);
    std::vector<u8> rgba((size_t)side * side * 4);
    for (auto _ : state)
    {
        squish::DecompressImage(rgba.data(), (int)side, (int)side, blocks.data(), squish::kDxt5);
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)side * side * 4);
}

void SwapLevel(benchmark::State& state)
{
    u32 side = (u32)state.range(0);
    std::vector<u8> bgra((size_t)side * side * 4, 0x42);
    for (auto _ : state)
    {
        u8* rgba = SwapRedBlue(bgra.data(), side, side, 4);
        benchmark::DoNotOptimize(rgba);
        MemFree(rgba);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)side * side * 4);
}
} // namespace

// Side 4 is a single block, so there the cost of each call outweighs the decoding.
BENCHMARK(EngineDecode)->Arg(4)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(SquishImageDecode)->Arg(4)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(SwapLevel)->Arg(256)->Arg(1024);
BENCHMARK_MAIN();
