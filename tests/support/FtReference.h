// A reference renderer that calls FreeType directly (its own library, the
// font opened by path, FreeType's default memory and files), with the glyph
// recipe the engine's glyph faces follow: the size at 64 times the
// horizontal resolution scaled back by the transform, forced auto-hinting,
// the light LCD filter with the weights 0x10 0x40 0x70 0x40 0x10 for RGB
// atlases, and the round stroker for outlines. Tests compare the engine's
// atlas against what this gives.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include FT_LCD_FILTER_H

#include <cstdint>
#include <string>
#include <vector>

struct FtRefGlyph
{
    bool bOk = false;
    int iWidth = 0; // texels (bitmap width / depth)
    int iRows = 0;
    int iLeft = 0, iTop = 0;
    float fAdvanceX = 0, fAdvanceY = 0;
    unsigned char bPixelMode = 0;
    std::vector<uint8_t> Bytes; // rows of iWidth x depth bytes, tightly packed
};

class FtReference
{
public:
    FtReference(const std::string& path, float size, unsigned outlineType, float thickness, unsigned depth)
        : m_type(outlineType), m_thickness(thickness), m_depth(depth)
    {
        if (FT_Init_FreeType(&m_lib))
            return;
        if (FT_New_Face(m_lib, path.c_str(), 0, &m_face))
        {
            m_face = nullptr;
            return;
        }
        FT_Select_Charmap(m_face, FT_ENCODING_UNICODE);
        if (FT_Set_Char_Size(m_face, (FT_F26Dot6)(size * 64.0f), 0, 72 * 64, 72))
            return;
        FT_Matrix m = {0x10000 / 64, 0, 0, 0x10000};
        FT_Set_Transform(m_face, &m, nullptr);
        m_ok = true;
    }
    ~FtReference()
    {
        if (m_face)
            FT_Done_Face(m_face);
        if (m_lib)
            FT_Done_FreeType(m_lib);
    }
    FtReference(const FtReference&) = delete;
    FtReference& operator=(const FtReference&) = delete;

    bool Ok() const { return m_ok; }
    FT_Face Face() const { return m_face; }

    FtRefGlyph Render(uint32_t code)
    {
        FtRefGlyph out;
        if (!m_ok)
            return out;
        FT_UInt index = FT_Get_Char_Index(m_face, code);
        FT_Int32 flags = (m_type ? FT_LOAD_NO_BITMAP : FT_LOAD_RENDER) | FT_LOAD_FORCE_AUTOHINT;
        if (m_depth == 3)
        {
            FT_Library_SetLcdFilter(m_lib, FT_LCD_FILTER_LIGHT);
            flags |= FT_LOAD_TARGET_LCD;
            unsigned char weights[5] = {0x10, 0x40, 0x70, 0x40, 0x10};
            FT_Library_SetLcdFilterWeights(m_lib, weights);
        }
        if (FT_Load_Glyph(m_face, index, flags))
            return out;
        FT_Glyph glyph = nullptr;
        const FT_Bitmap* b = &m_face->glyph->bitmap;
        out.iLeft = m_face->glyph->bitmap_left;
        out.iTop = m_face->glyph->bitmap_top;
        if (m_type)
        {
            FT_Stroker stroker;
            FT_Stroker_New(m_lib, &stroker);
            FT_Stroker_Set(stroker, (FT_Fixed)(m_thickness * 64.0f), FT_STROKER_LINECAP_ROUND,
                           FT_STROKER_LINEJOIN_ROUND, 0);
            FT_Get_Glyph(m_face->glyph, &glyph);
            if (m_type == 1)
                FT_Glyph_Stroke(&glyph, stroker, 1);
            else
                FT_Glyph_StrokeBorder(&glyph, stroker, m_type == 3, 1);
            FT_Glyph_To_Bitmap(&glyph, m_depth == 1 ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_LCD, nullptr, 1);
            FT_Stroker_Done(stroker);
            FT_BitmapGlyph bg = (FT_BitmapGlyph)glyph;
            b = &bg->bitmap;
            out.iLeft = bg->left;
            out.iTop = bg->top;
        }
        out.bPixelMode = b->pixel_mode;
        out.iWidth = (int)(b->width / m_depth);
        out.iRows = (int)b->rows;
        for (unsigned r = 0; r < b->rows; ++r)
            out.Bytes.insert(out.Bytes.end(), b->buffer + (size_t)r * b->pitch,
                             b->buffer + (size_t)r * b->pitch + (size_t)out.iWidth * m_depth);
        if (glyph)
            FT_Done_Glyph(glyph);
        if (FT_Load_Glyph(m_face, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING))
            return out;
        out.fAdvanceX = (float)m_face->glyph->advance.x / 64.0f;
        out.fAdvanceY = (float)m_face->glyph->advance.y / 64.0f;
        out.bOk = true;
        return out;
    }

    // FT_Get_Kerning of the pair (left, right), unfitted, in 26.6 at the
    // face's horizontal resolution.
    long Kerning(uint32_t left, uint32_t right)
    {
        FT_Vector k = {0, 0};
        if (m_ok)
            FT_Get_Kerning(m_face, FT_Get_Char_Index(m_face, left), FT_Get_Char_Index(m_face, right),
                           FT_KERNING_UNFITTED, &k);
        return k.x;
    }

private:
    FT_Library m_lib = nullptr;
    FT_Face m_face = nullptr;
    unsigned m_type;
    float m_thickness;
    unsigned m_depth;
    bool m_ok = false;
};

// The character codes of a UTF-8 text (a four-byte sequence is one code
// above 0xFFFF), as the reference takes them.
inline std::vector<uint32_t> CodePoints(const char* s)
{
    std::vector<uint32_t> out;
    const uint8_t* p = (const uint8_t*)s;
    while (*p)
    {
        uint32_t c = *p++;
        if (c >= 0xF0)
        {
            c = (c & 0x07) << 18 | (p[0] & 0x3F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            p += 3;
        }
        else if (c >= 0xE0)
        {
            c = (c & 0x0F) << 12 | (p[0] & 0x3F) << 6 | (p[1] & 0x3F);
            p += 2;
        }
        else if (c >= 0xC0)
        {
            c = (c & 0x1F) << 6 | (p[0] & 0x3F);
            p += 1;
        }
        out.push_back(c);
    }
    return out;
}

inline std::vector<uint32_t> CodePoints(const std::string& s)
{
    return CodePoints(s.c_str());
}

// UTF-16 units of a UTF-8 text: a code above 0xFFFF becomes its surrogate
// pair.
inline std::vector<uint16_t> Utf16(const char* s)
{
    std::vector<uint16_t> out;
    for (uint32_t c : CodePoints(s))
    {
        if (c > 0xFFFF)
        {
            out.push_back((uint16_t)(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back((uint16_t)(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        else
            out.push_back((uint16_t)c);
    }
    return out;
}

inline std::vector<uint16_t> Utf16(const std::string& s)
{
    return Utf16(s.c_str());
}
