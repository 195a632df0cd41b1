// A log in a temporary folder for render tests: the lines written since the
// log was made, and the level-0 lines (the status text) captured.
#pragma once
#include <string>
#include <vector>

class RenderTestLog
{
public:
    RenderTestLog();
    ~RenderTestLog();
    RenderTestLog(const RenderTestLog&) = delete;
    RenderTestLog& operator=(const RenderTestLog&) = delete;

    // All lines of the log file so far.
    std::vector<std::string> Lines() const;
    // The whole file as one text.
    std::string Text() const;
    // Level-0 lines handed to the status hook since the last Clear.
    const std::vector<std::string>& Errors() const;
    void Clear();

private:
    std::string m_dir, m_path;
};
