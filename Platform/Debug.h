// Debugger helpers of the platform layer.
#pragma once

// True when a debugger (a tracer) is attached to this process.
bool IsDebuggerAttached();
// Stops in the attached debugger; does nothing when none is attached.
void DebugBreakIfAttached();
// The platform's debug-message hook: nothing on the desktop platform.
void PlatformDebugMessage(const char* text);
