#include "editors/ZorvellaProcessorUI.h"

#include "effects/time/ZorvellaProcessor.h"

ZorvellaProcessorUI::ZorvellaProcessorUI (ZorvellaProcessor& processorToShow)
    : ParameterSlidersPanel (processorToShow, 670, 280), processor (processorToShow)
{
}
