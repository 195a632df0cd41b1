// Small operating-system queries and the platform hooks of the engine.
#pragma once
#include "Core/Types.h"

// Physical processor cores.
u32 GetCpuCoreCount();
// Platform hooks that do nothing on this platform (other platforms report
// these moments to their store or analytics services).
void PlatformNotifyMenu();
void PlatformNotifyPause();
void PlatformNotifyResume();
void PlatformNotifyLevelStart();
void PlatformNotifyLevelEnd();
void PlatformNotifyGameOver();
void PlatformShowMoreGames();
void PlatformShowRating();
// Purchases waiting to be delivered: none here.
u32 PlatformPendingPurchases();
// Texts the platform would supply: empty here.
const char* EmptyText();
const char* PlatformUserName();
