#pragma once

#include "framework/MySharedData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace ql::test
{
// A host transport that reports exactly what a test puts into its position record.
struct ScriptedPlayHead : juce::AudioPlayHead
{
    ScriptedPlayHead()
    {
        position.setIsPlaying (true);
        position.setBpm (120.0);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature{4, 4});
        position.setPpqPosition (0.0);
    }

    juce::Optional<PositionInfo> getPosition() const override { return position; }

    PositionInfo position;
};

// Sets the shared transport to a scripted position for the lifetime of the object and puts it back to
// playing, 120 bpm, 4/4 at position 0 afterwards.
struct SharedTransport
{
    SharedTransport() = default;
    ~SharedTransport()
    {
        ScriptedPlayHead standard;
        sharedData->playHead.followHost (&standard);
    }

    void apply (const ScriptedPlayHead& host) { sharedData->playHead.followHost (&host); }

    std::shared_ptr<MySharedData> sharedData = MySharedData::getInstance();
};
} // namespace ql::test
