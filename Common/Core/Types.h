// Fixed-size integer and float names used throughout the engine.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint8_t u8;
typedef int8_t i8;
typedef uint16_t u16;
typedef int16_t i16;
typedef uint32_t u32;
typedef int32_t i32;
typedef uint64_t u64;
typedef int64_t i64;
typedef float f32;
typedef double f64;

// Length of the engine's fixed path buffers.
#define MAX_PATH_LEN 260

// Copies text into a fixed buffer of the given size, always terminated.
// Returns false when the text did not fit and was cut.
bool SafeCopy(char* dst, size_t dstSize, const char* src);
// Formats into a fixed buffer, always terminated. Returns false when the
// result did not fit and was cut.
bool SafePrintf(char* dst, size_t dstSize, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
