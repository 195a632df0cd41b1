// Dialogs and widgets with the renderer on a headless context and input
// driven frame by frame: the callback messages of activation, widget events
// and the back key; the active and previous dialog links when dialogs are
// re-activated and destroyed (also from inside their own callback); radio
// groups and the setters by id; the picture chosen by state, check and hold;
// the pop-in pulse; progress fractions; the table view's scrolling, glide,
// taps and row callbacks; bad dialog files; and drawn pixels read back.
#include "GuiTestKit.h"
#include "Core/Log.h"
#include "Gui/GuiDialog.h"
#include "Gui/GuiWidgets.h"
#include "Gui/TableView.h"
#include "Render/Draw2D.h"
#include "Render/Font.h"
#include "Render/RenderDevice.h"
#include "Render/Texture.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace guitest;
using frametest::PixelTop;

namespace
{
struct Event
{
    CGuiDialog* dialog;
    u32 id; // widget id, 0 without a widget
    u32 message;
    u32 param;
    bool operator==(const Event& o) const
    {
        return dialog == o.dialog && id == o.id && message == o.message && param == o.param;
    }
};
std::vector<Event> g_events;
u32 g_result = 1;
CGuiDialog* g_deleteOnEvent = nullptr; // deleted by the callback of its first widget event

u32 Record(CGuiDialog* d, CImage* w, u32 msg, u32 param, u32 reserved)
{
    EXPECT_EQ(reserved, 0u);
    g_events.push_back({d, w ? w->dwID : 0, msg, param});
    if (msg == GUIMSG_WIDGET && d == g_deleteOnEvent)
    {
        g_deleteOnEvent = nullptr;
        delete d;
        return 1;
    }
    return g_result;
}

std::ostream& operator<<(std::ostream& os, const Event& e)
{
    return os << "{" << (void*)e.dialog << " id " << e.id << " msg " << e.message << " param 0x" << std::hex << e.param
              << std::dec << "}";
}

class GuiDialogTest : public GuiFixture
{
protected:
    void SetUp() override
    {
        g_events.clear();
        g_result = 1;
        g_deleteOnEvent = nullptr;
    }
    // A 1280 x 720 screen with the canvas of the same size, so that design
    // pixels are screen pixels.
    void StartDesign(int ctxW = 64, int ctxH = 64)
    {
        Start(1280, 720, ctxW, ctxH);
        if (IsSkipped())
            return;
        Picture("b100x50.png", 100, 50);
        Picture("g100x50.png", 100, 50, "lime");
        Picture("d100x50.png", 100, 50, "blue");
        Picture("c40.png", 40, 40);
        Picture("t400x400.png", 400, 400, "gray");
    }
    std::string File(const std::string& lines)
    {
        return DialogFile("d.ini", "[Canvas]\nCanvas=1280 720\n[Dialog]\n" + lines);
    }
};

// ---------------------------------------------------------------------------
// Activation, the previous dialog, destruction.

TEST_F(GuiDialogTest, ActivationMessagesAndPreviousDialog)
{
    StartDesign();
    if (IsSkipped())
        return;
    CGuiDialog* a = new CGuiDialog(nullptr, Record);
    CGuiDialog* b = new CGuiDialog(nullptr, Record);
    a->Activate();
    EXPECT_EQ(GetActiveDialog(), a);
    b->Activate();
    EXPECT_EQ(GetActiveDialog(), b);
    EXPECT_EQ(b->pPrevDialog, a);
    std::vector<Event> want = {{a, 0, 1, 0}, {a, 0, 5, 0}, {b, 0, 1, 0}};
    EXPECT_EQ(g_events, want);

    // Activating the active dialog again keeps where it came from.
    g_events.clear();
    b->Activate();
    EXPECT_EQ(b->pPrevDialog, a);
    want = {{b, 0, 5, 0}, {b, 0, 1, 0}};
    EXPECT_EQ(g_events, want);

    // Destroying B makes A active again without a message 1.
    g_events.clear();
    delete b;
    EXPECT_EQ(GetActiveDialog(), a);
    want = {{b, 0, 5, 0}};
    EXPECT_EQ(g_events, want);

    // A dialog destroyed while it is another's previous one is skipped.
    CGuiDialog* c = new CGuiDialog(nullptr, Record);
    c->Activate(); // previous: a
    g_events.clear();
    delete a;
    EXPECT_TRUE(g_events.empty()) << "a was not active";
    EXPECT_EQ(c->pPrevDialog, nullptr);
    delete c;
    EXPECT_EQ(GetActiveDialog(), nullptr);

    // Deactivate only acts on the active dialog; a dialog never activated
    // sends nothing when destroyed.
    CGuiDialog* d = new CGuiDialog(nullptr, Record);
    CGuiDialog* e = new CGuiDialog(nullptr, Record);
    d->Activate();
    g_events.clear();
    e->Deactivate();
    EXPECT_EQ(GetActiveDialog(), d);
    EXPECT_TRUE(g_events.empty());
    d->Deactivate();
    EXPECT_EQ(GetActiveDialog(), nullptr);
    want = {{d, 0, 5, 0}};
    EXPECT_EQ(g_events, want);
    g_events.clear();
    delete e;
    delete d;
    EXPECT_TRUE(g_events.empty());
}

TEST_F(GuiDialogTest, BackKeyReachesTheDialogOnce)
{
    StartDesign();
    if (IsSkipped())
        return;
    CGuiDialog dlg(nullptr, Record);
    OSEnv.dwKeyBack = 1;
    dlg.Update();
    dlg.Update();
    std::vector<Event> want = {{&dlg, 0, 4, 0}};
    EXPECT_EQ(g_events, want);
    EXPECT_EQ(OSEnv.dwKeyBack, 0u);
    OSEnv.dwKeyBack = 2; // released: no message
    dlg.Update();
    EXPECT_EQ(g_events.size(), 1u);
}

// ---------------------------------------------------------------------------
// Widget input.

TEST_F(GuiDialogTest, ButtonEventsFromBothPointers)
{
    StartDesign();
    if (IsSkipped())
        return;
    CGuiDialog dlg(File("Button=7 0 100 100 0 0 0 0 1 - b100x50.png g100x50.png\n"
                        "Check=8 0 400 100 0 0 0 0 1 - c40.png c40.png\n")
                       .c_str(),
                   Record);
    ASSERT_EQ(dlg.Widgets.dwCount, 2u);
    CImage* btn = dlg.Find(7);
    CImage* chk = dlg.Find(8);

    // Pointer 0: down (0x1) while held, then the click (0x2) on release.
    Frame(true, 150, 120, false, 0, 0, 100);
    dlg.Update();
    EXPECT_EQ(btn->dwState, GUI_PRESSED);
    EXPECT_EQ(btn->GetImage(), &btn->Images[1]);
    Frame(true, 150, 120);
    dlg.Update();
    Frame(false, 150, 120);
    dlg.Update();
    EXPECT_EQ(btn->dwState, GUI_NORMAL);
    std::vector<Event> want = {{&dlg, 7, 2, 0x1}, {&dlg, 7, 2, 0x1}, {&dlg, 7, 2, 0x2}};
    EXPECT_EQ(g_events, want);

    // A second tap within 0.25 s is a double tap.
    g_events.clear();
    Frame(true, 150, 120, false, 0, 0, 10);
    dlg.Update();
    EXPECT_EQ(g_events.back(), (Event{&dlg, 7, 2, 0x1 | 0x10}));

    // Pointer 1 over the check box: 0x4 down, 0x8 and a toggle on release,
    // once per release; its hit area reaches twice as far right (over the
    // label).
    Frame(false, 150, 120, false, 0, 0, 100);
    g_events.clear();
    EXPECT_EQ(chk->bChecked, 0u);
    Frame(false, 0, 0, true, 860, 110);
    dlg.Update();
    Frame(false, 0, 0, false, 860, 110);
    dlg.Update();
    Frame(false, 0, 0, false, 860, 110);
    dlg.Update(); // no new release: no toggle
    want = {{&dlg, 8, 2, 0x4}, {&dlg, 8, 2, 0x8}};
    EXPECT_EQ(g_events, want);
    EXPECT_EQ(chk->bChecked, 1u);

    // Disabled and hidden widgets get no input.
    g_events.clear();
    dlg.SetState(7, GUI_DISABLED);
    dlg.SetFlags(8, GUIF_HIDDEN);
    Frame(true, 150, 120, true, 410, 110, 100);
    dlg.Update();
    Frame(false, 150, 120, false, 410, 110);
    dlg.Update();
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(btn->dwState, GUI_DISABLED);
    EXPECT_EQ(chk->bChecked, 1u);
}

TEST_F(GuiDialogTest, ResultZeroStopsTheInputPass)
{
    StartDesign();
    if (IsSkipped())
        return;
    // Two buttons on top of each other.
    CGuiDialog dlg(File("Button=1 0 100 100 0 0 0 0 1 - b100x50.png\n"
                        "Button=2 0 100 100 0 0 0 0 1 - b100x50.png\n")
                       .c_str(),
                   Record);
    Frame(true, 120, 120, false, 0, 0, 100);
    dlg.Update();
    EXPECT_EQ(g_events.size(), 2u);
    g_events.clear();
    g_result = 0;
    dlg.Update();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].id, 1u);
    EXPECT_EQ(dlg.Find(2)->dwState, GUI_PRESSED) << "from the earlier pass";
}

