#include "editors/KestroUI.h"

#include "effects/time/KestroProcessor.h"

KestroUI::KestroUI (KestroProcessor& processorToShow)
    : ParameterSlidersPanel (processorToShow, 720, 400), processor (processorToShow)
{
}
