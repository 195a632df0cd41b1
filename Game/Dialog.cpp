/*
 * Shows story dialogs over the game: a level screen of person pictures, side frames and text
 * areas, with the spoken lines read from a per-language scenes file. Load finds the frames and
 * text areas among the screen's objects, and OpenScenes stores in each person's dwButtonState the
 * frame of the side the Persons section gives it. Begin opens the section of the current level,
 * Update steps one line per tap and cross-fades between speakers, and Render draws the current and
 * the previous speaker. UpdateDialogOverlay runs while dwOverlay is nonzero and, once the fade out
 * has reached 0, enters the game state Begin stored.
 */
#include "Game/Dialog.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Game/GameConfig.h"
#include "Game/GameStates.h"
#include "Game/Profile.h"
#include "Render/Draw2D.h"
#include "Render/Font.h"
#include "Render/RenderState.h"
#include "Render/Texture.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/Product.h"
#include "Render/RenderTarget.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

CDialog* pDialog;

namespace
{
// Section whose keys are person names and whose values give the side; any value but "Left" counts
// as the right side.
const char* const kPersons = "Persons";

// A wrapped copy of text, centred horizontally on cx and vertically in
// top..top + height.
void DrawWrapped(const char* text, f32 wrapWidth, f32 cx, f32 top, f32 height, u32 colour)
{
    char buf[DIALOG_LINE_LEN];
    SafeCopy(buf, sizeof(buf), text);
    WordWrap(buf, wrapWidth);
    f32 size[2] = {0.0f, 0.0f};
    MeasureText(buf, size, 0);
    // Example: a wrapped block 200 wide and 60 high, centred on cx in an area from top 400 with
    // height 100, is drawn at cx - 100 and y 420.
    DrawText(cx - 0.5f * size[0], top + 0.5f * (height - size[1]), 0.0f, colour, buf);
}
} // namespace

CDialog::CDialog()
    : dwOverlay(0), rcLeftText{}, rcRightText{}, dwLeftFrame(DIALOG_NONE), dwRightFrame(DIALOG_NONE),
      fCrossFade(1.0f), pScenes(nullptr), dwLine(0), szSection{}, szSpeaker{}, szLine{}, szPrevSpeaker{},
      szPrevLine{}
{
}

CDialog::~CDialog()
{
    delete pScenes;
    pScenes = nullptr;
}

u32 CDialog::Load(u32 type, const char* path, const char* name)
{
    (void)name;
    // This screen's own unload keeps the objects: the base's frees them
    // before the new ones are read.
    CLevel2D::Unload();
    const u32 loaded = CLevel2D::Load(type, path, nullptr);
    rcLeftText = rcRightText = RECT{};
    dwLeftFrame = dwRightFrame = DIALOG_NONE;
    // Text areas and frames are reset first, so a screen without them keeps none from an earlier
    // load.
    if (loaded)
    {
        // The names are still lower case here.
        for (u32 i = 0; i < dwObjects; i++)
        {
            tagLEVELOBJ& o = pObjects[i];
            // The "dummy" names are tested before "left" and "right" because each contains the
            // shorter word; only the first other "left" or "right" object becomes a frame.
            if (strstr(o.szName, "leftdummy"))
                rcLeftText = o.rc;
            else if (strstr(o.szName, "rightdummy"))
                rcRightText = o.rc;
            else if (strstr(o.szName, "left") && dwLeftFrame == DIALOG_NONE)
                dwLeftFrame = i;
            else if (strstr(o.szName, "right") && dwRightFrame == DIALOG_NONE)
                dwRightFrame = i;
        }
        for (u32 i = 0; i < dwObjects; i++)
            PrettifyName(pObjects[i].szName);
        // With both frames missing only "left" is named.
        if (pLog && (dwLeftFrame == DIALOG_NONE || dwRightFrame == DIALOG_NONE))
            pLog->Printf(3, "Scenes: %s has no %s frame", path ? path : "",
                         dwLeftFrame == DIALOG_NONE ? "left" : "right");
        OpenScenes();
    }
    else
        Unload();
    return loaded;
}

void CDialog::Unload()
{
    delete pScenes;
    pScenes = nullptr;
}

