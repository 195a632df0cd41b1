// Pictures whose sides are no multiples of 8 (so their textures are padded)
// drawn by the game's own screens on a headless GL context and read back:
// the last column and the last row of each picture land on the last column
// and row of the rectangle the screen draws it in, with textures padded to
// multiples of 4 or 8 and with ForcePOW2 (padded to powers of two). The
// demo data gives these pictures a 2-pixel edge of one colour, so that a
// picture drawn magnified and cut at its right and bottom shows its inside
// there instead. Expected colours come from ImageMagick reading the files.
#include "FrameTestUtil.h"
#include "LevelScreenKit.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/Math.h"
#include "Fx/EmitterManager.h"
#include "Game/Dialog.h"
#include "Game/GameConfig.h"
#include "Game/GameStates.h"
#include "Game/HowTo.h"
#include "Game/Level2D.h"
#include "Game/Map2D.h"
#include "Game/Match3.h"
#include "Render/Draw2D.h"
#include "Render/RenderDevice.h"
#include "Render/RenderTarget.h"
#include "Render/Texture.h"
#include "System/CamView.h"
#include "System/Input.h"
#include "System/OSEnv.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>

using namespace frametest;

namespace
{
const int W = 1280, H = 720;
// The demo data's edge colour (#ff00ff) as read back, 0xAABBGGRR.
const u32 kEdge = 0xFFFF00FFu;

// A pixel of a picture file as ImageMagick reads it, 0xAABBGGRR; the
// ".wep" pictures are WebP files.
u32 FilePixel(const std::string& file, int x, int y)
{
    const bool webp = file.size() > 4 && file.compare(file.size() - 4, 4, ".wep") == 0;
    char cmd[1024];
    snprintf(cmd, sizeof(cmd), "%s '%s%s' -crop 1x1+%d+%d +repage -depth 8 rgba:- 2>/dev/null", Convert().c_str(),
             webp ? "webp:" : "", file.c_str(), x, y);
    FILE* p = popen(cmd, "r");
    if (!p)
        return 0;
    u8 b[4] = {};
    size_t n = fread(b, 1, 4, p);
    pclose(p);
    return n == 4 ? (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24 : 0;
}

// The picture's size as ImageMagick reads it.
bool FileSize(const std::string& file, int* w, int* h)
{
    const bool webp = file.size() > 4 && file.compare(file.size() - 4, 4, ".wep") == 0;
    const std::string cmd = "identify -format '%w %h' '" + std::string(webp ? "webp:" : "") + file + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return false;
    const bool ok = fscanf(p, "%d %d", w, h) == 2;
    pclose(p);
    return ok;
}

// Largest channel difference of the colours (alpha left out).
int Distance(u32 a, u32 b)
{
    int d = 0;
    for (int k = 0; k < 3; k++)
        d = std::max(d, std::abs((int)((a >> (8 * k)) & 0xFF) - (int)((b >> (8 * k)) & 0xFF)));
    return d;
}

std::string Hex(u32 c)
{
    char b[16];
    snprintf(b, sizeof(b), "%08x", c);
    return b;
}

// The texture loaded under the file's name without its extension.
HTEX FindTexture(const std::string& file)
{
    const std::string name = file.substr(0, file.rfind('.'));
    for (u32 i = 0; i < GetTextureCount(); i++)
        if (HTEX t = GetTextureByIndex(i))
            if (!strcasecmp(t->szName, name.c_str()))
                return t;
    return nullptr;
}

// Where a screen drew the picture, in screen pixels (y from the top).
struct RectF
{
    f32 left, top, right, bottom;
};

// The screen through which a picture is drawn.
enum Screen
{
    SCENE,      // a level object in the level's scene
    TAKE,       // a found object growing in its take animation
    ITEM_LIST,  // the HUD's item list of a picture level
    HUD,        // a HUD object (the time bar full)
    M3_BLOCK,   // a block of the match-3 board, through the round's zoom
    SPLASH,     // the title picture over the whole screen
    HOWTO_PAGE, // the first tutorial page
    PORTRAIT,   // a story dialog's speaker
    MAP_OBJECT  // an object of the scene map, through the map's zoom
};

struct Case
{
    const char* name;
    Screen screen;
    const char* folder; // the screen's level folder (under Data/)
    const char* picture;
    int tolerance; // JPEG pictures: another decoder than ImageMagick's
};

// ForcePOW2 off (textures padded to multiples of 4 or 8) and on.
class PictureEdges : public RendererFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        // Without the demo data there is nothing to look at: a failure, not
        // a pass.
        ASSERT_EQ(access("Data/H01/0720/Level.ini", R_OK), 0) << "no demo data: run python3 tools/make_demo_data.py";
        StartRenderer(W, H);
        if (IsSkipped() || !started)
            return;
        if (!HaveImageMagick())
            GTEST_SKIP() << "ImageMagick is missing";
        RenderState.bForcePOW2 = GetParam() ? 1 : 0;
        SetLevelScreen(W, H);
        cv.dwMenuWidth = (u32)W;
        cv.dwMenuHeight = (u32)H;
        cv.fScale = 1.0f;
        cv.vCenter[0] = cv.vCenter[1] = 0.5f;
        RenderState.FadeSpeed = 0.0625f;
        SetRandSeed(7);
        clock = new CGameClock();
        pGameClock = clock;
        pGameClock->dwTime = 1000; // past the level's start-up zoom
        pInput = new CInput();
        pEmitterManager = new CEmitterManager();
        LoadGameConfig("ZUMR");
    }
    void TearDown() override
    {
        if (started)
        {
            FreeGameStates();
            FreeGameConfig();
            delete pEmitterManager;
            pEmitterManager = nullptr;
        }
        delete pInput;
        pInput = nullptr;
        pGameClock = nullptr;
        delete clock;
        clock = nullptr;
        GameCfg = GameCfgDefaults;
        OSEnv.szCode[0] = 0;
        OSEnv.dwGameState = 0;
        RendererFixture::TearDown();
    }