TEST_F(GuiDialogTest, CallbackDeletingItsDialogEndsTheUpdate)
{
    StartDesign();
    if (IsSkipped())
        return;
    CGuiDialog* prev = new CGuiDialog(nullptr, Record);
    prev->Activate();
    CGuiDialog* dlg = new CGuiDialog(File("Button=1 0 100 100 0 0 0 0 1 - b100x50.png\n"
                                          "Button=2 0 100 100 0 0 0 0 1 - b100x50.png\n")
                                         .c_str(),
                                     Record);
    dlg->Activate();
    g_deleteOnEvent = dlg;
    OSEnv.dwKeyBack = 1;
    Frame(true, 120, 120, false, 0, 0, 100);
    g_events.clear();
    dlg->Update(); // deletes dlg in the first widget's callback
    EXPECT_EQ(GetActiveDialog(), prev);
    std::vector<Event> want = {{dlg, 1, 2, 0x1}, {dlg, 0, 5, 0}};
    EXPECT_EQ(g_events, want);
    EXPECT_EQ(OSEnv.dwKeyBack, 1u) << "the back key stays for the next dialog";
    delete prev;
}

TEST_F(GuiDialogTest, RadioGroupsAndSetters)
{
    StartDesign();
    if (IsSkipped())
        return;
    CGuiDialog dlg(File("Radio=1 10000000 100 100 0 0 0 0 1 - c40.png\n"
                        "Radio=2 10000000 100 200 0 0 0 0 1 - c40.png\n"
                        "Radio=3 20000000 100 300 0 0 0 0 1 - c40.png\n"
                        "Check=4 10000000 100 400 0 0 0 0 1 - c40.png\n"
                        "Progress=5 0 300 100 0 0 0 0 1 - b100x50.png\n"
                        "Button=6 0 300 200 0 0 0 0 1 - b100x50.png\n"
                        "Button=7 0 300 300 0 0 0 0 1 - b100x50.png\n")
                       .c_str(),
                   Record);
    ASSERT_EQ(dlg.Widgets.dwCount, 7u);
    dlg.SetChecked(3, 1);
    dlg.SetChecked(4, 1);
    dlg.SetChecked(1, 1);
    dlg.SetChecked(2, 1);
    EXPECT_EQ(dlg.GetChecked(1), 0u) << "same group";
    EXPECT_EQ(dlg.GetChecked(2), 1u);
    EXPECT_EQ(dlg.GetChecked(3), 1u) << "other group";
    EXPECT_EQ(dlg.GetChecked(4), 1u) << "a check box is no radio button";
    EXPECT_EQ(dlg.GetChecked(99), 0u);

    dlg.SetColour(6, 0x11, 0x22, 0x33, 0x44);
    EXPECT_EQ(dlg.Find(6)->dwColour, 0x44332211u);
    dlg.SetTextLayout(6, 0.5f, 0.25f, 2.0f, 0xFF00FF00u, "Hi");
    EXPECT_FLOAT_EQ(dlg.Find(6)->fTextX, 0.5f);
    EXPECT_FLOAT_EQ(dlg.Find(6)->fTextScale, 2.0f);
    EXPECT_STREQ(dlg.Find(6)->szCaption, "Hi");
    dlg.SetTextColour(6, 0xFF0000FFu, nullptr);
    EXPECT_STREQ(dlg.Find(6)->szCaption, "Hi");
    EXPECT_EQ(dlg.Find(6)->dwColour, 0xFF0000FFu);
    dlg.SetFlags(6, 0x300);
    dlg.ClearFlags(6, 0x100);
    EXPECT_EQ(dlg.Find(6)->dwFlags, 0x200u);

    // Progress values only on progress bars.
    dlg.SetProgressColour(5, 30, 60, 0xFF00FFFFu);
    dlg.SetProgress(6, 1, 2);
    auto* bar = static_cast<CImageProgress*>(dlg.Find(5));
    EXPECT_EQ(bar->dwValue, 30u);
    EXPECT_EQ(bar->dwBarColour, 0xFF00FFFFu);
    EXPECT_FLOAT_EQ(bar->Fraction(), 0.5f);

    // Staggered pop-in clocks of the buttons in list order.
    dlg.StaggerButtons(0.0f, -0.125f);
    EXPECT_FLOAT_EQ(dlg.Find(6)->fAnimTime, 0.0f);
    EXPECT_FLOAT_EQ(dlg.Find(7)->fAnimTime, -0.125f);
    EXPECT_FLOAT_EQ(dlg.Find(1)->fAnimTime, 0.0f) << "radio buttons are not staggered";

    // Nothing happens for unknown ids.
    dlg.SetText(99, "x");
    dlg.SetState(99, 2);
    dlg.SetChecked(99, 1);
}

