#include "Game/Game.h"
#include "Render/RenderTarget.h"
#include "System/OSWrap.h"

u32 GameInit()
{
    return 1;
}

void GameExit()
{
}

void GameUpdate()
{
}

// One frame: cleared, an empty scene, overlays, composed and presented.
void GameRender()
{
    BeginFrame(0);
    BeginScene();
    EndScene();
    EndFrame();
}

void GameRegister()
{
    static const tagGAMEHOOKS hooks = {GameInit, GameExit, GameUpdate, GameRender};
    SetGameHooks(&hooks);
}
