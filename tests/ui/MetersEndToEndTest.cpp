// The meters and the scope on the instrument's own input strip, fed by its audio callback.
#include "ControlTestSupport.h"
#include "deck/DeckTestSupport.h"

#include "app/QuillonProcessor.h"
#include "support/AllocationCounter.h"
#include "support/PostedMessages.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/Goniometer.h"
#include "ui/MidiLevelIndicator.h"

using namespace ql::test;

TEST (MetersEndToEnd, InputStripMetersScopeAndMidiLightsFollowTheCallback)
{
    EditorShowing showing;
    // Once its settings pass is over: while the processor loads, its callback leaves the strips alone.
    auto processor = makePluginProcessor();
    constexpr int blockSize = 512;
    processor->prepareToPlay (44100.0, blockSize);
    // Preparing posts the default preset's load: once that message has run, the load (if any) is waited for.
    deliverPostedMessages();
    ASSERT_TRUE (pumpUntil ([&] { return ! processor->isBusy(); }, 300000));

    auto& strip = processor->getInputStrip();
    AudioLevelIndicator meter (&strip, "in");
    meter.setLayoutMode (false);
    OnScreen meterOnScreen (meter, { 100, 100, 40, 200 });
    Goniometer scope (strip.getMeterQueue (0), strip.getMeterQueue (1));
    scope.canvas->maxRepaintRate = 1e-9f; // only the test draws from the queues
    OnScreen scopeOnScreen (scope, { 200, 100, 500, 500 });
    MidiLevelIndicator midiMeter (processor.get());
    midiMeter.setSize (5, 20);

    render (meter); // switches metering on
    ASSERT_TRUE (strip.isMeteringOn());

    const auto channels = juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    size_t allocations = 0;
    auto run = [&] (const std::function<float (int)>& input, int blocks, bool pumpBetweenBlocks = true)
    {
        static juce::int64 sampleIndex = 0;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            for (int i = 0; i < blockSize; ++i, ++sampleIndex)
                for (int c = 0; c < juce::jmin (2, channels); ++c)
                    buffer.setSample (c, i, input ((int) sampleIndex));
            allocations += countAllocations ([&] { processor->processBlock (buffer, midi); });
            if (pumpBetweenBlocks)
                pump (5);
        }
    };

    // a full-scale 1 kHz sine reaches the top of the scale and overloads
    run ([] (int n) { return (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * n / 44100.0); }, 4);
    render (meter);
    EXPECT_NEAR (meter.lastPeak[0], 80.0f / 86.0f, 0.005f);
    EXPECT_GT (AudioLevelIndicator::overloadAlpha (meter.lastPeak[0]), 0.0f);

    // a constant 0.5 for two blocks: 16 fed samples per block and channel
    std::vector<float> drain (8192);
    for (auto* q : { strip.getMeterQueue (0).get(), strip.getMeterQueue (1).get() })
        q->read (drain.data(), (int) drain.size());
    // Without the message loop: any paint of the scope (an expose from the X server comes whenever it comes)
    // draws from the queues.
    run ([] (int) { return 0.5f; }, 2, false);
    ASSERT_EQ (strip.getMeterQueue (0)->getNumReady(), 32);
    scope.level = 0.0f;
    scope.drawGraph();
    EXPECT_NEAR (scope.level, 0.113125f, 1e-4f);

    // a loud note lights every MIDI light
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    run ([] (int) { return 0.0f; }, 1);
    midi.clear();
    const auto lights = render (midiMeter);
    EXPECT_EQ (lights.getPixelAt (2, 2), juce::Colours::yellow) << "top light, level " << processor->midiInLevel;
    EXPECT_EQ (lights.getPixelAt (2, 17), juce::Colours::yellow);

    EXPECT_EQ (allocations, 0u);
    processor->releaseResources();
}
