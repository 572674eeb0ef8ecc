#pragma once

// Fuzz targets: one function per outside input, run by libFuzzer in the fuzzing build and over the committed
// seed corpus by the corpus runner in the test build. A target returns 0; a broken property aborts.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QuillonProcessor;

namespace ql::fuzz
{
using Target = int (*) (const std::uint8_t* data, std::size_t size);

std::map<std::string, Target>& targets();

struct Registration
{
    Registration (const char* name, Target target) { targets()[name] = target; }
};

// Seed files a target's corpus starts from: real files the system writes, plus damaged copies.
using SeedWriter = std::function<void (const juce::File& folder)>;
std::map<std::string, SeedWriter>& seedWriters();

struct SeedRegistration
{
    SeedRegistration (const char* name, SeedWriter writer) { seedWriters()[name] = std::move (writer); }
};

// A private HOME, no SIGPIPE, JUCE's message manager on this thread. Idempotent.
void initialiseOnce();
// Builds one instrument and deletes it again, so every static it creates exists from here on.
void createStaticsOfOneInstrument();
// Deletes what the targets keep between inputs, then JUCE's shutdown objects.
void shutdown();

// One instrument kept across inputs, prepared at 48 kHz with blocks of 256, its start-up load finished.
QuillonProcessor& processor();
// Runs the message loop until the processor's posted loads have started and finished.
void settle (QuillonProcessor& processor);
// One block of quiet noise with the given MIDI through the processor; false when any output is not finite.
bool processOneBlock (QuillonProcessor& processor, const juce::MidiBuffer& midi);

// A file in a scratch folder holding exactly the bytes (the folder is emptied at start-up).
juce::File writeScratchFile (const juce::String& name, const void* data, std::size_t size);

// Damaged copies of a seed: cut in half, and with every 7th byte flipped.
void writeDamagedCopies (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& bytes);

// An MP3 seed encoded by "lame" from the audio, behind the selector byte, with its damaged copies; nothing when
// the encoder is missing.
void writeMp3Seed (const juce::File& folder, const juce::String& name, char selector, const juce::AudioBuffer<float>& audio,
                   double sampleRate);

[[noreturn]] void fail (const char* what, const char* file, int line);
} // namespace ql::fuzz

#define QL_FUZZ_CHECK(condition)                                  \
    do                                                            \
    {                                                             \
        if (! (condition))                                        \
            ::ql::fuzz::fail (#condition, __FILE__, __LINE__);    \
    } while (false)
