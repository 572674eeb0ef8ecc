#pragma once

#include "editors/LimiterControl.h"
#include "editors/ParaFreqGraph.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_ComboBox.h"
#include "ui/QL_IconComboBox.h"
#include "ui/QL_Slider.h"

#include <array>
#include <memory>

class StyleSheet;
class TandricEQAP;

// The background of the strip's toggles: a vertical gradient in the button colour (its on colour when on),
// brighter under the mouse and dimmed when disabled, square or rounded by the "square" property.
void drawToggleBackground (juce::Graphics&, juce::Button&, bool on);

// The ten-band equaliser's panel, 800 x 400: the band graph, the floating strip of the selected band, and a
// right column with the mix knob, the output meter with its post gain and the limiter strip, widened by a button.
class TandricEditor : public ColorShiftingComponent, public juce::ChangeListener, private juce::Timer
{
public:
    // The controls of the selected band, floating over the editor where the user drags them.
    class FilterBandControls : public ColorShiftingComponent, public juce::ChangeListener
    {
    public:
        // Cycles both channels, left only, right only (2, 0, 1).
        class ChannelModeButton : public juce::Button
        {
        public:
            explicit ChannelModeButton (FilterBandControls& owner);
            void paintButton (juce::Graphics&, bool over, bool down) override;

        private:
            FilterBandControls& strip;
        };

        explicit FilterBandControls (TandricEQAP& processor);
        ~FilterBandControls() override;

        void refresh();
        void rebuildModeSelector();
        // When the equaliser's selected band is not the one last shown: selects it in the graph (and the
        // equaliser), refreshes these controls, remembers it in shownBand and gives true.
        bool followSelectedBand (ParaFreqGraph& graph, int& shownBand);
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;

        TandricEQAP& eq;
        std::unique_ptr<StyleSheet> sheet;
        std::array<std::unique_ptr<QL_Slider>, 4> knobs;
        juce::DrawableButton enableButton { "enable", juce::DrawableButton::ImageFitted };
        QL_ComboBox topologySelector { "topology" };
        QL_IconComboBox modeSelector { "mode" };
        ChannelModeButton channelButton { *this };
        juce::TextButton removeButton { "X" };
        int channelMode = 2;
        int shownTopology = -1;

    private:
        int band() const;
        void recomputeCurves (int points);

        juce::ComponentDragger dragger;
        juce::ComponentBoundsConstrainer constrainer;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterBandControls)
    };

    explicit TandricEditor (TandricEQAP& processor);
    ~TandricEditor() override;

    void update();
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    TandricEQAP& eq;
    ParaFreqGraph graph;
    QL_Slider mixSlider;
    int shownBand = -1;
    float columnWidth = 24.0f, columnTarget = 24.0f;
    LimiterControl limiterStrip;
    FilterBandControls bandControls;
    AudioLevelIndicator outputMeter;
    juce::TextButton columnButton { "<<" };

private:
    void timerCallback() override;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TandricEditor)
};
