// Helpers of the mesh tests: fixture files made by tools/meshfix.py from
// the readable descriptions under tests/meshes (or from description text a
// test writes), the renderer started on a headless context, and a dump of a parsed model in the tool's "expect" form
// (floats as bit patterns), so that a model read by the engine compares
// exactly with what the tool says the file holds.
#pragma once
#include "FilesKit.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Scene/M2sMesh.h"
#include "Scene/M3sMesh.h"
#include "Scene/M5sMesh.h"
#include "System/OSEnv.h"

#include <GLES2/gl2.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace meshkit
{
inline std::string Tool()
{
    return std::string("python3 '") + ZUMR_SOURCE_DIR + "/tools/meshfix.py'";
}

inline std::string Desc(const std::string& name)
{
    return std::string(ZUMR_SOURCE_DIR) + "/tests/meshes/" + name;
}

// Builds the binaries of (description, output) pairs in one run of the
// tool (with expect, each output also gets output + ".expect"); true when
// the tool succeeded.
inline bool Build(const std::vector<std::pair<std::string, std::string>>& pairs, bool expect = false)
{
    std::string cmd = Tool() + " build" + (expect ? " --expect" : "");
    for (const auto& p : pairs)
        cmd += " '" + p.first + "' '" + p.second + "'";
    return fileskit::Shell(cmd) == 0;
}

// The files of description texts: each text is written to dir/tN.json and
// built into dir/tN.bin, all in one run of the tool. Empty strings for
// files that could not be made.
inline std::vector<std::string> BuildTexts(const std::string& dir, const std::vector<std::string>& texts)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        std::string base = dir + "/t" + std::to_string(i);
        fileskit::WriteFile(base + ".json", texts[i]);
        pairs.push_back({base + ".json", base + ".bin"});
    }
    std::vector<std::string> out(texts.size());
    if (Build(pairs))
        for (size_t i = 0; i < texts.size(); ++i)
            fileskit::ReadFile(pairs[i].second, &out[i]);
    return out;
}

// A 4 x 4 red picture as dir/Tex/Red.png (ImageMagick), the texture the
// fixtures' materials name.
inline bool MakeRedTexture(const std::string& dir)
{
    return fileskit::Shell("mkdir -p '" + dir + "/Tex' && convert -size 4x4 xc:red PNG32:'" + dir + "/Tex/Red.png'") ==
           0;
}

// Starts the renderer on a current size x size context as the program
// does, with a perspective of the given field of view seen from eye
// towards the origin (y up). False when the renderer does not start.
inline bool StartMeshRenderer(int size, f32 fovY, const VECTOR4& eye)
{
    memset(&RenderState, 0, sizeof(RenderState));
    OSEnv.dwWidth = OSEnv.dwHeight = (u32)size;
    OSEnv.dwDepth = 32;
    InitRenderDefaults();
    if (InitRenderer() != 1)
        return false;
    glViewport(0, 0, size, size);
    MATRIX4 proj, view;
    MatPerspective(proj.m, 0.5f, 20.0f, fovY, 1.0f);
    SetProjection(&proj);
    const VECTOR4 target = {0, 0, 0, 1}, up = {0, 1, 0, 1};
    MatLookAt(view.m, eye, target, up, 0.0f);
    SetView(&view);
    return true;
}

inline std::string Bits(f32 x)
{
    u32 b;
    memcpy(&b, &x, 4);
    char s[12];
    snprintf(s, sizeof(s), "%08x", b);
    return s;
}

inline std::string Floats(const f32* v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? " " : "") + Bits(v[i]);
    return s;
}

using fileskit::Format;

