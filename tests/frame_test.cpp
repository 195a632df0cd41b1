// The frame loop without a window: application keys, activation, state
// changes, modal loops, text entry, the screen size, the posted-message
// queue and the event gate.
#include <gtest/gtest.h>

#include "Core/Clock.h"
#include "Shell/PVRShell.h"
#include "Shell/VirtualKeys.h"
#include "System/Input.h"
#include "System/OSWrap.h"
#include "System/Window.h"

#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace
{
class FrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        memset(&OSEnv, 0, sizeof(OSEnv));
        OSEnv.dwWidth = 1280;
        OSEnv.dwHeight = 720;
        OSEnv.bEngineReady = 1;
        OSEnv.bMenuInput = 1;
        clock = new CGameClock();
        pGameClock = clock;
        input = new CInput();
        pInput = input;
        ResetFrameClock();
    }
    void TearDown() override
    {
        delete input;
        pInput = nullptr;
        delete clock;
        pGameClock = nullptr;
        memset(&OSEnv, 0, sizeof(OSEnv));
    }
    CGameClock* clock = nullptr;
    CInput* input = nullptr;
};

TEST_F(FrameTest, BackKeyQuitsOnlyOnASecondPressWithinThreeSeconds)
{
    struct
    {
        u32 time;   // game-clock time of the press
        u32 quit;   // bQuit after it
    } table[] = {
        {0, 0},    // the first press only shows the hint, even right at start
        {100, 1},  // within 3 s of the hint
    };
    for (const auto& row : table)
    {
        clock->dwTime = row.time;
        OSEnv.dwKeyBack = 1;
        HandleAppKeys();
        EXPECT_EQ(OSEnv.bQuit, row.quit) << row.time;
        EXPECT_EQ(OSEnv.dwKeyBack, 0u);
    }

    // More than 3 s (360 ticks) after the hint shows the hint again.
    OSEnv.bQuit = 0;
    clock->dwTime = 1000;
    OSEnv.dwKeyBack = 1;
    HandleAppKeys();
    EXPECT_EQ(OSEnv.dwBackPressTick, 1000u);
    clock->dwTime = 1361;
    OSEnv.dwKeyBack = 1;
    HandleAppKeys();
    EXPECT_EQ(OSEnv.bQuit, 0u);
    EXPECT_EQ(OSEnv.dwBackPressTick, 1361u);
    clock->dwTime = 1361 + 360;
    OSEnv.dwKeyBack = 1;
    HandleAppKeys();
    EXPECT_EQ(OSEnv.bQuit, 1u);

    // Without menu input the key is left for the game.
    OSEnv.bQuit = 0;
    OSEnv.bMenuInput = 0;
    OSEnv.dwKeyBack = 1;
    HandleAppKeys();
    EXPECT_EQ(OSEnv.dwKeyBack, 1u);
    EXPECT_EQ(OSEnv.bQuit, 0u);

    // The full-screen key is consumed.
    OSEnv.dwKeyFullscreen = 1;
    HandleAppKeys();
    EXPECT_EQ(OSEnv.dwKeyFullscreen, 0u);
}

