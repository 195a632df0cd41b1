/*
 * Builds widget dialogs from an INI file's Canvas and Dialog sections and tracks them in a doubly
 * linked list of live dialogs. Each line of Dialog becomes one widget; its position is given in
 * design pixels and stored as fractions of the design size. One dialog at a time is active through
 * OSEnv.pGuiDialog, and activating one records the dialog it replaced, so that deactivating
 * returns to it. Messages for activation, deactivation and the back key reach the game through
 * Send and the dialog's callback. Update feeds input to the widgets and can tell, through pAlive,
 * when a callback has deleted the dialog.
 */
#include "Gui/GuiDialog.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Gui/TableView.h"
#include "Render/Draw2D.h"
#include "Render/Font.h"
#include "Render/RenderState.h"
#include "System/OSEnv.h"
#include "System/Product.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Set by SetCanvas; the float copies turn design pixels into 0..1 fractions when lines are laid
// out.
i32 GuiDesignWidth = 0, GuiDesignHeight = 0;
f32 fGuiDesignWidth = 0.0f, fGuiDesignHeight = 0.0f;
// Screen aspect over design aspect: a 16:9 screen (1.778) with a 4:3 design (1.333) gives 1.333.
f32 GuiAspectFix = 1.0f;
f32 GuiTextScale = 1.0f;

namespace
{
// The GUI menus' scene (SetGuiMenuScene): its height, 0 for none, and the
// menu's design size.
u32 s_dwMenuSceneHeight = 0;
// Zero in any of these turns the menu-scene branch of SetCanvas off.
u32 s_dwMenuDesignWidth = 0, s_dwMenuDesignHeight = 0;
// Key, text key and picture names of a dialog line hold this many bytes.
const size_t kNameLen = 64;
// Id, flags, seven numbers, key and three pictures; it is used only in the short-line log message.
const u32 kFieldCount = 13;

// Head of the list linked through pNextLive and pPrevLive: constructors push to the front and the
// destructor unlinks.
CGuiDialog* s_pLive = nullptr; // every live dialog

// The design size (the screen size when not positive) and the values that
// follow from it.
void SetCanvas(i32 w, i32 h)
{
    // A zero screen size falls back to 1 so the divisions below stay defined.
    if (w <= 0 || h <= 0)
    {
        w = OSEnv.dwWidth ? (i32)OSEnv.dwWidth : 1;
        h = OSEnv.dwHeight ? (i32)OSEnv.dwHeight : 1;
    }
    GuiDesignWidth = w;
    GuiDesignHeight = h;
    fGuiDesignWidth = (f32)w;
    fGuiDesignHeight = (f32)h;
    f32 aspect = OSEnv.fAspect;
    // The negated test also catches NaN as well as zero and negatives.
    if (!(aspect > 0.0f))
        aspect = OSEnv.dwHeight ? (f32)OSEnv.dwWidth / (f32)OSEnv.dwHeight : 1.0f;
    if (!(aspect > 0.0f))
        aspect = 1.0f;
    GuiAspectFix = aspect / (fGuiDesignWidth / fGuiDesignHeight);
    // In a menu scene the text scale is that of the menu at its design size,
    // whose letters then shrink with the scene.
    const bool scene = s_dwMenuSceneHeight && s_dwMenuDesignWidth && s_dwMenuDesignHeight;
    const f32 sh = scene ? (f32)s_dwMenuDesignHeight : (f32)OSEnv.dwHeight;
    const f32 sw = scene ? (f32)s_dwMenuDesignWidth : (f32)OSEnv.dwWidth;
    // The text scale is the smaller of the two ratios, never below 1: 1920x1080 over a 960x540
    // design gives 2, while 800x600 over 1024x768 gives 0.78, raised to 1.
    const f32 sy = sh / fGuiDesignHeight, sx = sw / fGuiDesignWidth;
    GuiTextScale = sy < sx ? sy : sx;
    if (!(GuiTextScale >= 1.0f))
        GuiTextScale = 1.0f;
    GuiTextScale *= GetGuiMenuLetterScale();
}

// The next blank-separated field of a line into out (cut at a character
// boundary to its size); false at the end of the line.
bool NextField(const char*& p, char* out, size_t size, bool* cut)
{
    // Blanks and tabs separate fields; nothing else does.
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!*p)
        return false;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t')
        ++p;
    size_t n = (size_t)(p - start);
    // The field is copied here only to terminate it; a false return from CopyUtf8 marks the field
    // as cut.
    char field[4096];
    if (n >= sizeof(field))
        n = sizeof(field) - 1;
    memcpy(field, start, n);
    field[n] = 0;
    if (!CopyUtf8(out, size, field) && cut)
        *cut = true;
    return true;
}

