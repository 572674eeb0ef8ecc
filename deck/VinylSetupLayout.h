#pragma once

#include "deck/TT_DiscUI.h"
#include "deck/TT_FreqGraph.h"
#include "deck/VinylInAudioLevel.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Slider.h"

#include <memory>

class VinylAdaptor;

// The advanced timecode set-up of one vinyl adaptor: the record's input meter with its gain and the tracker's
// cutoff, the platter and speed graph of the adaptor's deck, the noise and control filter switches and the
// control filter's frequency and width. The tracker's window and threshold sliders exist for MIDI mapping but
// get no place.
class VinylSetupLayout : public ColorShiftingComponent
{
public:
    explicit VinylSetupLayout (VinylAdaptor* adaptor);
    ~VinylSetupLayout() override;

    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    VinylAdaptor* getAdaptor() const noexcept { return adaptor; }

    VinylAdaptor* const adaptor;
    QL_Slider cutoff, rmsSize, avgSize, threshold, bend;
    VinylInAudioLevel meter;
    QL_Slider gain;
    TT_DiscUI platter;
    TT_FreqGraph speedGraph;
    QL_Slider freq, bandwidth;
    juce::TextButton controlFilter, noiseFilter;
    QL_Slider sharpness;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VinylSetupLayout)
};
