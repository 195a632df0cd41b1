// Runs a child program through RunProcess from inside a framework window, and
// prints what happened: whether it started, its exit code, whether a quit was
// requested, and the main window's map state before and after.
// Usage: zumr_runproc <program below this folder> [arguments...]
// The child gets the main window's id as its first argument.
#include <X11/Xlib.h>

#include "Shell/PVRShell.h"
#include "System/OSEnv.h"
#include "System/SysMsg.h"

#include <cstdio>
#include <string>

static const char* g_program = "";
static std::string g_args;

static const char* MapState()
{
    ShellWindowRecord* rec = ShellGetWindowRecord();
    XWindowAttributes wa;
    if (!rec || !rec->hWnd || !XGetWindowAttributes(rec->pDisplay, rec->hWnd, &wa))
        return "none";
    return wa.map_state == IsViewable ? "IsViewable" : wa.map_state == IsUnmapped ? "IsUnMapped" : "IsUnviewable";
}

class RunProcApp : public PVRShell
{
public:
    bool InitApplication() override
    {
        ShellSetTextPref(0, "ZUMR");
        ShellSetWindowParams(320, 240, 24, 1);
        return true;
    }
    bool QuitApplication() override { return true; }
    bool InitView() override
    {
        const char* before = MapState();
        ShellWindowRecord* rec = ShellGetWindowRecord();
        char args[MAX_PATH_LEN];
        snprintf(args, sizeof(args), "%lu%s%s", (unsigned long)rec->hWnd, g_args.empty() ? "" : " ",
                 g_args.c_str());
        i32 code = -100;
        bool started = RunProcess(g_program, args, &code);
        printf("started=%d code=%d quit=%u before=%s after=%s\n", started ? 1 : 0, code, OSEnv.bQuit, before,
               MapState());
        fflush(stdout);
        return true;
    }
    bool ReleaseView() override { return true; }
    bool RenderScene() override { return false; }
};

static PVRShell* Create()
{
    return new RunProcApp();
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: zumr_runproc <program> [arguments...]\n");
        return 2;
    }
    g_program = argv[1];
    for (int i = 2; i < argc; ++i)
    {
        if (!g_args.empty())
            g_args += ' ';
        g_args += argv[i];
    }
    return ShellMain(1, argv, Create);
}
