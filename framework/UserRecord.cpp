#include "framework/UserRecord.h"

juce::ValueTree getProcessUserRecord()
{
    static juce::ValueTree record{"userData"};
    return record;
}
