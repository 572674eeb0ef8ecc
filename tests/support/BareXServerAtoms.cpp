// Xvfb runs without a window manager, so atoms that a window manager would have made (WM_PROTOCOLS,
// _NET_WM_PING, ...) do not exist, and JUCE's window set-up then sends X requests naming atom 0. A second
// connection creates those atoms and stays open, so the server keeps them for the whole test process. The test
// main makes them before it initialises JUCE: JUCE looks its atoms up once, when it first opens the display, and
// a server that other test processes have left empty has reset and forgotten them.
//
// JUCE installs its quiet X error handler only in a standalone application; in a plug-in the host does. A test
// process is neither, so Xlib's default handler would end the whole process on the first harmless BadWindow
// (a window closed while JUCE still asks the server about it). The tests install a quiet one, as a host would.
// The handler belongs to the library, not to a connection, so it is installed even when no connection opens.
//
// An Xvfb started without -noreset resets whenever its last client leaves, and refuses connections while it
// does; a test process starting at that moment retries for a while rather than going on without its atoms.
#include "BareXServerAtoms.h"

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>
#include <thread>

namespace
{
// Kept open until the process ends.
void* atomsDisplay = nullptr;
} // namespace

void ql::test::makeBareXServerAtoms()
{
    if (atomsDisplay != nullptr)
        return;
    auto* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return;
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    using ErrorHandler = int (*) (void*, void*);
    if (auto setHandler = reinterpret_cast<ErrorHandler (*) (ErrorHandler)> (dlsym (library, "XSetErrorHandler")))
        setHandler ([] (void*, void*) { return 0; });

    auto open = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
    auto intern = reinterpret_cast<InternAtom> (dlsym (library, "XInternAtom"));
    if (open == nullptr || intern == nullptr || std::getenv ("DISPLAY") == nullptr)
        return;
    for (int attempt = 0; attempt < 100 && atomsDisplay == nullptr; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        atomsDisplay = open (nullptr);
    }
    if (atomsDisplay == nullptr)
        return;
    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        intern (atomsDisplay, name, 0);
    if (auto sync = reinterpret_cast<int (*) (void*, int)> (dlsym (library, "XSync")))
        sync (atomsDisplay, 0);
}
