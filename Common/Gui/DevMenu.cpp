#include "Gui/DevMenu.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "Gui/GuiDialog.h"
#include "Gui/TableView.h"
#include "Render/Font.h"
#include "Render/Lighting.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"
#include "Render/Texture.h"
#include "Render/VirtualRes.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/OSWrap.h"
#include "System/SysMsg.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstring>

#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif

CTableView* pDevMenu = nullptr;
i32 iDevMenuSelection = -1;
f32 fDevMenuScroll = 0.0f;
u32* pDevMenuCameraMode = nullptr;
u32* pDevMenuCcdCache = nullptr;

namespace
{
// The menu's own rows in their order (the multisample row only where the
// device multisamples render targets).
const u32 kOwnRows[] = {176, 96, 192, 177, 16, 18, 19, 20, 22, 8, 12, 24, 32, 34, 40, 95, 162, 152, 202, 184, 204,
                        206, 208};
const u32 kMultisampleId = 34;

enum Kind
{
    SWITCH, // flips between 0 and 1
    CYCLE,  // steps through 0..max, down for a tap on the left half
    ACTION  // a command without a value
};

struct tagDEVCMD
{
    u32 id;
    Kind kind;
    u32 max;         // cycles: the highest value
    bool rebuild;    // the built-in programs are built again afterwards
    const char* on;  // switches: the label while on; cycles: the format
    const char* off; // switches: the label while off; actions: the label
};

const tagDEVCMD kCommands[] = {
    {2, SWITCH, 1, false, "AA On", "AA Off"},
    {8, SWITCH, 1, false, "Texture On", "Texture Off"},
    {12, SWITCH, 1, false, "Compressed Only On", "Compressed Only Off"},
    {16, SWITCH, 1, true, "Lighting On", "Lighting Off"},
    {18, SWITCH, 1, true, "Pixel Lighting", "Vertex Lighting"},
    {19, SWITCH, 1, true, "Specular On", "Specular Off"},
    {20, SWITCH, 1, true, "Fresnel On", "Fresnel Off"},
    {22, SWITCH, 1, true, "Alpha Test On", "Alpha Test Off"},
    {24, SWITCH, 1, true, "Fog On", "Fog Off"},
    {32, CYCLE, 2, false, "Bloom: %d", nullptr},
    {34, SWITCH, 1, false, "Multisample On", "Multisample Off"},
    {40, CYCLE, 4, false, "Blur: %d", nullptr},
    {48, CYCLE, 2, false, "Mirrors: %d", nullptr},
    {56, CYCLE, 2, false, "Refractions: %d", nullptr},
    {68, SWITCH, 1, false, "PSM On", "PSM Off"},
    {70, CYCLE, 3, false, "S-Flags: %08x", nullptr},
    {72, CYCLE, 3, false, "Particles: %d", nullptr},
    {84, CYCLE, 2, false, "Decals: %d", nullptr},
    {86, SWITCH, 1, false, "Lightmaps On", "Lightmaps Off"},
    {88, CYCLE, 2, false, "Normal Maps: %d", nullptr},
    {89, CYCLE, 2, false, "Specular Maps: %d", nullptr},
    {90, CYCLE, 2, false, "Env Maps: %d", nullptr},
    {92, SWITCH, 1, true, "Instancing On", "Instancing Off"},
    {94, SWITCH, 1, false, "Reduced View", "Normal View"},
    {95, SWITCH, 1, false, "Camera Mode", "Actor Mode"},
    {96, SWITCH, 1, false, "Sync On", "Sync Off"},
    {97, CYCLE, 15, false, "Render: 0x%08x", nullptr},
    {152, SWITCH, 1, false, "CCD Optimize On", "CCD Optimize Off"},
    {162, CYCLE, 3, false, "Pad Mode: 0x%08x", nullptr},
    {176, CYCLE, 3, false, "Show Info: %d", nullptr},
    {177, CYCLE, 0, false, "Texture: %d\n%s", nullptr},
    {184, ACTION, 0, false, nullptr, "Dump Textures"},
    {192, SWITCH, 1, false, "Debug On", "Debug Off"},
    {200, SWITCH, 1, false, "Anisotropy On", "Anisotropy Off"},
    {202, ACTION, 0, true, nullptr, "Reload Shaders"},
    {204, ACTION, 0, false, nullptr, "Dump Memory"},
    {206, ACTION, 0, false, nullptr, "Show Log"},
    {208, ACTION, 0, false, nullptr, "Exit Menu"},
};

const tagDEVCMD* FindCommand(u32 id)
{
    for (const tagDEVCMD& c : kCommands)
        if (c.id == id)
            return &c;
    return nullptr;
}

// The setting a switch or a cycle works on; null for the actions and for
// settings that do not exist (the 3D layer's words while it offers none).
u32* Setting(u32 id)
{
    tagRENDERSTATE& rs = RenderState;
    static u32 s_dwPadNone = 0;
    switch (id)
    {
    case 2: return &rs.bAntialias;
    case 8: return &rs.bTexturing;
    case 12: return &rs.bCompressedOnly;
    case 16: return &rs.bLighting;
    case 18: return &rs.bPixelLighting;
    case 19: return &rs.bSpecular;
    case 20: return &rs.bFresnel;
    case 22: return &rs.bAlphaTestAllowed;
    case 24: return &bFog;
    case 32: return &rs.dwBloom;
    case 34: return &rs.dwMultisample;
    case 40: return &rs.dwBlur;
    case 48: return &rs.dwMirrors;
    case 56: return &rs.dwRefractions;
    case 68: return &rs.bPSM;
    case 70: return &rs.dwSFlags;
    case 72: return &rs.bParticles;
    case 84: return &rs.dwDecals;
    case 86: return &rs.bLightmaps;
    case 88: return &rs.dwNormalMaps;
    case 89: return &rs.dwSpecularMaps;
    case 90: return &rs.dwEnvMaps;
    case 92: return &rs.bInstancing;
    case 94: return &rs.bReducedView;
    case 95: return pDevMenuCameraMode;
    case 96: return &bFrameCap;
    case 97: return &rs.dwOptCounter1;
    case 152: return pDevMenuCcdCache;
    case 162: return pInput ? &pInput->Pad.dwFlags : (s_dwPadNone = 0, &s_dwPadNone);
    case 176: return &OSEnv.dwShowInfo;
    case 177: return &OSEnv.dwShowTexture;
    case 192: return &bDebug;
    case 200: return &dwAnisotropy;
    default: return nullptr;
    }
}

u32 Value(u32 id)
{
    const u32* p = Setting(id);
    return p ? *p : 0;
}

u32 Step(u32 value, u32 max, bool down)
{
    if (down)
        return value == 0 || value > max ? max : value - 1;
    return value >= max ? 0 : value + 1;
}

// The label's on state of a switch for a value.
bool SwitchOn(u32 id, u32 value)
{
    if (id == 200)
        return bAnisotropy && value != 1;
    return value != 0;
}

// The built-in programs again, for the changed render state.
void Rebuild()
{
    CreateBuiltinPrograms();
}

// The log file in the system message box, its recent end (the box keeps
// as much of it as it shows whole); nothing for an empty or missing log.
void ShowLog()
{
    if (!pXFile)
        return;
    u32 size = 0;
    u8* text = pXFile->ReadAll(OSEnv.szLogPath, &size);
    if (!text)
        return;
    // The last byte gives way to the terminator; an empty buffer has none.
    if (size > 0)
    {
        text[size - 1] = 0;
        // A zero byte, which would end the text before its newest lines,
        // is shown as '?'.
        for (u32 i = 0; i + 1 < size; ++i)
            if (!text[i])
                text[i] = '?';
        ShowOSMessageBox((const char*)text, MSGBOX_ICON_INFO, MSGBOX_OK, nullptr, MSGBOX_SHOW_END);
    }
    MemFree(text);
}

void CloseMenu(bool clearBack)
{
    if (clearBack)
        OSEnv.dwKeyBack = 0;
    OSEnv.bDevMenuOpen = 0;
    iDevMenuSelection = pDevMenu->GetSelection();
    fDevMenuScroll = pDevMenu->GetScroll();
    delete pDevMenu;
    pDevMenu = nullptr;
    OSEnv.dwGameState = OSEnv.dwDevMenuGameState;
}

// The part of the frame the game's scene is drawn into, in the frame's
// pixels (x, y, width, height): the design area centred in the frame, cut to
// the frame where it is larger; the whole frame without a design size.
void SceneFrame(i32* out)
{
    const i32 fw = (i32)OSEnv.dwWidth, fh = (i32)OSEnv.dwHeight;
    out[0] = 0;
    out[1] = 0;
    out[2] = fw;
    out[3] = fh;
    // While entered, the frame OSEnv describes is the virtual area itself.
    if (!RenderState.bVirtualRes || VirtualRes.bEntered)
        return;
    i32 area[4];
    GetVirtualArea(area);
    const i32 left = area[0] > 0 ? area[0] : 0;
    const i32 top = area[1] > 0 ? area[1] : 0;
    i32 right = area[0] + area[2];
    i32 bottom = area[1] + area[3];
    if (right > fw)
        right = fw;
    if (bottom > fh)
        bottom = fh;
    if (right <= left || bottom <= top)
        return;
    out[0] = left;
    out[1] = top;
    out[2] = right - left;
    out[3] = bottom - top;
}

// The rows in the lower-left quarter of the scene's frame: half its width,
// four rows high (fewer where the frame is too low for four), 8 pixels from
// its left and bottom edges. Laid out again every frame, as the scene's
// frame follows the window and the screen shown.
void LayOutMenu()
{
    i32 frame[4];
    SceneFrame(frame);
    // Over a GUI menu the rows letter for the menu's scene (1 elsewhere).
    const f32 letters = GetGuiMenuLetterScale();
    i32 n = (i32)(GetFontLineHeight(GetDefaultFont()) * 3.0f * letters);
    if (n < 1)
        n = 1;
    i32 rows = 4;
    while (rows > 1 && rows * n + 16 > frame[3])
        rows--;
    const i32 w = frame[2] / 2 > 8 ? frame[2] / 2 : frame[2];
    const i32 x = frame[0] + 8 + w <= frame[0] + frame[2] ? frame[0] + 8 : frame[0];
    i32 y = frame[1] + frame[3] - (rows * n + 8);
    if (y < frame[1])
        y = frame[1];
    const i32 before[5] = {pDevMenu->rcView[0], pDevMenu->rcView[1], pDevMenu->rcView[2], pDevMenu->rcView[3],
                           pDevMenu->GetCellHeight()};
    pDevMenu->SetFontScale(letters);
    pDevMenu->SetCellRect(0, 0, w, n);
    pDevMenu->SetViewRect(x, y, w, rows * n);
    if (pLog && (before[0] != x || before[1] != y || before[2] != w || before[3] != rows * n || before[4] != n))
        pLog->Printf(4, "Developer menu: rows at %d %d %d %d, row height %d, in the scene's frame %d %d %d %d of a %ux%u frame",
                     x, y, w, rows * n, n, frame[0], frame[1], frame[2], frame[3], OSEnv.dwWidth, OSEnv.dwHeight);
}

void BuildMenu()
{
    pDevMenu = new CTableView();
    // Without memory the menu stays closed and the game state untouched.
    if (!pDevMenu)
        return;
    OSEnv.bDevMenuOpen = 1;
    pDevMenu->bCentreRows = 1;
    LayOutMenu();
    if (OSEnv.pfnDevMenu)
        OSEnv.pfnDevMenu();
    for (u32 id : kOwnRows)
    {
        if (id == kMultisampleId && !(RenderState.dwCaps & RCAPS_FBO_MSAA))
            continue;
        char label[1024];
        DevMenuLabel(id, label, sizeof(label));
        pDevMenu->AddItem(nullptr, nullptr, label, "", 0xFFFFFFFFu, id, nullptr);
    }
    pDevMenu->SetSelection(iDevMenuSelection);
    pDevMenu->SetScroll(fDevMenuScroll);
    OSEnv.dwDevMenuGameState = OSEnv.dwGameState;
    OSEnv.dwGameState = GS_DEVMENU;
}
} // namespace