TEST(GuiWidgetTest, ProgressFraction)
{
    struct Case
    {
        u32 value, max;
        f32 fraction;
    } cases[] = {{0, 100, 0.0f}, {50, 100, 0.5f}, {100, 100, 1.0f}, {150, 100, 1.0f},
                 {5, 0, 0.0f},   {0, 0, 0.0f},    {0xFFFFFFFFu, 3, 1.0f}, {1, 3, 1.0f / 3.0f}};
    CImageProgress p;
    EXPECT_EQ(p.dwMax, 100u);
    for (const Case& c : cases)
    {
        p.dwValue = c.value;
        p.dwMax = c.max;
        EXPECT_FLOAT_EQ(p.Fraction(), c.fraction) << c.value << "/" << c.max;
    }
}

TEST(GuiWidgetTest, PictureByStateCheckAndHold)
{
    struct Case
    {
        u32 kind, state, checked, held;
        int slot;
    } cases[] = {
        {GUI_BUTTON, 0, 0, 0, 0}, {GUI_BUTTON, 1, 0, 0, 1}, {GUI_BUTTON, 2, 0, 0, 2}, {GUI_BUTTON, 0, 1, 1, 0},
        {GUI_CHECK, 0, 0, 0, 0},  {GUI_CHECK, 0, 1, 0, 1},  {GUI_CHECK, 2, 1, 1, 2},
        // Held: the toggled look while the pointer is down over it.
        {GUI_CHECK, 1, 0, 1, 1},  {GUI_CHECK, 0, 0, 1, 0},  {GUI_RADIO, 1, 1, 1, 0},  {GUI_RADIO, 0, 1, 1, 1},
        {GUI_PROGRESS, 1, 1, 1, 1},
    };
    for (const Case& c : cases)
    {
        CImage w;
        w.dwKind = c.kind;
        w.dwState = c.state;
        w.bChecked = c.checked;
        w.bHeld = c.held;
        EXPECT_EQ(w.GetImage(), &w.Images[c.slot])
            << "kind " << c.kind << " state " << c.state << " checked " << c.checked << " held " << c.held;
    }
}