TEST_F(FrameTest, FocusLossSuspendsOnceAndFocusGainResumes)
{
    OSEnv.dwGameState = 5;
    OSEnv.dwPrevGameState = 5;
    OnDeactivate(0);
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_SUSPENDED);
    EXPECT_EQ(OSEnv.dwPausedGameState, 5u);
    EXPECT_EQ(OSEnv.bSuspended, 1u);
    EXPECT_EQ(clock->bPaused, 1u);

    // A second loss changes nothing.
    OSEnv.dwGameState = GS_WAIT_TOUCH;
    clock->bPaused = 0;
    OnDeactivate(0);
    EXPECT_EQ(OSEnv.dwPausedGameState, 5u);
    EXPECT_EQ(clock->bPaused, 0u);
    clock->bPaused = 1;

    // Regaining the focus while waiting for a touch resumes; the next frame
    // restores the saved state and restarts the frame clock.
    fFI = 3.0f;
    OnResume();
    EXPECT_EQ(OSEnv.bSuspended, 0u);
    EXPECT_EQ(clock->bPaused, 0u);
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_RESUME);
    EXPECT_FLOAT_EQ(fFI, 1.0f);
    clock->dwTime = 777;
    RunFrame();
    EXPECT_EQ(OSEnv.dwGameState, 5u);
    EXPECT_EQ(OSEnv.dwStateTick, 777u);
    // Resuming twice does nothing.
    OnResume();
    EXPECT_EQ(OSEnv.dwGameState, 5u);

    // Losing the focus in the developer menu keeps the menu and the saved state.
    OSEnv.dwGameState = GS_DEVMENU;
    OSEnv.dwPausedGameState = 9;
    OnDeactivate(0);
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_DEVMENU);
    EXPECT_EQ(OSEnv.dwPausedGameState, 9u);
    OnResume();

    // Nothing happens before the engine is ready.
    OSEnv.bEngineReady = 0;
    OSEnv.dwGameState = 5;
    OnDeactivate(0);
    EXPECT_EQ(OSEnv.bSuspended, 0u);
    EXPECT_EQ(OSEnv.dwGameState, 5u);
}

// Closes the developer menu as its own toggle does: the state it stood over
// comes back.
void CloseDevMenu()
{
    if (OSEnv.dwGameState == GS_DEVMENU)
        OSEnv.dwGameState = OSEnv.dwDevMenuGameState;
}

TEST_F(FrameTest, DevMenuClosedWithoutFocusSuspendsTheStateItStoodOver)
{
    struct
    {
        const char* what;
        u32 menuOver;     // the state the menu was opened over
        bool focusLost;   // the focus was lost while the menu was open
        u32 state;        // the game state after the closing frame's keys
        u32 paused;       // dwPausedGameState then
    } table[] = {
        {"focus lost in the menu", 17, true, GS_SUSPENDED, 17},
        {"focus kept", 17, false, 17, 3},
        {"menu over a suspension", GS_WAIT_TOUCH, true, GS_WAIT_TOUCH, 3},
    };
    void (*saved)() = pfnToggleDevMenu;
    pfnToggleDevMenu = CloseDevMenu;
    for (const auto& row : table)
    {
        OSEnv.bSuspended = 0;
        OSEnv.dwPausedGameState = 3; // stale, from an earlier suspension
        OSEnv.dwDevMenuGameState = row.menuOver;
        OSEnv.dwGameState = GS_DEVMENU;
        if (row.focusLost)
        {
            OnDeactivate(0);
            EXPECT_EQ(OSEnv.dwGameState, (u32)GS_DEVMENU) << row.what;
            EXPECT_EQ(OSEnv.dwPausedGameState, 3u) << row.what;
        }
        HandleAppKeys();
        EXPECT_EQ(OSEnv.dwGameState, row.state) << row.what;
        EXPECT_EQ(OSEnv.dwPausedGameState, row.paused) << row.what;
        // Regaining the focus from there ends where the game was.
        OnResume();
        if (OSEnv.dwGameState == GS_SUSPENDED)
        {
            OSEnv.dwGameState = GS_RESUME; // the touch that ends the wait
            RunFrame();
            EXPECT_EQ(OSEnv.dwGameState, row.menuOver) << row.what;
        }
        EXPECT_EQ(OSEnv.bSuspended, 0u) << row.what;
        EXPECT_EQ(clock->bPaused, 0u) << row.what;
    }
    pfnToggleDevMenu = saved;
}

std::vector<std::string> g_calls;
void UpdateHook()
{
    g_calls.push_back("update " + std::to_string(OSEnv.dwGameState));
}
void RenderHook()
{
    g_calls.push_back("render");
}

TEST_F(FrameTest, FocusLossRunsOneFrameAtOnce)
{
    g_calls.clear();
    OSEnv.pfnUpdate = UpdateHook;
    OSEnv.pfnRender = RenderHook;
    OSEnv.dwGameState = 7;
    OSEnv.dwPrevGameState = 7;
    OnDeactivate(1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"update 32", "render"}));
    EXPECT_EQ(OSEnv.dwPrevGameState, (u32)GS_SUSPENDED);
}

