// The executable: registers the game with the engine and runs the framework.
#include "Game/Game.h"
#include "System/OSWrap.h"

int main(int argc, char** argv)
{
    GameRegister();
    return ShellMain(argc, argv, CreateApplication);
}
