// The story dialogs: short conversations of story persons shown over a
// level, one before it starts (section "%02d" of its 1-based number) and one
// after it is won ("%02dWon"). The lines come from the per-language file
// "Data/Res/Cfg/Scenes<language>.ini"; the persons' pictures, the frames they
// speak from and the frames' text areas are objects of the "Scenes" screen.
// A tap shows the next line; a change of speaker cross-fades the two.
#pragma once
#include "Game/Level2D.h"

class CIniFile;

#define DIALOG_SECTION_LEN 8
#define DIALOG_SPEAKER_LEN 32
#define DIALOG_LINE_LEN 1024
// A person or frame that is not there.
#define DIALOG_NONE 0xFFFFFFFFu

class CDialog : public CLevel2D
{
public:
    CDialog();
    ~CDialog() override;

    // The screen's objects; then the frames and text areas are found, the
    // names prettified, and the scenes file of the language opened with its
    // persons' sides.
    u32 Load(u32 type, const char* path, const char* name) override;
    void Update() override;
    void Render() override;
    // Frees the scenes file only (objects and pictures stay).
    void Unload() override;
    // The scenes file of the new language; an open dialog starts its section
    // again from the first line.
    void ReloadTexts() override;

    // Opens the dialog of the current level before play (next state GS_PLAY)
    // or after the win (GS_WON) when its section has a first line.
    void StartIntro();
    void StartWon();
    // One speaker: the person's picture, its frame, the text in the frame's
    // text area and the hint, all at the weight's share of the fade.
    void DrawSpeaker(u32 index, const char* text, f32 weight);

    // The index of the first object named like the person (without regard to
    // case), DIALOG_NONE when there is none.
    u32 FindPerson(const char* name) const;
    // True when the person of the object speaks from the left.
    bool IsLeftPerson(u32 index) const;

    u32 dwOverlay; // 0 closed, else the 1-based level number of the dialog
    RECT rcLeftText, rcRightText;
    u32 dwLeftFrame, dwRightFrame; // DIALOG_NONE when the screen has none
    f32 fCrossFade;
    CIniFile* pScenes;
    u32 dwLine;
    char szSection[DIALOG_SECTION_LEN];
    char szSpeaker[DIALOG_SPEAKER_LEN];
    char szLine[DIALOG_LINE_LEN];
    char szPrevSpeaker[DIALOG_SPEAKER_LEN];
    char szPrevLine[DIALOG_LINE_LEN];

private:
    // Opens the section of the current level; false without a first line.
    bool Begin(const char* suffix, u32 nextState);
    // Reads line dwLine of the section into speaker and line; false past the
    // section's end.
    bool ReadLine();
    // Frees and opens the scenes file of the language and gives each person
    // its side's frame (DIALOG_NONE without one).
    void OpenScenes();
};

extern CDialog* pDialog;

// The story dialog's part of the level state: loads the "Scenes" screen (once
// per run of the screens' loading), and while the dialog is open gives it the
// frame and closes it when it has faded out, going on with the state it was
// opened for. True when the dialog took the frame.
void LoadDialogScreen();
bool UpdateDialogOverlay();
