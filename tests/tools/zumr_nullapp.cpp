// A program whose application factory yields no object: the framework must
// end it with exit code 1.
#include "Shell/PVRShell.h"

static PVRShell* NoApplication()
{
    return nullptr;
}

int main(int argc, char** argv)
{
    return ShellMain(argc, argv, NoApplication);
}
