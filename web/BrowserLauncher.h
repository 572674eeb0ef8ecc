#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Opens an address in the user's default browser. Only absolute https addresses with a host, or plain http to
// this machine (127.0.0.1, ::1, localhost), are opened: the rule of the web client's service address. The
// browser is started through `xdg-open` with the address as its one argument and no shell in between, and
// inherits only standard input, output and error. Returns whether the address was accepted and the opener
// started.
bool openInBrowser (const juce::String& address);

// Replaces the start of the opener, for tests: the function receives each accepted address instead and returns
// whether it "started". An empty function restores the real opener.
void setBrowserSpawnForTesting (std::function<bool (const juce::String&)> spawn);