TEST_F(FrameTest, StateChangeRestartsTheFrameClock)
{
    OSEnv.dwGameState = 3;
    fFI = 4.0f;
    clock->dwTime = 55;
    RunFrame();
    EXPECT_EQ(OSEnv.dwPrevGameState, 3u);
    EXPECT_EQ(OSEnv.dwStateTick, 55u);
    EXPECT_FLOAT_EQ(fFI, 1.0f);
    fFI = 4.0f;
    RunFrame(); // no change: the clock runs on
    EXPECT_FLOAT_EQ(fFI, 4.0f);
}

TEST_F(FrameTest, RunFrameUpdatesInputBeforeTheGameHooks)
{
    g_calls.clear();
    OSEnv.pfnUpdate = UpdateHook;
    OSEnv.pfnRender = RenderHook;
    SetPointerState(2, 40, 50, 0, 0, 0);
    RunFrame();
    EXPECT_EQ(input->State[0].bPressedNow, 1u);
    EXPECT_EQ(input->State[0].sx, 40);
    EXPECT_EQ(g_calls.size(), 2u);
}

int g_modalFrames = 0;
int g_modalQuitAt = -1;
void ModalUpdate()
{
    ++g_modalFrames;
    if (g_modalFrames == g_modalQuitAt)
        OSEnv.bQuit = 1;
    if (g_modalFrames == 3)
        OSEnv.bModal = 0;
}
void ModalRender()
{
}

TEST_F(FrameTest, ModalLoopRunsNestedFramesAndRestoresHooks)
{
    OSWrap app;
    pApp = &app;
    struct
    {
        u32 quitBefore;
        int quitAt;
        u32 keepHooks;
        int frames;
    } table[] = {
        {0, -1, 0, 3}, // until the modal screen clears bModal
        {1, -1, 0, 0}, // quit before: ends at once
        {0, 2, 0, 2},  // quit during
        {0, -1, 1, 3}, // hooks kept: the current hooks run
    };
    for (const auto& row : table)
    {
        g_modalFrames = 0;
        g_modalQuitAt = row.quitAt;
        OSEnv.bQuit = row.quitBefore;
        OSEnv.bModal = 0;
        OSEnv.pfnUpdate = row.keepHooks ? ModalUpdate : UpdateHook;
        OSEnv.pfnRender = RenderHook;
        ModalLoop(ModalUpdate, ModalRender, row.keepHooks);
        EXPECT_EQ(g_modalFrames, row.frames);
        EXPECT_EQ(OSEnv.bModal, 0u);
        EXPECT_EQ(OSEnv.pfnUpdate, row.keepHooks ? ModalUpdate : UpdateHook);
        EXPECT_EQ(OSEnv.pfnRender, RenderHook);
    }
    // A modal loop inside a modal screen leaves bModal set afterwards.
    OSEnv.bQuit = 0;
    OSEnv.bModal = 1;
    g_modalFrames = 0;
    g_modalQuitAt = -1;
    ModalLoop(ModalUpdate, ModalRender, 0);
    EXPECT_EQ(OSEnv.bModal, 1u);
    OSEnv.bQuit = 0;
    pApp = nullptr;
}

TEST_F(FrameTest, ScreenSizeIgnoresAZeroSize)
{
    SetScreenSize(800, 600);
    EXPECT_EQ(OSEnv.dwWidth, 800u);
    EXPECT_FLOAT_EQ(OSEnv.fAspect, 800.0f / 600.0f);
    EXPECT_EQ(OSEnv.bPortrait, 0u);
    SetScreenSize(0, 0); // a minimised window
    SetScreenSize(0, 300);
    SetScreenSize(300, 0);
    EXPECT_EQ(OSEnv.dwWidth, 800u);
    EXPECT_EQ(OSEnv.dwHeight, 600u);
    SetScreenSize(600, 600);
    EXPECT_EQ(OSEnv.bPortrait, 1u);
}

std::vector<std::string> g_texts;
void TextHook(const char* text)
{
    g_texts.push_back(std::string(text) + (OSEnv.bTextInput ? "" : "|done"));
}

