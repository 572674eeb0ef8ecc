#pragma once

#include "editors/ParameterSlidersPanel.h"
#include "effects/time/AudioVisualAP.h"

// The analyser's panel (scope, spectrum and spectrogram). For now one knob per parameter; the dedicated layout comes with the effect editors.
class AudioVisualUI : public ParameterSlidersPanel
{
public:
    explicit AudioVisualUI (AudioVisualAP& processorToShow) : ParameterSlidersPanel (processorToShow, 600, 300), processor (processorToShow) {}

    AudioVisualAP& processor;
};
