#include "System/Product.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/TextEncoding.h"
#include "Core/XFile.h"
#include "Folders.h"
#include "System/CamView.h"
#include "System/Config.h"
#include "System/OSEnv.h"
#include "System/OSWrap.h"
#include "System/Window.h"
#include "Core/Clock.h"
#include "Render/Font.h"
#include "Render/RenderState.h"
#include "Render/VirtualRes.h"
#include "Render/RenderTarget.h"

#include <GLES2/gl2.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

char szMakerFolder[256] = "VBQ";
char szProductCode[256] = "ZUMR";
char szSupportAddress[256] = "support@zumr.invalid";
char szWindowTitle[256] = "ZUMR";
char szAssetsFolder[256] = "ZUMR/Assets/";

u32 dwReqWidth = 1280;
u32 dwReqHeight = 720;
u32 dwReqDepth = 16;

tagRESOLUTION ResolutionTable[RESOLUTION_ROWS] = {
    {0, 856, 480, "0480"},   {1, 1136, 640, "0640"}, {0, 1280, 720, "0720"}, {0, 1368, 768, "0768"},
    {0, 1600, 900, "0900"}, {0, 1920, 1080, "1080"}, {0, 2728, 1536, "1536"},
};

tagCAMVIEW cv;

namespace
{
char g_szMeta[1024];
bool g_bExeNameChecked = false;

// Largest manifest read.
const long kMaxManifest = 1 << 20;

// Reads a whole small file with plain stdio (the file layer does not exist
// yet when the manifest is read). Returns false when missing or too large.
bool ReadSmallFile(const char* path, std::string& out)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    bool ok = false;
    if (fseek(f, 0, SEEK_END) == 0)
    {
        long len = ftell(f);
        if (len >= 0 && len <= kMaxManifest && fseek(f, 0, SEEK_SET) == 0)
        {
            out.resize((size_t)len);
            ok = fread(&out[0], 1, (size_t)len, f) == (size_t)len;
        }
    }
    fclose(f);
    return ok;
}

bool ManifestPath(const char* code, char* out, size_t outSize)
{
    return SafePrintf(out, outSize, "%s/Droid/AndroidManifest.xml", code);
}

// The executable's file name without folder and extension, a trailing 'd'
// or 'D' (a debug build's name) dropped.
void ExecutableName(char* out, size_t outSize)
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    out[0] = 0;
    if (n <= 0)
        return;
    path[n] = 0;
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    SafeCopy(out, outSize, base);
    char* dot = strrchr(out, '.');
    if (dot)
        *dot = 0;
    size_t len = strlen(out);
    if (len && (out[len - 1] == 'd' || out[len - 1] == 'D'))
        out[len - 1] = 0;
}

void StripLineEnd(char* s)
{
    size_t n = strlen(s);
    while (n && (s[n - 1] == '\n' || s[n - 1] == '\r'))
        s[--n] = 0;
}

u32 RoundUp8(u32 v)
{
    return (v + 7u) & ~7u;
}
} // namespace

void ResetMetaData()
{
    g_bExeNameChecked = false;
}

