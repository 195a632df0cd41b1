// The busy cursor over the main window during long operations.
#pragma once

// Shows the wait cursor over the main window; returns a token for
// PlatformRestoreCursor (null when there is no window).
void* PlatformShowWaitCursor();
// Puts back the cursor that was shown before PlatformShowWaitCursor.
void PlatformRestoreCursor(void* token);
