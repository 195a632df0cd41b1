/*
 * Routes text allocations to a private pool while s_hTextPool is set, and to the engine allocator
 * otherwise. Each call checks the pool at the moment it runs, so a block must be freed while the
 * same source is in place that allocated it. The pool's backing block is held in s_pTextPoolBlock
 * until TextPoolDestroy releases both.
 */
#include "Render/TextMemory.h"
#include "Core/Log.h"

static HPOOL s_hTextPool = nullptr;
static void* s_pTextPoolBlock = nullptr;

void* TextAlloc(size_t bytes)
{
    return s_hTextPool ? PoolAlloc(s_hTextPool, bytes) : MemAlloc(bytes);
}

void* TextRealloc(void* block, size_t bytes)
{
    return s_hTextPool ? PoolRealloc(s_hTextPool, block, bytes) : MemRealloc(block, bytes);
}

void TextFree(void* block)
{
    if (!block)
        return;
    if (s_hTextPool)
        PoolFree(s_hTextPool, block);
    else
        MemFree(block);
}

// A second create keeps the existing pool and reports 1; a size of 0 makes no pool.
u32 TextPoolCreate(size_t bytes)
{
    if (s_hTextPool)
        return 1;
    if (!bytes)
        return 0;
    void* block = MemAlloc(bytes);
    if (!block)
    {
        if (pLog)
            pLog->Printf(3, "Text pool: NOT created (%zu bytes refused)", bytes);
        return 0;
    }
    // PoolCreate can refuse a block that is too small; the block then goes back to the engine
    // allocator.
    HPOOL pool = PoolCreate(block, bytes);
    if (!pool)
    {
        MemFree(block);
        if (pLog)
            pLog->Printf(3, "Text pool: NOT created (%zu bytes too small)", bytes);
        return 0;
    }
    s_hTextPool = pool;
    s_pTextPoolBlock = block;
    return 1;
}

void TextPoolDestroy()
{
    if (!s_hTextPool)
        return;
    // The pool lives inside the block, so it is destroyed before the block is freed.
    PoolDestroy(s_hTextPool);
    MemFree(s_pTextPoolBlock);
    s_hTextPool = nullptr;
    s_pTextPoolBlock = nullptr;
}

HPOOL GetTextPool()
{
    return s_hTextPool;
}
