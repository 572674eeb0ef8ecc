#pragma once

#include "editors/ParameterSlidersPanel.h"
#include "effects/time/EchoThiefProcessor.h"

// The impulse-response reverb's panel. For now one knob per parameter; the dedicated layout comes with the effect editors.
class EchoThiefUI : public ParameterSlidersPanel
{
public:
    explicit EchoThiefUI (EchoThiefProcessor& processorToShow) : ParameterSlidersPanel (processorToShow, 920, 460), processor (processorToShow) {}

    EchoThiefProcessor& processor;
};
