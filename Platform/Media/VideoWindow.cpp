/*
 * Shows video frames in a child of a given parent X window, using an X display connection that
 * this object opens and closes itself. Create picks a pixel format from the screen's default
 * visual, makes and maps the child window, and must succeed before Move or Present do anything.
 * Present keeps an image the size of the window, rebuilding it whenever Move or Create changed
 * that size. It scales each RGBA frame into the image through the media module's scaler, whose
 * context is kept in pSws between frames, then draws the image. Destroy releases the image,
 * window, connection and scaler, and runs on every failure path of Create.
 */
#include "Media/VideoWindow.h"
#include "Media/MediaSource.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdlib>
#include <cstring>

// Largest side accepted: 16384*16384*4 bytes is at most 1 GiB of pixels, and a row of 65536 bytes
// fits the int row length given to XCreateImage.
static const int kMaxSide = 16384;

CVideoWindow::CVideoWindow()
    : pDisplay(nullptr), hParent(0), hWnd(0), iWidth(0), iHeight(0), pImage(nullptr), iPixFmt(AV_PIX_FMT_NONE),
      pSws(nullptr)
{
}

CVideoWindow::~CVideoWindow()
{
    Destroy();
}

bool CVideoWindow::Create(const char* displayName, unsigned long parent, int x, int y, int width, int height)
{
    // Calling Create again first closes the earlier connection and window.
    Destroy();
    pDisplay = XOpenDisplay(displayName);
    if (!pDisplay)
        return false;
    int screen = DefaultScreen(pDisplay);
    Visual* visual = DefaultVisual(pDisplay, screen);
    int depth = DefaultDepth(pDisplay, screen);
    // The image format follows the screen's visual: 24/32-bit and 16-bit
    // true colour are drawn; anything else is refused.
    if (visual->c_class != TrueColor)
        iPixFmt = AV_PIX_FMT_NONE;
    else if ((depth == 24 || depth == 32) && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
             visual->blue_mask == 0xff)
        iPixFmt = AV_PIX_FMT_BGR0;
    else if (depth == 16 && visual->red_mask == 0xf800 && visual->green_mask == 0x7e0 && visual->blue_mask == 0x1f)
        iPixFmt = AV_PIX_FMT_RGB565LE;
    else
        iPixFmt = AV_PIX_FMT_NONE;
    // The Destroy here also closes the display connection just opened.
    if (iPixFmt == AV_PIX_FMT_NONE || !parent)
    {
        Destroy();
        return false;
    }
    hParent = parent;
    // A zero or negative size makes the child cover the whole parent from its origin.
    if (width <= 0 || height <= 0)
    {
        XWindowAttributes attr;
        if (!XGetWindowAttributes(pDisplay, parent, &attr))
        {
            Destroy();
            return false;
        }
        x = y = 0;
        width = attr.width;
        height = attr.height;
    }
    if (width > kMaxSide || height > kMaxSide)
    {
        Destroy();
        return false;
    }
    XSetWindowAttributes wa;
    memset(&wa, 0, sizeof(wa));
    wa.colormap = DefaultColormap(pDisplay, screen);
    wa.background_pixel = BlackPixel(pDisplay, screen);
    wa.border_pixel = 0;
    wa.event_mask = 0; // input goes through to the parent
    hWnd = XCreateWindow(pDisplay, parent, x, y, (unsigned)width, (unsigned)height, 0, depth, InputOutput, visual,
                         CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &wa);
    if (!hWnd)
    {
        Destroy();
        return false;
    }
    iWidth = width;
    iHeight = height;
    XMapRaised(pDisplay, hWnd);
    // Waits until the server has handled the creation and mapping before reporting success.
    XSync(pDisplay, False);
    return true;
}

void CVideoWindow::Destroy()
{
    if (pImage)
    {
        // The pixel buffer came from malloc, so it is freed here and cleared before XDestroyImage,
        // which would otherwise free it too.
        XImage* img = (XImage*)pImage;
        free(img->data);
        img->data = nullptr;
        XDestroyImage(img);
        pImage = nullptr;
    }
    if (pDisplay)
    {
        if (hWnd)
            XDestroyWindow(pDisplay, hWnd);
        XSync(pDisplay, False);
        XCloseDisplay(pDisplay);
    }
    MediaFreeScaler(pSws);
    pSws = nullptr;
    pDisplay = nullptr;
    hWnd = 0;
    hParent = 0;
    iWidth = iHeight = 0;
}

bool CVideoWindow::Move(int x, int y, int width, int height)
{
    if (!pDisplay || !hWnd)
        return false;
    // Same rule as Create, using the parent remembered there; the image is rebuilt at the next
    // Present because iWidth and iHeight change.
    if (width <= 0 || height <= 0)
    {
        XWindowAttributes attr;
        if (!XGetWindowAttributes(pDisplay, hParent, &attr))
            return false;
        x = y = 0;
        width = attr.width;
        height = attr.height;
    }
    if (width > kMaxSide || height > kMaxSide)
        return false;
    XMoveResizeWindow(pDisplay, hWnd, x, y, (unsigned)width, (unsigned)height);
    XFlush(pDisplay);
    iWidth = width;
    iHeight = height;
    return true;
}

bool CVideoWindow::EnsureImage()
{
    XImage* img = (XImage*)pImage;
    // Reused as long as its size still matches the window.
    if (img && img->width == iWidth && img->height == iHeight)
        return true;
    if (img)
    {
        free(img->data);
        img->data = nullptr;
        XDestroyImage(img);
        pImage = nullptr;
    }
    int screen = DefaultScreen(pDisplay);
    // Four bytes for BGR0 and two for RGB565LE: a 640x480 window at 32 bits takes 1,228,800 bytes
    // in rows of 2560.
    int bpp = iPixFmt == AV_PIX_FMT_BGR0 ? 4 : 2;
    char* data = (char*)malloc((size_t)iWidth * iHeight * bpp);
    if (!data)
        return false;
    img = XCreateImage(pDisplay, DefaultVisual(pDisplay, screen), (unsigned)DefaultDepth(pDisplay, screen), ZPixmap, 0,
                       data, (unsigned)iWidth, (unsigned)iHeight, bpp * 8, iWidth * bpp);
    if (!img)
    {
        free(data);
        return false;
    }
    // The scaler writes BGR0 and RGB565LE in little-endian order, so the image is declared to hold
    // that order.
    img->byte_order = LSBFirst;
    pImage = img;
    return true;
}

bool CVideoWindow::Present(const uint8_t* rgba, int width, int height, int stride)
{
    if (!pDisplay || !hWnd || !rgba || width <= 0 || height <= 0)
        return false;
    if (!EnsureImage())
        return false;
    XImage* img = (XImage*)pImage;
    // The module's scaler keeps its context between frames.
    void* ctx = MediaScaleFrame(pSws, rgba, width, height, stride, iPixFmt, (uint8_t*)img->data, iWidth, iHeight,
                                img->bytes_per_line);
    if (!ctx)
    {
        pSws = nullptr; // a failed remake has freed the old context
        return false;
    }
    pSws = (SwsContext*)ctx;
    // Draws the whole window-sized image at the window's origin.
    XPutImage(pDisplay, hWnd, DefaultGC(pDisplay, DefaultScreen(pDisplay)), img, 0, 0, 0, 0, (unsigned)iWidth,
              (unsigned)iHeight);
    XFlush(pDisplay);
    return true;
}
