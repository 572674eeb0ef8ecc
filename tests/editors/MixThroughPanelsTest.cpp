// "Mix" of the modulation and colour effects: an effect run on its own leaves its "Mix" to whoever holds it, and
// the rack slot that holds it mixes the effect's output with the dry block by the "Mix" knob of the effect's
// panel: the dry block at 0, the effect's own output at 1, their average at one half.
#include "PanelInRow.h"

#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/TremoloProcessor.h"
#include "effects/time/VibratoProcessor.h"
#include "effects/time/WiveloProcessor.h"
#include "effects/time/ZorvellaProcessor.h"
#include "rack/InternalEffectFactory.h"
#include "ui/QL_Slider.h"

#include <cmath>
#include <functional>

using namespace ql::test;
using namespace edtest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct MixCase
{
    const char* name;
    int typeId, width, height, mixIndex;
    // Settings that make two instances of the effect sound alike (no random noise).
    std::function<void (InternalPlugin&)> setUp;
};

void noSetUp (InternalPlugin&) {}

const MixCase mixCases[] = {
    { "Flanger", FlangerProcessor::typeId, 500, 200, FlangerProcessor::mixIndex, noSetUp },
    { "Chorus", ChorusProcessor::typeId, 450, 200, ChorusProcessor::mixIndex, noSetUp },
    { "Tremolo", TremoloProcessor::typeId, 450, 200, TremoloProcessor::mixIndex,
      [] (InternalPlugin& e) { e.params[TremoloProcessor::depthIndex]->setPlainValue (80.0f); } },
    { "Vibrato", VibratoProcessor::typeId, 450, 200, VibratoProcessor::mixIndex, noSetUp },
    { "Wivelo", WiveloProcessor::typeId, 400, 300, WiveloProcessor::mixIndex, noSetUp },
    { "BitCrusher", BitCrusherProcessor::typeId, 620, 300, BitCrusherProcessor::mixIndex,
      [] (InternalPlugin& e)
      {
          e.params[BitCrusherProcessor::noiseIndex]->setPlainValue (-100.0f);
          e.params[BitCrusherProcessor::spreadIndex]->setPlainValue (100.0f);
      } },
    { "Zorvella", ZorvellaProcessor::typeId, 670, 280, ZorvellaProcessor::mixIndex,
      [] (InternalPlugin& e)
      {
          e.params[ZorvellaProcessor::enabledIndex]->setPlainValue (1.0f);
          e.params[ZorvellaProcessor::useLimiterIndex]->setPlainValue (1.0f);
      } },
};

// A stereo input with different tones on its two channels, loud enough to drive the saturation.
float inputSample (int channel, juce::int64 i)
{
    const auto t = (double) i / rate;
    return channel == 0 ? 0.6f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t)
                        : 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 450.0 * t);
}

// An effect of the case's type outside any slot, prepared as the slot's one is, sounding like it.
std::unique_ptr<InternalPlugin> standAlone (const MixCase& c, InternalPlugin& like)
{
    std::unique_ptr<InternalPlugin> effect (createInternalEffect (c.typeId));
    effect->autoLoadDefaultPreset = false;
    c.setUp (*effect);
    if (auto* widener = dynamic_cast<WiveloProcessor*> (effect.get()))
        widener->randomPhases = dynamic_cast<WiveloProcessor&> (like).randomPhases;
    effect->setRateAndBufferSizeDetails (rate, blockSize);
    effect->prepareToPlay (rate, blockSize);
    return effect;
}

class MixThroughPanels : public ::testing::TestWithParam<MixCase>
{
};
} // namespace

TEST_P (MixThroughPanels, TheSlotMixesTheEffectsOwnOutputByThePanelsMixKnob)
{
    const auto& c = GetParam();
    SharedRate sharedRate ((float) rate);
    PanelInRow<juce::Component> row (c.typeId, c.width, c.height);
    ASSERT_NE (row.panel, nullptr);
    auto& slot = *row.slot->getEffect();
    auto& effect = *slot.getInternalEffect();
    c.setUp (effect);
    effect.autoLoadDefaultPreset = false;
    // A switched-off effect's knobs take no drags: the slot makes them active again after the change message.
    ASSERT_TRUE (pumpUntil ([&] { return ! effect.isBusy() && effect.params[c.mixIndex]->isEnabled(); }));
    slot.prepareToPlay (rate, blockSize);

    // The effect run on its own: its "Mix" changes nothing in what it gives.
    auto wet = standAlone (c, effect);
    auto wetAtMixZero = standAlone (c, effect);
    wetAtMixZero->params[c.mixIndex]->setPlainValue (0.0f);

    auto& mix = *effect.params[c.mixIndex];
    auto* knob = findKnobFor (*row.panel, mix);
    ASSERT_NE (knob, nullptr);

    juce::AudioBuffer<float> in (2, blockSize), through (2, blockSize), own (2, blockSize), ownAtZero (2, blockSize);
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    // Half a second of blocks through the slot and the two stand-alone effects; over the last quarter second the
    // slot's output is (1 - m) x dry + m x the effect's own output.
    const auto expectMix = [&] (float m)
    {
        double worst = 0.0, ownDifference = 0.0, level = 0.0;
        for (int b = 0; b < 48; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    in.setSample (ch, i, inputSample (ch, position + i));
            position += blockSize;
            through.makeCopyOf (in, true);
            own.makeCopyOf (in, true);
            ownAtZero.makeCopyOf (in, true);
            midi.clear();
            slot.processBlock (through, midi);
            midi.clear();
            wet->processBlock (own, midi);
            midi.clear();
            wetAtMixZero->processBlock (ownAtZero, midi);
            if (b < 24)
                continue;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto expected = (1.0f - m) * in.getSample (ch, i) + m * own.getSample (ch, i);
                    worst = juce::jmax (worst, (double) std::abs (through.getSample (ch, i) - expected));
                    ownDifference = juce::jmax (ownDifference,
                                                (double) std::abs (ownAtZero.getSample (ch, i) - own.getSample (ch, i)));
                    level = juce::jmax (level, (double) std::abs (own.getSample (ch, i) - in.getSample (ch, i)));
                }
        }
        EXPECT_LT (worst, 1.0e-4) << c.name << " at Mix " << m;
        EXPECT_EQ (ownDifference, 0.0) << c.name << ": the effect's own output followed its Mix";
        // The effect does change the sound, so the cases above tell dry from wet.
        EXPECT_GT (level, 0.05) << c.name;
    };

    // The knob dragged to the bottom: the dry block.
    row.drag (*knob, 800);
    ASSERT_EQ (mix.getValue(), 0.0f);
    expectMix (0.0f);

    // To the top: the effect's own output.
    row.drag (*knob, -800);
    ASSERT_EQ (mix.getValue(), 1.0f);
    expectMix (1.0f);

    // Half way: half of each.
    mix.setValueNotifyingHost (0.5f);
    expectMix (0.5f);
}

INSTANTIATE_TEST_SUITE_P (ModulationAndColourEffects, MixThroughPanels, ::testing::ValuesIn (mixCases),
                          [] (const ::testing::TestParamInfo<MixCase>& info) { return std::string (info.param.name); });
