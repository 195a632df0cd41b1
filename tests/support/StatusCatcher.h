// Catches the status texts (level-0 log lines) that the code under test
// shows, without their line ends.
#pragma once
#include <string>
#include <vector>

// The caught texts, oldest first.
std::vector<std::string>& CaughtStatus();
// The last caught text exactly as it was shown (line end kept); empty when
// none was caught.
const std::string& LastStatusRaw();
// Installs the catching hook as OSEnv.pfnStatus (and clears what was caught);
// false removes it.
void CatchStatus(bool on);
