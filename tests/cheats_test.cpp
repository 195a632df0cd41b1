// The game's developer-menu rows: their labels, the level and language
// steps within their bounds (nothing moves without levels or languages), the
// win, fail, hints and safe-frame rows on the level object, and the language
// row switching the texts and the user configuration's LangID; the tutorial
// trigger's once-per-player flags in the profile.
#include "Core/IniFile.h"
#include "Core/XFile.h"
#include "Game/Cheats.h"
#include "Game/Level2D.h"
#include "Game/Profile.h"
#include "Gui/TableView.h"
#include "System/Config.h"
#include "System/OSEnv.h"
#include "System/Product.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
// Each test runs against a fresh level, profile and configuration, and puts back every global it
// swaps, so tests do not see each other's state.
class CheatsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = OSEnv;
        // The object is not kept here; TearDown releases it through pXFile.
        new CXFile("", ""); // the texts files of the working folder
        ResetLanguageTable();
        pLevel = new CLevel2D();
        pProfile = new CIniFile();
        szProfilePath[0] = 0;
        SafeCopy(OSEnv.szSlot, sizeof(OSEnv.szSlot), "0");
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "TUVE");
        // The product code is copied aside and restored in TearDown, as are the texts and
        // configuration pointers below.
        SafeCopy(savedField, sizeof(savedField), szProductCode);
        SafeCopy(szProductCode, sizeof(szProductCode), "TUVE");
        savedTexts = pTextsIni;
        // Starting with no texts lets the language test tell whether a switch reloaded them.
        pTextsIni = nullptr;
        savedConfig = pConfigIni;
        // An empty configuration, so the LangID the language row writes is the only value there.
        pConfigIni = new CIniFile();
    }
    void TearDown() override
    {
        delete pLevel;
        pLevel = nullptr;
        delete pProfile;
        pProfile = nullptr;
        delete pTextsIni;
        pTextsIni = savedTexts;
        delete pConfigIni;
        pConfigIni = savedConfig;
        SafeCopy(szProductCode, sizeof(szProductCode), savedField);
        ResetLanguageTable();
        // The language row's index is a global that the language test moves.
        dwCheatLangIndex = 0;
        delete pXFile;
        // The whole environment copied in SetUp comes back last, undoing every field the tests
        // set.
        OSEnv = saved;
    }
    // A tap on the row's left (down) or right half.
    std::string Tap(u32 id, bool down)
    {
        tagCTVITEM row = {};
        row.dwItemID = id;
        row.dwAction = down ? TV_ACTION_LEFT : TV_ACTION_RIGHT;
        // Every row the tests tap must report itself handled with 1; the label is then read back
        // as the row now shows it.
        EXPECT_EQ(CheatMenuCommand(&row), 1u);
        char label[64];
        CheatMenuLabel(id, label, sizeof(label));
        return label;
    }
    tagOSENV saved;
    char savedField[256];
    CIniFile* savedTexts = nullptr;
    CIniFile* savedConfig = nullptr;
};

TEST_F(CheatsTest, LevelRowsStayWithinTheTable)
{
    struct Case
    {
        u32 levels, start;
        bool down;
        u32 want;
    } cases[] = {{5, 0, true, 0}, {5, 0, false, 1}, {5, 4, false, 4}, {5, 4, true, 3}, {0, 0, false, 0},
                 {0, 0, true, 0}, {1, 0, false, 0}};
    // Both level rows share the cases, and labels are one-based: five levels at index 4 going up
    // stay at 4 and read 5, and with zero levels or a single one nothing moves and the label reads
    // 1.
    for (u32 id : {(u32)CHEAT_CURRENT, (u32)CHEAT_ADVANCE})
        for (const Case& c : cases)
        {
            SCOPED_TRACE("row " + std::to_string(id) + ", " + std::to_string(c.levels) + " levels, from " +
                         std::to_string(c.start) + (c.down ? " down" : " up"));
            OSEnv.dwLevels = c.levels;
            // The Current row edits dwLvlNo and the Advance row dwMaxLvlNo; the reference writes
            // the start value into whichever one is tapped.
            u32& value = id == CHEAT_CURRENT ? OSEnv.dwLvlNo : OSEnv.dwMaxLvlNo;
            value = c.start;
            const std::string label = Tap(id, c.down);
            EXPECT_EQ(value, c.want);
            EXPECT_EQ(label, std::string(id == CHEAT_CURRENT ? "Cheat: Current " : "Cheat: Advance ") +
                                 std::to_string(c.want + 1));
        }
}

