/*
 * Runs the modal player-slot dialog and keeps its slot controls, the current player and the
 * volumes in step. OpenProfileDialog makes a CGuiDialog with ProfileDialogProc and runs ModalLoop
 * with UpdateProfileDialog and RenderProfileDialog. RenderProfileDialog moves the shared fade
 * values each frame and clears OSEnv.bModal once a fade-out reaches its target. Slot s owns widget
 * ids 3s, 3s + 1 and 3s + 2, which the handler maps back with id / 3 and id % 3. Typing a name
 * routes OSEnv.pfnTextInput through TextHook into OnProfileNameEntry. Deactivating the dialog
 * writes the names and saves the profile.
 */
#include "Game/ProfileDialog.h"
#include "Audio/SoundManager.h"
#include "Audio/WMFile.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Core/XFile.h"
#include "Game/GameConfig.h"
#include "Game/MainMenu.h"
#include "Game/Menu2D.h"
#include "Game/Profile.h"
#include "Gui/GuiDialog.h"
#include "Gui/MessageBox.h"
#include "Render/Draw2D.h"
#include "Render/Font.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"
#include "System/OSEnv.h"
#include "System/OSWrap.h"
#include "System/Product.h"
#include "System/Window.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

// Null while no dialog exists; every function that uses it checks for that first.
CGuiDialog* pProfileDlg;
// The slot being selected, typed into or deleted. Every use keeps it below kSlots.
u32 dwProfileSel;
// Count of named slots. When it is 0, the close button is disabled and no fade-out starts.
u32 dwProfileUsed;
// Dialog and backdrop opacity from 0 to 1, its change per unit of fFI (positive fading in,
// negative fading out), and the value where the fade stops.
f32 fProfileFade, fProfileFadeStep, fProfileFadeTarget;

namespace
{
const u32 kSlots = PROFILE_SLOTS;

// Example: slot 2 owns ids 6, 7 and 8, which puts the close button's 9 just past the last slot.
u32 FieldId(u32 slot)
{
    return 3 * slot;
}

u32 SelectId(u32 slot)
{
    return 3 * slot + 1;
}

u32 DeleteId(u32 slot)
{
    return 3 * slot + 2;
}

// Its address marks a name entry of this dialog: EntryRunning compares the installed hook with it.
void TextHook(const char* text)
{
    OnProfileNameEntry(text);
}

bool EntryRunning()
{
    return OSEnv.pfnTextInput == TextHook;
}

void EndEntry()
{
    // The hook is only cleared when it is this dialog's own, so a hook installed by other code
    // stays in place.
    if (EntryRunning())
        OSEnv.pfnTextInput = nullptr;
    StopTextInput();
}

void SetSlot(u32 slot)
{
    // An out-of-range slot becomes 0, as in ReadProfileSlot.
    OSEnv.dwSlot = slot < kSlots ? slot : 0;
    OSEnv.szSlot[0] = (char)('0' + OSEnv.dwSlot);
    OSEnv.szSlot[1] = 0;
}

void StartBackdropFade()
{
    fProfileFade = 0.0f;
    fProfileFadeStep = RenderState.FadeSpeed;
    fProfileFadeTarget = 1.0f;
}

f32 SoundVolume()
{
    // Without a sound manager or a first music player, 1.0 is reported.
    return pSoundManager ? pSoundManager->fMasterGain : 1.0f;
}

f32 MusicVolume()
{
    return pMusic[0] ? pMusic[0]->fVolume : 1.0f;
}

void ApplyVolumes(f32 sound, f32 music)
{
    if (pSoundManager)
        pSoundManager->SetMasterGain(sound);
    // Every music player gets the same volume; empty entries are skipped.
    for (CWMFile* m : pMusic)
        if (m)
            m->SetVolume(music);
}

// The current player's volumes into their slot, before another player
// becomes current (a deleted slot keeps nothing).
void KeepCurrentVolumes()
{
    // An empty name means the slot was deleted or never used, so no volumes are written into its
    // section.
    if (OSEnv.dwSlot < kSlots && OSEnv.Slots[OSEnv.dwSlot].szName[0])
        WriteSlotVolumes(SoundVolume(), MusicVolume());
}
} // namespace

