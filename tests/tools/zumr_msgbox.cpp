// Shows one message box and prints its result:
// zumr_msgbox <icon> <buttons> <text> [end]; "end": the box keeps the text's end
#include "System/OSEnv.h"
#include "System/SysMsg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        fprintf(stderr, "usage: zumr_msgbox <icon> <buttons> <text> [end]\n");
        return 2;
    }
    strcpy(OSEnv.szCode, "ZUMR");
    const u32 show = argc > 4 && !strcmp(argv[4], "end") ? MSGBOX_SHOW_END : MSGBOX_SHOW_START;
    i32 r = ShowOSMessageBox(argv[3], (u32)atoi(argv[1]), (u32)atoi(argv[2]), nullptr, show);
    printf("result=%d\n", r);
    return 0;
}