bool DevMenuLabel(u32 id, char* out, size_t outSize)
{
    if (!out || !outSize)
        return false;
    out[0] = 0;
    const tagDEVCMD* c = FindCommand(id);
    if (!c)
        return false;
    const u32 v = Value(id);
    switch (c->kind)
    {
    case ACTION: snprintf(out, outSize, "%s", c->off); break;
    case SWITCH: snprintf(out, outSize, "%s", SwitchOn(id, v) ? c->on : c->off); break;
    case CYCLE:
        if (id == 177)
        {
            const char* name = v ? GetTextureName(GetTextureByIndex(v - 1)) : "";
            snprintf(out, outSize, c->on, (int)v, name ? name : "");
        }
        else if (id == 70 || id == 97 || id == 162)
            snprintf(out, outSize, c->on, v);
        else
            snprintf(out, outSize, c->on, (int)v);
        break;
    }
    return true;
}

u32 DevMenuCommand(tagCTVITEM* row)
{
    if (!row)
        return 1;
    const u32 id = row->dwItemID;
    const tagDEVCMD* c = (id >= 2 && id <= 208) ? FindCommand(id) : nullptr;
    if (!c)
        return 1;
    const bool down = row->dwAction == TV_ACTION_LEFT;
    u32* p = Setting(id);
    switch (id)
    {
    case 34:
        // 0 and 4 samples alternate.
        *p = 4 - *p;
        break;
    case 70:
    {
        // The top two bits cycle; the lower 30 stay.
        const u32 top = Step(*p >> 30, 3, down);
        *p = (*p & 0x3FFFFFFFu) | (top << 30);
        break;
    }
    case 177: *p = Step(*p, GetTextureCount(), down); break;
    case 184: DumpTextures(true); break;
    case 200:
        if (!bAnisotropy)
            return 1;
        {
            GLint maximum = 1;
            glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maximum);
            dwAnisotropy = dwAnisotropy != (u32)maximum ? (u32)maximum : 1;
            SetTextureAnisotropy(dwAnisotropy);
        }
        break;
    case 204: DumpMemory(1, 0); break;
    case 206: ShowLog(); break;
    case 208: return 0;
    default:
        if (!p)
            break;
        if (c->kind == SWITCH)
            *p = *p ? 0 : 1;
        else if (c->kind == CYCLE)
            *p = Step(*p, c->max, down);
        break;
    }
    // Side effects of the new values.
    switch (id)
    {
    case 2: SetAntialias(RenderState.bAntialias); break;
    case 16: ResetLightingStack(RenderState.bLighting); break;
    case 96: SetSwapInterval(bFrameCap ? 2 : 1); break;
    case 97: RenderState.dwOptCounter2 = dwFrameCount; break;
    default: break;
    }
    if (c->rebuild)
        Rebuild();
    if (c->kind != ACTION && pDevMenu)
    {
        char label[1024];
        DevMenuLabel(id, label, sizeof(label));
        pDevMenu->SetItemText(row, label);
    }
    return 1;
}

