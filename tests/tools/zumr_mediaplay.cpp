// Plays a video through the media layer in a window of its own and ends on a
// key press or a click over the video (or at the end of the file). Prints
// "playing" once running and "ended by input" or "ended by completion", then
// "position <where it stood> of <duration>" (the file's time units).
// Usage: zumr_mediaplay FILE [asf]
#include "Media/Media.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: %s FILE [asf]\n", argv[0]);
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
    {
        fprintf(stderr, "no display\n");
        return 2;
    }
    int screen = DefaultScreen(dpy);
    Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, 640, 480, 0, BlackPixel(dpy, screen),
                                     WhitePixel(dpy, screen));
    XStoreName(dpy, win, "ZUMRVIDEO");
    XSelectInput(dpy, win, KeyPressMask | ButtonPressMask | StructureNotifyMask);
    XMapWindow(dpy, win);
    for (;;)
    {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == MapNotify)
            break;
    }

    uint32_t flags = MEDIA_OPEN_VIDEO | MEDIA_OPEN_AUDIO;
    if (argc > 2 && !strcmp(argv[2], "asf"))
        flags |= MEDIA_SOURCE_ASF;
    CMediaPlayer* player = new CMediaPlayer();
    uint32_t r = player->Open(argv[1], flags);
    if (r == MEDIA_OK)
        r = player->SetVideoWindow(dpy, win, 0, 0, 0, 0);
    if (r == MEDIA_OK)
        r = player->Run();
    if (r != MEDIA_OK)
    {
        fprintf(stderr, "open failed with 0x%08x\n", r);
        delete player;
        XCloseDisplay(dpy);
        return 1;
    }
    printf("playing\n");
    fflush(stdout);

    const char* how = "timeout";
    for (int i = 0; i < 12000 && !strcmp(how, "timeout"); ++i)
    {
        while (XPending(dpy))
        {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == KeyPress || ev.type == ButtonPress)
                how = "input";
        }
        tagMEDIAEVENT mev;
        while (player->GetEvent(&mev))
            if (mev.iCode == MEDIA_EVENT_COMPLETE && !strcmp(how, "timeout"))
                how = "completion";
        usleep(5000);
    }
    // Where playback stood when it ended, in the file's own time units.
    int64_t position = -1, stop = -1;
    player->GetPositions(&position, &stop);
    const long long duration = (long long)player->GetDuration();
    player->Close();
    delete player;
    printf("ended by %s\n", how);
    printf("position %lld of %lld\n", (long long)position, duration);
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
    return 0;
}