inline std::string DumpBase(const tagMESHBASE* b, bool skinned)
{
    const tagMESHCOMMON& c = b->Common;
    std::string s = Format("flags %08x\n", c.dwFlags);
    s += "scale " + Bits(c.fScale) + "\n";
    s += "box " + Floats(c.BoxMin, 3) + " " + Floats(c.BoxMax, 3) + "\n";
    const f32 anim[3] = {c.fAnimStart, c.fAnimEnd, c.fFrameTime};
    s += "anim " + Floats(anim, 3) + "\n";
    for (int i = 0; i < 8; ++i)
        s += Format("corner %d ", i) + Floats(&b->Corners[i].x, 4) + "\n";
    s += Format("counts %u %u %u %u\n", b->dwVertexCount, b->dwIndexCount, b->dwMaterialCount, b->dwPartCount);
    for (u32 i = 0; i < b->dwMaterialCount; ++i)
    {
        const tagMESHMATERIAL& m = b->pMaterials[i];
        s += Format("material %u %08x ", i, m.dwFlags) + Floats(m.Colour.Diffuse, 17) + " [" + m.szTexture + "]\n";
    }
    for (u32 i = 0; i < b->dwPartCount; ++i)
    {
        const tagMESHPART& p = b->pParts[i];
        s += Format("part %u %d %u %u %u %u %u", i, (int)(p.pMaterial - b->pMaterials), p.dwType, p.dwFirstIndex,
                  p.dwIndexCount, p.dwPrimCount, p.dwTriCount);
        if (skinned)
            s += Format(" %u %d %d %d %d", p.dwBoneCount, p.BoneIndex[0], p.BoneIndex[1], p.BoneIndex[2],
                      p.BoneIndex[3]);
        s += "\n";
    }
    return s;
}

inline std::string DumpIndices(const tagMESHBASE* b)
{
    std::string s = "indices ";
    for (u32 i = 0; i < b->dwIndexCount; ++i)
        s += (i ? " " : "") + std::to_string(b->pIndices[i]);
    return s + "\n";
}

inline std::string DumpNodes(const tagMESHNODE* nodes, u32 count, u32 frames)
{
    std::string s = Format("frames %u\n", frames);
    for (u32 i = 0; i < count; ++i)
    {
        const tagMESHNODE& n = nodes[i];
        s += Format("node %u %08x %u %u [", i, n.dwFlags, n.dwFirstPart, n.dwPartCount) + n.szName + "]\n";
        for (u32 k = 0; k < frames; ++k)
            s += Format("node %u frame %u ", i, k) + Floats(n.pFrames[k].m, 16) + "\n";
    }
    return s;
}

inline std::string DumpVertices32(const tagMESHVERTEX* v, u32 count)
{
    std::string s;
    for (u32 i = 0; i < count; ++i)
        s += Format("vertex %u ", i) + Floats(v[i].Position, 8) + "\n";
    return s;
}

inline std::string Dump(const tagM2SMESH* m)
{
    return DumpBase(m, false) + DumpVertices32(m->pVertices, m->dwVertexCount) + DumpIndices(m);
}

inline std::string Dump(const tagM3SMESH* m)
{
    return DumpBase(m, false) + DumpVertices32(m->pVertices, m->dwVertexCount) + DumpIndices(m) +
           DumpNodes(m->pNodes, m->dwNodeCount, m->dwFrameCount);
}

inline std::string Dump(const tagM5SMESH* m)
{
    std::string s = DumpBase(m, true);
    for (u32 i = 0; i < m->dwVertexCount; ++i)
        s += Format("vertex %u ", i) + Floats(m->pVertices[i].Position, 12) + "\n";
    s += DumpIndices(m) + DumpNodes(m->pNodes, m->dwNodeCount, m->dwFrameCount);
    s += Format("bones %u\n", m->dwBoneCount);
    for (u32 k = 0; k < m->dwFrameCount * m->dwBoneCount; ++k)
        s += Format("bone frame %u ", k) + Floats(m->pFrameMatrices[k].m, 16) + "\n";
    for (u32 k = 0; k < m->dwBoneCount; ++k)
        s += Format("inverse bind %u ", k) + Floats(m->pInvBind[k].m, 16) + "\n";
    return s;
}
} // namespace meshkit
