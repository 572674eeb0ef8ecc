#include "framework/UserRecord.h"

juce::ValueTree getProcessUserRecord()
{
    // Built on first use, so the web client's handle (a static of its own) may take it during static set-up.
    static const juce::ValueTree record{ "userData" };
    return record;
}
