#include "web/ServiceBaseSetting.h"

juce::String readServiceBaseSetting()
{
    // The program's settings sections are not kept in this process yet; without them the default applies.
    return {};
}
