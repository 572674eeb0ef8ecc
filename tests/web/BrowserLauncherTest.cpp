// The browser opener takes only web addresses a browser may be sent to, and hands each on as it is.
#include "SignInTestSupport.h"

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
            EXPECT_EQ (browser.last(), juce::String (address));
    }
}

TEST (BrowserLauncher, DISABLED_TheRealOpenerGetsTheAddressAsOneArgumentWithoutAShell)
{
    // Beside the test program: the temporary folder may not allow programs to run.
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory()
                            .getNonexistentChildFile ("fakeopener", {}, false);
    ASSERT_TRUE (folder.createDirectory());
    const auto script = folder.getChildFile ("xdg-open");
    script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + folder.getFullPathName()
                            + "/args'; done\necho $# > '" + folder.getFullPathName() + "/count'\n");
    ASSERT_TRUE (script.setExecutePermission (true));
    const juce::String oldPath (std::getenv ("PATH"));
    ::setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    // With a blank in it the address is refused before anything starts.
    EXPECT_FALSE (openInBrowser ("https://h/a\"$(touch pwned)\""));

    const juce::String address ("https://h/a\"$(touch${IFS}pwned)\"`touch${IFS}pwned`;touch${IFS}pwned");
    EXPECT_TRUE (openInBrowser (address));
    const auto count = folder.getChildFile ("count");
    EXPECT_TRUE (pumpUntil ([&] { return count.existsAsFile() && count.loadFileAsString().trim().isNotEmpty(); }, 20000));
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);

    EXPECT_EQ (count.loadFileAsString().trim(), "1");
    EXPECT_EQ (folder.getChildFile ("args").loadFileAsString(), address + "\n");
    EXPECT_FALSE (cwd.getChildFile ("pwned").exists());
    EXPECT_FALSE (folder.getChildFile ("pwned").exists());
    folder.deleteRecursively();
}