// One widget line: the numbers and the names; count gets the fields read
// (the first field that is not a number ends the numbers, as a scan would).
struct tagDIALOGLINE
{
    i32 id;
    u32 flags;
    f32 num[7]; // x, y, w, h, text x, text y, text scale
    char szKey[kNameLen + 1];
    char szPic[3][kNameLen + 1];
    u32 count;
    bool bCut;
};

// Returns false only when the first field is missing or is not wholly a decimal number; otherwise
// count holds how many leading fields were good. For example, "5 1A 0.1 0.2 abc" gives id 5, flags
// 0x1A, two numbers and count 4.
bool ParseLine(const char* value, tagDIALOGLINE* l)
{
    // Zeroing first leaves every field after the first bad one at 0 or empty.
    memset(l, 0, sizeof(*l));
    const char* p = value;
    char field[kNameLen + 1];
    char* end;
    if (!NextField(p, field, sizeof(field), nullptr))
        return false;
    long id = strtol(field, &end, 10);
    if (end == field || *end)
        return false;
    l->id = (i32)id;
    l->count = 1;
    if (!NextField(p, field, sizeof(field), nullptr))
        return true;
    // Flags are read in hexadecimal.
    l->flags = (u32)strtoul(field, &end, 16);
    if (end == field || *end)
        return true;
    l->count = 2;
    for (f32& v : l->num)
    {
        if (!NextField(p, field, sizeof(field), nullptr))
            return true;
        v = strtof(field, &end);
        if (end == field || *end)
        {
            v = 0.0f;
            return true;
        }
        ++l->count;
    }
    // After the seven numbers come the text key and then up to three picture names; any of them
    // that is cut sets bCut.
    char* names[4] = {l->szKey, l->szPic[0], l->szPic[1], l->szPic[2]};
    for (char* name : names)
    {
        if (!NextField(p, name, kNameLen + 1, &l->bCut))
            return true;
        ++l->count;
    }
    return true;
}

// The label of a text key in the current language: empty for no key or a key
// the texts file lacks (the lookup would give the key itself).
void LookupLabel(const char* key, char* out, size_t size)
{
    out[0] = 0;
    // The key is checked first because GetText would otherwise return the key itself as the label.
    if (!key[0] || !pTextsIni || !pTextsIni->FindKey(OSEnv.szLangID, key))
        return;
    CopyUtf8(out, size, GetText(key, 1));
}

// Maps the line's INI key, compared case-insensitively, to a widget kind and class; Check and
// Radio are built as CImageButton, and unknown names give null.
CImage* NewWidget(const char* type, u32* kind)
{
    static const struct
    {
        const char* name;
        u32 kind;
    } types[] = {{"Bkgd", GUI_PICTURE}, {"Button", GUI_BUTTON}, {"Check", GUI_CHECK},
                 {"Radio", GUI_RADIO},  {"Progress", GUI_PROGRESS}, {"Table", GUI_PICTURE}};
    for (const auto& t : types)
    {
        if (strcasecmp(type, t.name))
            continue;
        *kind = t.kind;
        // Table is matched by name because it shares GUI_PICTURE with Bkgd.
        if (!strcasecmp(type, "Table"))
            return new CImageTable();
        if (t.kind == GUI_PROGRESS)
            return new CImageProgress();
        if (t.kind == GUI_PICTURE)
            return new CImage();
        return new CImageButton();
    }
    return nullptr;
}
} // namespace