bool CleanProfileName(char* name)
{
    if (!name)
        return false;
    const unsigned char* in = (const unsigned char*)name;
    char* out = name;
    bool dropped = false;
    while (*in)
    {
        // '|' reads back as a line break from the profile; C0, DEL and the C1
        // controls (U+0080 to U+009F, 0xC2 0x80..0x9F in UTF-8) are no text.
        if (*in == '|' || *in < 0x20 || *in == 0x7F)
        {
            in++;
            dropped = true;
            continue;
        }
        if (in[0] == 0xC2 && in[1] >= 0x80 && in[1] <= 0x9F)
        {
            in += 2;
            dropped = true;
            continue;
        }
        *out++ = (char)*in++;
    }
    *out = 0;
    return dropped;
}

bool HasProfileDialog()
{
    return CXFile::Exists(PROFILE_DIALOG_FILE) != 0;
}

u32 OpenProfileDialog()
{
    if (!HasProfileDialog())
    {
        if (pLog)
            pLog->Printf(3, "Profile: %s is missing, no profile dialog", PROFILE_DIALOG_FILE);
        return 0;
    }
    // A positive speed animates the buttons in; FadeOutProfileDialog turns it negative.
    GuiAnimSpeed = 0.05f;
    // The menu takes no input while the dialog is open; CloseProfileDialog gives it back.
    OSEnv.bMenuInput = 0;
    pProfileDlg = new CGuiDialog(PROFILE_DIALOG_FILE, ProfileDialogProc);
    if (!pProfileDlg)
        return 0;
    StartBackdropFade();
    pProfileDlg->Activate();
    if (pLog)
        pLog->Printf(4, "Profile: dialog open, %u players", dwProfileUsed);
    // The nested frames run here. The function returns only once the modal run ends, and the
    // caller then calls CloseProfileDialog.
    ModalLoop(UpdateProfileDialog, RenderProfileDialog, 0);
    return 1;
}

void CloseProfileDialog()
{
    CGuiDialog* dialog = pProfileDlg;
    // The global is cleared before the delete, so anything that runs while the dialog is destroyed
    // finds no dialog through pProfileDlg.
    pProfileDlg = nullptr;
    delete dialog;
    OSEnv.bMenuInput = 1;
    GuiAnimSpeed = 0.05f;
}

void RebuildProfileDialog()
{
    if (!pProfileDlg)
        return;
    // The old dialog saves the slot and names as it goes.
    CGuiDialog* old = pProfileDlg;
    pProfileDlg = nullptr;
    delete old;
    pProfileDlg = new CGuiDialog(PROFILE_DIALOG_FILE, ProfileDialogProc);
    if (!pProfileDlg)
        return;
    ResetFrameClock();
    // The new dialog fades in again from nothing.
    StartBackdropFade();
    pProfileDlg->Activate();
}

u32 SetProfileSlotLabels(u32 slot)
{
    CGuiDialog* d = pProfileDlg;
    if (!d || slot >= kSlots)
        return 0;
    const char* name = OSEnv.Slots[slot].szName;
    const bool named = name[0] != 0;
    d->SetText(SelectId(slot), GetText(named ? "OK" : "New", 1));
    d->SetText(DeleteId(slot), GetText("Delete", 1));
    d->SetText(FieldId(slot), name);
    // An empty slot shows "New", with its field and delete button disabled. Its select button
    // always stays usable, so the slot can be filled.
    const u32 state = named ? GUI_NORMAL : GUI_DISABLED;
    d->SetState(FieldId(slot), state);
    d->SetState(DeleteId(slot), state);
    d->SetState(SelectId(slot), GUI_NORMAL);
    return named ? 1 : 0;
}

void EnableProfileSlot(u32 slot, u32 enable)
{
    if (!pProfileDlg || slot >= kSlots)
        return;
    for (u32 id : {FieldId(slot), SelectId(slot), DeleteId(slot)})
        pProfileDlg->SetState(id, enable ? GUI_NORMAL : GUI_DISABLED);
}

