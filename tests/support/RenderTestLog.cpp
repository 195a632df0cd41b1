#include "RenderTestLog.h"
#include "Core/Log.h"
#include "System/OSEnv.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

static std::vector<std::string> g_errors;

static void CaptureStatus(const char* text)
{
    std::string s = text ? text : "";
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    g_errors.push_back(s);
}

RenderTestLog::RenderTestLog()
{
    char tmpl[] = "/tmp/zumr-rlog-XXXXXX";
    if (mkdtemp(tmpl))
        m_dir = tmpl;
    m_path = m_dir + "/render.log.txt";
    delete pLog;
    new CLog(m_path.c_str(), 4);
    g_errors.clear();
    OSEnv.pfnStatus = CaptureStatus;
}

RenderTestLog::~RenderTestLog()
{
    OSEnv.pfnStatus = nullptr;
    delete pLog;
    pLog = nullptr;
    unlink(m_path.c_str());
    rmdir(m_dir.c_str());
}

std::vector<std::string> RenderTestLog::Lines() const
{
    std::ifstream f(m_path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(f, line))
        lines.push_back(line);
    return lines;
}

std::string RenderTestLog::Text() const
{
    std::ifstream f(m_path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

const std::vector<std::string>& RenderTestLog::Errors() const
{
    return g_errors;
}

void RenderTestLog::Clear()
{
    g_errors.clear();
}
