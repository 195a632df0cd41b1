// Shows one message box and prints its result: zumr_msgbox <icon> <buttons> <text>
#include "System/OSEnv.h"
#include "System/SysMsg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        fprintf(stderr, "usage: zumr_msgbox <icon> <buttons> <text>\n");
        return 2;
    }
    strcpy(OSEnv.szCode, "ZUMR");
    i32 r = ShowOSMessageBox(argv[3], (u32)atoi(argv[1]), (u32)atoi(argv[2]), nullptr);
    printf("result=%d\n", r);
    return 0;
}
