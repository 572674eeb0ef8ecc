#pragma once

#include <juce_core/juce_core.h>

// The text of the key "webServiceBase" in the program's settings section, empty when it is not set.
juce::String readServiceBaseSetting();