CGuiDialog* GetActiveDialog()
{
    return (CGuiDialog*)OSEnv.pGuiDialog;
}

// The dialog joins the live list before its file loads; the callback is stored only after loading.
CGuiDialog::CGuiDialog(const char* path, PFNGUICALLBACK callback)
    : pfnCallback(nullptr), pPrevDialog(nullptr), pNextLive(s_pLive), pPrevLive(nullptr), pAlive(nullptr)
{
    if (s_pLive)
        s_pLive->pPrevLive = this;
    s_pLive = this;
    if (path)
        LoadDialogFile(path);
    pfnCallback = callback;
}

CGuiDialog::~CGuiDialog()
{
    // Deleting the active dialog deactivates it and makes its previous dialog active again.
    if (GetActiveDialog() == this)
    {
        Send(nullptr, GUIMSG_DEACTIVATE, 0);
        OSEnv.pGuiDialog = pPrevDialog;
    }
    // No dialog goes on pointing at this one as its previous dialog.
    for (CGuiDialog* d = s_pLive; d; d = d->pNextLive)
        if (d->pPrevDialog == this)
            d->pPrevDialog = pPrevDialog == d ? nullptr : pPrevDialog;
    // The dialog is unlinked from the live list, updating the head when it was first.
    if (pPrevLive)
        pPrevLive->pNextLive = pNextLive;
    else
        s_pLive = pNextLive;
    if (pNextLive)
        pNextLive->pPrevLive = pPrevLive;
    // This tells a running Update on this dialog that the object is gone.
    if (pAlive)
        *pAlive = false;
    Widgets.RemoveAll();
}

u32 CGuiDialog::Send(CImage* widget, u32 message, u32 param)
{
    // Without a callback every message gets the answer 1.
    return pfnCallback ? pfnCallback(this, widget, message, param, 0) : 1;
}

void CGuiDialog::Activate()
{
    CGuiDialog* active = GetActiveDialog();
    // Activating the active dialog again keeps the dialog it came from.
    if (active != this)
        pPrevDialog = active;
    // The old dialog is sent its deactivate before this one is sent its activate.
    if (active)
        active->Send(nullptr, GUIMSG_DEACTIVATE, 0);
    OSEnv.pGuiDialog = this;
    Send(nullptr, GUIMSG_ACTIVATE, 0);
}

// Only the active dialog is affected; the previous dialog becomes active again without receiving
// GUIMSG_ACTIVATE.
void CGuiDialog::Deactivate()
{
    if (GetActiveDialog() != this)
        return;
    Send(nullptr, GUIMSG_DEACTIVATE, 0);
    OSEnv.pGuiDialog = pPrevDialog;
}

void CGuiDialog::Update()
{
    // A widget's input or the back message may delete this dialog, and the destructor then clears
    // alive; the outer pointer is kept so that nested Update calls restore it.
    bool alive = true;
    bool* outer = pAlive;
    pAlive = &alive;
    for (CImage* w = Widgets.pHead; w; w = w->next)
    {
        if ((w->dwFlags & GUIF_HIDDEN) || w->dwState == GUI_DISABLED)
            continue;
        u32 r = w->HandleInput(this);
        if (!alive)
            return;
        // A zero result from a widget stops the later widgets getting input this frame.
        if (!r)
            break;
    }
    if (OSEnv.dwKeyBack == 1)
    {
        // The key is consumed so the back message is sent once per press.
        OSEnv.dwKeyBack = 0;
        Send(nullptr, GUIMSG_BACK, 0);
        if (!alive)
            return;
    }
    pAlive = outer;
}

