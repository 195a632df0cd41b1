#include "System/Product.h"

char szMakerFolder[256] = "VBQ";
char szProductCode[256] = "ZUMR";
char szSupportAddress[256] = "support@zumr.invalid";
char szWindowTitle[256] = "ZUMR";
char szAssetsFolder[256] = "ZUMR/Assets/";

u32 dwReqWidth = 1280;
u32 dwReqHeight = 720;
u32 dwReqDepth = 16;
