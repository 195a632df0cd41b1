// The engine in its own window with the developer menu installed, for the
// developer-menu script test. The game stands in state 5 and adds two rows
// of its own ("Bloom", "Dump Textures"). Printed to standard output: "state
// <n>" at every change of the game state word, "menu <0|1>" when the menu
// opens or closes, "view <x> <y> <w> <row height>" at every opening, and
// "label <id> <text>" whenever the label of the first row with that id
// changes (line breaks as "|"). "tab <1|0>" follows the Tab key's state as
// the frames take it, after what that frame did with it.
#include "Gui/DevMenu.h"
#include "Gui/TableView.h"
#include "Render/RenderTarget.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/OSWrap.h"

#include <cstdio>
#include <string>

namespace
{
u32 dwLastState = 0xFFFFFFFFu;
int iLastOpen = -1;
int iLastTab = 0;
std::string LastLabel[2];
const u32 kWatched[2] = {32, 176};

void GameRows()
{
    char label[256];
    DevMenuLabel(32, label, sizeof(label));
    pDevMenu->AddItem(nullptr, nullptr, label, "", 0xFFFFFFFFu, 32, nullptr);
    pDevMenu->AddItem(nullptr, nullptr, "Dump Textures", "", 0xFFFFFFFFu, 184, nullptr);
}

u32 DemoInit()
{
    InstallDevMenu();
    OSEnv.pfnDevMenu = GameRows;
    OSEnv.dwGameState = 5;
    return 1;
}

void DemoExit()
{
}

void Report()
{
    if (OSEnv.dwGameState != dwLastState)
    {
        dwLastState = OSEnv.dwGameState;
        printf("state %u\n", dwLastState);
    }
    const int open = pDevMenu ? 1 : 0;
    if (open != iLastOpen)
    {
        iLastOpen = open;
        printf("menu %d\n", open);
        if (pDevMenu)
            printf("view %d %d %d %d\n", pDevMenu->rcView[0], pDevMenu->rcView[1], pDevMenu->rcView[2],
                   pDevMenu->GetCellHeight());
        LastLabel[0].clear();
        LastLabel[1].clear();
    }
    for (int i = 0; i < 2 && pDevMenu; ++i)
    {
        tagCTVITEM* row = pDevMenu->FindItem(kWatched[i]);
        std::string text = row && row->szText1 ? row->szText1 : "";
        for (char& ch : text)
            if (ch == '\n')
                ch = '|';
        if (text != LastLabel[i])
        {
            LastLabel[i] = text;
            printf("label %u %s\n", kWatched[i], text.c_str());
        }
    }
    const int tab = pInput && (pInput->bKeys[SC_TAB] & 0x80) ? 1 : 0;
    if (tab != iLastTab)
    {
        iLastTab = tab;
        printf("tab %d\n", tab);
    }
    fflush(stdout);
}

void DemoUpdate()
{
    Report();
}

void DemoRender()
{
    BeginFrame(0);
    BeginScene();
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
