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
        {
            EXPECT_EQ (browser.last(), juce::String (address));
        }
    }
}

TEST (BrowserLauncher, TheRealOpenerGetsTheAddressAsOneArgumentWithoutAShell)
{
    // Beside the test program: the temporary folder may not allow programs to run.
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory()
                            .getNonexistentChildFile ("fakeopener", {}, false);
    ASSERT_TRUE (folder.createDirectory());
    const auto script = folder.getChildFile ("xdg-open");
    const auto args = folder.getChildFile ("args");
    const auto count = folder.getChildFile ("count");
    // Unix line ends: with JUCE's default "\r\n" the interpreter line would name "/bin/sh\r", which does not exist.
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + args.getFullPathName()
                                             + "'; done\necho $# > '" + count.getFullPathName() + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));
    const juce::String oldPath (std::getenv ("PATH"));
    ::setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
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
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);

    EXPECT_FALSE (cwd.getChildFile ("pwned").exists());
    EXPECT_FALSE (folder.getChildFile ("pwned").exists());
    folder.deleteRecursively();
}
