#pragma once

#include <juce_core/juce_core.h>

// A text as a JSON string literal, quotes included. Quote, backslash and every control character are escaped as
// JSON allows (\b \f \n \r \t, the rest as \u00XX); everything beyond ASCII is written as \uXXXX (with surrogate
// pairs), so the literal is plain ASCII.
juce::String jsonStringLiteral (const juce::String& text);
