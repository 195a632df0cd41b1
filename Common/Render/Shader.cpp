#include "Render/Shader.h"

CShader::CShader(void* context, u32 flags, const char* name, const char* defines)
    : bLoaded(0), dwType(0), dwFlags(flags), pContext(context), dwHandle(0), dwPasses(1), dwPass(0),
      dwSubPasses(1), dwSubPass(0), pPrev(nullptr), pNext(nullptr)
{
    SafeCopy(szName, sizeof(szName), name ? name : "");
    SafeCopy(szDefines, sizeof(szDefines), defines ? defines : "");
}

CShader::~CShader()
{
    bLoaded = 0;
}

u32 CShader::Load()
{
    return bLoaded;
}

void CShader::Release()
{
    Unload();
}

u32 CShader::Reload(void* context)
{
    Unload();
    pContext = context;
    return Load();
}

void CShader::Unload()
{
    bLoaded = 0;
}

void CShader::Begin()
{
}

void CShader::End()
{
}

void CShader::BeginPass()
{
    dwSubPasses = 1;
    dwSubPass = 0;
}

void CShader::EndPass()
{
}

void CShader::BeginSubPass()
{
}

void CShader::EndSubPass()
{
}
