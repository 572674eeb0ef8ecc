// The browser opener takes only web addresses a browser may be sent to, hands each on as it is, and gives the
// browser nothing of the program's open sockets and files.
#include "SignInTestSupport.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ql::test;

TEST (BrowserLauncher, OpensOnlyHttpsAndLoopbackHttpAddresses)
{
    const std::vector<std::pair<const char*, bool>> cases {
        { "https://accounts.example.org/o/auth?client_id=a&scope=email%20profile", true },
        { "https://example.org", true },
        { "http://127.0.0.1:8080/", true },
        { "http://[::1]:8080/x", true },
        { "http://localhost/x", true },
        { "http://example.org/", false },
        { "https:///path-without-host", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "-https://example.org", false },
        { "https://example.org/a b", false },
        { "https://example.org/\n--option", false },
        { " https://example.org/", false },
        { "https://user@example.org/", false },
        { "", false },
    };

    RecordedBrowser browser;
    for (const auto& [address, accepted] : cases)
    {
        const auto before = browser.recorded().size();
        EXPECT_EQ (openInBrowser (address), accepted) << address;
        EXPECT_EQ (browser.recorded().size(), before + (accepted ? 1 : 0)) << address;
        if (accepted)
        {
            EXPECT_EQ (browser.last(), juce::String (address));
        }
    }
}

namespace
{
// A stand-in for xdg-open, first on PATH for as long as the scope lasts. It is written beside the test program (the
// temporary folder may not allow programs to run); `body` gives its shell commands for the folder it lies in.
struct StandInOpener
{
    explicit StandInOpener (const std::function<juce::String (const juce::File& folder)>& body)
        : folder (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                      .getParentDirectory()
                      .getNonexistentChildFile ("fakeopener", {}, false))
        , oldPath (std::getenv ("PATH"))
    {
        EXPECT_TRUE (folder.createDirectory());
        const auto script = folder.getChildFile ("xdg-open");
        // Unix line ends: with JUCE's default "\r\n" the interpreter line would name "/bin/sh\r", which does not
        // exist.
        EXPECT_TRUE (script.replaceWithText ("#!/bin/sh\n" + body (folder), false, false, "\n"));
        EXPECT_TRUE (script.setExecutePermission (true));
        ::setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }
    ~StandInOpener()
    {
        ::setenv ("PATH", oldPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    const juce::File folder;
    const juce::String oldPath;
};

// Whether the descriptor is open in this process with close-on-exec set.
bool closesOnExec (int fd)
{
    const auto flags = ::fcntl (fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

// The descriptor of this process's TCP socket bound to the loopback port, or -1.
int socketOnPort (int port)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd", error))
    {
        const auto fd = std::atoi (entry.path().filename().c_str());
        sockaddr_in address {};
        socklen_t length = sizeof (address);
        if (::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) == 0 && address.sin_family == AF_INET
            && ntohs (address.sin_port) == port)
            return fd;
    }
    return -1;
}
} // namespace

TEST (BrowserLauncher, TheRealOpenerGetsTheAddressAsOneArgumentWithoutAShell)
{
    StandInOpener opener ([] (const juce::File& folder)
    {
        return "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + folder.getChildFile ("args").getFullPathName()
               + "'; done\necho $# > '" + folder.getChildFile ("count").getFullPathName() + "'\n";
    });
    const auto args = opener.folder.getChildFile ("args");
    const auto count = opener.folder.getChildFile ("count");
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    // With a blank in it the address is refused before anything starts.
    EXPECT_FALSE (openInBrowser ("https://h/a\"$(touch pwned)\""));

    // Addresses the rule admits that a shell would split and run: quotes, command substitution, back-quotes,
    // ";", "|" and "&", blanks spelt as ${IFS}, raw or percent-encoded.
    const juce::StringArray addresses {
        "https://h/a\"$(touch${IFS}pwned)\"`touch${IFS}pwned`;touch${IFS}pwned",
        "https://h/p?q=1;touch${IFS}pwned&r=$(touch${IFS}pwned)|touch${IFS}pwned&s='x'>pwned",
        "https://h/p?q=%3Btouch%20pwned%26%7Ctouch%20pwned",
    };
    for (const auto& address : addresses)
    {
        args.deleteFile();
        count.deleteFile();
        EXPECT_TRUE (openInBrowser (address)) << address;
        EXPECT_TRUE (pumpUntil ([&] { return count.existsAsFile() && count.loadFileAsString().trim().isNotEmpty(); }, 20000))
            << address;
        EXPECT_EQ (count.loadFileAsString().trim(), "1") << address;
        EXPECT_EQ (args.loadFileAsString(), address + "\n");
    }

    EXPECT_FALSE (cwd.getChildFile ("pwned").exists());
    EXPECT_FALSE (opener.folder.getChildFile ("pwned").exists());
}

// Signing in opens the browser while the sign-in listener's socket is open, and the program holds files open: the
// browser gets standard input, output and error and nothing else. The listener's socket is closed on exec besides,
// for programs that others in the process (a plug-in, a library) start.
TEST (BrowserLauncher, TheBrowserInheritsOnlyStandardInputOutputAndError)
{
    // The stand-in lists the descriptors that `ls` starts with (its own one on the listed folder comes on top).
    StandInOpener opener ([] (const juce::File& folder)
    {
        const auto partial = folder.getChildFile ("fds.partial").getFullPathName();
        return "ls -l /proc/self/fd > '" + partial + "'\nmv '" + partial + "' '" + folder.getChildFile ("fds").getFullPathName() + "'\n";
    });
    const auto listing = opener.folder.getChildFile ("fds");
    juce::FileInputStream heldOpen (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    ASSERT_TRUE (heldOpen.openedOk());

    const auto first = findFreePortRange (6);
    ASSERT_GT (first, 0);
    PartnerLoginManager manager (first, 6);
    manager.startGoogleLogin();
    ASSERT_TRUE (pumpUntil ([&] { return listing.existsAsFile(); }, 20000));

    int listed = 0;
    for (const auto& line : juce::StringArray::fromLines (listing.loadFileAsString()))
    {
        if (! line.contains (" -> "))
            continue;
        ++listed;
        const auto fd = line.upToFirstOccurrenceOf (" -> ", false, false).fromLastOccurrenceOf (" ", false, false).getIntValue();
        const auto target = line.fromFirstOccurrenceOf (" -> ", false, false);
        if (fd > STDERR_FILENO)
        {
            EXPECT_TRUE (target.startsWith ("/proc/") && target.endsWith ("/fd")) << line;
        }
    }
    EXPECT_GE (listed, 4);

    const auto listener = socketOnPort (manager.getPort());
    ASSERT_GE (listener, 0);
    EXPECT_TRUE (closesOnExec (listener));
}
