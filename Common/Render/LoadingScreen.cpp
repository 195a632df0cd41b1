#include "Render/LoadingScreen.h"
#include "Core/IniFile.h"
#include "Render/Draw2D.h"
#include "Render/Font.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"
#include "Render/StatusInfo.h"
#include "Render/Texture.h"
#include "Render/VirtualRes.h"
#include "System/OSEnv.h"

HTEX htexLoadBar = nullptr;
HTEX htexLoadLogo = nullptr;
f32 fLoadProgress = 0.0f;

namespace
{
// Layout in window pixels from the lower-right corner (y up): the logo above
// the bar, the bar 64 pixels above the bottom, the text left of the bar.
const f32 kSide = 128.0f;     // logo side and bar length
const f32 kBarHeight = 16.0f; // bar thickness
const f32 kBarBottom = 64.0f; // bar's lower edge above the bottom
const f32 kGap = 8.0f;        // between the text and the bar

const char* const kBarName = "data/res/tex/progress.tga";

// References of the screen's own to the last opening's pictures: every level
// load opens the screen again with the same ones.
HTEX s_htexKeptBar = nullptr;
HTEX s_htexKeptLogo = nullptr;

void Keep(HTEX* kept, HTEX tex)
{
    if (*kept == tex)
        return;
    ReleaseTexture(*kept);
    *kept = AddRefTexture(tex);
}

// DrawNormalisedQuad takes y measured down from 1 in window pixels: a quad
// whose upper edge lies glTop pixels above the bottom starts at 1 − glTop.
void DrawQuadAt(HTEX tex, f32 left, f32 glBottom, f32 w, f32 h, u32 colour)
{
    static const f32 uv0[2] = {0.0f, 0.0f}, uv1[2] = {1.0f, 1.0f};
    BindTexture(0, tex);
    DrawNormalisedQuad(left, 1.0f - (glBottom + h), 0.1f, w, h, uv0, uv1, colour, 0);
}

void Begin(const char* logo)
{
    // A screen left open is closed first, so its pictures are not leaked.
    ReleaseTexture(htexLoadLogo);
    ReleaseTexture(htexLoadBar);
    htexLoadBar = LoadTexture(kBarName, 0, nullptr);
    htexLoadLogo = logo ? LoadTexture(logo, 0, nullptr) : nullptr;
    if (htexLoadBar)
        Keep(&s_htexKeptBar, htexLoadBar);
    if (htexLoadLogo)
        Keep(&s_htexKeptLogo, htexLoadLogo);
    fLoadProgress = 0.0f;
    LoadingScreenDraw();
}
} // namespace

void LoadingScreenBegin(u32 variant)
{
    Begin(variant ? "data/res/tex/loadn.tga" : "data/res/tex/loadm.tga");
}

void LoadingScreenBeginNamed(const char* logo)
{
    Begin(logo);
}

void LoadingScreenDraw()
{
    if (!htexLoadBar)
        return;
    BeginFrame(0);
    BeginScene();
    tagRENDERSTATE saved, rs;
    GetRenderState(&saved);
    GetRenderState(&rs);
    rs.bDepthTest = 0;
    ApplyRenderState(&rs);
    SetFog(0);

    const f32 right = ScreenRect.fRight, bottom = ScreenRect.fBottom;
    if (htexLoadLogo)
        DrawQuadAt(htexLoadLogo, right - kSide, bottom + 2.0f * kBarBottom, kSide, kSide, 0xFFFFFFFFu);
    DrawQuadAt(htexLoadBar, right - kSide, bottom + kBarBottom, kSide, kBarHeight, 0x40FFFFFFu);
    if (fLoadProgress != 0.0f)
        DrawQuadAt(htexLoadBar, right - kSide, bottom + kBarBottom, fLoadProgress * kSide, kBarHeight, 0xFFFFFFFFu);

    szInfoText[0] = 0;
    if (pTextsIni)
        pTextsIni->GetText(OSEnv.szLangID, "IDS_LOADING", "", szInfoText, sizeof(szInfoText));
    SetFontScale(0.7f);
    if (szInfoText[0] && OSEnv.dwWidth && OSEnv.dwHeight)
    {
        i32 size[2] = {0, 0};
        MeasureTextInt(szInfoText, size);
        // Right-aligned against the bar, centred on it (text y runs down).
        const f32 x = right - kSide - kGap - (f32)size[0];
        const f32 y = (f32)OSEnv.dwHeight - (bottom + kBarBottom + kBarHeight * 0.5f) - (f32)size[1] * 0.5f;
        DrawTextRelF(x / (f32)OSEnv.dwWidth, y / (f32)OSEnv.dwHeight, 0.1f, 0xFFFFFFFFu, "%s", szInfoText);
    }
    SetFontScale(1.0f);

    SetFog(bFog);
    ApplyRenderState(&saved);
    EndScene();
    EndFrame();
}

void LoadingScreenEnd()
{
    fLoadProgress = 1.0f;
    LoadingScreenDraw();
    ReleaseTexture(htexLoadLogo);
    ReleaseTexture(htexLoadBar);
    htexLoadLogo = nullptr;
    htexLoadBar = nullptr;
}

void DrawEmptyFrames(u32 flags)
{
    SetFog(0);
    for (int i = 0; i < 2; ++i)
    {
        BeginFrame(flags);
        BeginScene();
        EndScene();
        EndFrame();
    }
    SetFog(bFog);
}

void ReleaseLoadingScreenPictures()
{
    ReleaseTexture(s_htexKeptBar);
    ReleaseTexture(s_htexKeptLogo);
    s_htexKeptBar = s_htexKeptLogo = nullptr;
}

void ResetLoadingScreen()
{
    s_htexKeptBar = s_htexKeptLogo = nullptr;
    htexLoadBar = nullptr;
    htexLoadLogo = nullptr;
    fLoadProgress = 0.0f;
}
