// Reads a GL texture back on the test context: the texture is drawn with
// nearest sampling into a frame buffer of the size asked for, which is then
// read with glReadPixels. This works for every format the device samples,
// compressed ones included, which a frame-buffer attachment of the texture
// itself would not. Rows come back in upload order (row 0 = t near 0), 4
// bytes a pixel (R, G, B, A; alpha 255 for formats without alpha).
#pragma once
#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

// Level 0 of a 2D texture at w x h (the texture's level-0 size reads each
// texel exactly once). Empty on failure.
std::vector<uint8_t> ReadTexture2D(GLuint tex, int w, int h);
// One face (0 = +X ... 5 = -Z) of a cube map of size x size texels.
std::vector<uint8_t> ReadCubeFace(GLuint tex, int face, int size);
// Reads the colour attachment of a texture attached to a frame buffer
// directly (uncompressed colour-renderable textures only).
std::vector<uint8_t> ReadAttachedTexture(GLuint tex, int w, int h);