const char* GetMetaData(const char* name)
{
    if (!name || !*name)
        return nullptr;
    if (!g_bExeNameChecked)
    {
        g_bExeNameChecked = true;
        char exe[256], path[MAX_PATH_LEN];
        ExecutableName(exe, sizeof(exe));
        if (exe[0] && ManifestPath(exe, path, sizeof(path)) && access(path, R_OK) == 0)
            SafeCopy(szProductCode, sizeof(szProductCode), exe);
    }

    // The packaged manifest: manifest/application/activity/meta-data.
    char path[MAX_PATH_LEN];
    std::string xml;
    if (ManifestPath(OSEnv.szCode[0] ? OSEnv.szCode : szProductCode, path, sizeof(path)) && ReadSmallFile(path, xml))
    {
        pugi::xml_document doc;
        if (doc.load_buffer(xml.data(), xml.size()))
        {
            pugi::xml_node activity = doc.child("manifest").child("application").child("activity");
            for (pugi::xml_node meta = activity.child("meta-data"); meta; meta = meta.next_sibling("meta-data"))
            {
                if (strcmp(meta.attribute("android:name").value(), name) != 0)
                    continue;
                const char* value = meta.attribute("android:value").value();
                if (*value)
                {
                    SafeCopy(g_szMeta, sizeof(g_szMeta), value);
                    return g_szMeta;
                }
                break;
            }
        }
    }

    // The fallback text file: "Name<separator>value".
    FILE* f = fopen(META_FALLBACK_FILE, "rb");
    if (!f)
        return nullptr;
    size_t nameLen = strlen(name);
    char line[1024];
    const char* result = nullptr;
    while (fgets(line, sizeof(line), f))
    {
        if (strncmp(line, name, nameLen) != 0 || line[nameLen] == 0)
            continue;
        SafeCopy(g_szMeta, sizeof(g_szMeta), line + nameLen + 1);
        result = g_szMeta;
        break;
    }
    fclose(f);
    return result;
}

bool GetMetaLine(const char* name, char* out, size_t outSize)
{
    const char* v = GetMetaData(name);
    if (!v)
        return false;
    SafeCopy(out, outSize, v);
    StripLineEnd(out);
    return true;
}

void ReadAppId()
{
    if (!OSEnv.szCode[0])
    {
        char appId[1024];
        if (GetMetaLine("AppId", appId, sizeof(appId)))
        {
            // "%s %s %s %[^\n]": three words and the rest, each copied into
            // its 256-byte field (cut when longer, never spilling into the
            // next field).
            char* fields[4] = {szMakerFolder, szProductCode, szSupportAddress, szWindowTitle};
            const char* p = appId;
            for (int i = 0; i < 4; ++i)
            {
                while (*p == ' ' || *p == '\t')
                    ++p;
                if (!*p)
                    break;
                size_t len = i < 3 ? strcspn(p, " \t") : strlen(p);
                char word[1024];
                memcpy(word, p, len < sizeof(word) ? len : sizeof(word) - 1);
                word[len < sizeof(word) ? len : sizeof(word) - 1] = 0;
                SafeCopy(fields[i], 256, word);
                p += len;
            }
        }
        // The product code as used everywhere else: four characters.
        char code4[5];
        SafeCopy(code4, sizeof(code4), szProductCode);
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), code4);
        SafePrintf(szAssetsFolder, sizeof(szAssetsFolder), "%s/Assets/", OSEnv.szCode);
    }
    char platform[64];
    unsigned v;
    if (GetMetaLine("Platform", platform, sizeof(platform)) && sscanf(platform, "%x", &v) == 1)
        OSEnv.dwPlatform = v;
}

namespace
{
// What the last ComputeLocalDir had to fall back from, for the log (which
// does not exist yet when the folder is chosen).
char g_szLocalDirNote[2 * MAX_PATH_LEN + 128];

// Makes the folder and checks that files can be written into it.
bool UsableFolder(const char* dir)
{
    return PlatformMakeDirs(dir) && PlatformIsFolder(dir) && access(dir, W_OK | X_OK) == 0;
}
} // namespace