TEST(GuiWidgetTest, BoundedUtf8Copies)
{
    char buf[8];
    EXPECT_TRUE(CopyUtf8(buf, sizeof(buf), "abc"));
    EXPECT_STREQ(buf, "abc");
    // "ab" + three 2-byte characters: the cut falls inside the third.
    EXPECT_FALSE(CopyUtf8(buf, sizeof(buf), "ab\xC3\xA4\xC3\xB6\xC3\xBC"));
    EXPECT_STREQ(buf, "ab\xC3\xA4\xC3\xB6");
    // A 4-byte character cut after its first bytes goes entirely.
    EXPECT_FALSE(CopyUtf8(buf, sizeof(buf), "abcde\xF0\x9F\x98\x80"));
    EXPECT_STREQ(buf, "abcde");
    EXPECT_TRUE(CopyUtf8(buf, sizeof(buf), nullptr));
    EXPECT_STREQ(buf, "");

    CImage w;
    std::string big;
    for (int i = 0; i < 5000; ++i)
        big += "\xE2\x82\xAC"; // three bytes each
    w.SetCaption(big.c_str());
    EXPECT_EQ(strlen(w.szCaption), 255u / 3 * 3);
}

// The pop-in pulse, seen through the drawn size.
class PulseProbe : public CImage
{
public:
    f32 Size(f32 t)
    {
        fAnimTime = t;
        Images[0].width = Images[0].height = 1.0f;
        f32 x, y, w, h;
        DrawnRect(&Images[0], &x, &y, &w, &h);
        return w;
    }
};

TEST(GuiWidgetTest, PopInPulse)
{
    PulseProbe p;
    EXPECT_FLOAT_EQ(p.Size(0.5f), 1.0f) << "no pop-in flag";
    p.dwFlags = GUIF_POPIN;
    EXPECT_FLOAT_EQ(p.Size(-0.5f), 0.0f) << "staggered: invisible until its clock passes 0";
    EXPECT_FLOAT_EQ(p.Size(0.0f), 0.0f);
    EXPECT_NEAR(p.Size(1.0f), 1.1f, 1e-6) << "overshoot at one period";
    EXPECT_NEAR(p.Size(0.5f), 0.5f * std::exp(0.5f) * 1.1f, 1e-6);
    EXPECT_FLOAT_EQ(p.Size(10.0f), 1.0f) << "settled";
    EXPECT_NEAR(p.Size(1.2f), 1.2f * std::exp(-0.2f) * 1.1f, 1e-6) << "still above 1";
}

// ---------------------------------------------------------------------------
// Table view.

u32 g_rowCalls = 0;
u32 RowReturnsZero(tagCTVITEM*)
{
    ++g_rowCalls;
    return 0;
}
u32 RowReturns7(tagCTVITEM*)
{
    ++g_rowCalls;
    return 7;
}

