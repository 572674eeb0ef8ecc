#pragma once

#include <juce_core/juce_core.h>

// The maker's account web site, ending in "/": the https setting "accountSite" of the program's settings section,
// else the built-in address.
juce::String getAccountSite();
// The theme stylesheet of the account web site: the https setting "accountStylesheet", else the built-in address.
juce::String getAccountStylesheet();

// The page the browser sign-in listener answers the redirect with. It polls "/sso-token?k=<pageKey>" every
// 500 ms (every 1000 ms after a failed fetch or an unreadable answer) and, once the answer carries a token,
// forwards the browser to "<accountSite>auth/plugin-login/?token=<token>".
juce::String buildSignInPage (const juce::String& pageKey, const juce::String& accountSite,
                              const juce::String& stylesheet);
