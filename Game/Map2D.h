// The scene map: a large picture with one button per scene (level) that the
// player pans and zooms, taps to play the next scene or to replay an earlier
// one. The map keeps its own camera: while it is shown, cv holds the map's
// camera and the game's waits in cvSaved. The rest of cv (the scene and menu
// sizes a resize sets) is never saved or put back by the map.
#pragma once
#include "Game/Level2D.h"
#include "System/CamView.h"

class CMap2D : public CLevel2D
{
public:
    CMap2D();

    // The map camera, its centre limits, and which buttons are shown: scenes
    // beyond the next playable one are hidden, the next one pulses. Nothing
    // without objects.
    void Start() override;
    // Camera, taps on the scene buttons, the back key.
    void Update() override;
    void Render() override;

    // Installs the map's camera in cv (the game's goes to cvSaved); the
    // first time the map's camera starts as the game's.
    void SaveView();
    // Keeps the map's camera and puts the game's back, with the wheel zoom.
    void RestoreView();

    // The 1-based scene of a scene button ("map_%d" with "completed" but not
    // "not_completed" in its file field), 0 for any other object.
    static u32 SceneOf(const tagLEVELOBJ& obj);

    u32 bMapInit;
    u32 bOwnView;
    tagCAMVIEW cvMap;   // the camera fields only
    tagCAMVIEW cvSaved; // the camera fields only
};

// The replay question; 1 for yes. The in-game message box by default (a
// modal loop); tests replace it.
typedef u32 (*PFNMAPASK)(const char* text);
extern PFNMAPASK pfnMapAsk;

extern CMap2D* pMap;

// The map's part of the state machine: the "Map" screen loaded and started
// once (in the map's own view), and the GS_MAP state's update and frame.
void LoadMapScreen();
void UpdateMapState();
void RenderMapState();