TEST_F(GuiDialogTest, TableScrollClampAndGlide)
{
    StartDesign();
    if (IsSkipped())
        return;
    CTableView t;
    EXPECT_EQ(t.rcView[0], 1280 / 8);
    EXPECT_EQ(t.rcView[3], 6 * 720 / 8);
    t.SetViewRect(100, 100, 400, 200);
    t.SetCellRect(0, 0, 400, 50);
    for (int i = 0; i < 3; ++i)
        t.AddItem(nullptr, nullptr, "a", "", 0xFFFFFFFFu, (u32)i, nullptr);
    // Shorter than the view: no scrolling.
    t.SetScroll(40);
    EXPECT_FLOAT_EQ(t.GetScroll(), 0.0f);
    for (int i = 3; i < 100; ++i)
        t.AddItem(nullptr, nullptr, "a", nullptr, 0xFFFFFFFFu, (u32)i, nullptr);
    t.SetScroll(-5);
    EXPECT_FLOAT_EQ(t.GetScroll(), 0.0f);
    t.SetScroll(1e6f);
    EXPECT_FLOAT_EQ(t.GetScroll(), 100 * 50 - 200.0f);
    t.SetScroll(0);

    // A drag upwards of 30 pixels a frame scrolls down by as much.
    Frame(true, 300, 250, false, 0, 0, 100);
    t.HandleInput();
    for (int i = 1; i <= 3; ++i)
    {
        Frame(true, 300, 250 - 30 * i);
        EXPECT_EQ(t.HandleInput(), nullptr);
    }
    EXPECT_FLOAT_EQ(t.GetScroll(), 90.0f);
    // After the release it glides on, slowing down, then stops.
    Frame(false, 300, 160);
    t.HandleInput();
    f32 last = t.GetScroll();
    EXPECT_GT(last, 90.0f);
    for (int i = 0; i < 100; ++i)
    {
        Frame(false, 300, 160);
        t.HandleInput();
        EXPECT_GE(t.GetScroll(), last);
        last = t.GetScroll();
    }
    Frame(false, 300, 160);
    t.HandleInput();
    EXPECT_FLOAT_EQ(t.GetScroll(), last) << "stopped";
    EXPECT_LT(last, 90.0f + 30.0f * 10.0f);

    // A drag that starts outside the view does not scroll it.
    f32 before = t.GetScroll();
    Frame(true, 50, 250, false, 0, 0, 100);
    Frame(true, 50, 100);
    t.HandleInput();
    Frame(false, 50, 100);
    t.HandleInput();
    EXPECT_FLOAT_EQ(t.GetScroll(), before);

    // Dragging far past the end clamps.
    Frame(true, 300, 290, false, 0, 0, 100);
    t.HandleInput();
    for (int i = 0; i < 60; ++i)
    {
        Frame(true, 300, i % 2 ? 290 : 100);
        if (i % 2 == 0)
            t.HandleInput();
        else
            input->State[0].vy = 0; // the way back does not count
    }
    EXPECT_FLOAT_EQ(t.GetScroll(), 100 * 50 - 200.0f);
}

TEST_F(GuiDialogTest, TableTapsActionsAndCallbacks)
{
    StartDesign();
    if (IsSkipped())
        return;
    CTableView t;
    t.SetViewRect(100, 100, 400, 200);
    t.SetCellRect(0, 0, 400, 50);
    tagCTVITEM* r0 = t.AddItem(nullptr, nullptr, "zero", "", 0xFFFFFFFFu, 10, nullptr);
    tagCTVITEM* r1 = t.AddItem(nullptr, nullptr, "one", "two", 0xFFFFFFFFu, 11, RowReturnsZero);
    tagCTVITEM* r2 = t.AddItem(nullptr, nullptr, "", nullptr, 0xFFFFFFFFu, 12, RowReturns7);
    EXPECT_EQ(r0->szText2, nullptr) << "empty texts are stored as none";
    EXPECT_EQ(r2->szText1, nullptr);
    EXPECT_STREQ(r1->szText2, "two");
    EXPECT_EQ(t.GetItem(1), r1);
    EXPECT_EQ(t.FindItem(12), r2);
    EXPECT_EQ(t.GetItem(5), nullptr);

    auto tap = [&](i32 x, i32 y, u32* result) {
        Frame(true, x, y, false, 0, 0, 100);
        t.HandleInput(result);
        Frame(false, x, y);
        return t.HandleInput(result);
    };
    u32 result = 99;
    // Left half of row 0: action 3; right half: action 4.
    EXPECT_EQ(tap(150, 120, &result), r0);
    EXPECT_EQ(r0->dwAction, (u32)TV_ACTION_LEFT);
    EXPECT_EQ(result, 0u) << "no callback ran";
    EXPECT_EQ(t.GetSelection(), 0);
    EXPECT_EQ(tap(450, 120, &result), r0);
    EXPECT_EQ(r0->dwAction, (u32)TV_ACTION_RIGHT);
    // Row 1's callback gives 0: selected, but no row is returned.
    g_rowCalls = 0;
    EXPECT_EQ(tap(150, 170, &result), nullptr);
    EXPECT_EQ(g_rowCalls, 1u);
    EXPECT_EQ(t.GetSelection(), 1);
    EXPECT_EQ(r1->dwAction, (u32)TV_ACTION_LEFT);
    // Row 2's callback gives 7: the row comes back, its result apart.
    EXPECT_EQ(tap(450, 220, &result), r2);
    EXPECT_EQ(result, 7u);
    EXPECT_EQ(t.GetSelection(), 2);
    // The next pass clears the actions.
    Frame(false, 450, 220);
    t.HandleInput();
    EXPECT_EQ(r2->dwAction, 0u);
    // Below the rows, outside the view, and a drag longer than 16 pixels:
    // nothing.
    EXPECT_EQ(tap(150, 280, &result), nullptr);
    EXPECT_EQ(tap(50, 120, &result), nullptr);
    EXPECT_EQ(t.GetSelection(), 2);
    Frame(true, 150, 120, false, 0, 0, 100);
    t.HandleInput();
    Frame(true, 150, 140);
    t.HandleInput();
    Frame(false, 150, 140);
    EXPECT_EQ(t.HandleInput(), nullptr);
    EXPECT_EQ(t.GetSelection(), 2);

    // Scrolled by 60 pixels, the tap at y 120 lands on row 1.
    t.SetSelection(-1);
    for (int i = 3; i < 10; ++i)
        t.AddItem(nullptr, nullptr, "x", nullptr, 0xFFFFFFFFu, (u32)i, nullptr);
    t.SetScroll(60);
    g_rowCalls = 0;
    tap(150, 120, &result);
    EXPECT_EQ(t.GetSelection(), 1);

    // Texts replaced and rows removed.
    t.SetItemText(r0, "new");
    EXPECT_STREQ(r0->szText1, "new");
    t.SetItemText2(r1, "");
    EXPECT_EQ(r1->szText2, nullptr);
    EXPECT_EQ(t.RemoveItem(r1), r2);
    EXPECT_EQ(t.GetItemCount(), 9u);
    t.Clear();
    EXPECT_EQ(t.GetItemCount(), 0u);
}

