#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Windows put on the desktop that show parts of one processor (a row dragged out of its editor) and that nothing
// else owns. They are kept here on that processor's behalf and deleted when it goes, before the parts their
// contents reach into; the windows of other processors stay. Message thread only.
void adoptPoppedOutWindow (juce::Component& window, const juce::AudioProcessor& owner);
void deletePoppedOutWindowsOf (const juce::AudioProcessor& owner);
