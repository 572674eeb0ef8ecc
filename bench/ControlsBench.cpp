// The parameter controls: a panel of 48 knobs repainted against a panel of JUCE rotary sliders under
// LookAndFeel_V4 (steady values, and every value changing each frame), the first paint that fills the shared knob
// frames, and the icon paths of the wave-shape chooser.
#include "PeerComparison.h"

#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "modulation/WaveGenerator.h"
#include "modulation/WaveformComboBox.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Slider.h"
#include "ui/StyleSheet.h"

namespace
{
constexpr int numKnobs = 48;

juce::Rectangle<int> knobBounds (int i)
{
    return { (i % 8) * 160, (i / 8) * 120, 150, 110 };
}

struct KnobPanel
{
    KnobPanel()
    {
        MySharedData::getInstance()->ensureStyleSheet();
        holder.setSize (1280, 720);
        for (int i = 0; i < numKnobs; ++i)
        {
            auto* p = params.add (new MidiParam ("Knob " + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
            p->setPlainValue ((float)i / (float)numKnobs);
            auto* s = sliders.add (new QL_Slider (p));
            holder.addAndMakeVisible (s);
            s->setBounds (knobBounds (i));
        }
    }

    void paint()
    {
        juce::Graphics g (image);
        holder.paintEntireComponent (g, true);
    }

    void moveAll (float offset)
    {
        for (int i = 0; i < numKnobs; ++i)
            params[i]->setPlainValue (std::fmod ((float)i / (float)numKnobs + offset, 1.0f));
    }

    ColorShiftingComponent holder;
    juce::OwnedArray<MidiParam> params;
    juce::OwnedArray<QL_Slider> sliders; // declared after the parameters: deleted first
    juce::Image image { juce::Image::ARGB, 1280, 720, true };
};

struct PeerPanel
{
    PeerPanel()
    {
        holder.setSize (1280, 720);
        holder.setLookAndFeel (&lookAndFeel);
        for (int i = 0; i < numKnobs; ++i)
        {
            auto* s = sliders.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
            s->setRange (0.0, 1.0);
            s->setValue (i / (double)numKnobs);
            holder.addAndMakeVisible (s);
            s->setBounds (knobBounds (i));
        }
    }
    ~PeerPanel() { holder.setLookAndFeel (nullptr); }

    void paint()
    {
        juce::Graphics g (image);
        holder.paintEntireComponent (g, true);
    }

    void moveAll (float offset)
    {
        for (int i = 0; i < numKnobs; ++i)
            sliders[i]->setValue (std::fmod (i / (double)numKnobs + offset, 1.0), juce::dontSendNotification);
    }

    juce::LookAndFeel_V4 lookAndFeel;
    juce::Component holder;
    juce::OwnedArray<juce::Slider> sliders;
    juce::Image image { juce::Image::ARGB, 1280, 720, true };
};
} // namespace

static void BM_KnobPanelSteadyRepaint (benchmark::State& state)
{
    KnobPanel ours;
    PeerPanel peer;
    ours.paint(); // builds the layers once
    compareWithPeer (state, [&] { ours.paint(); }, [&] { peer.paint(); });
}
BENCHMARK (BM_KnobPanelSteadyRepaint)->Unit (benchmark::kMillisecond);

static void BM_KnobPanelEveryValueChanging (benchmark::State& state)
{
    KnobPanel ours;
    PeerPanel peer;
    ours.paint();
    float offset = 0.0f;
    compareWithPeer (
        state,
        [&]
        {
            offset = std::fmod (offset + 0.013f, 1.0f);
            ours.moveAll (offset);
            ours.paint();
        },
        [&]
        {
            peer.moveAll (offset);
            peer.paint();
        });
}
BENCHMARK (BM_KnobPanelEveryValueChanging)->Unit (benchmark::kMillisecond);

// The first paint of a panel while no other slider lives: parses the artwork and fills the shared frames.
static void BM_KnobPanelFirstPaint (benchmark::State& state)
{
    for (auto _ : state)
    {
        KnobPanel ours;
        ours.paint();
    }
}
BENCHMARK (BM_KnobPanelFirstPaint)->Unit (benchmark::kMillisecond);

// Five icon paths at 200 x 100: built on the message thread for plain shapes, so far below a 16 ms frame.
static void BM_WaveformIconRebuild (benchmark::State& state)
{
    WaveGenerator generator;
    for (auto _ : state)
        benchmark::DoNotOptimize (WaveformComboBox::makeIconPaths (generator, 200, 100));
}
BENCHMARK (BM_WaveformIconRebuild)->Unit (benchmark::kMicrosecond);
