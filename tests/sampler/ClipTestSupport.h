#pragma once

#include "sampler/AudioClip.h"

#include "framework/SharedDataTestSupport.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <atomic>

namespace ql::test
{
// Counts a clip's change messages and notes its length when each arrives.
struct ClipListener : juce::ChangeListener
{
    explicit ClipListener (AudioClip& c) : clip (c) { clip.addChangeListener (this); }
    ~ClipListener() override { clip.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++count;
        lengthsSeen.add (clip.getNumSamples());
    }

    AudioClip& clip;
    int count = 0;
    juce::Array<int> lengthsSeen;
};

// A fresh folder per test, removed afterwards.
class ClipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("quillon-clip-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        pumpMessages (20);
        folder.deleteRecursively();
    }

    juce::File fixture (const juce::String& name, FixtureFormat format, const FixtureSpec& spec)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (writeAudioFixture (file, format, spec)) << name;
        return file;
    }

    // Loads and runs the message loop until the load has ended and its change message arrived.
    static bool loadAndWait (AudioClip& clip, const juce::String& path)
    {
        ClipListener listener (clip);
        if (! clip.loadFile (path))
            return false;
        return pumpUntil ([&] { return listener.count > 0 && ! clip.loading.load(); }, 60000);
    }

    juce::File folder;
};

inline bool buffersIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace ql::test