TEST_F(GuiDialogTest, TableWidgetSendsTheRowAction)
{
    StartDesign();
    if (IsSkipped())
        return;
    CGuiDialog dlg(File("Table=9 0 100 100 0 0 0 0 1 - t400x400.png\n").c_str(), Record);
    auto* tw = dynamic_cast<CImageTable*>(dlg.Find(9));
    ASSERT_NE(tw, nullptr);
    ASSERT_NE(tw->pTable, nullptr);
    CTableView* t = tw->pTable;
    // The view is the picture inset by 5 % and 10 %: 120, 140, 360 x 320;
    // four rows of 80 pixels.
    EXPECT_EQ(t->rcView[0], 120);
    EXPECT_EQ(t->rcView[1], 140);
    EXPECT_EQ(t->GetCellHeight(), 80);
    t->AddItem(nullptr, nullptr, "a", nullptr, 0xFFFFFFFFu, 1, nullptr);
    t->AddItem(nullptr, nullptr, "b", nullptr, 0xFFFFFFFFu, 2, nullptr);
    Frame(true, 400, 250, false, 0, 0, 100);
    dlg.Update();
    Frame(false, 400, 250);
    dlg.Update();
    std::vector<Event> want = {{&dlg, 9, 2, 4}};
    EXPECT_EQ(g_events, want);
    EXPECT_EQ(t->GetSelection(), 1);
}

// ---------------------------------------------------------------------------
// Bad dialog files.