void ComputeLocalDir()
{
    if (!OSEnv.szCode[0])
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), szProductCode);
    g_szLocalDirNote[0] = 0;
    // The folders in the order they are tried: application data with the
    // maker folder, documents, the temporary folder.
    char appData[MAX_PATH_LEN] = "", documents[MAX_PATH_LEN] = "", temp[MAX_PATH_LEN] = "";
    PlatformGetAppDataFolder(appData, sizeof(appData));
    if (PlatformGetDocumentsFolder(documents, sizeof(documents)) && !PlatformIsFolder(documents))
        documents[0] = 0;
    if (!PlatformGetTempFolder(temp, sizeof(temp)))
        SafeCopy(temp, sizeof(temp), "/tmp");
    const char* bases[3][3] = {{appData, "", ""}, {"", documents, ""}, {"", "", temp}};
    char localDir[MAX_PATH_LEN] = "";
    char refused[MAX_PATH_LEN] = "";
    for (const auto& base : bases)
    {
        if (!base[0][0] && !base[1][0] && !base[2][0])
            continue;
        char candidate[MAX_PATH_LEN];
        if (!ComposeLocalDir(base[0], base[1], base[2], szMakerFolder, OSEnv.szCode, candidate, sizeof(candidate)))
            continue; // does not fit the engine's path buffers
        SafeCopy(localDir, sizeof(localDir), candidate);
        if (UsableFolder(candidate))
            break;
        if (!refused[0])
            SafeCopy(refused, sizeof(refused), candidate);
        localDir[0] = 0;
    }
    if (!localDir[0])
    {
        // Nothing could be made: the last resort is named anyway, and every
        // file written there fails with its own log line.
        SafePrintf(localDir, sizeof(localDir), "/tmp/%s/", OSEnv.szCode);
        PlatformMakeDirs(localDir);
    }
    if (refused[0])
        SafePrintf(g_szLocalDirNote, sizeof(g_szLocalDirNote),
                   "Local dir %s cannot be made or written, using %s instead", refused, localDir);
    SafeCopy(OSEnv.szLocalDir, sizeof(OSEnv.szLocalDir), localDir);
}

const char* LocalDirFallbackNote()
{
    return g_szLocalDirNote[0] ? g_szLocalDirNote : nullptr;
}

const char* ReadCommandFile()
{
    ReadAppId();
    if (!(OSEnv.dwPlatform & 0x1))
        return nullptr;
    ComputeLocalDir();
    static char line[1024];
    char path[MAX_PATH_LEN];
    FILE* f = nullptr;
    if (SafePrintf(path, sizeof(path), "%s%s.cmd.txt", OSEnv.szLocalDir, OSEnv.szCode))
        f = fopen(path, "r");
    if (!f)
    {
        SafeCopy(line, sizeof(line), "-f=1\r\n");
        return line;
    }
    if (!fgets(line, sizeof(line), f))
        line[0] = 0;
    fclose(f);
    return line;
}

