// The credits: a text scrolled upwards over the outro picture, each line
// fading in and out around a band of the screen. The text comes from a
// per-language text file, the look from "Data/Res/Cfg/Credits.cfg.txt".
#pragma once
#include "Core/LinkList.h"
#include "Core/Types.h"
#include "Render/Font.h"

class CIniFile;

#define CREDITS_CONFIG_FILE "Data/Res/Cfg/Credits.cfg.txt"
#define CREDITS_SECTION "Credits"
// The built-in look: band centre and half height as fractions of the screen
// height, and the gain applied before the alpha is clamped to 1.
#define CREDITS_CENTER 0.7f
#define CREDITS_RANGE 0.225f
#define CREDITS_CURVE 16.0f
// Largest font scale the configuration may give the text.
#define CREDITS_MAX_SCALE 16.0f
// The largest credits file read.
#define CREDITS_MAX_BYTES (4u << 20)

class CCreditsScroller
{
public:
    CCreditsScroller();
    ~CCreditsScroller();
    CCreditsScroller(const CCreditsScroller&) = delete;
    CCreditsScroller& operator=(const CCreditsScroller&) = delete;

    // The font, and the configuration read in the virtual resolution (band
    // centre and range become pixels of its height). A band that cannot show
    // a line (range or gain not positive, centre off the screen) is logged
    // and the built-in look is used.
    void LoadConfig(HFNT font);
    // The configuration's values (null: the built-in look) with the screen
    // height as it is.
    void ApplyConfig(CIniFile* ini);
    // "<base><language>.txt", else "<base>.txt", read whole: a UTF-8 BOM is
    // skipped, lines end with CR LF, CR or LF. The lines are measured with the
    // font at the scale. True when there is at least one line.
    bool LoadText(const char* base);
    // run 1: the block is placed (x from the shift, the first line where it
    // becomes visible) and the start time taken. run 0 stops.
    void Start(u32 run);
    // One nominal frame's step up (one pixel per nominal frame).
    void Advance();
    // The lines in colour (its alpha replaced by each line's).
    void Render(u32 colour);
    // Splits one more line off the text at *cursor (terminating it in place),
    // measures it and appends it; *cursor moves behind its line end. False at
    // the end of the text.
    bool AddLine(char** cursor);
    // Alpha of a line at height y: the band's falloff times the gain, before
    // and after clamping to 0..1.
    f32 RawAlpha(f32 y) const;
    f32 Alpha(f32 y) const;
    // True once the whole text has scrolled past the top.
    bool Finished() const { return fY <= -fTotalHeight; }
    // Frees the text and the lines.
    void FreeText();

    f32 fMaxWidth;
    f32 fTotalHeight;
    f32 fX;
    f32 fY;
    f32 fLineHeight;
    f32 fStartTime;
    HFNT hFont;
    f32 fScale;
    f32 fShift;
    f32 fCenter;
    f32 fRange;
    f32 fCurve;
    u32 bRunning;
    u32 dwVisible;
    char* pText;   // the file's bytes, zero-terminated; the lines point into it
    u32 dwTextSize; // bytes of the file
    CLL<_CLLE<char*>> Lines;

private:
    // Width and height of a line with the font at the scale.
    void MeasureLine(const char* line, f32* size) const;
};

extern CCreditsScroller* pCredits;
