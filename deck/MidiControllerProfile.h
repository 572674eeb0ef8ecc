#pragma once

#include "deck/MidiFeedback.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class MidiParam;

// One control of a known controller, mapped onto a deck parameter by name.
struct MidiProfileInput
{
    enum Flags : juce::uint16
    {
        invert = 0x0001,
        relativeAround64 = 0x0002,
        relativeTwosComplement = 0x0010,
        momentary = 0x0020,
        toggle = 0x0040,
        incrementDecrement = 0x0100,
        signedAbsolute = 0x0200,
        jumpFilter = 0x0400
    };

    juce::uint8 status = 0xB0; // message type and channel
    juce::uint8 number = 0;    // controller or note number
    juce::uint16 flags = 0;
    juce::String target;
    bool shifted = false;

    // Filled when the definition is installed.
    int paramIndex = -1, valueSlot = -1, limiterIndex = -1, outputIndex = -1;
};

// A parameter state sent back to the controller.
struct MidiProfileOutput
{
    juce::String target;
    juce::uint8 status = 0x90, number = 0, onValue = 127, offValue = 0;
    bool continuous = false;
    double onThreshold = 0.5, offThreshold = 0.5, lastValue = -1.0;
};

// Drops a value that jumps too far after a rest.
struct MidiProfileLimiter
{
    juce::String target;
    double lastTime = -1.0; // seconds; -1 = nothing applied yet
    double lastValue = 0.0;
    double threshold = 0.0234375;
};

// What a profile knows of one controller. Built by hand (no file format exists); installed into a profile, which
// resolves each mapping's target once so that the audio thread compares no strings.
class MidiProfileDefinition
{
public:
    std::vector<MidiProfileInput> inputs;
    std::vector<MidiProfileOutput> outputs;
    std::vector<MidiProfileLimiter> limiters;

    juce::uint8 shiftStatus = 0, shiftNumber = 0;
    bool shiftActive = false, hasShiftButton = false;

    // An index beyond the array reads as {"", -1, 0, 0.0234375}.
    MidiProfileLimiter getLimiter (int index) const;
    // Whether the jump filter at limiterIndex drops value at time now (seconds); -1 = no filter, never skip.
    bool shouldSkip (int limiterIndex, double value, double now) noexcept;
};

// Maps a known controller straight onto a deck's parameters and sends the resulting states back to its LEDs.
// Idle until a definition is installed.
//
// Threads: install and clear on the message thread; processMidi on the audio thread, where it allocates nothing
// and takes no lock. A replaced definition is deleted on the message thread once the audio thread has left it.
class MidiControllerProfile
{
public:
    static constexpr int historySize = 20;
    static constexpr int maxTargets = 64;

    struct ShortMessage
    {
        juce::uint8 bytes[3]{};
        int size = 0;
    };

    MidiControllerProfile() = default;
    ~MidiControllerProfile();

    juce::String getName() const { return "MidiProfiles"; }

    // The deck's parameters (not owned) and where feedback goes (null: silent).
    void setDeckParameters (juce::Array<MidiParam*> params) { deckParams = std::move (params); }
    void setOutput (MidiFeedbackQueue* queue) noexcept { output.store (queue); }

    void install (std::unique_ptr<MidiProfileDefinition> definition);
    void clear();
    bool hasDefinition() const noexcept { return definition.load() != nullptr; }
    // Message thread, not while the audio thread runs the profile.
    MidiProfileDefinition* getDefinition() const noexcept { return definition.load(); }

    void processMidi (const juce::MidiBuffer& midi);

    // The stored value (0 .. 127) of a target, 0 when none.
    float getTargetValue (const juce::String& target) const;
    // The last incoming messages, oldest first.
    std::vector<ShortMessage> getHistory() const;

    // Seconds; the millisecond counter unless a test sets another.
    double (*clock)() = [] { return juce::Time::getMillisecondCounter() / 1000.0; };

private:
    void handleMessage (MidiProfileDefinition& def, const juce::uint8* data, int size);
    void applyMapping (MidiProfileDefinition& def, const MidiProfileInput& mapping, float value);
    void sendFeedback (MidiProfileDefinition& def, int outputIndex, double value);

    juce::Array<MidiParam*> deckParams;
    std::atomic<MidiFeedbackQueue*> output{nullptr};
    std::atomic<MidiProfileDefinition*> definition{nullptr};
    std::atomic<int> audioInUse{0};

    juce::StringArray targetNames;
    std::array<std::atomic<float>, maxTargets> targetValues{};

    std::array<ShortMessage, historySize> history{};
    int historyCount = 0, historyNext = 0;
};