namespace
{
// The requested size for a window of that size over a game scene of
// gameW x gameH: the scene's height at the window's aspect (its width for a
// window narrower than 4:3 or upright).
void RequestSizeFor(u32 gameW, u32 gameH, u32 width, u32 height, f32 aspect, u32* reqW, u32* reqH)
{
    if (aspect <= 0.0f)
        aspect = height ? (f32)width / (f32)height : 16.0f / 9.0f;
    if (!(OSEnv.dwPlatform & 0x11) && gameH == height)
    {
        *reqW = width;
        *reqH = height;
    }
    else if (aspect < 4.0f / 3.0f || width < height)
    {
        *reqW = gameW;
        *reqH = RoundUp8((u32)((f32)gameW / aspect));
    }
    else
    {
        *reqH = gameH;
        *reqW = RoundUp8((u32)((f32)gameH * aspect));
    }
}

// The requested size for a window of that size over the chosen game scene.
// The menu scene is the largest 16:9 area of that frame: its width where the
// frame is 16:9 or narrower, its height where it is wider, so that a menu on
// a wide screen gets bars at its sides instead of losing its top and bottom.
void FitRequestSize(u32 width, u32 height, f32 aspect)
{
    RequestSizeFor(cv.dwGameWidth, cv.dwGameHeight, width, height, aspect, &dwReqWidth, &dwReqHeight);
    if ((u64)dwReqWidth * 9u > (u64)dwReqHeight * 16u)
    {
        cv.dwMenuHeight = dwReqHeight;
        cv.dwMenuWidth = RoundUp8((u32)((f32)dwReqHeight * (16.0f / 9.0f)));
        if (cv.dwMenuWidth > dwReqWidth)
            cv.dwMenuWidth = dwReqWidth;
    }
    else
    {
        cv.dwMenuWidth = dwReqWidth;
        cv.dwMenuHeight = RoundUp8((u32)((f32)dwReqWidth / (16.0f / 9.0f)));
    }
}

// The row of the table nearest to height (the earlier one on a tie) among
// the rows that pass; null when none does.
template <typename Pass> const tagRESOLUTION* NearestRow(u32 height, Pass pass)
{
    const tagRESOLUTION* best = nullptr;
    u32 bestDiff = 0;
    for (const tagRESOLUTION& r : ResolutionTable)
    {
        if (!pass(r))
            continue;
        u32 diff = r.dwHeight > height ? r.dwHeight - height : height - r.dwHeight;
        if (!best || diff < bestDiff)
        {
            best = &r;
            bestDiff = diff;
        }
    }
    return best;
}

// The product's row for a requested height: the rows the product offers are
// enabled (the manifest's list, the product's own rows, never one taller
// than 1535 pixels) and the nearest of them taken. Without a usable row
// enabled, the nearest usable row of the whole table, with fellBack set.
const tagRESOLUTION* ProductRow(u32 height, bool* fellBack)
{
    ReadAppId();

    char list[1024];
    if (GetMetaLine("Resolutions", list, sizeof(list)))
    {
        for (tagRESOLUTION& r : ResolutionTable)
            r.bEnabled = 0;
        for (char* tok = strtok(list, ", \t"); tok; tok = strtok(nullptr, ", \t"))
        {
            int h = 0;
            if (sscanf(tok, "%d", &h) != 1)
                continue;
            for (tagRESOLUTION& r : ResolutionTable)
                if ((int)r.dwHeight == h)
                    r.bEnabled = 1;
        }
    }
    if (!strcmp(OSEnv.szCode, "WYLT"))
    {
        ResolutionTable[0].bEnabled = 1;
        for (int i : {1, 2, 3, 5, 6})
            ResolutionTable[i].bEnabled = 0;
    }
    for (tagRESOLUTION& r : ResolutionTable)
        if (r.dwHeight > 1535)
            r.bEnabled = 0;

    const tagRESOLUTION* best = NearestRow(height, [](const tagRESOLUTION& r) { return r.bEnabled != 0; });
    *fellBack = !best;
    if (!best)
    {
        // No usable row enabled (an empty or unknown list, or only the
        // always-disabled row): the nearest usable row of the whole table,
        // so the window still gets a size.
        best = NearestRow(height, [](const tagRESOLUTION& r) { return r.dwHeight <= 1535; });
    }
    return best;
}
} // namespace

const tagRESOLUTION* PickResolution(u32 width, u32 height, f32 aspect, u32* reqW, u32* reqH)
{
    bool fellBack = false;
    const tagRESOLUTION* row = ProductRow(height, &fellBack);
    u32 w = dwReqWidth, h = dwReqHeight;
    if (row)
        RequestSizeFor(row->dwWidth, row->dwHeight, width, height, aspect, &w, &h);
    if (reqW)
        *reqW = w;
    if (reqH)
        *reqH = h;
    return row;
}

void ChooseResolution(u32 width, u32 height, f32 aspect)
{
    if (OSEnv.bResChosen)
        return;
    bool fellBack = false;
    const tagRESOLUTION* best = ProductRow(height, &fellBack);
    if (fellBack && best)
    {
        char line[128];
        SafePrintf(line, sizeof(line), "No usable resolution enabled, using %ux%u", best->dwWidth, best->dwHeight);
        if (pLog)
            pLog->Printf(3, "%s", line);
        else
            fprintf(stderr, "%s\n", line);
    }
    if (best)
    {
        cv.dwGameWidth = best->dwWidth;
        cv.dwGameHeight = best->dwHeight;
        SafeCopy(cv.szResFolder, sizeof(cv.szResFolder), best->szFolder);
    }

    FitRequestSize(width, height, aspect);

    u32 w = (u32)((f32)cv.dwGameHeight * 4.0f / 3.0f);
    u32 left = (cv.dwGameWidth - w) / 2u;
    cv.rcSafe[0] = (i32)left;
    cv.rcSafe[1] = 0;
    cv.rcSafe[2] = (i32)(left + w);
    cv.rcSafe[3] = (i32)cv.dwGameHeight;
    OSEnv.bResChosen = 1;
}

