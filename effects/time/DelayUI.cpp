/*
 * Hands the processor to the slider panel and keeps a reference.
 */
#include "effects/time/DelayUI.h"

#include "effects/time/DelayProcessor.h"

DelayUI::DelayUI (DelayProcessor& processorToShow)
    : ParameterSlidersPanel (processorToShow, 880, 400), processor (processorToShow)
{
}
