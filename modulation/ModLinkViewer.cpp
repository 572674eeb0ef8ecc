#include "modulation/ModLinkViewer.h"

#include "framework/MidiParam.h"

ModLinkViewer::ModLinkViewer (InternalPlugin* processorToShow, MidiParam* paramToShow)
    : processor (processorToShow), param (paramToShow)
{
    setName ("ModLinkViewer");
    setSize (defaultWidth, defaultHeight);
}
