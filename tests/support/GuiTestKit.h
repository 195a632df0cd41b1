// Helpers of the GUI tests: the renderer on a headless context, a folder of
// pictures made by ImageMagick, a string table, the input object driven frame
// by frame on an injected game clock, and dialog files written on the fly.
#pragma once
#include "FrameTestUtil.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Gui/GuiDialog.h"
#include "Gui/TableView.h"
#include "System/Input.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <string>

namespace guitest
{
using frametest::Shell;

class GuiFixture : public frametest::RendererFixture
{
protected:
    // The renderer on a small context; the GUI then sees a screen of w x h.
    void Start(int w, int h, int ctxW = 64, int ctxH = 64)
    {
        savedFI = fFI;
        fFI = 1.0f;
        StartRenderer(ctxW, ctxH);
        if (IsSkipped() || !started)
            return;
        if (!frametest::HaveImageMagick())
            GTEST_SKIP() << "ImageMagick is missing";
        SetScreen(w, h);
        clock = new CGameClock();
        pGameClock = clock;
        clock->dwTime = 1000;
        input = new CInput();
        pInput = input;
        texts = new CIniFile();
        savedTexts = pTextsIni;
        pTextsIni = texts;
        strcpy(OSEnv.szLangID, "en");
        OSEnv.pGuiDialog = nullptr;
        OSEnv.dwKeyBack = 0;
    }
    void TearDown() override
    {
        OSEnv.pGuiDialog = nullptr;
        if (texts)
        {
            pTextsIni = savedTexts;
            delete texts;
        }
        delete input;
        pInput = nullptr;
        delete clock;
        pGameClock = nullptr;
        fFI = savedFI;
        frametest::RendererFixture::TearDown();
    }
    void SetScreen(int w, int h)
    {
        OSEnv.dwWidth = (u32)w;
        OSEnv.dwHeight = (u32)h;
        OSEnv.fAspect = (f32)w / (f32)h;
    }
    // A w x h PNG of one colour in the folder (made once per program); its
    // path.
    std::string Picture(const std::string& name, int w, int h, const char* colour = "red")
    {
        std::string path = dir / name;
        if (access(path.c_str(), R_OK) == 0)
            return path;
        Shell(frametest::Convert() + " -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:" + colour +
              " PNG32:'" + path + "'");
        return path;
    }
    // Writes a dialog file (text as given) into the folder; its path.
    std::string DialogFile(const std::string& name, const std::string& text)
    {
        std::string path = dir / name;
        FILE* f = fopen(path.c_str(), "wb");
        if (f)
        {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        return path;
    }
    void Texts(const std::string& ini)
    {
        texts->Reset();
        texts->ParseText((const u8*)ini.data(), (u32)ini.size());
    }
    // One frame with both pointers in the given state (screen pixels);
    // ticks of game time pass first.
    void Frame(bool down0, i32 x0, i32 y0, bool down1 = false, i32 x1 = 0, i32 y1 = 0, u32 ticks = 1)
    {
        clock->dwTime += ticks;
        SetPointerState(down0 ? 2 : 0, x0, y0, down1 ? 2 : 0, x1, y1);
        input->Update();
    }

    // One folder for the whole program, so that pictures are made once.
    static frametest::TempFolder& Folder()
    {
        static frametest::TempFolder folder;
        return folder;
    }
    frametest::TempFolder& dir = Folder();
    CGameClock* clock = nullptr;
    CInput* input = nullptr;
    CIniFile* texts = nullptr;
    CIniFile* savedTexts = nullptr;
    f32 savedFI = 1.0f;
};
} // namespace guitest