void CDialog::OpenScenes()
{
    delete pScenes;
    pScenes = nullptr;
    // DIALOG_NONE marks an object with no frame, so a person dropped from a reloaded file loses
    // its frame.
    for (u32 i = 0; i < dwObjects && pObjects; i++)
        pObjects[i].dwButtonState = DIALOG_NONE;
    char path[MAX_PATH_LEN];
    if (!SafePrintf(path, sizeof(path), "Data/Res/Cfg/Scenes%s.ini", OSEnv.szLangID))
        return;
    CIniFile* ini = new CIniFile();
    if (!ini)
        return;
    if (!ini->LoadPlain(path))
    {
        if (pLog)
            pLog->Printf(3, "Scenes: %s NOT found, no story dialogs", path);
        delete ini;
        return;
    }
    // The file is kept even without persons: Begin can still open its sections, and with no
    // Persons entries IsLeftPerson gives false, so texts go to the right area.
    pScenes = ini;
    if (!ini->GetLine(kPersons, 0))
    {
        if (pLog)
            pLog->Printf(3, "Scenes: %s has no persons", path);
        return;
    }
    char key[DIALOG_SPEAKER_LEN], side[16];
    for (u32 n = 0; ini->GetLine(kPersons, n); n++)
    {
        ini->GetEntry(kPersons, key, sizeof(key), n, "", side, sizeof(side));
        if (!key[0])
            continue;
        // Several objects with the same name all take the side's frame.
        const u32 frame = !strcasecmp(side, "Left") ? dwLeftFrame : dwRightFrame;
        bool found = false;
        for (u32 i = 0; i < dwObjects && pObjects; i++)
            if (!strcasecmp(pObjects[i].szName, key))
            {
                pObjects[i].dwButtonState = frame;
                found = true;
            }
        if (!found && pLog)
            pLog->Printf(3, "Scenes: person %s has no picture", key);
    }
}

u32 CDialog::FindPerson(const char* name) const
{
    if (!name || !name[0])
        return DIALOG_NONE;
    for (u32 i = 0; i < dwObjects && pObjects; i++)
        if (!strcasecmp(pObjects[i].szName, name))
            return i;
    return DIALOG_NONE;
}

bool CDialog::IsLeftPerson(u32 index) const
{
    if (!pScenes || index >= dwObjects || !pObjects)
        return false;
    char side[16];
    pScenes->GetString(kPersons, pObjects[index].szName, "", side, sizeof(side));
    return !strcasecmp(side, "Left");
}

bool CDialog::ReadLine()
{
    szSpeaker[0] = szLine[0] = 0;
    if (!pScenes || !pScenes->GetLine(szSection, dwLine))
        return false;
    // The longest line the file can hold, cut to the line buffer at a
    // character boundary.
    char key[INI_MAX_LINE + 1], text[INI_MAX_LINE + 1];
    pScenes->GetEntry(szSection, key, sizeof(key), dwLine, "", text, sizeof(text));
    if (!key[0])
        return false;
    if (strlen(key) >= sizeof(szSpeaker) || strlen(text) >= sizeof(szLine))
    {
        if (pLog)
            pLog->Printf(3, "Scenes: line %u of section %s is too long, cut", dwLine + 1, szSection);
        CutUtf8(key, sizeof(szSpeaker) - 1);
        CutUtf8(text, sizeof(szLine) - 1);
    }
    SafeCopy(szSpeaker, sizeof(szSpeaker), key);
    SafeCopy(szLine, sizeof(szLine), text);
    // A line whose speaker has no picture is still read; FindPerson then gives DIALOG_NONE and
    // DrawSpeaker draws nothing for it.
    if (FindPerson(szSpeaker) == DIALOG_NONE && pLog)
        pLog->Printf(3, "Scenes: speaker %s of section %s has no picture", szSpeaker, szSection);
    return true;
}

