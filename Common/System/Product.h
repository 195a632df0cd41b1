// Product identity and the requested window values.
#pragma once
#include "Core/Types.h"

extern char szMakerFolder[256];
extern char szProductCode[256];
extern char szSupportAddress[256];
extern char szWindowTitle[256];
extern char szAssetsFolder[256];

extern u32 dwReqWidth;
extern u32 dwReqHeight;
extern u32 dwReqDepth;
