#pragma once

#include "deck/Turntable.h"
#include "deck/TurntableManager.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "app/QuillonProcessor.h"
#include "sampler/SamplePlayer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace ql::test
{
// The instrument as a VST3 plug-in (or as the given deliverable), once its settings load has finished.
inline std::unique_ptr<QuillonProcessor>
    makePluginProcessor (juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_VST3)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    std::unique_ptr<QuillonProcessor> processor (static_cast<QuillonProcessor*> (createPluginFilter()));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    // The constructor only posts its settings pass: start it here, so the wait below covers it and a test's own
    // parameter values and mappings are not replaced by the load once the message loop runs.
    processor->startSettingsPass();
    // The cap is only a safety net: a loaded machine may take many seconds over the load.
    auto* mm = juce::MessageManager::getInstance();
    const auto cap = juce::Time::getMillisecondCounter() + 300000u;
    while (processor->isBusy() && juce::Time::getMillisecondCounter() < cap)
        mm->runDispatchLoopUntil (25);
    EXPECT_FALSE (processor->isBusy()) << "the settings load never ended";
    return processor;
}

// A host transport that tests move by hand: 120 bpm, 4/4, playing from ppq 0 unless told otherwise.
struct TestPlayHead : public juce::AudioPlayHead
{
    TestPlayHead()
    {
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 4, 4 });
        info.setPpqPosition (0.0);
        info.setIsPlaying (true);
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!present)
            return {};
        return info;
    }

    // Moves the position on by a block at the given rate and tempo.
    void advance (int numSamples, double sampleRate)
    {
        info.setPpqPosition (*info.getPpqPosition() + (double)numSamples / sampleRate * (*info.getBpm()) / 60.0);
    }

    PositionInfo info;
    bool present = true;
};

// A stereo clip of seeded noise at the given peak.
inline juce::AudioBuffer<float> makeNoiseClip (int length, float peak, juce::uint32 seed = 7)
{
    juce::AudioBuffer<float> clip (2, length);
    juce::Random random ((juce::int64)seed);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            clip.setSample (ch, i, peak * (2.0f * random.nextFloat() - 1.0f));
    return clip;
}

// One deck alone with its players, prepared at the given rate and block, on a test play head.
struct DeckRig
{
    explicit DeckRig (int numPlayers = 5, double rate = 48000.0, int block = 512)
        : sampleRate (rate), blockSize (block)
    {
        auto shared = MySharedData::getInstance();
        shared->deviceSetup.sampleRate = rate;
        shared->deviceSetup.bufferSize = block;

        deck = std::make_unique<Turntable>();
        juce::Array<SamplePlayer*> list;
        for (int i = 0; i < numPlayers; ++i)
        {
            players[(size_t)i] = std::make_unique<SamplePlayer>();
            players[(size_t)i]->setPlayerIndex (i);
            players[(size_t)i]->setLinkedTurntable (deck.get());
            players[(size_t)i]->setPlayHead (&head);
            players[(size_t)i]->prepareToPlay (rate, block);
            list.add (players[(size_t)i].get());
        }
        deck->setSamplePlayers (list);
        deck->setPlayHead (&head);
        deck->prepareToPlay (rate, block);
        deck->getEnabledParam().setPlainValue (1.0f);
    }

    float param (int index) const { return deck->getParam (index).getPlainValue(); }
    void set (int index, float value) { deck->getParam (index).setPlainValue (value); }

    // Runs blocks of the speed model only (no players rendered).
    void runSpeed (int blocks, int n = -1)
    {
        for (int b = 0; b < blocks; ++b)
            deck->updateSpeed (n < 0 ? blockSize : n);
    }

    // Gives player i a clip of the length and starts it at the position.
    SamplePlayer& play (int i, int clipLength, double position)
    {
        auto& player = *players[(size_t)i];
        player.setClipForTesting (makeNoiseClip (clipLength, 0.25f, (juce::uint32)(i + 1)));
        player.startForTesting (position);
        return player;
    }

    // Holds the speed at exactly s through the debug timecode.
    void holdSpeed (float s)
    {
        deck->setDebugTimecode (true);
        set (Turntable::freqTargetParam, s);
        runSpeed (200);
    }

    double sampleRate;
    int blockSize;
    TestPlayHead head;
    std::unique_ptr<Turntable> deck;
    std::array<std::unique_ptr<SamplePlayer>, 5> players;
};
} // namespace ql::test
