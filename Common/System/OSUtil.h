// Small operating-system queries and the platform hooks of the engine.
#pragma once
#include "Core/Types.h"

// Physical processor cores.
u32 GetCpuCoreCount();
// Platform hooks that do nothing on this platform.
void PlatformNotifyMenu();
const char* EmptyText();