void RefreshProfileDialog()
{
    dwProfileUsed = 0;
    for (u32 s = 0; s < kSlots; s++)
        dwProfileUsed += SetProfileSlotLabels(s);
    if (pProfileDlg)
        pProfileDlg->SetState(PROFILE_ID_CLOSE, dwProfileUsed ? GUI_NORMAL : GUI_DISABLED);
}

void SelectProfileSlot(u32 slot)
{
    // The old player's volumes must go into the old section before SetSlot changes szSlot, which
    // every slot write uses.
    KeepCurrentVolumes();
    SetSlot(slot);
    ReadSlotProgress();
    f32 sound, music;
    ReadSlotVolumes(&sound, &music);
    ApplyVolumes(sound, music);
    // Read again from the profile when first needed.
    OSEnv.dwTutorial = OSEnv.dwTutorialExt = 0;
    // The volumes as the sound manager and the music player now use them,
    // read back after applying: the values read from the profile prove nothing.
    if (pLog)
        pLog->Printf(3, "Profile: slot %u is the current player (%s), sound %.2f, music %.2f", OSEnv.dwSlot,
                     OSEnv.Slots[OSEnv.dwSlot].szName, (double)SoundVolume(), (double)MusicVolume());
}

u32 CreateProfilePlayer(u32 slot, const char* name)
{
    char trimmed[sizeof(OSEnv.szText)];
    // A null name is read as empty. Copying into a buffer the size of OSEnv.szText keeps TrimName
    // on local memory.
    SafeCopy(trimmed, sizeof(trimmed), name ? name : "");
    TrimName(trimmed);
    if (!trimmed[0])
    {
        // Nothing but spaces is no name: the slot stays empty.
        if (pLog)
            pLog->Printf(4, "Profile: empty name, no player made");
        return 0;
    }
    KeepCurrentVolumes();
    SetSlot(slot);
    char* slotName = OSEnv.Slots[OSEnv.dwSlot].szName;
    CopyUtf8(slotName, sizeof(OSEnv.Slots[0].szName), trimmed);
    // The name is limited to PROFILE_NAME_MAX (31) bytes at a character boundary.
    CutUtf8(slotName, PROFILE_NAME_MAX);
    // A cut may leave a space at the end.
    TrimName(slotName);
    // A fresh progress: level, highest level and score 0, and 5 hints, the same default that
    // ReadSlotProgress uses.
    OSEnv.dwLvlNo = OSEnv.dwMaxLvlNo = OSEnv.dwScore = 0;
    OSEnv.dwHints = 5;
    OSEnv.dwTutorial = OSEnv.dwTutorialExt = 0;
    WriteNewSlotProgress();
    // Whatever an earlier player of this slot had set is gone with them.
    WriteSlotVolumes(1.0f, 1.0f);
    ApplyVolumes(1.0f, 1.0f);
    // The new player is saved at once, not only when the dialog closes.
    SaveProfile();
    if (pLog)
        pLog->Printf(3, "Profile: new player in slot %u: %s", OSEnv.dwSlot, slotName);
    return 1;
}

void BeginProfileNameEntry(u32 slot)
{
    if (!pProfileDlg || slot >= kSlots)
        return;
    // All slots are disabled and then only the field being typed into is enabled, so no button can
    // be clicked during the entry.
    for (u32 s = 0; s < kSlots; s++)
        EnableProfileSlot(s, 0);
    pProfileDlg->SetState(FieldId(slot), GUI_NORMAL);
    pProfileDlg->SetText(FieldId(slot), "");
    pProfileDlg->SetFlags(FieldId(slot), GUIF_CARET);
    OSEnv.pfnTextInput = TextHook;
    // The text input is limited to the same byte count as a stored name.
    OSEnv.dwTextMax = PROFILE_NAME_MAX;
    memset(OSEnv.szText, 0, sizeof(OSEnv.szText));
    StartTextInput();
    if (pLog)
        pLog->Printf(4, "Profile: name entry in slot %u", slot);
}