void SelectResolution(u32 width, u32 height, f32 aspect)
{
    ChooseResolution(width, height, aspect);
}

bool FitToWindow(u32 width, u32 height, f32 aspect)
{
    if (!width || !height)
        return false;
    const u32 menuW = cv.dwMenuWidth, menuH = cv.dwMenuHeight;
    FitRequestSize(width, height, aspect);
    SetRealResolution(dwReqWidth, dwReqHeight);
    return cv.dwMenuWidth != menuW || cv.dwMenuHeight != menuH;
}

void OnResize(u32 width, u32 height, f32 aspect)
{
    if (!OSEnv.bEngineReady)
        return;
    // The resolution row chosen at start (InitApplication, before the
    // engine is ready) stays for the whole run: the level table's paths, the
    // fonts, the menus and the level on screen were all made for its scene.
    // A new window size only changes the frame the scene is drawn into, which
    // is stretched over the window; the virtual size of the screen being
    // shown stays. Menus laid out for another menu scene are built again.
    if (FitToWindow(width, height, aspect))
        OSEnv.bMenuRebuild = 1;
}

void ToggleFullscreen()
{
    if (!OSEnv.bEngineReady || !(OSEnv.dwPlatform & 0x11))
        return;
    OSEnv.bFullscreen = !OSEnv.bFullscreen;
    NoteScreenMotion();
    char path[MAX_PATH_LEN], line[32];
    if (pXFile && SafePrintf(path, sizeof(path), "%s%s.cmd.txt", OSEnv.szLocalDir, OSEnv.szCode))
    {
        tagXF* f = pXFile->CreateMemFile(path, 0);
        if (f)
        {
            int n = snprintf(line, sizeof(line), "-f=%d\r\n", OSEnv.bFullscreen ? 1 : 0);
            pXFile->Write(f, line, (u32)n);
            pXFile->Close(f, 0);
        }
    }
    CalcWindowSize(0);
    ApplyWindowMode(0);
    OSEnv.bMenuRebuild = 1;
}

u32 SetupAssets()
{
    char base[MAX_PATH_LEN];
    if (pXFile && SafePrintf(base, sizeof(base), "%s/Droid/assets/", OSEnv.szCode))
        pXFile->SetBaseDir(base);
    fFrameRate = 60.0f;
    if (!(OSEnv.dwPlatform & 0x11))
        bFrameCap = (OSEnv.dwCpuFlags & 0x8000) ? 0 : 1;
    if ((OSEnv.dwCpuFlags & 0x8000) && !(OSEnv.dwPlatform & 0x300000))
        RenderState.bPostEffectManual = 1;
    // Screens start black and fade in; 2D needs neither lighting nor fog.
    RenderState.FadeValue = 0.0f;
    RenderState.bLighting = 0;
    bFog = 0;
    SetFontDefaults(24.0f, 512, 512, 1, 0, 0.0f, GL_LINEAR, GL_LINEAR, 0x200000);
    SetMainWindowTitle(szWindowTitle);
    return 1;
}

const char* GetText(const char* key, u32 utf8)
{
    static char text[1024];
    static char converted[1024];
    if (!key)
        key = "";
    if (pTextsIni)
        pTextsIni->GetString(OSEnv.szLangID, key, key, text, sizeof(text));
    else
        SafeCopy(text, sizeof(text), key);
    bool tableUtf8 = pTextsIni && pTextsIni->bHasBom;
    if (utf8 && !tableUtf8)
    {
        CodepageToUtf8(text, converted, sizeof(converted));
        return converted;
    }
    if (!utf8 && tableUtf8)
    {
        Utf8ToCodepage(text, converted, sizeof(converted));
        return converted;
    }
    return text;
}
