#include "editors/VantrowUI.h"

#include "effects/time/GlitchProcessor.h"

VantrowUI::VantrowUI (GlitchProcessor& processorToShow)
    : ParameterSlidersPanel (processorToShow, 900, 380), processor (processorToShow)
{
}