TEST_F(GuiDialogTest, BadDialogFiles)
{
    StartDesign();
    if (IsSkipped())
        return;
    std::string huge(10000, 'x');
    std::string longName(300, 'n');
    Texts("[en]\nIDS_HUGE=" + huge + "\nIDS_OK=OK\n");
    struct Case
    {
        const char* what;
        std::string lines;
        u32 widgets;
        const char* logged; // a part of the expected log line, or null
    } cases[] = {
        {"empty section", "", 0, nullptr},
        {"id only", "Button=3\n", 1, "has 1 of 13 fields"},
        {"cut inside the numbers", "Button=3 0 100 1\n", 1, "has 4 of 13 fields"},
        {"not a number", "Button=x 0 100 100\n", 0, "no id"},
        {"unknown kind", "Slider=3 0 100 100 0 0 0 0 1 IDS_OK b100x50.png\n", 0, "unknown widget type"},
        {"unknown kind before a good line",
         "Slider=3 0 1 1 0 0 0 0 1 IDS_OK\nButton=4 0 100 100 0 0 0 0 1 IDS_OK b100x50.png\n", 1, nullptr},
        {"10 000-character caption", "Bkgd=5 0 0 0 0 0 0 0 1 IDS_HUGE b100x50.png\n", 1, nullptr},
        {"ids that repeat",
         "Button=6 0 0 0 0 0 0 0 1 IDS_OK b100x50.png\nButton=6 0 200 0 0 0 0 0 1 IDS_OK g100x50.png\n", 2,
         "id 6 repeats"},
        {"a name of 300 characters", "Button=7 0 0 0 0 0 0 0 1 IDS_OK " + longName + "\n", 1, "was cut"},
        {"a missing picture", "Button=8 0 0 0 0 0 0 0 1 IDS_OK nothere.png\n", 1, nullptr},
        {"a line without a value ends the section",
         "Button=9 0 0 0 0 0 0 0 1\njunk line\nButton=10 0 0 0 0 0 0 0 1\n", 1, nullptr},
        {"binary bytes", std::string("Button=11 0 \x01\xFF\xFE 1e99 nan -inf 0 0 1 \xC3\n", 36), 1, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string before = log.Text();
        CGuiDialog dlg(File(c.lines).c_str(), Record);
        EXPECT_EQ(dlg.Widgets.dwCount, c.widgets);
        std::string added = log.Text().substr(before.size());
        if (c.logged)
        {
            EXPECT_NE(added.find(c.logged), std::string::npos) << added;
        }
        for (CImage* w = dlg.Widgets.pHead; w; w = w->next)
            EXPECT_LT(strlen(w->szCaption), (size_t)GUI_CAPTION_LEN);
        dlg.Draw(0xFFFFFFFFu);
    }
    // The huge caption is cut to the label's 255 bytes; a repeated id finds
    // the first widget.
    CGuiDialog dlg(File(cases[6].lines + cases[7].lines).c_str(), Record);
    EXPECT_EQ(strlen(dlg.Find(5)->szCaption), 255u);
    EXPECT_FLOAT_EQ(dlg.Find(6)->rc.left, 0.0f);
    dlg.SetText(6, huge.c_str());
    EXPECT_EQ(strlen(dlg.Find(6)->szCaption), 255u);

    // A missing file: a dialog without widgets, logged.
    std::string before = log.Text();
    CGuiDialog missing((dir / "nothere.ini").c_str(), Record);
    EXPECT_EQ(missing.Widgets.dwCount, 0u);
    EXPECT_NE(log.Text().substr(before.size()).find("NOT loaded"), std::string::npos);
    missing.Update();
    missing.Draw(0xFFFFFFFFu);
}

TEST_F(GuiDialogTest, LabelsFromTheTextsFile)
{
    StartDesign();
    if (IsSkipped())
        return;
    Texts("[en]\nIDS_PLAY=Play|now\n[de]\nIDS_PLAY=Spielen\n");
    CGuiDialog dlg(File("Button=1 0 0 0 0 0 0 0 1 IDS_PLAY\nButton=2 0 0 0 0 0 0 0 1 IDS_NONE\n").c_str(), Record);
    EXPECT_STREQ(dlg.Find(1)->szCaption, "Play\nnow");
    EXPECT_STREQ(dlg.Find(2)->szCaption, "") << "a key the texts file lacks gives an empty label";
    strcpy(OSEnv.szLangID, "de");
    CGuiDialog de(File("Button=1 0 0 0 0 0 0 0 1 IDS_PLAY\n").c_str(), Record);
    EXPECT_STREQ(de.Find(1)->szCaption, "Spielen");
}

// ---------------------------------------------------------------------------
// Drawing, read back.

TEST_F(GuiDialogTest, DrawnPixels)
{
    // A 128 x 72 screen with a canvas of the same size.
    Start(128, 72, 128, 72);
    if (IsSkipped())
        return;
    Picture("w20x10.png", 20, 10, "white");
    Picture("k64x40.png", 64, 40, "gray50");
    std::string path = DialogFile("p.ini", "[Canvas]\nCanvas=128 72\n[Dialog]\n"
                                           "Bkgd=1 0 4 4 0 0 0 0 1 - w20x10.png\n"
                                           "Bkgd=2 0 30 4 0 0 0 0 1 - w20x10.png w20x10.png w20x10.png\n"
                                           "Bkgd=3 100000 60 4 0 0 0 0 1 - w20x10.png\n"
                                           "Bkgd=4 800000 90 4 0 0 0 0 1 - w20x10.png\n"
                                           "Progress=5 0 4 30 0 0 0 0 1 - w20x10.png\n"
                                           "Table=6 0 60 24 0 0 0 0 1 - k64x40.png\n");
    CGuiDialog dlg(path.c_str(), Record);
    ASSERT_EQ(dlg.Widgets.dwCount, 6u);
    dlg.SetState(2, GUI_DISABLED);
    dlg.SetProgressColour(5, 1, 2, 0xFF0000FFu);
    CTableView* t = static_cast<CImageTable*>(dlg.Find(6))->pTable;
    // The view: 60 + 3.2 = 63, 24 + 4 = 28, 57 x 32; rows of 8 pixels.
    ASSERT_EQ(t->rcView[0], 63);
    ASSERT_EQ(t->rcView[1], 28);
    ASSERT_EQ(t->rcView[2], 57);
    ASSERT_EQ(t->rcView[3], 32);
    for (int i = 0; i < 6; ++i)
        t->AddItem(nullptr, htexWhite, nullptr, nullptr, 0xFFFFFFFFu, (u32)i, nullptr);
    t->SetScroll(4); // row 0 is half above the view

    glViewport(0, 0, 128, 72);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    dlg.Draw(0xFFFFFFFFu);

    EXPECT_EQ(PixelTop(10, 8, 72), 0xFFFFFFFFu) << "picture";
    EXPECT_EQ(PixelTop(36, 8, 72) & 0xFFFFFF, 0x7F7F7Fu) << "disabled: colour halved";
    EXPECT_EQ(PixelTop(66, 8, 72), 0xFFFFFFFFu) << "picture with shadow";
    EXPECT_EQ(PixelTop(95, 8, 72) & 0xFFFFFF, 0u) << "hidden";
    // The bar: 0.0089 w in, (w - 0.0178 w) / 2 wide, 13 % of h down.
    EXPECT_EQ(PixelTop(8, 35, 72), 0xFF0000FFu) << "bar (red)";
    EXPECT_EQ(PixelTop(17, 35, 72), 0xFFFFFFFFu) << "beyond the bar";
    // Table rows: white backs under the scissor of the view, over the grey
    // picture; nothing above the view although row 0 starts there.
    EXPECT_EQ(PixelTop(70, 26, 72) & 0xFFFFFF, 0x7F7F7Fu) << "above the view";
    EXPECT_EQ(PixelTop(70, 30, 72), 0xFFFFFFFFu) << "row 0 inside the view";
    EXPECT_EQ(PixelTop(61, 30, 72) & 0xFFFFFF, 0x7F7F7Fu) << "left of the view";
}

// A caption wider than its field stays inside the field: cut with "..." at
// its end, or while it is typed (the caret) showing its end, where the caret
// is. Lit (text) columns beside the field are counted in the frame read back.
TEST_F(GuiDialogTest, CaptionStaysInsideItsField)
{
    Start(640, 360, 640, 360);
    if (IsSkipped())
        return;
    Picture("navy200x30.png", 200, 30, "navy");
    std::string path = DialogFile("f.ini", "[Canvas]\nCanvas=640 360\n[Dialog]\n"
                                           "Bkgd=1 300 100 100 0 0 0 0 1 - navy200x30.png\n");
    CGuiDialog dlg(path.c_str(), Record);
    CImage* field = dlg.Find(1);
    ASSERT_NE(field, nullptr);
    const int left = 100, right = 300, w = 640, h = 360;
    const std::string wide(31, 'W');
    const struct
    {
        const char* name;
        std::string text;
        u32 flags;
        int minLit; // lit columns at least inside the field
    } cases[] = {
        {"a short name", "Ann", 0, 20},
        {"31 W in the list", wide, 0, 140},
        {"31 W typed", wide, GUIF_CARET, 140},
        {"a long word wrapped to the last line, typed", "Ann " + wide, GUIF_CARET, 140},
        {"no word wrap", "Ann Lee " + wide, GUIF_NO_WRAP, 140},
    };
    std::vector<u8> px((size_t)w * h * 4);
    for (const auto& c : cases)
    {
        dlg.SetText(1, c.text.c_str());
        dlg.ClearFlags(1, GUIF_CARET | GUIF_NO_WRAP);
        dlg.SetFlags(1, c.flags);
        field->fAnimTime = 1.5707964f; // the caret at its brightest
        glViewport(0, 0, w, h);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        dlg.Draw(0xFFFFFFFFu);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        int outside = 0, inside = 0;
        for (int x = 0; x < w; ++x)
        {
            bool lit = false;
            for (int y = 0; y < h && !lit; ++y)
            {
                const u8* p = &px[((size_t)y * w + x) * 4];
                lit = p[0] > 128 && p[1] > 128;
            }
            if (lit)
                ++(x >= left && x < right ? inside : outside);
        }
        EXPECT_EQ(outside, 0) << c.name << ": lit columns beside the field";
        EXPECT_GE(inside, c.minLit) << c.name << ": lit columns in the field";
    }
}

// A table's rows letter at the view's font scale (the first line times the
// title factor), and the scale holds from one drawing to the next.
TEST_F(GuiDialogTest, TableRowsLetterAtTheViewsScale)
{
    // The font is sized for the 480-line context (18 pixels).
    const int W = 640, H = 480;
    Start(W, H, W, H);
    if (IsSkipped())
        return;
    // The width of the lit columns of the frame.
    auto litWidth = [&]() {
        std::vector<u8> px((size_t)W * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        int left = W, right = -1;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (px[((size_t)y * W + x) * 4] > 64)
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right >= left ? right - left + 1 : 0;
    };
    auto drawn = [&](f32 fontScale, f32 titleScale) {
        CTableView t;
        t.SetViewRect(0, 0, W, H);
        t.SetCellRect(0, 0, W, H);
        t.SetFontScale(fontScale);
        t.SetTitleScale(titleScale);
        t.AddItem(nullptr, nullptr, "MMMMMMMM", nullptr, 0xFFFFFFFFu, 1, nullptr);
        int width = 0;
        for (int i = 0; i < 2; ++i)
        {
            glViewport(0, 0, W, H);
            glDisable(GL_SCISSOR_TEST);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            t.Draw(nullptr, 0, 0);
            width = litWidth();
        }
        EXPECT_FLOAT_EQ(t.fFontScale, fontScale) << "the view's scale after drawing";
        return width;
    };
    const int full = drawn(1.0f, 1.0f);
    ASSERT_GT(full, 80);
    for (const f32 s : {0.5f, 0.75f})
    {
        SCOPED_TRACE(s);
        EXPECT_NEAR(drawn(s, 1.0f), full * s, 3.0f + 0.05f * full);
        EXPECT_NEAR(drawn(s, 1.25f), full * s * 1.25f, 3.0f + 0.05f * full) << "the first line's factor";
    }
}
} // namespace
