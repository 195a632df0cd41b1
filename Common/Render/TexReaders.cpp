// The texture readers' GL side: the container formats (DDS, PVR, KTX) upload
// the level tables of their parsers; the pictures (JPEG, WebP, and PNG in
// Png.cpp) upload a padded raw image.
#include "Render/TexUpload.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "Render/RawImage.h"
#include "Render/RenderDevice.h"
#include "Render/TexFormats.h"
#include "Render/Texture.h"
#include "Render/WebPReader.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>

// Each glGetError call returns one recorded flag and resets it, so repeated calls drain the flags
// until GL_NO_ERROR.
void TexClearGLErrors()
{
    // Bounded: a lost context may report errors for ever.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++)
    {
    }
}

namespace
{
// The parser fills out from the file's bytes and returns true, or false when the data is not
// usable; LoadContainer then frees both and returns 0.
typedef bool (*PFNTEXPARSE)(const char* name, const u8* data, size_t size, tagTEXLAYOUT* out);

// Logs a GL error left by an upload and deletes the texture; true when all
// went well.
bool UploadSucceeded(const char* name, GLuint tex)
{
    // Only the first flag is read here; flags were drained before the upload began, so this one
    // comes from this load.
    GLenum err = glGetError();
    if (err == GL_NO_ERROR)
        return true;
    // Any further flags are drained so that a later upload's check does not see them.
    TexClearGLErrors();
    glDeleteTextures(1, &tex);
    if (pLog)
        pLog->Printf(0, "%s: texture upload failed (GL error 0x%04x)!", name, (u32)err);
    return false;
}

// Reads, parses and uploads a container file: every face and level of its
// table, then the filters and wrap modes.
u32 LoadContainer(const char* name, PFNTEXPARSE parse, tagITEXINFO* info)
{
    if (!name || !pXFile)
        return 0;
    u32 size = 0;
    u8* data = pXFile->ReadAll(name, &size);
    if (!data)
        return 0; // missing: the registry tries the next extension
    tagTEXLAYOUT* layout = (tagTEXLAYOUT*)MemAlloc(sizeof(tagTEXLAYOUT));
    // A parse failure frees the layout and the file bytes and returns 0, the same as a missing
    // file.
    if (!layout || !parse(name, data, size, layout))
    {
        MemFree(layout);
        MemFree(data);
        return 0;
    }
    const tagRENDERSTATE& rs = RenderState;
    tagTEXLOADOPTS opts;
    opts.bSoftwareDXT = bSoftwareDXT;
    opts.bCompressedTextures = rs.bCompressedTextures;
    opts.bBGRA = (rs.dwCaps & RCAPS_BGRA) ? 1 : 0;
    tagTEXDESC desc;
    // TexDescribe turns the layout and device options into the target, mipmap use, wrap mode and
    // the size facts copied into info.
    TexDescribe(layout, &opts, &desc);

    TexClearGLErrors();
    GLint align = 4;
    // The caller's unpack alignment is saved here and restored after the loop, because each level
    // sets its own.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    glActiveTexture(GL_TEXTURE0);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    GLenum target = desc.bCubeMap ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glBindTexture(target, tex);
    // The texture was bound on unit 0 outside BindTexture, so the bind cache must not trust its
    // entry for that unit.
    RenderState.dwActiveUnit = 0;
    InvalidateTextureUnit(0);
    u32 uploaded = 0;
    for (u32 f = 0; f < layout->dwFaces; f++)
    {
        for (u32 n = 0; n < layout->dwLevels; n++)
        {
            tagTEXUPLOAD up;
            // A level that preparation rejects is skipped and does not fail the load; uploaded
            // counts only the levels sent.
            if (!TexPrepareUpload(layout, data, size, f, n, &opts, &up))
                continue;
            glPixelStorei(GL_UNPACK_ALIGNMENT, (GLint)up.dwUnpackAlignment);
            if (up.bCompressed)
                glCompressedTexImage2D(up.dwTarget, up.iLevel, up.dwFormat, (GLsizei)up.dwWidth,
                                       (GLsizei)up.dwHeight, 0, (GLsizei)up.dwSize, up.pData);
            else
                glTexImage2D(up.dwTarget, up.iLevel, (GLint)up.dwInternalFormat, (GLsizei)up.dwWidth,
                             (GLsizei)up.dwHeight, 0, up.dwFormat, GL_UNSIGNED_BYTE, up.pData);
            TexUploadFree(&up);
            uploaded++;
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, align);
    // Without mipmaps, a mip min filter would leave the texture incomplete in GL, so plain linear
    // is used.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, desc.bMipmaps ? (GLint)rs.dwMipFilter : GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, (GLint)desc.dwWrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, (GLint)desc.dwWrap);
    MemFree(layout);
    // GL copied the level data during the upload calls, so the file bytes can be freed before the
    // error check.
    MemFree(data);

    if (!UploadSucceeded(name, tex))
        return 0;
    // When every face and level was skipped, the texture has no image even though GL raised no
    // error.
    if (!uploaded)
    {
        glDeleteTextures(1, &tex);
        if (pLog)
            pLog->Printf(0, "%s: no texture level could be uploaded!", name);
        return 0;
    }
    if (info)
    {
        info->dwFormat = desc.dwFormat;
        info->dwComponents = desc.dwComponents;
        info->bCubeMap = desc.bCubeMap;
        info->dwWidth = desc.dwWidth;
        info->dwHeight = desc.dwHeight;
        info->fUScale = desc.fUScale;
        info->fVScale = desc.fVScale;
        info->dwMemSize = desc.dwMemSize;
        // Container textures keep no CPU copy of their pixels.
        info->pPixels = nullptr;
    }
    return tex;
}
} // namespace

u32 LoadDDSTexture(const char* name, tagITEXINFO* info)
{
    return LoadContainer(name, ParseDDS, info);
}

u32 LoadPVRTexture(const char* name, tagITEXINFO* info)
{
    return LoadContainer(name, ParsePVR, info);
}

u32 LoadKTXTexture(const char* name, tagITEXINFO* info)
{
    return LoadContainer(name, ParseKTX, info);
}

u32 UploadPictureTexture(const char* name, CRawImage* img, u32 multiple, bool keepPixels, tagITEXINFO* info)
{
    // Only 24- and 32-bit pictures map to GL_RGB and GL_RGBA below; any other depth returns 0
    // without a log.
    if (!img->data || (img->bitsPerPixel != 24 && img->bitsPerPixel != 32))
        return 0;
    const tagRENDERSTATE& rs = RenderState;
    // Non-power-of-two sizes are used only when the device reports them and the power-of-two
    // override is off.
    bool nonPow2 = (rs.dwCaps & RCAPS_NONPOW2) && !rs.bForcePOW2;
    tagTEXPAD pad;
    TexPadPlan(img->width, img->height, nonPow2, multiple, &pad);
    // The canvas grows only when the plan differs from the picture, and a failed resize ends the
    // load before any GL object exists.
    if ((pad.dwWidth != img->width || pad.dwHeight != img->height) && !img->ResizeCanvas(pad.dwWidth, pad.dwHeight))
    {
        if (pLog)
            pLog->Printf(3, "%s: no memory to pad %u x %u to %u x %u", name, img->width, img->height, pad.dwWidth,
                         pad.dwHeight);
        return 0;
    }
    GLenum format = img->bitsPerPixel == 24 ? GL_RGB : GL_RGBA;
    u32 components = img->bitsPerPixel == 24 ? 3 : 4;

    TexClearGLErrors();
    glActiveTexture(GL_TEXTURE0);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    RenderState.dwActiveUnit = 0;
    InvalidateTextureUnit(0);
    // Rows of 3 x width bytes are not padded to 4.
    GLint align = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // For example, a 5-pixel-wide RGB row is 15 bytes; with alignment 4, GL would step 16 bytes
    // per row.
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)format, (GLsizei)img->width, (GLsizei)img->height, 0, format,
                 GL_UNSIGNED_BYTE, img->data);
    glPixelStorei(GL_UNPACK_ALIGNMENT, align);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)pad.dwWrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)pad.dwWrap);
    if (!UploadSucceeded(name, tex))
        return 0;

    if (info)
    {
        u8* copy = nullptr;
        // This is the size of the padded image as uploaded, for example 3 x 128 x 64 = 24576 bytes
        // for an RGB picture.
        u32 memSize = components * img->width * img->height;
        // A CPU copy is kept only for 32-bit pictures; if its allocation fails, the texture still
        // loads with no copy and the computed size.
        if (keepPixels && img->bitsPerPixel == 32)
        {
            copy = (u8*)MemAllocAligned(16, img->sizeBytes);
            if (copy)
            {
                memcpy(copy, img->data, img->sizeBytes);
                memSize = img->sizeBytes;
            }
        }
        info->dwFormat = format;
        info->dwComponents = components;
        info->bCubeMap = 0;
        info->dwWidth = img->width;
        info->dwHeight = img->height;
        info->fUScale = pad.fUScale;
        info->fVScale = pad.fVScale;
        info->dwMemSize = memSize;
        info->pPixels = copy;
    }
    return tex;
}

u32 CreateTextureFromJPEG(const char* name, tagITEXINFO* info)
{
    CRawImage img;
    if (!img.LoadJPEG(name))
        return 0;
    // 4 is the padding multiple, and JPEG pixels are never kept on the CPU.
    return UploadPictureTexture(name, &img, 4, false, info);
}

bool CRawImage::LoadWebP(const char* name)
{
    // The image is freed first, so any failure below leaves it empty.
    Free();
    if (!pXFile || !name)
        return false;
    u32 size = 0;
    u8* bytes = pXFile->ReadAll(name, &size);
    if (!bytes)
        return false;
    tagPIXELBUF pic;
    bool ok = DecodeWebP(name, bytes, size, &pic);
    // The file bytes are no longer needed once decoding ends, whether it succeeded or not.
    MemFree(bytes);
    if (!ok)
        return false;
    // The decoded buffer comes from the engine allocator: adopted as it is.
    return Create(pic.width, pic.height, pic.bitsPerPixel, pic.data);
}

u32 LoadWebPTexture(const char* name, tagITEXINFO* info)
{
    CRawImage img;
    if (!img.LoadWebP(name))
        return 0;
    return UploadPictureTexture(name, &img, 4, false, info);
}
