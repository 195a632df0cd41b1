// The GL side shared by the texture readers (not used outside them).
#pragma once
#include "Core/Types.h"

class CRawImage;
struct tagITEXINFO;

// Uploads a 24- or 32-bit picture as a texture by the reader contract of the
// registry. Sides that are not both powers of two are padded: to the next
// multiples of `multiple` with GL_CLAMP_TO_EDGE where the device takes such
// sizes (RCAPS_NONPOW2, ForcePOW2 off), else to powers of two with GL_REPEAT;
// the u/v scale tells the used part. With keepPixels a 32-bit picture's
// pixels become the record's CPU copy. The picture may be enlarged. Returns
// the GL name, 0 on failure (logged, nothing written to info).
u32 UploadPictureTexture(const char* name, CRawImage* img, u32 multiple, bool keepPixels, tagITEXINFO* info);

// Clears GL's error flags, so that a check after an upload sees its own.
void TexClearGLErrors();
