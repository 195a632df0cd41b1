#include "Game/Game.h"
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

void GameRender()
{
}

void GameRegister()
{
    static const tagGAMEHOOKS hooks = {GameInit, GameExit, GameUpdate, GameRender};
    SetGameHooks(&hooks);
}
