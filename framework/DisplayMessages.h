#pragma once

#include <juce_core/juce_core.h>

// Shows a short message to the user, from any thread but the audio thread. Other threads hand the text to the
// message thread and return at once (they may hold locks it waits for); a thread asked to exit shows nothing.
// Every text shown is also kept in a process-wide record that can be read (and cleared) from any thread. The
// window that shows it comes from the program's views (ProgramViews.h); without them the text is only recorded.
void showDisplayMessage (const juce::String& text);

juce::StringArray getShownDisplayMessages();
void clearShownDisplayMessages();
