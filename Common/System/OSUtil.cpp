#include "System/OSUtil.h"
#include "Folders.h"

u32 GetCpuCoreCount()
{
    return PlatformGetCpuCoreCount();
}

void PlatformNotifyMenu()
{
}

const char* EmptyText()
{
    return "";
}