    static std::string LevelPath(const char* folder)
    {
        char path[MAX_PATH_LEN];
        SafeCopy(path, sizeof(path), folder);
        return FindLevelFile(path, sizeof(path)) ? path : "";
    }
    // The object whose picture is the file.
    static u32 ObjectOf(const CLevel2D& l, const std::string& file)
    {
        const HTEX t = FindTexture(file);
        for (u32 i = 0; t && i < l.dwObjects; i++)
            if (l.pObjects[i].htex == t)
                return i;
        return 0;
    }
    static RectF Of(const RECT& r)
    {
        return {(f32)r.left, (f32)r.top, (f32)r.right, (f32)r.bottom};
    }
    // A scene point through a 2D camera centred on (cx, cy) with zoom S.
    static RectF Zoomed(RectF r, f32 cx, f32 cy, f32 S)
    {
        const f32 ox = W * (cx - 0.5f / S), oy = H * (cy - 0.5f / S);
        return {(r.left - ox) * S, (r.top - oy) * S, (r.right - ox) * S, (r.bottom - oy) * S};
    }

    // Draws the case's screen into the frame buffer; the picture's
    // rectangle goes to *rc. The screen's textures stay loaded until Close.
    void Draw(const Case& c, RectF* rc)
    {
        const std::string file = c.picture;
        const std::string path = LevelPath(c.folder);
        ASSERT_FALSE(path.empty()) << c.folder;
        switch (c.screen)
        {
        case SCENE:
        case TAKE:
        case ITEM_LIST:
        case HUD:
        {
            level = new CLevel2D();
            ASSERT_EQ(level->Load(c.screen == ITEM_LIST ? LT_PICTURES : LT_WORDS, path.c_str(), nullptr), 1u);
            level->LoadHud(LevelPath("HUD").c_str(), 0);
            level->Start();
            const u32 i = ObjectOf(*level, file);
            if (c.screen == SCENE)
            {
                ASSERT_NE(i, 0u) << "no object shows " << file;
                *rc = Of(level->pObjects[i].rc);
            }
            else if (c.screen == TAKE)
            {
                // Found, and half-way up its rise: magnified about its place.
                ASSERT_NE(i, 0u) << "no object shows " << file;
                level->StartTakeEffect(i);
                tagLEVELOBJ& o = level->pObjects[i];
                o.fTake = 0.5f;
                const f32 factor = GameCfg.Take.fFactor;
                ASSERT_LE(o.fTake * factor, 1.0f);
                const f32 S = (1.0f + Impulse(o.fTake, factor) * (GameCfg.Take.fMaxScale - 1.0f)) * cv.fScale;
                ASSERT_GT(S, 1.05f);
                const f32 w = (f32)(o.rc.right - o.rc.left) * S, h = (f32)(o.rc.bottom - o.rc.top) * S;
                *rc = {o.vTake.x - 0.5f * w, o.vTake.y - 0.5f * h, o.vTake.x + 0.5f * w, o.vTake.y + 0.5f * h};
            }
            else if (c.screen == ITEM_LIST)
            {
                // The picture alone in the list: the first listed.
                ASSERT_NE(i, 0u) << "no object shows " << file;
                for (u32 k = 1; k < level->dwObjects; k++)
                    level->pObjects[k].bChosen = k == i;
                tagLEVELOBJ& o = level->pObjects[i];
                o.fTakeAlpha = 1.0f;
                f32 w, h, slot;
                level->ItemPictureSize(o, &w, &h, &slot);
                const RECT& list = level->rcItems;
                const f32 x = (f32)list.left - level->fItemScroll + 0.5f * (slot - w);
                const f32 y = (f32)list.top + 0.5f * ((f32)(list.bottom - list.top) - h);
                *rc = {x, y, x + w, y + h};
            }
            else
            {
                const HTEX t = FindTexture(file);
                u32 k = 0;
                while (k < level->dwHudObjects && (!t || level->pHudObjects[k].htex != t))
                    k++;
                ASSERT_LT(k, level->dwHudObjects) << "no HUD object shows " << file;
                *rc = Of(level->pHudObjects[k].rc);
            }
            BeginFrame(0);
            BeginScene();
            level->Render();
            EndScene();
            break;
        }
        case M3_BLOCK:
        {
            round = new CMatch3();
            ASSERT_EQ(round->Load(LT_MATCH3, path.c_str(), nullptr), 1u);
            SetRandSeed(77);
            round->Start();
            // The countdown and the fall, without drawing.
            for (int f = 0; f < 300; f++)
            {
                round->Update();
                round->StepCells();
            }
            ASSERT_FLOAT_EQ(bv.fScale, 1.35f);
            // The first cell whose block shows the picture.
            const HTEX t = FindTexture(file);
            i32 col = -1, row = -1;
            for (i32 y = 0; y < 8 && col < 0; y++)
                for (i32 x = 0; x < 8 && col < 0; x++)
                {
                    const i32 k = round->BlockAt(x, y);
                    if (k >= 0 && round->htexBlocks[k] == t)
                        col = x, row = y;
                }
            ASSERT_GE(col, 0) << "no block shows " << file;
            const f32 bw = 42.0f;
            const f32 px = std::floor(round->fBoardX + (f32)col * round->fCellW + (round->fCellW - bw) / 2 + 0.5f);
            const f32 py = std::floor(round->fBoardY + (f32)row * round->fCellH + (round->fCellH - bw) / 2 + 0.5f);
            *rc = Zoomed({px, py, px + bw, py + bw}, bv.vCenter[0], bv.vCenter[1], bv.fScale);
            BeginFrame(0);
            BeginScene();
            Begin2D(0.0f, (f32)W, 0.0f, (f32)H);
            round->Render();
            End2D();
            EndScene();
            break;
        }
        case SPLASH:
        {
            // A product that shows its title picture.
            SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "TUVE");
            htexSplash = LoadTexture(file.substr(0, file.rfind('.')).c_str(), 0, &SplashInfo);
            ASSERT_NE(htexSplash, nullptr);
            OSEnv.dwGameState = GS_TITLE;
            *rc = {0.0f, 0.0f, (f32)W, (f32)H};
            GameRender();
            break;
        }
        case HOWTO_PAGE:
        {
            pages = new CHowTo();
            ASSERT_EQ(pages->Load(LT_MENU, path.c_str(), "HowTo"), 1u);
            ASSERT_TRUE(pages->Open(0));
            pages->fFade = pages->fFadeTarget = 1.0f;
            pages->Update();
            const u32 i = ObjectOf(*pages, file);
            ASSERT_NE(i, 0u) << "no page shows " << file;
            *rc = Of(pages->pObjects[i].rc);
            BeginFrame(0);
            BeginScene();
            pages->Render();
            EndScene();
            break;
        }
        case PORTRAIT:
        {
            dialog = new CDialog();
            ASSERT_EQ(dialog->Load(LT_DIALOG, path.c_str(), nullptr), 1u);
            const u32 i = ObjectOf(*dialog, file);
            ASSERT_NE(i, 0u) << "no person shows " << file;
            dialog->dwOverlay = 1;
            dialog->fFade = dialog->fFadeTarget = 1.0f;
            dialog->fCrossFade = 1.0f;
            SafeCopy(dialog->szSpeaker, sizeof(dialog->szSpeaker), dialog->pObjects[i].szName);
            SafeCopy(dialog->szLine, sizeof(dialog->szLine), "Hello");
            dialog->szPrevSpeaker[0] = 0;
            *rc = Of(dialog->pObjects[i].rc);
            BeginFrame(0);
            BeginScene();
            dialog->Render();
            EndScene();
            break;
        }
        case MAP_OBJECT:
        {
            map = new CMap2D();
            ASSERT_EQ(map->Load(LT_MAP, path.c_str(), nullptr), 1u);
            const u32 i = ObjectOf(*map, file);
            ASSERT_NE(i, 0u) << "no map object shows " << file;
            map->fFade = 1.0f;
            // Zoomed in, the object still on the screen.
            cv.fScale = 1.25f;
            cv.vCenter[0] = 0.75f;
            cv.vCenter[1] = 0.25f;
            *rc = Zoomed(Of(map->pObjects[i].rc), cv.vCenter[0], cv.vCenter[1], cv.fScale);
            BeginFrame(0);
            BeginScene();
            map->Render();
            EndScene();
            break;
        }
        }
    }
    void Close()
    {
        if (level)
        {
            level->UnloadHud();
            level->Unload();
        }
        delete level;
        level = nullptr;
        if (round)
            round->Unload();
        delete round;
        round = nullptr;
        delete pages;
        pages = nullptr;
        delete dialog;
        dialog = nullptr;
        delete map;
        map = nullptr;
        if (htexSplash)
            ReleaseTexture(htexSplash);
        htexSplash = nullptr;
        cv.fScale = 1.0f;
        cv.vCenter[0] = cv.vCenter[1] = 0.5f;
        OSEnv.szCode[0] = 0;
        OSEnv.dwGameState = GS_PLAY;
    }

    CGameClock* clock = nullptr;
    CLevel2D* level = nullptr;
    CMatch3* round = nullptr;
    CHowTo* pages = nullptr;
    CDialog* dialog = nullptr;
    CMap2D* map = nullptr;
};

