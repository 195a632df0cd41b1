// The game's entry points as the engine calls them.
#pragma once
#include "Core/Types.h"

u32 GameInit();
void GameExit();
void GameUpdate();
void GameRender();
// Hands the entry points above to the engine.
void GameRegister();