void ToggleDevMenu()
{
    if (OSEnv.dwKeyMenu == 1)
    {
        OSEnv.dwKeyMenu = 0;
        if (pDevMenu)
        {
            CloseMenu(true);
            return;
        }
        if (!(OSEnv.dwDipSw & DIPSW_DEVMENU))
            return;
        BuildMenu();
    }
    if (!pDevMenu)
        return;
    LayOutMenu();
    tagCTVITEM* row = pDevMenu->HandleInput();
    // A game row's callback asks for the close by clearing the open flag.
    // The flag says the table view exists (the frame's end reads it), so it
    // is set again at once and the request carried to the close below.
    const bool closeAsked = !OSEnv.bDevMenuOpen;
    if (!pDevMenu)
        return; // closed meanwhile (a nested frame took the menu key)
    OSEnv.bDevMenuOpen = 1;
    const u32 keep = row ? DevMenuCommand(row) : 1;
    if (pDevMenu && (!keep || closeAsked || !OSEnv.bDevMenuOpen))
        CloseMenu(false);
}

void DrawDevMenu()
{
    if (pDevMenu)
        pDevMenu->Draw(GetDefaultFont(), 1, 0);
}

void InstallDevMenu()
{
    pfnToggleDevMenu = ToggleDevMenu;
    pfnDrawDevMenu = DrawDevMenu;
}
