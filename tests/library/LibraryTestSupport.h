#pragma once

#include "framework/CommonConstants.h"
#include "library/LibraryManager.h"
#include "standin/StandInService.h"
#include "support/PostedMessages.h"
#include "ui/DisplayWindow.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace ql::test
{
// Runs the message loop until the condition holds or a generous limit passes; returns the condition.
inline bool pumpUntil (const std::function<bool()>& condition, int limitMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// A mono WAV file of numSamples samples at 1000 Hz (a quiet sine), written with JUCE's writer.
inline void writeWav (const juce::File& file, int numSamples, double rate = 1000.0)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat format;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    juce::AudioBuffer<float> buffer (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, 0.25f * std::sin ((float) i * 0.3f));
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, numSamples));
}

// Tests of the library: a clean user folder, the web client pointed at the local stand-in service.
class LibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        userDataFolder().deleteRecursively();
        ASSERT_GT (service.getPort(), 0);
        ASSERT_TRUE (API_Adaptor::setServiceBase (service.getBaseUrl()));
        clearShownDisplayMessages();
    }

    void TearDown() override
    {
        LibraryManager::beforeReading = nullptr;
        LibraryManager::beforeScanningFile = nullptr;
    }

    // A new library whose index has been read and whose first scan has ended.
    std::unique_ptr<LibraryManager> makeLoadedLibrary()
    {
        auto library = std::make_unique<LibraryManager>();
        EXPECT_TRUE (pumpUntil ([&] { return library->isLoaded() && ! library->isScanning(); }));
        return library;
    }

    static juce::ValueTree category (LibraryManager& library, const juce::String& name)
    {
        const juce::ScopedLock lock (library.libraryLock);
        return library.getLibraryTree().getChildWithName (name);
    }

    std::vector<RecordedRequest> requestsTo (const juce::String& path) const { return service.requestsTo (path); }

    static juce::File libraryFile (const juce::String& name) { return libraryFolder().getChildFile (name); }

    StandInService service;
};
} // namespace ql::test
