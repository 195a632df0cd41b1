/*
 * Sets up and tears down the game's global objects as the engine's init and exit hooks. GameInit
 * fits the virtual scene to the window, reads the profile, creates the emitter manager and the
 * screens, and loads the game configuration; it then applies the profile's volumes and view.
 * GameExit frees these objects after the game states. It writes the profile's exit values and
 * saves the profile before freeing the configuration, the level and the emitter manager.
 * GameRegister hands the four hooks to the engine and installs the developer and cheat menus.
 */
#include "Game/Game.h"
#include "Audio/SoundManager.h"
#include "Audio/WMFile.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Fx/EmitterManager.h"
#include "Game/Cheats.h"
#include "Game/Credits.h"
#include "Game/Dialog.h"
#include "Game/GameConfig.h"
#include "Game/GameStates.h"
#include "Game/Level2D.h"
#include "Game/LevelTable.h"
#include "Game/Map2D.h"
#include "Game/Match3.h"
#include "Game/Menu2D.h"
#include "Game/ProfileDialog.h"
#include "Game/Profile.h"
#include "Gui/DevMenu.h"
#include "Render/Jpeg.h"
#include "Render/Lighting.h"
#include "Render/RenderTarget.h"
#include "Render/VirtualRes.h"
#include "Scene/Camera.h"
#include "Scene/CollisionMeshes.h"
#include "System/CamView.h"
#include "System/OSEnv.h"
#include "System/OSWrap.h"
#include "System/Product.h"

#include <cmath>
#include <cstdlib>

u32 GameInit()
{
    if (pLog)
    {
        pLog->Printf(2, "%s built on %s %s", OSEnv.szCode, __DATE__, __TIME__);
        pLog->Printf(3, "Game scene: %dx%d", (int)cv.dwGameWidth, (int)cv.dwGameHeight);
    }
    SetVirtualResolution(1, cv.dwGameWidth, cv.dwGameHeight, nullptr, 0.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFFFFu);
    // The frame the scene is drawn into is fitted to the window as every
    // resize fits it, so a start shows what a resize to that size shows.
    FitToWindow(OSEnv.dwWidth, OSEnv.dwHeight, OSEnv.fAspect);
    if (pLog)
        pLog->Printf(3, "Menu scene: %dx%d", (int)cv.dwMenuWidth, (int)cv.dwMenuHeight);

    char value[256];
    // The value is read as hexadecimal and ORed into the switches, so it can only add bits: "1A"
    // sets 0x1A and clears nothing already set.
    if (GetMetaLine("Features", value, sizeof(value)))
        OSEnv.dwDipSw |= (u32)strtoul(value, nullptr, 16);

    // The save file sits in the local folder and is named after the product code, as in
    // "<localdir><code>.sav".
    SafePrintf(szProfilePath, sizeof(szProfilePath), "%s%s.sav", OSEnv.szLocalDir, OSEnv.szCode);
    szProfilePass[0] = 0;
    GetMetaLine("FlurryId", szProfilePass, sizeof(szProfilePass));

    dwCheatLangIndex = OSEnv.dwLangIndex;
    LoadProfile();
    PushLighting(0);
    bJpegAlpha = true;
    ReadProfileSlot();

    // The particles: the sparkles of a found item and the levels' weather.
    pEmitterManager = new CEmitterManager();
    pLevel = new CLevel2D();
    pBonus = new CMatch3();
    pMenu = new CMenu2D();
    pHowTo = new CHowTo();
    // The developer menu's camera-mode and cache rows switch the 3D layer's
    // own words.
    pDevMenuCcdCache = &bCcdCache;
    // Without a camera set, the developer menu gets a null pointer for the camera-mode row.
    pDevMenuCameraMode = pCameraSet ? &pCameraSet->bCameraMode : nullptr;
    LoadGameConfig(OSEnv.szCode);
    if (pLevel)
        pLevel->dwType = ReadProfileListMode();
    BuildLevelTable();

    // The screens made empty here are loaded by the states that show them.
    pMap = new CMap2D();
    pDialog = new CDialog();
    pCredits = new CCreditsScroller();
    if (pCredits)
    {
        pCredits->LoadConfig(hfntMenu);
        pCredits->LoadText("Data/Res/Cfg/Credits");
    }

    f32 sound, music;
    ReadSlotVolumes(&sound, &music);
    if (pSoundManager)
        pSoundManager->SetMasterGain(sound);
    if (pMusic[0])
        pMusic[0]->SetVolume(music);
    // Each view value is read with a default and bounds: scale defaults to 1 within 0.01 to 100,
    // and each centre coordinate defaults to 0.5 within 0 to 1.
    cv.fScale = ReadProfileFloat("cv.fScale", 1.0f, 0.01f, 100.0f);
    cv.vCenter[0] = ReadProfileFloat("cv.vCenter.x", 0.5f, 0.0f, 1.0f);
    cv.vCenter[1] = ReadProfileFloat("cv.vCenter.y", 0.5f, 0.0f, 1.0f);
    // Initialisation reports success in every case; missing parts are only logged or skipped.
    return 1;
}

void GameExit()
{
    // The states go first, so no state still refers to a screen while it is deleted below.
    FreeGameStates();
    CloseProfileDialog();
    delete pCredits;
    pCredits = nullptr;
    delete pDialog;
    pDialog = nullptr;
    delete pHowTo;
    pHowTo = nullptr;
    delete pMap;
    pMap = nullptr;
    delete pMenu;
    pMenu = nullptr;
    delete pBonus;
    pBonus = nullptr;
    // The developer menu rows point into other objects, so the pointers are cleared before those
    // objects can go.
    pDevMenuCameraMode = nullptr;
    pDevMenuCcdCache = nullptr;
    // A missing sound manager or music stream is written as full volume 1.0.
    WriteProfileExit(pSoundManager ? pSoundManager->fMasterGain : 1.0f, pMusic[0] ? pMusic[0]->fVolume : 1.0f);
    SaveProfile();
    // This has to run before FreeGameConfig: that call clears szConfigPath, and with an empty path
    // WriteGameConfigDefaults returns without writing.
    WriteGameConfigDefaults();
    FreeGameConfig();
    delete pLevel;
    pLevel = nullptr;
    delete pEmitterManager;
    pEmitterManager = nullptr;
}

void GameRegister()
{
    // The hooks are static because the engine keeps only the pointer passed to it.
    static const tagGAMEHOOKS hooks = {GameInit, GameExit, GameUpdate, GameRender};
    SetGameHooks(&hooks);
    InstallDevMenu();
    OSEnv.pfnDevMenu = AddCheatMenu;
}
