/*
 * Maps X key symbols to the platform's virtual-key codes. ShellKeyEventToVirtualKey looks up the
 * key's first-level symbol and hands it to ShellKeysymToVirtualKey. That function tests the
 * contiguous symbol ranges first, then uses a switch for single keys; any symbol left over gives
 * 0.
 */
#include "Shell/VirtualKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

uint32_t ShellKeysymToVirtualKey(KeySym sym)
{
    // Lower-case letters fold onto the upper-case ASCII code: XK_b gives 'B' (0x42).
    if (sym >= XK_a && sym <= XK_z)
        return (uint32_t)(sym - XK_a + 'A');
    if (sym >= XK_A && sym <= XK_Z)
        return (uint32_t)sym;
    if (sym >= XK_0 && sym <= XK_9)
        return (uint32_t)sym;
    // Only F1 to F12 are mapped, and F13 and above give 0: XK_F5 gives VK_F1 + 4 = 0x74.
    if (sym >= XK_F1 && sym <= XK_F12)
        return (uint32_t)(VK_F1 + (sym - XK_F1));
    // Keypad digits with Num Lock on: XK_KP_7 gives VK_NUMPAD0 + 7 = 0x67.
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
        return (uint32_t)(VK_NUMPAD0 + (sym - XK_KP_0));
    switch (sym)
    {
    case XK_BackSpace: return VK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Return: return VK_RETURN;
    // Keypad Enter shares VK_RETURN, so the caller cannot tell the two Enter keys apart.
    case XK_KP_Enter: return VK_RETURN;
    case XK_Shift_L:
    case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    // Meta keys report VK_MENU, the same as Alt.
    case XK_Meta_R: return VK_MENU;
    case XK_Pause: return VK_PAUSE;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Escape: return VK_ESCAPE;
    case XK_space: return VK_SPACE;
    case XK_Prior: return VK_PRIOR;
    case XK_Next: return VK_NEXT;
    case XK_End: return VK_END;
    case XK_Home: return VK_HOME;
    case XK_Left: return VK_LEFT;
    case XK_Up: return VK_UP;
    case XK_Right: return VK_RIGHT;
    case XK_Down: return VK_DOWN;
    case XK_Insert: return VK_INSERT;
    case XK_Delete: return VK_DELETE;
    // Keypad keys with Num Lock off report their navigation symbols.
    case XK_KP_Insert: return VK_NUMPAD0;
    // XK_KP_End comes from the keypad 1 key, so it yields 0x61, the same code XK_KP_1 gets through
    // the range above.
    case XK_KP_End: return VK_NUMPAD0 + 1;
    case XK_KP_Down: return VK_NUMPAD0 + 2;
    case XK_KP_Next: return VK_NUMPAD0 + 3;
    case XK_KP_Left: return VK_NUMPAD0 + 4;
    case XK_KP_Begin: return VK_NUMPAD0 + 5;
    case XK_KP_Right: return VK_NUMPAD0 + 6;
    case XK_KP_Home: return VK_NUMPAD0 + 7;
    case XK_KP_Up: return VK_NUMPAD0 + 8;
    case XK_KP_Prior: return VK_NUMPAD0 + 9;
    case XK_KP_Multiply: return VK_MULTIPLY;
    case XK_KP_Add: return VK_ADD;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_KP_Decimal:
    // XK_KP_Delete is the Num Lock-off symbol of the keypad decimal key.
    case XK_KP_Delete: return VK_DECIMAL;
    case XK_KP_Divide: return VK_DIVIDE;
    case XK_Num_Lock: return VK_NUMLOCK;
    case XK_Scroll_Lock: return VK_SCROLL;
    // Punctuation is matched by its unshifted symbol; key events look up level 0, so shifted
    // symbols such as a colon never arrive here from them.
    case XK_semicolon: return VK_OEM_1;
    case XK_equal: return VK_OEM_PLUS;
    case XK_comma: return VK_OEM_COMMA;
    case XK_minus: return VK_OEM_MINUS;
    case XK_period: return VK_OEM_PERIOD;
    case XK_slash: return VK_OEM_2;
    case XK_grave: return VK_OEM_3;
    case XK_bracketleft: return VK_OEM_4;
    case XK_backslash: return VK_OEM_5;
    case XK_bracketright: return VK_OEM_6;
    case XK_apostrophe: return VK_OEM_7;
    default: return 0;
    }
}

uint32_t ShellKeyEventToVirtualKey(XKeyEvent* ev)
{
    // A null event or display returns 0 before Xkb is asked.
    if (!ev || !ev->display)
        return 0;
    // The symbol of the key's first level, so Shift does not change the code.
    KeySym sym = XkbKeycodeToKeysym(ev->display, (KeyCode)ev->keycode, 0, 0);
    // A keycode with no symbol yields NoSymbol (0), which fails every range and falls to the
    // default 0.
    return ShellKeysymToVirtualKey(sym);
}
