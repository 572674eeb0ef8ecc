/*
 * Passes the processor to ParameterSlidersPanel and keeps a typed reference to it.
 */
#include "effects/time/Reverb_Editor.h"

#include "effects/time/ReverbProcessor.h"

Reverb_Editor::Reverb_Editor (ReverbProcessor& processorToShow)
    : ParameterSlidersPanel (processorToShow, 800, 400), processor (processorToShow)
{
}