TEST_F(CheatsTest, LevelRowsActOnTheRunningLevel)
{
    pLevel->dwItemsLeft = 4;
    pLevel->dwTakesRunning = 1;
    pLevel->fTimeLeft = 30.0f;
    CLevel2D bonus;
    bonus.fTimeLeft = 20.0f;
    // A bonus round attached to the level lets the test see Win end it by zeroing its time, while
    // the main level's time stays at 30.
    pLevel->pBonusLevel = &bonus;
    OSEnv.bDevMenuOpen = 1;
    EXPECT_EQ(Tap(CHEAT_WIN, false), "Cheat: Win");
    EXPECT_EQ(pLevel->dwItemsLeft, 0u);
    EXPECT_EQ(pLevel->dwTakesRunning, 0u);
    EXPECT_EQ(bonus.fTimeLeft, 0.0f) << "a running bonus round ends";
    EXPECT_EQ(pLevel->fTimeLeft, 30.0f);
    EXPECT_EQ(OSEnv.bDevMenuOpen, 0u) << "the menu closes";
    // Detach the local bonus level so pLevel no longer points at it once it goes out of scope.
    pLevel->pBonusLevel = nullptr;

    OSEnv.bDevMenuOpen = 1;
    Tap(CHEAT_FAIL, false);
    EXPECT_EQ(pLevel->fTimeLeft, 0.0f);
    EXPECT_EQ(OSEnv.bDevMenuOpen, 0u);

    // Hints are refilled to the level's maximum, here from 1 to 7.
    pLevel->dwMaxHints = 7;
    OSEnv.dwHints = 1;
    Tap(CHEAT_HINTS, false);
    EXPECT_EQ(OSEnv.dwHints, 7u);

    pLevel->bShowSafeFrame = 0;
    EXPECT_EQ(Tap(CHEAT_SAFE_FRAME, false), "Safe Frame: On");
    EXPECT_EQ(Tap(CHEAT_SAFE_FRAME, true), "Safe Frame: Off");
}

TEST_F(CheatsTest, LanguageRowSwitchesTextsAndTheConfiguration)
{
    // The test needs a second language to switch to.
    if (LanguageTable.dwCount < 2)
        GTEST_SKIP() << "the built-in language table has one language";
    const std::string second = LanguageTable.entries[1].szCode;
    // From the first entry, the down tap has nowhere to go.
    dwCheatLangIndex = 0;
    EXPECT_EQ(Tap(CHEAT_LANGUAGE, true), std::string("Cheat: ") + LanguageTable.entries[0].szCode)
        << "nothing below the first language";
    EXPECT_EQ(pTextsIni, nullptr) << "no switch, no reload";
    EXPECT_EQ(Tap(CHEAT_LANGUAGE, false), "Cheat: " + second);
    EXPECT_EQ(std::string(OSEnv.szLangID), second);
    EXPECT_EQ(OSEnv.bMenuRebuild, 1u);
    char value[16] = "";
    pConfigIni->GetString("Config", "LangID", "", value, sizeof(value));
    EXPECT_EQ(std::string(value), second);
    ASSERT_NE(pTextsIni, nullptr);
    EXPECT_TRUE(pTextsIni->FindKey(second.c_str(), "IDS_LABEL_PLAY")) << "the texts of the new language";

    // Without languages the row does nothing.
    LanguageTable.dwCount = 0;
    // With the count at zero the label carries no language code.
    dwCheatLangIndex = 0;
    OSEnv.bMenuRebuild = 0;
    EXPECT_EQ(Tap(CHEAT_LANGUAGE, false), "Cheat: ");
    EXPECT_EQ(dwCheatLangIndex, 0u);
    EXPECT_EQ(OSEnv.bMenuRebuild, 0u);
}

TEST_F(CheatsTest, TutorialFlagsAreSetOncePerPlayer)
{
    OSEnv.dwTutorial = OSEnv.dwTutorialExt = 0;
    pLevel->bBonusPlayed = 0;
    CheckTutorial();
    EXPECT_EQ(OSEnv.dwTutorial, 1u);
    // Flags are stored under the section named by the player's slot, here 0.
    EXPECT_EQ(pProfile->GetInt("0", "Tutorial", 0), 1);
    EXPECT_EQ(pProfile->GetInt("0", "TutorialExt", 0), 0) << "no bonus round yet";
    pLevel->bBonusPlayed = 1;
    CheckTutorial();
    EXPECT_EQ(pProfile->GetInt("0", "TutorialExt", 0), 1);

    // Another player's slot reads its own flags; a player who saw the pages
    // (flag in the profile) does not get them again.
    SafeCopy(OSEnv.szSlot, sizeof(OSEnv.szSlot), "1");
    // Slot 1's profile already holds the Tutorial flag, so CheckTutorial reads it back into OSEnv;
    // TutorialExt stays 0 with no bonus round played.
    pProfile->SetInt("1", "Tutorial", 1);
    OSEnv.dwTutorial = OSEnv.dwTutorialExt = 0;
    pLevel->bBonusPlayed = 0;
    CheckTutorial();
    EXPECT_EQ(OSEnv.dwTutorial, 1u);
    EXPECT_EQ(OSEnv.dwTutorialExt, 0u);

    // The GUI-menu products have no tutorial.
    SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "WYLT");
    SafeCopy(OSEnv.szSlot, sizeof(OSEnv.szSlot), "2");
    OSEnv.dwTutorial = 0;
    CheckTutorial();
    EXPECT_EQ(OSEnv.dwTutorial, 0u);
    EXPECT_EQ(pProfile->GetInt("2", "Tutorial", 0), 0);
}
} // namespace
