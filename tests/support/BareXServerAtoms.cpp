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
// A bare Xvfb has no settings daemon either. Without one, JUCE asks the desktop's settings programs for the
// display scale and the theme (it forks "gsettings" while it opens the display). A fork of a sanitized process
// with other threads running can stop forever in the sanitizer's allocator lock before it executes anything,
// and it costs every test process a program start besides. Every test process therefore
// publishes the two settings JUCE reads, as a settings daemon would, while it opens JUCE's display.
//
// An Xvfb started without -noreset resets whenever its last client leaves, and refuses connections while it
// does; a test process starting at that moment retries for a while rather than going on without its atoms.
#include "BareXServerAtoms.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <dlfcn.h>
#include <initializer_list>
#include <thread>

namespace
{
// Kept open until the process ends.
void* atomsDisplay = nullptr;

template <typename Function>
Function symbol (void* library, const char* name)
{
    return reinterpret_cast<Function> (dlsym (library, name));
}

// The XSETTINGS property (least significant byte first): a scale factor of 1 and a light theme.
std::vector<unsigned char> settingsProperty()
{
    std::vector<unsigned char> bytes;
    const auto card16 = [&] (std::uint16_t v) { bytes.push_back (v & 0xff); bytes.push_back (v >> 8); };
    const auto card32 = [&] (std::uint32_t v) { card16 (v & 0xffff); card16 (v >> 16); };
    const auto padded = [&] (const std::string& text)
    {
        bytes.insert (bytes.end(), text.begin(), text.end());
        bytes.resize (bytes.size() + (4 - text.size() % 4) % 4, 0);
    };
    const auto header = [&] (unsigned char type, const std::string& name)
    {
        bytes.push_back (type);
        bytes.push_back (0);
        card16 ((std::uint16_t) name.size());
        padded (name);
        card32 (0); // last-change serial
    };
    bytes.insert (bytes.end(), { 0, 0, 0, 0 }); // byte order LSBFirst, padding
    card32 (0);                                 // serial
    card32 (2);                                 // number of settings
    header (0, "Gdk/WindowScalingFactor");
    card32 (1);
    const std::string theme = "Adwaita";
    header (1, "Net/ThemeName");
    card32 ((std::uint32_t) theme.size());
    padded (theme);
    return bytes;
}

// Makes this process's own connection the owner of the settings selection, with a window holding the settings.
// The server drops an owner whose connection closes, so each test process owns the selection for as long as it
// runs; the test main has JUCE read the settings right after this, while this process is the owner.
void publishDesktopSettings (void* library, void* display)
{
    auto intern = symbol<unsigned long (*) (void*, const char*, int)> (library, "XInternAtom");
    auto setOwner = symbol<int (*) (void*, unsigned long, unsigned long, unsigned long)> (library, "XSetSelectionOwner");
    auto root = symbol<unsigned long (*) (void*)> (library, "XDefaultRootWindow");
    auto createWindow = symbol<unsigned long (*) (void*, unsigned long, int, int, unsigned, unsigned, unsigned,
                                                  unsigned long, unsigned long)> (library, "XCreateSimpleWindow");
    auto changeProperty = symbol<int (*) (void*, unsigned long, unsigned long, unsigned long, int, int,
                                          const unsigned char*, int)> (library, "XChangeProperty");
    if (intern == nullptr || setOwner == nullptr || root == nullptr || createWindow == nullptr || changeProperty == nullptr)
        return;

    constexpr int propModeReplace = 0;
    const auto selection = intern (display, "_XSETTINGS_S0", 0);
    const auto property = intern (display, "_XSETTINGS_SETTINGS", 0);
    const auto window = createWindow (display, root (display), 0, 0, 1, 1, 0, 0, 0);
    const auto bytes = settingsProperty();
    changeProperty (display, window, property, property, 8, propModeReplace, bytes.data(), (int) bytes.size());
    setOwner (display, selection, window, 0);
}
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
    publishDesktopSettings (library, atomsDisplay);
    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        intern (atomsDisplay, name, 0);
    if (auto sync = reinterpret_cast<int (*) (void*, int)> (dlsym (library, "XSync")))
        sync (atomsDisplay, 0);
}