bool CDialog::Begin(const char* suffix, u32 nextState)
{
    // A second Begin is refused while a dialog is open; ReloadTexts clears dwOverlay first for
    // this reason.
    if (!pScenes || dwOverlay)
        return false;
    dwLine = 0;
    // Example: dwLvlNo 2 with suffix "Won" opens section "03Won".
    if (!SafePrintf(szSection, sizeof(szSection), "%02u%s", (unsigned)(OSEnv.dwLvlNo + 1), suffix))
        return false;
    if (!ReadLine())
        return false;
    // The level number plus one, so the flag is nonzero for the first level too.
    dwOverlay = OSEnv.dwLvlNo + 1;
    szPrevSpeaker[0] = szPrevLine[0] = 0;
    // The fade starts one step above 0; MoveFade in Render carries it to the target 1.
    fFade = RenderState.FadeSpeed * fFI;
    fFadeTarget = 1.0f;
    fCrossFade = 1.0f;
    // UpdateDialogOverlay enters this state only after the dialog has faded out.
    OSEnv.dwNextGameState = nextState;
    if (pLog)
        pLog->Printf(4, "Scenes: dialog %s opened", szSection);
    return true;
}

void CDialog::StartIntro()
{
    Begin("", GS_PLAY);
}

void CDialog::StartWon()
{
    Begin("Won", GS_WON);
}

void CDialog::ReloadTexts()
{
    // A product that never loaded the story screen has no dialogs in any
    // language.
    if (!dwObjects)
        return;
    OpenScenes();
    if (!dwOverlay)
        return;
    // The open dialog starts its section again in the new language.
    const bool won = strstr(szSection, "Won") != nullptr;
    dwOverlay = 0;
    if (won)
        StartWon();
    else
        StartIntro();
}

void CDialog::Update()
{
    // Taps do nothing once the last line is fading out.
    if (!dwOverlay || fFadeTarget <= 0.0f || !pInput || !pInput->IsTap(0))
        return;
    PlayLevelSound(sndSelect);
    // The shown line becomes the previous one, which Render fades out while the new one fades in.
    dwLine++;
    SafeCopy(szPrevSpeaker, sizeof(szPrevSpeaker), szSpeaker);
    SafeCopy(szPrevLine, sizeof(szPrevLine), szLine);
    if (ReadLine())
    {
        // The same speaker again: no cross-fade, the new line replaces the old at full weight.
        if (!strcasecmp(szSpeaker, szPrevSpeaker))
        {
            szPrevSpeaker[0] = szPrevLine[0] = 0;
            fCrossFade = 1.0f;
        }
        else
            fCrossFade = 0.0f;
        if (pLog)
            pLog->Printf(4, "Scenes: %s line %u: %s", szSection, dwLine + 1, szSpeaker);
        return;
    }
    // Past the last line: it stays on the screen while the dialog fades out.
    SafeCopy(szSpeaker, sizeof(szSpeaker), szPrevSpeaker);
    SafeCopy(szLine, sizeof(szLine), szPrevLine);
    szPrevSpeaker[0] = szPrevLine[0] = 0;
    fCrossFade = 1.0f;
    // Render and DrawSpeaker take the magnitude of fFade, so -1 starts the fade out at full
    // strength.
    fFade = -1.0f;
    fFadeTarget = 0.0f;
    if (pLog)
        pLog->Printf(4, "Scenes: dialog %s closed", szSection);
}

