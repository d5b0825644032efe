#include "XDisplay.h"

#include <X11/Xlib.h>
#if BRIMVALE_HAVE_XTEST
 #include <X11/extensions/XTest.h>
 #include <X11/keysym.h>
#endif

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace uitest
{
namespace
{

pid_t serverPid = -1;
Display* holder = nullptr; // keeps the interned atoms alive on servers that reset
bool available = false;

bool spawnServer()
{
    int fds[2];
    if (pipe (fds) != 0)
        return false;

    const std::string fd = std::to_string (fds[1]);
    const char* args[] = { "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                           "-nolisten", "tcp", "-noreset", nullptr };

    serverPid = fork();
    if (serverPid == 0)
    {
        // The server must not outlive a test run that crashes or is killed.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        close (fds[0]);
        const int devNull = open ("/dev/null", O_WRONLY);
        if (devNull >= 0)
            dup2 (devNull, 2);
        execvp ("Xvfb", const_cast<char* const*> (args));
        _exit (127);
    }
    close (fds[1]);
    if (serverPid < 0)
    {
        serverPid = -1;
        close (fds[0]);
        return false;
    }

    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd p { fds[0], POLLIN, 0 };
    while (poll (&p, 1, 10000) > 0)
    {
        char c = 0;
        if (read (fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close (fds[0]);
    if (number.empty())
        return false;
    setenv ("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

} // namespace

bool startDisplay()
{
    // Under ctest every test is a process of its own and gets a server of its own: the window
    // tests drive the one pointer of their server, which another test's window must not take.
    const char* display = std::getenv ("DISPLAY");
    const char* own = std::getenv ("BRIMVALE_UI_OWN_DISPLAY");
    const bool wantOwn = own != nullptr && std::string (own) == "1";
    if ((wantOwn || display == nullptr || *display == 0) && ! spawnServer())
        return false;

    holder = XOpenDisplay (nullptr);
    if (holder == nullptr)
        return false;

    static const char* const atoms[] = {
        "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
        "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
        "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS",
        "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE",
        "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
    };
    for (const char* name : atoms)
        XInternAtom (holder, name, False);
    XSync (holder, False);
    available = true;
    return true;
}

void stopDisplay()
{
    if (holder != nullptr)
        XCloseDisplay (holder);
    holder = nullptr;
    if (serverPid > 0)
    {
        kill (serverPid, SIGTERM);
        int status = 0;
        waitpid (serverPid, &status, 0);
        serverPid = -1;
    }
}

bool haveDisplay()
{
    return available;
}

#if BRIMVALE_HAVE_XTEST
namespace
{
bool haveTestExtension()
{
    int event = 0, error = 0, major = 0, minor = 0;
    return holder != nullptr && XTestQueryExtension (holder, &event, &error, &major, &minor);
}
} // namespace

bool movePointer (int x, int y)
{
    if (! haveTestExtension())
        return false;
    XTestFakeMotionEvent (holder, -1, x, y, CurrentTime);
    XFlush (holder);
    return true;
}

bool pressButton (int button, bool down)
{
    if (! haveTestExtension())
        return false;
    XTestFakeButtonEvent (holder, (unsigned) button, down ? True : False, CurrentTime);
    XFlush (holder);
    return true;
}

bool pressShift (bool down)
{
    if (! haveTestExtension())
        return false;
    XTestFakeKeyEvent (holder, XKeysymToKeycode (holder, XK_Shift_L), down ? True : False, CurrentTime);
    XFlush (holder);
    return true;
}

#else
bool movePointer (int, int) { return false; }
bool pressButton (int, bool) { return false; }
bool pressShift (bool) { return false; }
#endif

} // namespace uitest
