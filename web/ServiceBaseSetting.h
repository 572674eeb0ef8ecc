#pragma once

#include <juce_core/juce_core.h>

// The text of the key "webServiceBase" in the program's settings section, empty when it is not set.
juce::String readServiceBaseSetting();

// True for an address the web client may fetch: https with a host, or plain http to this machine.
bool isFetchableWebAddress (const juce::String& address);
