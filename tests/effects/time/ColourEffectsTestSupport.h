#pragma once

#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "framework/PlugLoadSave.h"
#include "ui/AP_Editor.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/StyleSheet.h"
#include "web/API_Adaptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

// Block rendering and state round trips shared by the colour effects' tests.
namespace colourtest
{
using Signal = std::function<float (int channel, int index)>;

inline Signal sineOf (double hz, float amplitude = 1.0f, double rate = 48000.0)
{
    return [=] (int, int i) { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate); };
}

// A different deterministic noise per channel.
inline Signal noise (float amplitude = 0.5f)
{
    return [=] (int c, int i) {
        auto x = (juce::uint32) (i * 2654435761u + (juce::uint32) c * 40503u + 12345u);
        x ^= x >> 13;
        x *= 0x5bd1e995u;
        x ^= x >> 15;
        return amplitude * ((float) (x & 0xffffu) / 32767.5f - 1.0f);
    };
}

inline void prepare (juce::AudioProcessor& p, double rate = 48000.0, int block = 512)
{
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

// Feeds numBlocks blocks of the signal through processBlock and returns the output; a callback may change the
// processor before each block.
inline juce::AudioBuffer<float> render (juce::AudioProcessor& p, const Signal& input, int numBlocks, int channels = 2,
                                        int block = 512, const std::function<void (int)>& beforeBlock = {})
{
    juce::AudioBuffer<float> out (channels, numBlocks * block);
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        if (beforeBlock)
            beforeBlock (b);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, input (c, b * block + i));
        midi.clear();
        p.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, b * block, buffer, c, 0, block);
    }
    return out;
}

// Feeds total samples of the signal through processBlock in blocks whose lengths cycle through the pattern.
inline juce::AudioBuffer<float> renderInBlocks (juce::AudioProcessor& p, const Signal& input, int total,
                                                const std::vector<int>& lengths, int channels = 2)
{
    juce::AudioBuffer<float> out (channels, total);
    juce::MidiBuffer midi;
    for (int start = 0, b = 0; start < total; ++b)
    {
        const auto n = juce::jmin (lengths[(size_t) b % lengths.size()], total - start);
        juce::AudioBuffer<float> buffer (channels, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, input (c, start + i));
        midi.clear();
        p.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, start, buffer, c, 0, n);
        start += n;
    }
    return out;
}

inline bool sameChannel (const juce::AudioBuffer<float>& a, int ca, const juce::AudioBuffer<float>& b, int cb, int from = 0)
{
    for (int i = from; i < a.getNumSamples(); ++i)
        if (a.getSample (ca, i) != b.getSample (cb, i))
            return false;
    return true;
}

// Saves the processor's state and loads it into the other, waiting for the load-save thread.
inline void copyState (InternalPlugin& from, InternalPlugin& to)
{
    juce::MemoryBlock state;
    from.getStateInformation (state);
    to.setStateInformation (state.getData(), (int) state.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    to.getLoadSaveThread().waitForThreadToExit (10000);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// Builds the effect's editor headless: an AP_Editor whose creation seeded the look-and-feel with the given colour,
// around a panel of the given size. The default seed comes back afterwards.
inline void expectEditorSeedAndPanel (InternalPlugin& effect, juce::Colour seed, int width, int height)
{
    MySharedData::getInstance()->ensureStyleSheet();
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (effect.createEditor());
    EXPECT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
    EXPECT_EQ (sheet->getPalette().seed, seed);
    std::unique_ptr<ColorShiftingComponent> panel (effect.createUI());
    EXPECT_EQ (panel->getWidth(), width);
    EXPECT_EQ (panel->getHeight(), height);
    editor.reset();
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

struct ServiceOff : ::testing::Test
{
    ServiceOff() { API_Adaptor::setServiceBase ("http://127.0.0.1:9/"); }
};
} // namespace colourtest
