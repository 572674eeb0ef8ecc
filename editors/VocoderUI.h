#pragma once

#include "editors/ParameterSlidersPanel.h"
#include "effects/time/Vocoder.h"

// The vocoder's panel. For now one knob per parameter; the dedicated layout comes with the effect editors.
class VocoderUI : public ParameterSlidersPanel
{
public:
    explicit VocoderUI (Vocoder& processorToShow) : ParameterSlidersPanel (processorToShow, 600, 250), processor (processorToShow) {}

    Vocoder& processor;
};
