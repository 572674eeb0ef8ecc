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
