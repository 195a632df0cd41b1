// The text memory: glyph faces, glyphs, atlases, kerning tables, vectors and
// the font library's own memory come from one private pool while it exists,
// and from the engine allocator otherwise. The pool is single-threaded: only
// the main thread may use it.
#pragma once
#include "Core/MemoryManager.h"
#include "Core/Types.h"

#include <cstddef>

void* TextAlloc(size_t bytes);
void* TextRealloc(void* block, size_t bytes);
void TextFree(void* block);

// Makes the text pool from a block of that many bytes taken with MemAlloc
// (what the font start-up does when its pool size is not 0). An existing
// pool is kept. 1 when a pool exists afterwards.
u32 TextPoolCreate(size_t bytes);
// Destroys the pool and returns its block. Every block taken from the pool
// must have been freed before: the pool and its blocks go together.
void TextPoolDestroy();
// The pool, or null while the engine allocator serves the text memory.
HPOOL GetTextPool();