// Draws the visible widgets in list order, so later ones cover earlier ones, in 2D over 0..1 on
// both axes with blending and texturing on; the caller's render state is restored afterwards.
void CGuiDialog::Draw(u32 colour)
{
    tagRENDERSTATE saved, state;
    GetRenderState(&saved);
    state = saved;
    state.dwBlendMode = 1;
    state.bTexturing = 1;
    ApplyRenderState(&state);
    Begin2D(0.0f, 1.0f, 0.0f, 1.0f);
    for (CImage* w = Widgets.pHead; w; w = w->next)
        if (!(w->dwFlags & GUIF_HIDDEN))
            w->Draw(colour);
    End2D();
    ApplyRenderState(&saved);
}

CImage* CGuiDialog::Find(u32 id)
{
    for (CImage* w = Widgets.pHead; w; w = w->next)
        if (w->dwID == id)
            return w;
    return nullptr;
}

void CGuiDialog::SetState(u32 id, u32 state)
{
    if (CImage* w = Find(id))
        w->dwState = state;
}

void CGuiDialog::SetText(u32 id, const char* text)
{
    if (CImage* w = Find(id))
        w->SetCaption(text);
}

void CGuiDialog::SetFlags(u32 id, u32 bits)
{
    if (CImage* w = Find(id))
        w->dwFlags |= bits;
}

void CGuiDialog::ClearFlags(u32 id, u32 bits)
{
    if (CImage* w = Find(id))
        w->dwFlags &= ~bits;
}

void CGuiDialog::SetChecked(u32 id, u32 checked)
{
    CImage* w = Find(id);
    if (!w)
        return;
    if (w->dwKind == GUI_RADIO)
    {
        // Every radio with the same group bits, this one included, is cleared first; passing 0
        // therefore leaves the whole group unchecked.
        const u32 group = w->dwFlags & GUIF_RADIO_GROUP;
        for (CImage* o = Widgets.pHead; o; o = o->next)
            if (o->dwKind == GUI_RADIO && (o->dwFlags & GUIF_RADIO_GROUP) == group)
                o->bChecked = 0;
    }
    w->bChecked = checked;
}

u32 CGuiDialog::GetChecked(u32 id)
{
    CImage* w = Find(id);
    return w ? w->bChecked : 0;
}

void CGuiDialog::SetTextColour(u32 id, u32 colour, const char* text)
{
    CImage* w = Find(id);
    if (!w)
        return;
    w->dwColour = colour;
    if (text)
        w->SetCaption(text);
}

void CGuiDialog::SetTextLayout(u32 id, f32 textX, f32 textY, f32 textScale, u32 colour, const char* text)
{
    CImage* w = Find(id);
    if (!w)
        return;
    w->fTextX = textX;
    w->fTextY = textY;
    w->fTextScale = textScale;
    SetTextColour(id, colour, text);
}

void CGuiDialog::SetColour(u32 id, u8 r, u8 g, u8 b, u8 a)
{
    // Red goes in the low byte and alpha in the high byte: r 255 and a 128 give 0x800000FF.
    if (CImage* w = Find(id))
        w->dwColour = (u32)r | ((u32)g << 8) | ((u32)b << 16) | ((u32)a << 24);
}

void CGuiDialog::SetProgress(u32 id, u32 value, u32 max)
{
    // An id whose widget is not a progress bar is ignored.
    if (CImageProgress* p = dynamic_cast<CImageProgress*>(Find(id)))
    {
        p->dwValue = value;
        p->dwMax = max;
    }
}

void CGuiDialog::SetProgressColour(u32 id, u32 value, u32 max, u32 colour)
{
    if (CImageProgress* p = dynamic_cast<CImageProgress*>(Find(id)))
    {
        p->dwValue = value;
        p->dwMax = max;
        p->dwBarColour = colour;
    }
}

