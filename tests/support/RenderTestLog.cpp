/*
 * Gives each test a fresh log file in its own temporary folder and catches status texts for the
 * object's lifetime; the file is re-read on each call, and Errors and Clear share the catcher's
 * one list.
 */
#include "RenderTestLog.h"
#include "StatusCatcher.h"
#include "Core/Log.h"
#include "System/OSEnv.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

RenderTestLog::RenderTestLog()
{
    char tmpl[] = "/tmp/zumr-rlog-XXXXXX";
    if (mkdtemp(tmpl))
        m_dir = tmpl;
    m_path = m_dir + "/render.log.txt";
    // Any log object already in place is deleted before the test's own is made.
    delete pLog;
    new CLog(m_path.c_str(), 4);
    CatchStatus(true);
}

RenderTestLog::~RenderTestLog()
{
    CatchStatus(false);
    delete pLog;
    pLog = nullptr;
    // The file goes before the folder, since rmdir removes only an empty folder.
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
    return CaughtStatus();
}

void RenderTestLog::Clear()
{
    CaughtStatus().clear();
}