void OnProfileNameEntry(const char*)
{
    CGuiDialog* d = pProfileDlg;
    // The text parameter is unused; the entered text is always read from OSEnv.szText.
    const u32 field = FieldId(dwProfileSel < kSlots ? dwProfileSel : 0);
    // bTextInput off means the entry was finished. The typed name is then cleaned and turned into
    // a player.
    if (!OSEnv.bTextInput)
    {
        EndEntry();
        char name[sizeof(OSEnv.szText)];
        SafeCopy(name, sizeof(name), OSEnv.szText);
        CleanProfileName(name);
        const u32 made = CreateProfilePlayer(dwProfileSel, name);
        // The refresh restores the controls that BeginProfileNameEntry disabled, labelling them
        // from the names.
        RefreshProfileDialog();
        if (d)
        {
            d->ClearFlags(field, GUIF_CARET);
            // A name that made no player (only spaces) leaves the field empty.
            if (!made)
                d->SetText(field, "");
        }
        if (made)
            FadeOutProfileDialog();
        return;
    }
    // dwKeyBack is reset here, so the key press is used up by the entry and not seen again by the
    // dialog.
    if (OSEnv.dwKeyBack == 1)
    {
        // The back key cancels the entry; the slot stays empty.
        OSEnv.dwKeyBack = 0;
        EndEntry();
        RefreshProfileDialog();
        if (d)
            d->ClearFlags(field, GUIF_CARET);
        if (pLog)
            pLog->Printf(4, "Profile: name entry cancelled");
        return;
    }
    char name[sizeof(OSEnv.szText)];
    SafeCopy(name, sizeof(name), OSEnv.szText);
    // Only when something was dropped is the entry buffer replaced and text input started again.
    if (CleanProfileName(name))
    {
        // The entry itself loses the dropped characters too.
        SafeCopy(OSEnv.szText, sizeof(OSEnv.szText), name);
        StartTextInput();
    }
    if (d)
        d->SetText(field, name);
    if (pLog)
        pLog->Printf(4, "Profile: name typed so far: %s", name);
}

void DeleteProfileSlot(u32 slot)
{
    if (slot >= kSlots)
        return;
    ShowMessageBox(GetText("Are you sure?", 1), MB_QUESTION, MB_YESNO, PlaySelectSound);
    // Anything but the answer 1 leaves the slot unchanged.
    if (OSEnv.dwMsgResult != 1)
        return;
    // Only the name is cleared; the slot's section in pProfile stays until a new player overwrites
    // it.
    memset(OSEnv.Slots[slot].szName, 0, sizeof(OSEnv.Slots[slot].szName));
    if (pLog)
        pLog->Printf(3, "Profile: slot %u deleted", slot);
    if (slot == OSEnv.dwSlot)
    {
        // The current player moves to the first named slot, or to slot 0 when none is left.
        // KeepCurrentVolumes then writes nothing, since the deleted name is empty.
        u32 next = 0;
        for (u32 s = 0; s < kSlots; s++)
            if (OSEnv.Slots[s].szName[0])
            {
                next = s;
                break;
            }
        SelectProfileSlot(next);
    }
    RefreshProfileDialog();
}

void FadeOutProfileDialog()
{
    if (!dwProfileUsed)
    {
        if (pLog)
            pLog->Printf(4, "Profile: no player yet, the dialog stays open");
        return;
    }
    if (pLog)
        pLog->Printf(4, "Profile: dialog fading out");
    if (pProfileDlg)
        pProfileDlg->StaggerButtons(1.0f, 0.0f);
    // The button animation, speed and fade all run in reverse: from 1 down to 0, where
    // RenderProfileDialog ends the modal run.
    GuiAnimSpeed = -0.05f;
    fProfileFade = 1.0f;
    fProfileFadeStep = -RenderState.FadeSpeed;
    fProfileFadeTarget = 0.0f;
}

