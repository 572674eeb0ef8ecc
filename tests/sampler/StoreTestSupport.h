#pragma once

#include "standin/StandInService.h"
#include "support/AudioFixtures.h"
#include "web/API_Adaptor.h"

#include <gtest/gtest.h>

namespace ql::test
{
// Points the process's web client at a service for the scope's length.
struct ServiceBase
{
    explicit ServiceBase (const juce::String& address) { EXPECT_TRUE (API_Adaptor::setServiceBase (address)); }
    ~ServiceBase() { API_Adaptor::setServiceBase ("http://127.0.0.1:9/"); }
};

// A 16-bit WAV of the given length that the service serves at "API/Media/12/Drum_Kit/<name>", from a private
// folder removed with the scope.
struct ServedClip
{
    ServedClip (StandInService& service, const juce::String& name, int frames)
    {
        const auto served = folder.getChildFile ("API/Media/12/Drum_Kit/" + name);
        EXPECT_TRUE (served.getParentDirectory().createDirectory());
        FixtureSpec spec;
        spec.frames = frames;
        EXPECT_TRUE (writeAudioFixture (served, FixtureFormat::wav16, spec));
        service.setMediaFolder (folder);
    }
    ~ServedClip() { folder.deleteRecursively(); }

    juce::File folder = juce::File::createTempFile ("served-media");
};
} // namespace ql::test
