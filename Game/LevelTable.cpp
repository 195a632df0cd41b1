/*
 * Fills LevelTable with the playable levels and sets OSEnv.dwLevels to their count.
 * BuildLevelTable first reads the "Levels" pairs from the product's configuration file, which the
 * code ZUMR skips, and then reads the "Envs" pairs for those records. When the list gives no
 * level, it falls back to a scan of folders H01 to H100. Records are packed from slot 0, and the
 * next accepted entry reuses a rejected entry's slot. Last, it clamps the current level number and
 * resolves the HUD folder.
 */
#include "Game/LevelTable.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Game/GameConfig.h"
#include "Game/Level2D.h"
#include "System/CamView.h"
#include "System/OSEnv.h"
#include "System/SysMsg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

tagLEVELINFO LevelTable[LEVEL_TABLE_SIZE];
char szHudPath[MAX_PATH_LEN];

// The folder name of level folder number k into the record.
static void NameRecord(tagLEVELINFO* r, int k)
{
    // Folder numbers below 10 get a leading zero: k 7 gives "H07", and k 100 gives "H100".
    SafePrintf(r->szName, sizeof(r->szName), "H%02d", k);
    SafeCopy(r->szPath, sizeof(r->szPath), r->szName);
    // The folder name is resolved in place by FindLevelFile; its result is not checked here.
    FindLevelFile(r->szPath, sizeof(r->szPath));
}

// Every level folder H01..H100 that holds a Level.ini for the chosen
// resolution, in folder order.
static u32 ScanLevelFolders()
{
    u32 n = 0;
    for (int k = 1; k <= LEVEL_TABLE_SIZE; k++)
    {
        // Slot n is written before the test, so a missing folder leaves its text in a slot that
        // the next found folder overwrites.
        tagLEVELINFO* r = &LevelTable[n];
        SafePrintf(r->szPath, sizeof(r->szPath), "H%02d", k);
        if (!FindLevelFile(r->szPath, sizeof(r->szPath)))
            continue;
        // Example: with only H01 and H03 present, slot 1 holds H03 with dwIndex 2.
        r->dwIndex = (u32)(k - 1);
        SafePrintf(r->szName, sizeof(r->szName), "H%02d", k);
        n++;
    }
    return n;
}

// Numbers of a list split at commas and blanks; false when the next token
// is missing or no number.
struct tagNUMBERS
{
    char* next;
    bool Take(int* out)
    {
        char* tok = strtok_r(nullptr, ", \t\r\n", &next);
        return tok && sscanf(tok, "%d", out) == 1;
    }
};

// The configured level list: records made.
static u32 ReadLevelList(CIniFile* cfg)
{
    char list[1025];
    cfg->GetString(GAMECFG_SECTION, "Levels", "", list, sizeof(list));
    tagNUMBERS nums;
    // The first strtok_r call starts the tokenizer on list and stores its position in nums.next,
    // where every Take continues from.
    char* first = strtok_r(list, ", \t\r\n", &nums.next);
    u32 n = 0;
    int k = 0, type = 0;
    bool haveFirst = first && sscanf(first, "%d", &k) == 1;
    // The list alternates folder and type. "3, 1, 5, 2" makes two records, H03 with type 1 and
    // then H05 with type 2, provided both types lie in LT_WORDS..LT_DIFFERENCES.
    while (haveFirst && n < LEVEL_TABLE_SIZE)
    {
        tagLEVELINFO* r = &LevelTable[n];
        bool folderOk = k >= 1 && k <= LEVEL_TABLE_SIZE;
        if (folderOk)
            NameRecord(r, k);
        if (!nums.Take(&type))
            break; // a pair without its type ends the list, uncounted
        // A rejected pair leaves n unchanged, so the next accepted pair overwrites its partly
        // named slot.
        if (!folderOk || type < (int)LT_WORDS || type > (int)LT_DIFFERENCES)
        {
            if (pLog)
                pLog->Printf(3, "Levels: pair %d, %d ignored", k, type);
        }
        else
        {
            r->dwIndex = n;
            // The DIP-switch bit replaces every configured type with LT_PICTURES.
            r->dwType = (OSEnv.dwDipSw & DIPSW_LEVELS_PICTURES) ? (u32)LT_PICTURES : (u32)type;
            r->dwEnv = 0;
            n++;
        }
        haveFirst = nums.Take(&k);
    }
    return n;
}

static void ReadEnvironments(CIniFile* cfg, u32 levels)
{
    char list[1025];
    cfg->GetString(GAMECFG_SECTION, "Envs", "", list, sizeof(list));
    tagNUMBERS nums;
    nums.next = nullptr;
    char* first = strtok_r(list, ", \t\r\n", &nums.next);
    int m = 0, code = 0;
    bool have = first && sscanf(first, "%d", &m) == 1;
    while (have && nums.Take(&code))
    {
        // Level numbers here are 1-based record positions: "2, 4" sets record 1's environment to
        // 4.
        if (m >= 1 && (u32)m <= levels)
            LevelTable[m - 1].dwEnv = (u32)code;
        else if (pLog)
            pLog->Printf(3, "Envs: level %d is not in the table of %u levels, ignored", m, levels);
        have = nums.Take(&m);
    }
}

void BuildLevelTable()
{
    u32 n = 0;
    // Every product code except ZUMR reads its list from Data/Res/Cfg/<code>.cfg.txt; ZUMR always
    // scans the folders.
    if (strncmp(OSEnv.szCode, "ZUMR", 4) != 0)
    {
        CIniFile cfg;
        char path[MAX_PATH_LEN];
        SafePrintf(path, sizeof(path), "Data/Res/Cfg/%s.cfg.txt", OSEnv.szCode);
        cfg.LoadPlain(path);
        n = ReadLevelList(&cfg);
        OSEnv.dwLevels = n;
        if (n)
            ReadEnvironments(&cfg, n);
    }
    if (!n)
        n = ScanLevelFolders();
    // With n 5, a stored level number of 4 or more becomes 4; with no levels it is left alone.
    if (n && OSEnv.dwLvlNo >= n - 1)
        OSEnv.dwLvlNo = n - 1;
    OSEnv.dwLevels = n;
    if (!n)
    {
        if (pLog)
            pLog->Printf(3, "Level table: no level folder for %s", cv.szResFolder);
        ShowSystemMessage("No levels, please create data!", 0);
    }
    SafeCopy(szHudPath, sizeof(szHudPath), "HUD");
    // The HUD path is resolved on every rebuild, even when no level was found.
    FindLevelFile(szHudPath, sizeof(szHudPath));
}