u32 ProfileDialogProc(CGuiDialog* dialog, CImage* widget, u32 message, u32 param, u32)
{
    // Only the low 16 bits of message select the case.
    switch (message & 0xFFFF)
    {
    case GUIMSG_ACTIVATE:
        ResetFrameClock();
        dialog->StaggerButtons(0.0f, -0.125f);
        dwProfileSel = OSEnv.dwSlot < kSlots ? OSEnv.dwSlot : 0;
        RefreshProfileDialog();
        break;
    case GUIMSG_WIDGET:
    {
        // Only clicks on a widget are handled; other widget events fall through to the return.
        if (!(param & GUIE_CLICK0) || !widget)
            break;
        const u32 id = widget->dwID;
        if (id == PROFILE_ID_CLOSE)
            FadeOutProfileDialog();
        else if (id < 3 * kSlots && id % 3 == 1)
        {
            dwProfileSel = id / 3;
            if (!OSEnv.Slots[dwProfileSel].szName[0])
                BeginProfileNameEntry(dwProfileSel);
            else
            {
                SelectProfileSlot(dwProfileSel);
                FadeOutProfileDialog();
            }
        }
        else if (id < 3 * kSlots && id % 3 == 2)
        {
            dwProfileSel = id / 3;
            DeleteProfileSlot(dwProfileSel);
        }
        break;
    }
    case GUIMSG_BACK:
        FadeOutProfileDialog();
        break;
    case GUIMSG_DEACTIVATE:
        // A name entry still running is ended, so the text hook does not outlive the dialog.
        if (EntryRunning())
            EndEntry();
        WriteProfileNames();
        SaveProfile();
        if (pLog)
            pLog->Printf(4, "Profile: saved, slot %u", OSEnv.dwSlot);
        break;
    default:
        break;
    }
    // Every message is reported as handled.
    return 1;
}

void UpdateProfileDialog()
{
    // Nothing is updated while a message box, such as the delete question, is open.
    if (OSEnv.bMsgBox || !pProfileDlg)
        return;
    // While a name is typed the back key cancels the entry, not the dialog.
    if (EntryRunning() && OSEnv.bTextInput && OSEnv.dwKeyBack == 1)
    {
        OnProfileNameEntry(OSEnv.szText);
        return;
    }
    pProfileDlg->Update();
}

void RenderProfileDialog()
{
    BeginFrame(0);
    BeginScene();
    BeginPostEffect();
    if (pMenu && pMenu->dwOverlay)
        pMenu->Render();

    tagRENDERSTATE saved;
    GetRenderState(&saved);
    tagRENDERSTATE state = saved;
    // Blend mode 1 is set only for the backdrop quad; the saved state is restored right after.
    state.dwBlendMode = 1;
    ApplyRenderState(&state);
    const f32 w = (f32)OSEnv.dwWidth, h = (f32)OSEnv.dwHeight;
    Begin2D(0.0f, w, 0.0f, h);
    SetView2D(0.5f, 0.5f, 1.0f, 1.0f);
    f32 a = std::fabs(fProfileFade);
    // The negated test also turns a NaN fade into full opacity.
    if (!(a <= 1.0f))
        a = 1.0f;
    // The black backdrop reaches 192 of 255 at full fade. Example: a = 0.5 gives lround(96),
    // colour 0x60000000.
    DrawQuad2D(nullptr, 0.0f, 0.0f, w, h, 0.0f, 0.0f, 1.0f, 1.0f, (u32)std::lround(a * 192.0f) << 24);
    End2D();
    ApplyRenderState(&saved);

    SelectFont(hfntDialog ? hfntDialog : GetCurrentFont());
    if (pProfileDlg)
    {
        f32 fa = fProfileFade < 0.0f ? 0.0f : (fProfileFade > 1.0f ? 1.0f : fProfileFade);
        // The dialog is drawn white with the fade, clamped to 0..1, as its alpha.
        pProfileDlg->Draw(0x00FFFFFFu | ((u32)std::lround(fa * 255.0f) << 24));
    }
    SelectDefaultFont(1);

    fProfileFade += fProfileFadeStep * fFI;
    // A zero step counts as a fade-out. Only a fade-out ends the modal run when it reaches its
    // target; a fade-in just stops at 1.
    if (fProfileFadeStep <= 0.0f)
    {
        if (fProfileFade <= fProfileFadeTarget)
        {
            fProfileFade = fProfileFadeTarget;
            OSEnv.bModal = 0;
        }
    }
    else if (fProfileFade > fProfileFadeTarget)
        fProfileFade = fProfileFadeTarget;

    EndPostEffect();
    EndScene();
    EndFrame();
}