// UTF-16 units of a UTF-8 text.
u32 EntryUnits(const char* utf8)
{
    u32 n = 0;
    for (const unsigned char* s = (const unsigned char*)utf8; *s; ++s)
        n += (*s & 0xC0) != 0x80 ? (*s >= 0xF0 ? 2 : 1) : 0;
    return n;
}

void Type(const char* utf8)
{
    // Feeds the characters of a UTF-8 text one code point at a time.
    const unsigned char* s = (const unsigned char*)utf8;
    while (*s)
    {
        u32 cp = *s, n = 1;
        if (cp >= 0xF0)
            cp &= 0x07, n = 4;
        else if (cp >= 0xE0)
            cp &= 0x0F, n = 3;
        else if (cp >= 0xC0)
            cp &= 0x1F, n = 2;
        for (u32 i = 1; i < n; ++i)
            cp = (cp << 6) | (s[i] & 0x3F);
        s += n;
        OnCharInput(cp);
    }
}

TEST_F(FrameTest, TextEntry)
{
    g_texts.clear();
    OSEnv.pfnTextInput = TextHook;
    OSEnv.dwTextMax = 31;
    SafeCopy(OSEnv.szText, sizeof(OSEnv.szText), "Ab");
    OnCharInput('x'); // not active: nothing
    EXPECT_TRUE(g_texts.empty());
    StartTextInput();
    EXPECT_EQ(OSEnv.dwTextLen, 2u);
    Type("\xC3\xA9");         // é: two bytes, one unit
    Type("\xF0\x9F\x98\x80"); // a character outside the 16-bit plane: two units
    EXPECT_STREQ(OSEnv.szText, "Ab\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(OSEnv.dwTextLen, 5u);
    OnCharInput(8); // Backspace drops one unit: half a pair is no character
    EXPECT_STREQ(OSEnv.szText, "Ab\xC3\xA9");
    EXPECT_EQ(OSEnv.dwTextLen, 3u);
    OnCharInput(27); // Esc: nothing
    OnCharInput(1);  // other control characters are not text
    EXPECT_STREQ(OSEnv.szText, "Ab\xC3\xA9");

    // With a limit of 31 bytes the 32nd byte is dropped from both texts, and
    // a two-byte character that no longer fits whole is dropped too.
    Type("cdefghijklmnopqrstuvwxyz0123"); // 4 + 27 = 31 bytes... and one more
    EXPECT_EQ(strlen(OSEnv.szText), 31u);
    EXPECT_EQ(OSEnv.dwTextLen, 30u);
    Type("\xC3\xA9");
    EXPECT_EQ(strlen(OSEnv.szText), 31u);
    EXPECT_EQ(OSEnv.dwTextLen, 30u);

    OnCharInput(13); // Enter ends the entry; the receiver sees it ended
    EXPECT_EQ(OSEnv.bTextInput, 0u);
    EXPECT_EQ(g_texts.back(), std::string(OSEnv.szText) + "|done");

    // The buffers stay terminated: at most 255 units, whatever the limit says.
    OSEnv.szText[0] = 0;
    OSEnv.dwTextMax = 100000;
    StartTextInput();
    for (int i = 0; i < 300; ++i)
        OnCharInput('a' + i % 26);
    EXPECT_EQ(OSEnv.dwTextLen, 255u);
    EXPECT_EQ(strlen(OSEnv.szText), 255u);
    EXPECT_EQ(OSEnv.wszText[255], 0);
    size_t calls = g_texts.size();
    OnCharInput('z'); // full: nothing changes, but the callback still runs
    EXPECT_EQ(g_texts.size(), calls + 1);
    EXPECT_EQ(OSEnv.dwTextLen, 255u);
    StopTextInput();
    EXPECT_EQ(OSEnv.bTextInput, 0u);
    SetInputText("hello", 1);
    EXPECT_STREQ(OSEnv.szText, "hello");
    EXPECT_EQ(OSEnv.bTextInput, 1u);
}

// Once a character does not fit the 31 bytes, the entry is full: no later
// character is taken until Backspace makes room, so the entry only ever
// holds the typed text or its beginning. Backspace takes a whole character.
TEST_F(FrameTest, FullEntryTakesNothingUntilBackspace)
{
    const std::string mixed = "J\xC3\xBCrgen M\xC3\xBCller-L\xC3\xBC" "denscheidt \xC3\x96l\xC3\x9F"; // 35 bytes
    const std::string a27(27, 'a');
    const struct
    {
        const char* name;
        std::string typed; // \b is Backspace
        std::string held;
    } cases[] = {
        {"a two-byte letter with one byte left, then letters that would fit", mixed,
         "J\xC3\xBCrgen M\xC3\xBCller-L\xC3\xBC" "denscheidt "},
        {"Backspace makes room and typing goes on", mixed + "\b\bx", "J\xC3\xBCrgen M\xC3\xBCller-L\xC3\xBC" "denscheidx"},
        {"Backspace takes a two-byte letter whole", mixed + std::string(12, '\b') + ". \xC3\x96l\xC3\x9F",
         "J\xC3\xBCrgen M\xC3\xBCller-L. \xC3\x96l\xC3\x9F"},
        {"a four-byte letter with three bytes left, then one that fits",
         a27 + "x" + "\xF0\x9F\x98\x80" + "b", a27 + "x"},
        {"Backspace takes a four-byte letter whole", a27 + "\xF0\x9F\x98\x80" + "\b" + "xyz!" + "\b" + "\xF0\x9F\x98\x80",
         a27 + "xyz"},
        {"the 32nd byte refused, then everything after it", std::string(31, 'a') + "bc\b\bd", std::string(29, 'a') + "d"},
    };
    OSEnv.pfnTextInput = nullptr;
    OSEnv.dwTextMax = 31;
    for (const auto& c : cases)
    {
        OSEnv.szText[0] = 0;
        StartTextInput();
        Type(c.typed.c_str());
        EXPECT_EQ(std::string(OSEnv.szText), c.held) << c.name;
        EXPECT_EQ(OSEnv.dwTextLen, EntryUnits(OSEnv.szText)) << c.name;
        StopTextInput();
    }

    // A new entry is not full, whatever the one before was.
    OSEnv.szText[0] = 0;
    StartTextInput();
    Type((std::string(31, 'a') + "b").c_str());
    SafeCopy(OSEnv.szText, sizeof(OSEnv.szText), "new");
    StartTextInput();
    Type("er");
    EXPECT_STREQ(OSEnv.szText, "newer");
    StopTextInput();
}

TEST_F(FrameTest, KeysReportBackAndMenuCodes)
{
    OnKeyDown(1);
    EXPECT_EQ(OSEnv.dwKeyBack, 1u);
    OnKeyUp(1);
    EXPECT_EQ(OSEnv.dwKeyBack, 2u);
    OnKeyDown(2);
    EXPECT_EQ(OSEnv.dwKeyMenu, 1u);
    OnKeyUp(2);
    EXPECT_EQ(OSEnv.dwKeyMenu, 2u);
    bScreenshotRequest = 0;
    RequestScreenshot();
    EXPECT_EQ(bScreenshotRequest, 1u);
    bScreenshotRequest = 0;
}

TEST(ShellMessages, PostedFromOtherThreadsInOrder)
{
    ShellMessage m;
    while (ShellTakePostedMessage(&m))
    {
    }
    EXPECT_EQ(ShellWaitForEvents(0, -1), 0);

    std::thread worker([] {
        for (uint32_t i = 0; i < 100; ++i)
            ShellPostMessage(5001, i, -(intptr_t)i);
    });
    // The wait wakes up for the first message.
    EXPECT_EQ(ShellWaitForEvents(5000, -1) & SHELL_WAIT_MESSAGE, SHELL_WAIT_MESSAGE);
    worker.join();
    for (uint32_t i = 0; i < 100; ++i)
    {
        ASSERT_TRUE(ShellTakePostedMessage(&m));
        EXPECT_EQ(m.message, 5001u);
        EXPECT_EQ(m.wParam, i);
        EXPECT_EQ(m.lParam, -(intptr_t)i);
    }
    EXPECT_FALSE(ShellTakePostedMessage(&m));
    EXPECT_EQ(ShellWaitForEvents(10, -1), 0);

    // The queue is bounded.
    int accepted = 0;
    for (int i = 0; i < 5000; ++i)
        accepted += ShellPostMessage(1, 0, 0) ? 1 : 0;
    EXPECT_EQ(accepted, 4096);
    while (ShellTakePostedMessage(nullptr))
    {
    }
}

TEST(ShellMessages, WaitWatchesAnExtraDescriptor)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(ShellWaitForEvents(10, fds[0]), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(ShellWaitForEvents(1000, fds[0]), SHELL_WAIT_FD);
    ShellPostMessage(7, 0, 0);
    EXPECT_EQ(ShellWaitForEvents(1000, fds[0]), SHELL_WAIT_FD | SHELL_WAIT_MESSAGE);
    ShellTakePostedMessage(nullptr);
    close(fds[0]);
    close(fds[1]);
}

XEvent KeyEvent(int type, unsigned keycode)
{
    XEvent ev;
    memset(&ev, 0, sizeof(ev));
    ev.xkey.type = type;
    ev.xkey.keycode = keycode;
    return ev;
}

XEvent ButtonEvent(int type, unsigned button)
{
    XEvent ev;
    memset(&ev, 0, sizeof(ev));
    ev.xbutton.type = type;
    ev.xbutton.button = button;
    return ev;
}

TEST(EventGate, HoldsASecondChangeOfAKeyOrButtonUntilAFrameSawTheFirst)
{
    ShellWindowRecord rec;
    memset(&rec, 0, sizeof(rec));
    memset(&OSEnv, 0, sizeof(OSEnv));
    OSEnv.dwWidth = 640;
    OSEnv.dwHeight = 480;
    WindowSampleInput();

    // Button 1 pressed: its release waits for a frame; other buttons pass.
    XEvent press = ButtonEvent(ButtonPress, 1);
    XEvent release = ButtonEvent(ButtonRelease, 1);
    EXPECT_TRUE(WindowEventGate(&press));
    MainWndProc(&rec, &press);
    EXPECT_EQ(rec.dwButtons, 1u);
    EXPECT_FALSE(WindowEventGate(&release));
    XEvent right = ButtonEvent(ButtonPress, 3);
    EXPECT_TRUE(WindowEventGate(&right));
    XEvent wheel = ButtonEvent(ButtonPress, 4);
    EXPECT_TRUE(WindowEventGate(&wheel));
    WindowSampleInput(); // the frame has seen the press
    EXPECT_TRUE(WindowEventGate(&release));
    MainWndProc(&rec, &release);
    EXPECT_EQ(rec.dwButtons, 0u);
    EXPECT_FALSE(WindowEventGate(&press)); // a new press waits for the frame too
    WindowSampleInput();
    EXPECT_TRUE(WindowEventGate(&press));

    // Keys are held back the same way, per key code.
    XEvent keyUp = KeyEvent(KeyRelease, 38);
    XEvent keyDown = KeyEvent(KeyPress, 38);
    XEvent otherDown = KeyEvent(KeyPress, 39);
    MainWndProc(&rec, &keyUp); // no display: no virtual key, still a change
    EXPECT_FALSE(WindowEventGate(&keyDown));
    EXPECT_TRUE(WindowEventGate(&otherDown));
    WindowSampleInput();
    EXPECT_TRUE(WindowEventGate(&keyDown));

    // A pending application key holds further key presses until queried.
    ShellReportKey(SHELL_KEY_BACK);
    EXPECT_FALSE(WindowEventGate(&otherDown));
    EXPECT_TRUE(ShellIsKeyPressed(SHELL_KEY_BACK));
    EXPECT_TRUE(WindowEventGate(&otherDown));
    ShellReportKey(SHELL_KEY_LEFT); // arrows are not queried by the frame
    EXPECT_TRUE(WindowEventGate(&otherDown));
    ShellReportKey(SHELL_KEY_NONE);
    memset(&OSEnv, 0, sizeof(OSEnv));
}

// The window's event queue as the shell drains it before each frame: events
// are dispatched in order up to the first one the gate holds back.
struct GatedQueue
{
    ShellWindowRecord rec;
    std::deque<XEvent> events;
    GatedQueue()
    {
        memset(&rec, 0, sizeof(rec));
        rec.atomDelete = 77;
        rec.atomPosted = 78;
    }
    void Pump()
    {
        while (!events.empty() && WindowEventGate(&events.front()))
        {
            XEvent ev = events.front();
            events.pop_front();
            MainWndProc(&rec, &ev);
        }
    }
    // One frame: what arrived meanwhile is drained, then the frame samples.
    void Frame(const std::vector<XEvent>& arrived)
    {
        events.insert(events.end(), arrived.begin(), arrived.end());
        Pump();
        WindowSampleInput();
    }
};

XEvent FocusInEvent()
{
    XEvent ev;
    memset(&ev, 0, sizeof(ev));
    ev.xfocus.type = FocusIn;
    ev.xfocus.mode = NotifyNormal;
    ev.xfocus.detail = NotifyNonlinear;
    return ev;
}

XEvent CloseEvent(Atom del)
{
    XEvent ev;
    memset(&ev, 0, sizeof(ev));
    ev.xclient.type = ClientMessage;
    ev.xclient.message_type = 79; // the window manager's protocols
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)del;
    return ev;
}