TEST_P(PictureEdges, LastColumnAndRowOfEachPictureAreDrawn)
{
    const Case cases[] = {
        {"100x60 PNG object", SCENE, "H01", "Data/H01/0720/Obj05.png", 3},
        {"90x90 PNG object", SCENE, "H02", "Data/H02/0720/Obj01.png", 3},
        {"30x30 WebP object", SCENE, "H03", "Data/H03/0720/Obj06.wep", 3},
        {"102x62 JPEG object with alpha", SCENE, "H03", "Data/H03/0720/Obj07.jpg", 48},
        {"take animation", TAKE, "H01", "Data/H01/0720/Obj05.png", 3},
        {"item list picture", ITEM_LIST, "H01", "Data/H01/0720/Obj05.png", 3},
        {"160x20 time bar", HUD, "H01", "Data/HUD/0720/Time.png", 3},
        {"30x30 HUD icon", HUD, "H01", "Data/HUD/0720/Clock.png", 3},
        {"42x42 match-3 block", M3_BLOCK, "M3", "Data/M3/0720/Blk2.png", 3},
        {"1278x718 JPEG title", SPLASH, "H01", "Data/Splash/Title.jpg", 48},
        {"600x340 tutorial page", HOWTO_PAGE, "HowTo", "Data/HowTo/0720/PageA.png", 3},
        {"220x240 story portrait", PORTRAIT, "Scenes", "Data/Scenes/0720/Anna.png", 3},
        {"140x140 map object", MAP_OBJECT, "Map", "Data/Map/0720/Compass.png", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int pw = 0, ph = 0;
        ASSERT_TRUE(FileSize(c.picture, &pw, &ph)) << c.picture;
        RectF rc{};
        Draw(c, &rc);
        if (HasFatalFailure())
        {
            Close();
            return;
        }
        // The picture's texture is padded, to powers of two with ForcePOW2.
        const HTEX t = FindTexture(c.picture);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ((u32)std::lround(t->dwWidth * t->fUScale), (u32)pw);
        EXPECT_EQ((u32)std::lround(t->dwHeight * t->fVScale), (u32)ph);
        EXPECT_TRUE(t->fUScale < 1.0f || t->fVScale < 1.0f) << t->dwWidth << "x" << t->dwHeight;
        if (GetParam())
        {
            EXPECT_TRUE(IsPowerOfTwo(t->dwWidth) && IsPowerOfTwo(t->dwHeight)) << t->dwWidth << "x" << t->dwHeight;
        }

        // The last screen pixels whose centres fall on the left or upper half
        // of the picture's last column or row, give or take a tenth of it
        // (further on, a magnified picture fades into the padding of its
        // texture), and the picture's pixels that land on the probes.
        auto last = [](f32 from, f32 to, int size) {
            return (int)std::floor(from + (to - from) * ((f32)size - 0.4f) / (f32)size - 0.5f);
        };
        const int lastX = last(rc.left, rc.right, pw), lastY = last(rc.top, rc.bottom, ph);
        ASSERT_TRUE(lastX >= 0 && lastX < W && lastY >= 0 && lastY < H) << lastX << "," << lastY;
        // Where a screen pixel's centre falls in the picture, in its pixels.
        auto at = [](int screen, f32 from, f32 to, int size) {
            return (screen + 0.5f - from) / (to - from) * (f32)size;
        };
        auto texel = [](f32 t, int size) {
            const int i = (int)std::floor(t);
            return i < 0 ? 0 : (i >= size ? size - 1 : i);
        };
        struct Probe
        {
            int x, y;
        } probes[7];
        int n = 0;
        for (f32 f : {0.25f, 0.5f, 0.75f})
        {
            probes[n++] = {lastX, (int)std::floor(rc.top + f * (rc.bottom - rc.top))};
            probes[n++] = {(int)std::floor(rc.left + f * (rc.right - rc.left)), lastY};
        }
        probes[n++] = {lastX, lastY};
        const std::vector<u8> frame = ReadTopDown(W, H);
        for (const Probe& p : probes)
        {
            const f32 fx = at(p.x, rc.left, rc.right, pw), fy = at(p.y, rc.top, rc.bottom, ph);
            const int tx = texel(fx, pw), ty = texel(fy, ph);
            // The share of the padding a probe past the last pixel's centre
            // blends in, counted twice: once in the colour, once in alpha.
            const f32 bleed = std::max(0.0f, fx - ((f32)pw - 0.5f)) + std::max(0.0f, fy - ((f32)ph - 0.5f));
            const int tolerance = c.tolerance + (int)std::ceil(510.0f * bleed);
            const u32 want = FilePixel(c.picture, tx, ty);
            const u8* px = &frame[((size_t)p.y * W + p.x) * 4];
            const u32 got = (u32)px[0] | (u32)px[1] << 8 | (u32)px[2] << 16 | (u32)px[3] << 24;
            // The picture's edge is there in the file...
            EXPECT_LE(Distance(want, kEdge), 48) << c.picture << " " << tx << "," << ty << " " << Hex(want);
            // ...and on the screen.
            EXPECT_LE(Distance(got, want), tolerance)
                << "screen " << p.x << "," << p.y << " picture " << tx << "," << ty << ": " << Hex(got) << " "
                << Hex(want);
        }
        Close();
    }
}

INSTANTIATE_TEST_SUITE_P(Padding, PictureEdges, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "ForcePOW2" : "NPOT"; });
} // namespace
