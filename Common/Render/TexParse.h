// Helpers shared by the container parsers (not used outside them).
#pragma once
#include "Render/TexFormats.h"

// Little-endian u32 at p (no alignment needed).
u32 TexRead32(const u8* p);
// The name to print for a file (never null).
const char* TexName(const char* name);
// Clears a layout: no levels, scales 1.0.
void TexClearLayout(tagTEXLAYOUT* out);
// Checks level-0 size, face count and level count, logging what is wrong.
bool TexCheckShape(const char* name, u32 w, u32 h, u32 faces, u64 levels);
// Width and height of level n of a w x h texture (halved, never below 1).
u32 TexLevelSide(u32 side, u32 level);
// Logs that the level data runs past the end of the file and clears the layout.
bool TexFailPastEnd(const char* name, tagTEXLAYOUT* out);