// Buttons get start, start+step, start+2*step and so on, in list order.
void CGuiDialog::StaggerButtons(f32 start, f32 step)
{
    f32 t = start;
    for (CImage* w = Widgets.pHead; w; w = w->next)
        if (w->dwKind == GUI_BUTTON)
        {
            w->fAnimTime = t;
            t += step;
        }
}

// A height of 0 turns the scene off; SetCanvas reads these values at the next load, and
// GetGuiMenuLetterScale reads the height.
void SetGuiMenuScene(u32 height, u32 designWidth, u32 designHeight)
{
    s_dwMenuSceneHeight = height;
    s_dwMenuDesignWidth = designWidth;
    s_dwMenuDesignHeight = designHeight;
}

f32 GetGuiMenuLetterScale()
{
    if (!s_dwMenuSceneHeight)
        return 1.0f;
    // A scene rounded up past the frame's height letters as the frame does.
    const f32 scale = GetFontScaleForHeight(s_dwMenuSceneHeight);
    // Capped at 1, so a menu scene never makes letters larger.
    return scale < 1.0f ? scale : 1.0f;
}

bool CGuiDialog::LoadDialogFile(const char* path)
{
    CIniFile ini;
    // On failure the canvas globals and widgets are left untouched.
    if (!path || !ini.LoadPlain(path))
    {
        if (pLog)
            pLog->Printf(3, "GuiDialog: %s: NOT loaded", path ? path : "(none)");
        return false;
    }
    char canvas[64];
    ini.GetString("Canvas", "Canvas", "", canvas, sizeof(canvas));
    int cw = 0, ch = 0;
    // Both sizes must be positive integers; otherwise zeros make SetCanvas use the screen size.
    if (sscanf(canvas, "%d %d", &cw, &ch) != 2 || cw <= 0 || ch <= 0)
    {
        if (pLog)
            pLog->Printf(3, "GuiDialog: %s: no valid Canvas size, the screen size is used", path);
        cw = ch = 0;
    }
    SetCanvas(cw, ch);

    // Picture names are taken relative to the dialog file: the folder keeps everything up to the
    // last slash, or is empty when the path has none.
    char folder[MAX_PATH_LEN];
    CopyUtf8(folder, sizeof(folder), path);
    char* slash = strrchr(folder, '/');
    if (slash)
        slash[1] = 0;
    else
        folder[0] = 0;

    char key[32];
    char value[INI_MAX_LINE + 1];
    // Entries are read by index until one has an empty value, so an empty entry ends the section.
    for (u32 index = 0;; ++index)
    {
        ini.GetEntry("Dialog", key, sizeof(key), index, "", value, sizeof(value));
        if (!value[0])
            break;
        tagDIALOGLINE l;
        if (!ParseLine(value, &l))
        {
            if (pLog)
                pLog->Printf(3, "GuiDialog: %s: line %u of Dialog has no id, skipped", path, index + 1);
            continue;
        }
        u32 kind = 0;
        CImage* w = NewWidget(key, &kind);
        if (!w)
        {
            if (pLog)
                pLog->Printf(3, "GuiDialog: %s: line %u: unknown widget type, skipped", path, index + 1);
            continue;
        }
        // Fewer than 10 fields means the key or an earlier field is missing; lines that lack only
        // pictures are not logged.
        if (l.count < 10 && pLog)
            pLog->Printf(3, "GuiDialog: %s: line %u has %u of %u fields", path, index + 1, l.count, kFieldCount);
        if (l.bCut && pLog)
            pLog->Printf(3, "GuiDialog: %s: line %u: a name longer than %u bytes was cut", path, index + 1,
                         (u32)kNameLen);
        // The check runs before Add, so it only sees earlier lines.
        if (Find((u32)l.id) && pLog)
            pLog->Printf(3, "GuiDialog: %s: id %d repeats; lookups by id find the first", path, l.id);

        char label[GUI_CAPTION_LEN];
        LookupLabel(l.szKey, label, sizeof(label));
        char pics[3][MAX_PATH_LEN];
        for (int i = 0; i < 3; ++i)
        {
            pics[i][0] = 0;
            if (l.szPic[i][0] && !SafePrintf(pics[i], sizeof(pics[i]), "%s%s", folder, l.szPic[i]))
            {
                if (pLog)
                    pLog->Printf(3, "GuiDialog: %s: line %u: picture path too long", path, index + 1);
                pics[i][0] = 0;
            }
        }
        const f32 x = l.num[0], y = l.num[1], fw = l.num[2], fh = l.num[3];
        // The aspect fix is dropped only when GUIF_NO_ASPECT is set without GUIF_ASPECT.
        const f32 a = (l.flags & GUIF_NO_ASPECT) && !(l.flags & GUIF_ASPECT) ? 1.0f : GuiAspectFix;
        w->Init((u32)l.id, l.flags, kind, l.num[4], l.num[5], l.num[6], label, pics[0], pics[1], pics[2]);
        // An x of 480 on a 960-wide design becomes 0.5.
        w->Layout(x / fGuiDesignWidth, y / fGuiDesignHeight, a);

        if (kind == GUI_BUTTON)
        {
            if (l.flags & GUIF_ASPECT_POS)
            {
                // With a >= 1 the left edge is divided by a: a left edge of 0.6 with a = 1.2 moves
                // to 0.5. Otherwise the top edge is multiplied by a.
                w->FitAspect(a);
                // The hit rectangle moves with the pictures.
                if (a >= 1.0f)
                    OffsetRectF(&w->rc, w->rc.left / a - w->rc.left, 0.0f);
                else
                    OffsetRectF(&w->rc, 0.0f, w->rc.top * a - w->rc.top);
            }
            // The widget is moved so that its right and bottom edges meet x+w and y+h of the line,
            // as fractions of the design size.
            if (l.flags & GUIF_ANCHOR_BR)
                w->Move((x + fw) / fGuiDesignWidth - w->rc.right, (y + fh) / fGuiDesignHeight - w->rc.bottom);
        }
        else if (kind == GUI_CHECK || kind == GUI_RADIO || kind == GUI_PROGRESS)
        {
            // The hit area reaches over the label to the right.
            w->rc.right *= 2.0f;
            w->fTextX = 1.15f;
        }
        else if (CImageTable* t = dynamic_cast<CImageTable*>(w))
        {
            if (t->pTable)
            {
                const tagGUIIMAGE* img = w->GetImage();
                const f32 sw = (f32)OSEnv.dwWidth, sh = (f32)OSEnv.dwHeight;
                // The table view is inset by 5% of the image width on each side and 10% of its
                // height, in screen pixels: an image 0.5 wide on a 1000-pixel screen gives a view
                // 450 pixels wide, starting 25 pixels in. Each cell is a quarter of the view's
                // height.
                const i32 vx = (i32)((img->x + 0.05f * img->width) * sw);
                const i32 vy = (i32)((img->y + 0.1f * img->height) * sh);
                const i32 vw = (i32)(0.9f * img->width * sw);
                const i32 vh = (i32)(0.8f * img->height * sh);
                t->pTable->SetViewRect(vx, vy, vw, vh);
                t->pTable->SetCellRect(0, 0, vw, vh / 4);
                t->pTable->SetFontScale(0.75f * GetGuiMenuLetterScale());
                t->pTable->SetTitleScale(1.25f);
            }
        }
        Widgets.Add(w);
    }
    // A file that gives no widget would make a screen with nothing to press.
    if (!Widgets.dwCount && pLog)
        pLog->Printf(3, "GuiDialog: %s: no widgets (%s), the dialog shows nothing", path,
                     ini.FindSection("Dialog") ? "no usable line in section Dialog" : "no section Dialog");
    // Returns true even when lines were skipped or no widget was made; false comes only from a
    // failed load.
    return true;
}