// A key held over slow frames: its auto-repeat (presses without releases,
// detectable auto-repeat being on) comes faster than the frames. The repeats
// pass the gate at once, so the queue stays empty frame after frame and a
// click, a focus change and a close behind them are taken in the frame they
// arrive in. The key's release, a change, still waits for a frame that saw
// the press, and a new press after the release is a change again.
TEST(EventGate, RepeatsOfAHeldKeyNeitherWaitNorHoldTheQueue)
{
    memset(&OSEnv, 0, sizeof(OSEnv));
    OSEnv.dwWidth = 640;
    OSEnv.dwHeight = 480;
    WindowSampleInput();
    GatedQueue q;
    const XEvent down = KeyEvent(KeyPress, 38), up = KeyEvent(KeyRelease, 38);
    q.Frame({down});
    for (int frame = 0; frame < 30; ++frame)
    {
        q.Frame(std::vector<XEvent>(5, down));
        ASSERT_TRUE(q.events.empty()) << "frame " << frame << ": " << q.events.size() << " events wait";
    }
    // Repeats pass while an application key waits for the frame too; a new
    // press of another key does not.
    ShellReportKey(SHELL_KEY_BACK);
    EXPECT_TRUE(WindowEventGate(&down));
    const XEvent other = KeyEvent(KeyPress, 39);
    EXPECT_FALSE(WindowEventGate(&other));
    ShellReportKey(SHELL_KEY_NONE);

    // Repeats, then a click, the focus and a close, all before the next frame.
    std::vector<XEvent> burst(40, down);
    burst.push_back(ButtonEvent(ButtonPress, 1));
    burst.push_back(FocusInEvent());
    burst.push_back(CloseEvent(q.rec.atomDelete));
    q.events.insert(q.events.end(), burst.begin(), burst.end());
    q.Pump();
    EXPECT_TRUE(q.events.empty()) << q.events.size() << " events wait";
    EXPECT_EQ(q.rec.dwButtons, 1u) << "the click is taken";
    EXPECT_EQ(q.rec.bFocus, 1u) << "the focus is taken";
    EXPECT_EQ(q.rec.bClose, 1u) << "the close is taken";
    EXPECT_EQ(OSEnv.bQuit, 1u);
    WindowSampleInput();

    // Released and pressed again within one frame: the press waits.
    q.events.push_back(up);
    q.events.push_back(down);
    q.Pump();
    ASSERT_EQ(q.events.size(), 1u) << "the new press waits for a frame that saw the release";
    WindowSampleInput();
    q.Pump();
    EXPECT_TRUE(q.events.empty());
    // The key is down again, pressed in this frame: its repeat passes. Once
    // the focus has left, the key's release went to another window, so its
    // next press is a new one and waits for the frame.
    EXPECT_TRUE(WindowEventGate(&down));
    XEvent focusOut = FocusInEvent();
    focusOut.xfocus.type = FocusOut;
    q.events.push_back(focusOut);
    q.Pump();
    EXPECT_FALSE(WindowEventGate(&down)) << "after the focus left, the press is a change";
    WindowSampleInput();
    memset(&OSEnv, 0, sizeof(OSEnv));
}
} // namespace
