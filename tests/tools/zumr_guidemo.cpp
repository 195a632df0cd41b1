// A dialog with every widget kind and a 100-row table, shown in the engine's
// own window for the GUI script test. The dialog files come from the folder
// named by ZUMR_GUIDEMO_DIR: "a.ini" (the main dialog) and "b.ini" (a second
// one, opened by button 10 and closed by the back key). Every callback
// message goes to standard output as "ev <dialog> <widget> <message>
// <param>", and every change of the table's selection or whole-pixel scroll
// as "table <selection> <scroll>".
//
// With ZUMR_GUIDEMO_MSGBOX set it shows no dialog: the B key opens a Yes/No
// message box, and its answer is printed as "result <dwMsgResult> <callback
// value> <frames>", frames counting the update hook's calls while the box was
// open (the frame under the box keeps running).
//
// In both modes every change of pointer 0 as a frame takes it is printed as
// "ptr <pressed> <x> <y> <gliding>" (gliding: released with a velocity left;
// the position follows the pointer while it is pressed), so that a test can
// wait for each step of a drag to be taken and for a glide to end. Under a
// box every tenth frame is printed as "tick <frames>".
#include "Gui/GuiDialog.h"
#include "Gui/MessageBox.h"
#include "Gui/TableView.h"
#include "Core/IniFile.h"
#include "Render/RenderTarget.h"
#include "Render/Texture.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/OSWrap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
CGuiDialog* pMain = nullptr;
CGuiDialog* pSecond = nullptr;
HTEX htexIcon = nullptr;
i32 iLastSelection = -2, iLastScroll = -1;
bool bMsgMode = false;
u32 dwModalFrames = 0;
i32 iCallbackValue = -9;
u8 bKeyBWasDown = 0;
bool bShownTold = false;
std::string LastPointer;

void ReportPointer()
{
    if (!pInput)
        return;
    const tagPOINTERSTATE& p = pInput->State[0];
    char line[64];
    snprintf(line, sizeof(line), "ptr %u %d %d %d", p.bPressed ? 1u : 0u, p.x, p.y,
             !p.bPressed && (p.vx != 0.0f || p.vy != 0.0f) ? 1 : 0);
    if (LastPointer != line)
    {
        LastPointer = line;
        printf("%s\n", line);
        fflush(stdout);
    }
}

void MsgDone(i32 result)
{
    iCallbackValue = result;
}

// The B key opens a box; the update hook keeps counting under it.
void MsgUpdate()
{
    if (OSEnv.bModal)
    {
        ++dwModalFrames;
        ReportPointer();
        if (dwModalFrames % 10 == 0)
        {
            printf("tick %u\n", dwModalFrames);
            fflush(stdout);
        }
        // Once per box, when it has faded in and takes answers.
        if (!bShownTold && MessageBoxShown())
        {
            bShownTold = true;
            printf("box shown\n");
            fflush(stdout);
        }
        return;
    }
    ReportPointer();
    const u8 down = pInput && (pInput->bKeys[0x30] & 0x80) ? 1 : 0;
    if (down && !bKeyBWasDown)
    {
        dwModalFrames = 0;
        iCallbackValue = -9;
        bShownTold = false;
        printf("box open\n");
        fflush(stdout);
        ShowMessageBox("Leave the level and lose the items found so far?", MB_QUESTION, MB_YESNO, MsgDone);
        printf("result %d %d %u\n", OSEnv.dwMsgResult, iCallbackValue, dwModalFrames);
        fflush(stdout);
        // The frames under the box took the key's later changes: its state
        // now, not the one before the box, is what the next frame compares
        // with, or a press taken by the very next frame would be seen as the
        // old press still held.
        bKeyBWasDown = pInput && (pInput->bKeys[0x30] & 0x80) ? 1 : 0;
        return;
    }
    bKeyBWasDown = down;
}

std::string Folder()
{
    const char* d = getenv("ZUMR_GUIDEMO_DIR");
    return d ? std::string(d) + "/" : std::string();
}

const char* Name(CGuiDialog* d)
{
    return d == pMain ? "A" : (d == pSecond ? "B" : "?");
}

u32 Callback(CGuiDialog* d, CImage* w, u32 msg, u32 param, u32)
{
    printf("ev %s %u %u %u\n", Name(d), w ? w->dwID : 0, msg & 0xFFFF, param);
    fflush(stdout);
    if (d == pMain && msg == GUIMSG_WIDGET && (param & GUIE_CLICK0) && w)
    {
        if (w->dwKind == GUI_RADIO)
            d->SetChecked(w->dwID, 1);
        if (w->dwID == 10 && !pSecond)
        {
            pSecond = new CGuiDialog((Folder() + "b.ini").c_str(), Callback);
            pSecond->Activate();
            return 0; // the screen changed
        }
    }
    if (d == pSecond && msg == GUIMSG_BACK)
    {
        // Destroyed from inside its own update: the main dialog is active again.
        CGuiDialog* gone = pSecond;
        delete gone;
        pSecond = nullptr;
        return 0;
    }
    return 1;
}

CTableView* Table()
{
    CImageTable* t = pMain ? dynamic_cast<CImageTable*>(pMain->Find(50)) : nullptr;
    return t ? t->pTable : nullptr;
}

u32 DemoInit()
{
    // Back presses go to the dialogs, not to the quit hint.
    OSEnv.bMenuInput = 0;
    bMsgMode = getenv("ZUMR_GUIDEMO_MSGBOX") != nullptr;
    if (bMsgMode)
        return 1;
    if (pTextsIni)
    {
        pTextsIni->SetString(OSEnv.szLangID, "IDS_OPEN", "Open");
        pTextsIni->SetString(OSEnv.szLangID, "IDS_CLOSE", "Close");
    }
    htexIcon = LoadTexture((Folder() + "icon.png").c_str(), 0, nullptr);
    pMain = new CGuiDialog((Folder() + "a.ini").c_str(), Callback);
    pMain->SetProgressColour(40, 50, 100, 0xFF0000FFu);
    if (CTableView* t = Table())
        for (u32 i = 0; i < 100; ++i)
        {
            char text[32];
            snprintf(text, sizeof(text), "Row %u", i);
            t->AddItem(htexIcon, nullptr, text, nullptr, 0xFFFFFFFFu, i, nullptr);
        }
    pMain->Activate();
    return 1;
}

void DemoExit()
{
    delete pSecond;
    pSecond = nullptr;
    delete pMain;
    pMain = nullptr;
    ReleaseTexture(htexIcon);
    htexIcon = nullptr;
}

void DemoUpdate()
{
    if (bMsgMode)
    {
        MsgUpdate();
        return;
    }
    if (CGuiDialog* d = GetActiveDialog())
        d->Update();
    if (CTableView* t = Table())
    {
        i32 scroll = (i32)std::floor(t->GetScroll());
        if (t->GetSelection() != iLastSelection || scroll != iLastScroll)
        {
            iLastSelection = t->GetSelection();
            iLastScroll = scroll;
            printf("table %d %d\n", iLastSelection, iLastScroll);
            fflush(stdout);
        }
    }
    ReportPointer();
}

void DemoRender()
{
    BeginFrame(0);
    BeginScene();
    if (CGuiDialog* d = GetActiveDialog())
        d->Draw(0xFFFFFFFFu);
    EndScene();
    EndFrame();
}
} // namespace

int main(int argc, char** argv)
{
    static const tagGAMEHOOKS hooks = {DemoInit, DemoExit, DemoUpdate, DemoRender};
    SetGameHooks(&hooks);
    return ShellMain(argc, argv, CreateApplication);
}
