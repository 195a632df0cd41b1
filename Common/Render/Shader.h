// The base shader: one shader permutation with its feature flags, source
// name, define text and pass counters. The shader master owns every shader.
#pragma once
#include "Core/Types.h"

class CShader
{
public:
    CShader(void* context, u32 flags, const char* name, const char* defines);
    virtual ~CShader();
    virtual u32 Load();
    virtual void Release();
    virtual u32 Reload(void* context);
    virtual void Unload();
    virtual void Begin();
    virtual void End();
    virtual void BeginPass();
    virtual void EndPass();
    virtual void BeginSubPass();
    virtual void EndSubPass();

    u32 bLoaded;
    u32 dwType;
    u32 dwFlags;
    void* pContext;
    u32 dwHandle;
    u32 dwPasses, dwPass;
    u32 dwSubPasses, dwSubPass;
    char szName[260];
    char szDefines[1024];
    CShader* pPrev;
    CShader* pNext;
};
