#pragma once

// A private X server for the editor tests. Kept free of the framework's headers: Xlib's names
// (Font, Component-like typedefs) clash with the framework's.

namespace uitest
{

/** Uses $DISPLAY when it is set (unless $BRIMVALE_UI_OWN_DISPLAY is 1), else starts a private
    Xvfb and points $DISPLAY at it. Then interns
    the window-manager atoms the framework looks up "if they exist", which a bare server without a
    window manager lacks (the framework would otherwise send None and fail with BadAtom).
    Returns false when no X server could be reached. */
bool startDisplay();

/** Closes the atom-holding connection and stops the private server, if one was started. */
void stopDisplay();

/** Whether startDisplay succeeded. */
bool haveDisplay();

/** Input through the server's test extension, as from a real mouse and keyboard: the events
    reach whichever window is under the pointer. Each returns false when the extension is missing.
    Screen coordinates; button 1 is the left button, 4 and 5 the wheel up and down. */
bool movePointer (int x, int y);
bool pressButton (int button, bool down);
bool pressShift (bool down);

} // namespace uitest
