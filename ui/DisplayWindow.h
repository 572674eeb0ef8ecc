#pragma once

#include <juce_core/juce_core.h>

// Shows a short message to the user, from any thread; other threads hand the text to the message thread. Every text shown is also kept in a process-wide
// record that can be read (and cleared) from any thread without the message-manager lock.
void showDisplayMessage (const juce::String& text);

juce::StringArray getShownDisplayMessages();
void clearShownDisplayMessages();
