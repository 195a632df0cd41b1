// The cursors over the main window: the arrow from start-up on, the busy
// cursor during long operations.
#pragma once

// Shows the wait cursor over the main window; returns a token for
// PlatformRestoreCursor (null when there is no window).
void* PlatformShowWaitCursor();
// Puts back the cursor that was shown before PlatformShowWaitCursor.
void PlatformRestoreCursor(void* token);
// Sets the arrow cursor over the main window (the window otherwise shows the
// cursor of the screen's root, which need not be an arrow). False when there
// is no window.
bool PlatformSetArrowCursor();
