#include "framework/UserRecord.h"

#include "web/API_Adaptor.h"

juce::ValueTree getProcessUserRecord()
{
    // The web client's record is the process-wide node: both sides hold handles on the same tree.
    return API_Adaptor::userData;
}