void CDialog::DrawSpeaker(u32 index, const char* text, f32 weight)
{
    if (!(weight > 0.0f) || index >= dwObjects || !pObjects)
        return;
    // Example: weight 0.5 and fFade 1 give lround(127.5) = 128; the result is clamped to 255.
    const u32 alpha = (u32)std::lround(std::fabs(weight * fFade) * 255.0f);
    const u32 white = WithAlphaByte(0xFFFFFFFFu, alpha > 255 ? 255 : alpha);
    const tagLEVELOBJ& person = pObjects[index];
    if (person.htex)
        DrawQuad2D(person.htex, (f32)person.rc.left, (f32)person.rc.top, RectWidthF(person.rc), RectHeightF(person.rc),
                   0.0f, 0.0f, 1.0f, 1.0f, white);
    // A person whose side has no frame object is drawn without a frame.
    const u32 frame = person.dwButtonState;
    if (frame < dwObjects && pObjects[frame].htex)
    {
        const tagLEVELOBJ& f = pObjects[frame];
        DrawQuad2D(f.htex, (f32)f.rc.left, (f32)f.rc.top, RectWidthF(f.rc), RectHeightF(f.rc), 0.0f, 0.0f, 1.0f,
                   1.0f, white);
    }
    // With a frame the side follows the frame; without one it is read from the Persons section.
    const bool left = frame != DIALOG_NONE ? frame == dwLeftFrame : IsLeftPerson(index);
    const RECT& area = left ? rcLeftText : rcRightText;
    DrawWrapped(text ? text : "", 0.9f * RectWidthF(area), (f32)area.left + 0.5f * RectWidthF(area), (f32)area.top,
                RectHeightF(area), WithAlphaByte(GameCfg.Colors.Dialog, alpha > 255 ? 255 : alpha));
    // The hint on the side away from the speaker, its height above the
    // bottom.
    const f32 W = (f32)OSEnv.dwWidth, H = (f32)OSEnv.dwHeight;
    char hint[256];
    SafeCopy(hint, sizeof(hint), GetText("Tap to continue...", 1));
    WordWrap(hint, 0.9f * W);
    f32 size[2] = {0.0f, 0.0f};
    MeasureText(hint, size, 0);
    // Example: a left speaker on a 1024-wide screen centres the hint on x 768, one and a quarter
    // hint heights above the bottom.
    DrawText((left ? 0.75f : 0.25f) * W - 0.5f * size[0], H - 1.25f * size[1], 0.0f, white, hint);
}

void CDialog::Render()
{
    if (!dwOverlay)
        return;
    tagRENDERSTATE entry;
    BeginScreen2D(&entry);
    // Dimmed backdrop: alpha 192 at full fade, none at 0.
    DrawQuad2D(nullptr, 0.0f, 0.0f, (f32)OSEnv.dwWidth, (f32)OSEnv.dwHeight, 0.0f, 0.0f, 1.0f, 1.0f,
               (u32)std::lround(std::fabs(fFade) * 192.0f) << 24);
    if (hfntDialog)
        SelectFont(hfntDialog);
    // The weights sum to 1; at fCrossFade 1 the previous speaker has weight 0 and is skipped.
    DrawSpeaker(FindPerson(szSpeaker), szLine, fCrossFade);
    DrawSpeaker(FindPerson(szPrevSpeaker), szPrevLine, 1.0f - fCrossFade);
    SelectDefaultFont(1);
    ApplyRenderState(&entry);
    End2D();
    // The fade and cross-fade are stepped after drawing, so each frame shows the values of the
    // step before.
    MoveFade(&fFade, fFadeTarget);
    if (fCrossFade < 1.0f)
        NoteScreenMotion();
    // The cross-fade takes as many frames as a full fade.
    fCrossFade += RenderState.FadeSpeed * fFI;
    if (fCrossFade > 1.0f)
        fCrossFade = 1.0f;
}

void LoadDialogScreen()
{
    // Loaded once: objects already present mean the screen is there, which ReloadTexts also relies
    // on.
    if (!pDialog || pDialog->dwObjects)
        return;
    char path[MAX_PATH_LEN] = "Scenes";
    if (FindLevelFile(path, sizeof(path)))
        pDialog->Load(LT_DIALOG, path, nullptr);
}

bool UpdateDialogOverlay()
{
    if (!pDialog || !pDialog->dwOverlay)
        return false;
    pDialog->Update();
    // True while the dialog is open or still fading, so the caller keeps the level paused.
    if (pDialog->fFade != 0.0f || pDialog->fFadeTarget != 0.0f)
        return true;
    pDialog->dwOverlay = 0;
    // A zoom changed during the dialog is reset for the level.
    if (pInput)
        pInput->fZoom = 1.0f;
    if (OSEnv.dwNextGameState == GS_WON)
    {
        if (pLevel)
        {
            // After a won dialog the level fades in again from 0.
            pLevel->fFade = 0.0f;
            pLevel->fFadeTarget = 1.0f;
        }
        LevelResult = LR_WON;
        OSEnv.dwGameState = GS_WON;
    }
    else
        OSEnv.dwGameState = OSEnv.dwNextGameState;
    return true;
}
