/*
 * Passes the processor core count on from the platform layer; every other hook here is empty,
 * reports no purchases or returns empty text.
 */
#include "System/OSUtil.h"
#include "Folders.h"

u32 GetCpuCoreCount()
{
    return PlatformGetCpuCoreCount();
}

void PlatformNotifyMenu()
{
}

void PlatformNotifyPause()
{
}

void PlatformNotifyResume()
{
}

void PlatformNotifyLevelStart()
{
}

void PlatformNotifyLevelEnd()
{
}

void PlatformNotifyGameOver()
{
}

void PlatformShowMoreGames()
{
}

void PlatformShowRating()
{
}

u32 PlatformPendingPurchases()
{
    return 0;
}

const char* EmptyText()
{
    return "";
}

const char* PlatformUserName()
{
    // The user name is that empty literal, so callers always get a non-null, static string.
    return EmptyText();
}
