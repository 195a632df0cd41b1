// The level table: the playable levels in play order, from the game
// configuration's level list or from a scan of the level folders.
#pragma once
#include "Core/Types.h"

#define LEVEL_TABLE_SIZE 100

struct tagLEVELINFO
{
    u32 dwIndex;             // position in the configured list; folder number - 1 in a scan
    u32 dwType;              // item-list type, LT_WORDS to LT_DIFFERENCES
    u32 dwEnv;               // weather environment for the HUD; 0 none
    char szName[MAX_PATH_LEN]; // "H%02d" of the folder number
    char szPath[MAX_PATH_LEN]; // the folder name, or the path of its Level.ini when found
};

extern tagLEVELINFO LevelTable[LEVEL_TABLE_SIZE];
// "HUD", or the path of the HUD folder's Level.ini when found.
extern char szHudPath[MAX_PATH_LEN];

// DIP-switch bit: every configured level shows pictures.
#define DIPSW_LEVELS_PICTURES 0x1000u

// Rebuilds the table: OSEnv.dwLevels is the count afterwards and dwLvlNo at
// most dwLevels - 1.
void BuildLevelTable();
