#include "editors/OverdriveUI.h"

#include "effects/time/OverdriveProcessor.h"

OverdriveUI::OverdriveUI (OverdriveProcessor& processorToShow)
    : ParameterSlidersPanel (processorToShow, 600, 200), processor (processorToShow)
{
}
