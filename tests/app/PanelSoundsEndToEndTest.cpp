// The modulation and colour effects' panels reached from the instrument's own window: each effect chosen into the
// deck's first slot through the effects rack's chooser, its panel embedded in the details row, its main control
// moved by a drag or a click through the window, and the instrument's output changed the way the effect's math
// says it must; no block allocates after the change.
#include "DeckEffectScreen.h"

#include "editors/ZorvellaProcessorUI.h"
#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/TremoloProcessor.h"
#include "effects/time/VibratoProcessor.h"
#include "effects/time/ZorvellaProcessor.h"
#include "modulation/WaveGeneratorGraph.h"
#include "ui/Goniometer.h"
#include "ui/QL_Slider.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <functional>
#include <typeinfo>
#include <vector>

using namespace ql::test;

namespace
{
using Buffer = juce::AudioBuffer<float>;

// The swing of channel 0's level, in dB between its loudest and its quietest 10 ms.
double levelSwingDb (const Buffer& out, double)
{
    const int window = (int) (0.01 * Instrument::rate);
    double lo = 1.0e9, hi = 0.0;
    for (int start = 0; start + window <= out.getNumSamples(); start += window)
    {
        const auto rms = (double) out.getRMSLevel (0, start, window);
        lo = juce::jmin (lo, rms);
        hi = juce::jmax (hi, rms);
    }
    return 20.0 * std::log10 (juce::jmax (hi, 1.0e-9) / juce::jmax (lo, 1.0e-9));
}

// How much of channel 0's power lies away from its tone (more than 25 Hz off the spectrum's peak), in dB of the
// whole: harmonics, quantisation and the sidebands of a pitch that wobbles. Measured on a Blackman-Harris windowed
// spectrum around the peak, so the deck's exact speed does not count.
double offToneDb (const Buffer& out, double)
{
    constexpr int order = 15, size = 1 << order;
    std::vector<float> data ((size_t) (2 * size), 0.0f);
    const int n = juce::jmin (size, out.getNumSamples());
    std::copy (out.getReadPointer (0), out.getReadPointer (0) + n, data.begin());
    juce::dsp::WindowingFunction<float> (n, juce::dsp::WindowingFunction<float>::blackmanHarris, false)
        .multiplyWithWindowingTable (data.data(), (size_t) n);
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
    const auto binHz = Instrument::rate / size;
    int peak = 3;
    for (int bin = 3; bin < size / 2; ++bin)
        if (data[(size_t) bin] > data[(size_t) peak])
            peak = bin;
    double tone = 0.0, rest = 0.0;
    for (int bin = 3; bin < size / 2; ++bin)
    {
        const auto power = (double) data[(size_t) bin] * (double) data[(size_t) bin];
        (std::abs (bin - peak) * binHz <= 25.0 ? tone : rest) += power;
    }
    return 10.0 * std::log10 (juce::jmax (rest, 1.0e-30) / juce::jmax (tone + rest, 1.0e-30));
}

// A gesture on a control, from one point to another as fractions of its size (the same point for a click); a
// knob is dragged far enough left and down (or right and up) to reach the end of its range.
struct Gesture
{
    juce::Point<float> from, to;
};
const Gesture knobToBottom{ { 0.5f, 0.5f }, { -800.0f, 800.0f } };
const Gesture clickBottomRight{ { 1.0f, 1.0f }, { 1.0f, 1.0f } };
const Gesture clickCentre{ { 0.5f, 0.5f }, { 0.5f, 0.5f } };

struct PanelSoundCase
{
    const char* name; // the chooser's entry
    double hz;
    float dBFS;
    std::function<void (InternalPlugin&)> setUp; // what the case needs before the measurement
    std::function<juce::Component*(juce::Component& panel, InternalPlugin& effect)> control;
    Gesture gesture;
    std::function<double (const Buffer&, double hz)> measure;
    // The measure before and after the gesture: what the effect's math says must follow.
    std::function<void (double before, double after)> expect;
};

std::function<juce::Component*(juce::Component&, InternalPlugin&)> knob (int index)
{
    return [index] (juce::Component& panel, InternalPlugin& effect) { return findKnobFor (panel, *effect.params[index]); };
}

void noSetUp (InternalPlugin&) {}

// The LFO's graph of a panel: its x axis is the LFO's rate, its y axis the effect's depth.
juce::Component* lfoGraph (juce::Component& panel, InternalPlugin&)
{
    return findChild<WaveGeneratorGraph> (panel);
}

// A press on a pad sets both of its parameters at once: the bottom of an LFO graph is no depth, its top the whole.
const Gesture bottomCentre{ { 0.5f, 1.0f }, { 0.5f, 1.0f } };

const PanelSoundCase panelSoundCases[] = {
    // The LFO graph's bottom: "Depth" near 0.1 ms keeps the delay near 1.5 ms, about one period of the deck's tone,
    // so the tone no longer sweeps through the comb's notches as it does at the 5 ms it starts with.
    { "Flanger", 315.0, -12.0f, noSetUp, lfoGraph, bottomCentre, levelSwingDb,
      [] (double before, double after)
      {
          EXPECT_GT (before, 10.0);
          EXPECT_LT (after, 3.0);
      } },
    // "Depth" to 0: the LFO is silent, the delayed copy no longer beats against the tone.
    { "Chorus", 1000.0, -12.0f, noSetUp, knob (ChorusProcessor::depthIndex), knobToBottom, levelSwingDb,
      [] (double before, double after)
      {
          EXPECT_GT (before, 10.0);
          EXPECT_LT (after, 1.0);
      } },
    // The LFO graph's top, towards its fast end: "Depth" from 8 % to 100 %, the gain swings from 0.42..0.5 to
    // -0.5..0.5 about once a second.
    { "Tremolo", 1000.0, -12.0f, noSetUp, lfoGraph, Gesture { { 0.85f, 0.0f }, { 0.85f, 0.0f } }, levelSwingDb,
      [] (double before, double after)
      {
          EXPECT_LT (before, 2.5);
          EXPECT_GT (after, before + 10.0);
      } },
    // The LFO graph's bottom: the read head hardly moves against the write head, the pitch stops wobbling.
    { "Vibrato", 1000.0, -12.0f, noSetUp, lfoGraph, bottomCentre, offToneDb,
      [] (double before, double after)
      {
          EXPECT_GT (before, -10.0);
          EXPECT_LT (after, -40.0);
      } },
    // The pad's bottom right: "Bits" at the top of its range and no rate reduction instead of 2 bits.
    { "BitCrusher", 1000.0, -9.0f, noSetUp,
      [] (juce::Component& panel, InternalPlugin&) -> juce::Component* { return findChild<Goniometer> (panel); },
      clickBottomRight, offToneDb,
      [] (double before, double after)
      {
          EXPECT_GT (before, -20.0);
          EXPECT_LT (after, before - 20.0);
      } },
    // "Limit" on (the effect switched on first: it starts off): the saturator's odd harmonics.
    { "Zorvella", 1000.0, -9.0f, [] (InternalPlugin& e) { e.getEnabledParam().setPlainValue (1.0f); },
      [] (juce::Component& panel, InternalPlugin&) -> juce::Component*
      {
          auto* ui = findChild<ZorvellaProcessorUI> (panel);
          return ui != nullptr ? &ui->limitButton : nullptr;
      },
      clickCentre, offToneDb,
      [] (double before, double after)
      {
          EXPECT_LT (before, -50.0);
          EXPECT_GT (after, before + 20.0);
      } },
};

class PanelSoundsEndToEnd : public ::testing::TestWithParam<PanelSoundCase>
{
};
} // namespace

