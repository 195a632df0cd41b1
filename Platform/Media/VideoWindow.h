// The window a video is shown in: a child of a parent X window, drawn through
// a display connection of its own so the player's thread can draw while the
// application's thread keeps its connection. The child takes no input, so
// keys and clicks over it reach the parent. Not locked: its owner serialises
// the calls.
#pragma once
#include <cstdint>

typedef struct _XDisplay Display;
struct SwsContext;

class CVideoWindow
{
public:
    CVideoWindow();
    ~CVideoWindow();

    // Makes the child window on the display named displayName (null: the
    // default display). A zero width or height takes the parent's size.
    bool Create(const char* displayName, unsigned long parent, int x, int y, int width, int height);
    void Destroy();
    bool Move(int x, int y, int width, int height);
    // Scales an RGBA picture to the window and draws it.
    bool Present(const uint8_t* rgba, int width, int height, int stride);

private:
    bool EnsureImage();

    Display* pDisplay;
    unsigned long hParent;
    unsigned long hWnd;
    int iWidth, iHeight;
    void* pImage;      // XImage*
    int iPixFmt;       // AVPixelFormat of the image
    SwsContext* pSws;
};