TEST_P (PanelSoundsEndToEnd, TheMainControlChangesTheSoundAsTheEffectsMathSays)
{
    const auto& c = GetParam();
    DeckEffectScreen rig (c.hz, c.dBFS);
    auto& instrument = rig.instrument;

    auto* row = rig.chooseIntoDeckSlot (c.name);
    ASSERT_NE (row, nullptr);
    auto* effect = rig.slotEffect<InternalPlugin>();
    ASSERT_NE (effect, nullptr);
    ASSERT_EQ (effect->getName(), juce::String (c.name));
    c.setUp (*effect);
    // A switched-off effect's controls take no gestures: the slot makes them active again after the change message.
    pump (200);
    auto* control = c.control (*row->getEmbeddedEditor(), *effect);
    ASSERT_NE (control, nullptr);
    ASSERT_TRUE (control->isShowing());

    // A second and a half to settle (the deck's platter comes up to speed), then a second measured.
    const auto measured = [&]
    {
        const int blocks = (int) (2.5 * Instrument::rate / Instrument::block);
        return c.measure (instrument.run (blocks, (int) (1.0 * Instrument::rate / Instrument::block)), c.hz);
    };
    const auto before = measured();
    instrument.allocations = 0;

    const auto size = control->getLocalBounds().toFloat();
    const auto at = [&] (juce::Point<float> p)
    {
        // Fractions within 0..1 land on the control (its last pixel at 1); beyond that they are distances.
        const auto fx = std::abs (p.x) <= 1.0f ? p.x * (size.getWidth() - 1.0f) : size.getCentreX() + p.x;
        const auto fy = std::abs (p.y) <= 1.0f ? p.y * (size.getHeight() - 1.0f) : size.getCentreY() + p.y;
        return juce::Point<float> (fx, fy);
    };
    // The press lands on the control itself, as the user sees it.
    const auto pressAt = rig.screen.editor->getLocalPoint (control, at (c.gesture.from)).toInt();
    auto* hit = rig.screen.editor->getComponentAt (pressAt);
    ASSERT_TRUE (hit == control || control->isParentOf (hit))
        << (hit != nullptr ? typeid (*hit).name() : "nothing") << " at " << pressAt.toString() << " over "
        << typeid (*control).name();
    rig.screen.dragAt (*control, at (c.gesture.from), at (c.gesture.to));
    pump (50);

    const auto after = measured();
    c.expect (before, after);
    EXPECT_EQ (instrument.allocations, 0u) << c.name;
    RecordProperty ("before", juce::String (before, 2).toStdString());
    RecordProperty ("after", juce::String (after, 2).toStdString());
}

INSTANTIATE_TEST_SUITE_P (ModulationAndColourPanels, PanelSoundsEndToEnd, ::testing::ValuesIn (panelSoundCases),
                          [] (const ::testing::TestParamInfo<PanelSoundCase>& info) { return std::string (info.param.name); });
