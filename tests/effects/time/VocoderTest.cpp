/*
 * Feeds sines through the vocoder's processing hook and checks latency, pitch and finite output,
 * then covers its change messages, parameters and editor colours, and finally the analyser. The
 * expected signal is the same sine evaluated at an earlier time, so a latency is simply an offset
 * in the sample index. Tests that need an instrument without a sample rate hold a scope object
 * that zeroes the shared rates and restores them at the end. Change messages and the start of the
 * analyser's thread arrive through the message loop, so those tests run it explicitly before they
 * look.
 */
#include "ColourEffectsTestSupport.h"

#include "effects/time/AudioVisualAP.h"
#include "effects/time/Vocoder.h"
#include "framework/MySharedData.h"
#include "support/ProcessorTestHelpers.h"
#include "support/TestProcessor.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>

using namespace colourtest;

namespace
{
// Times before zero are silent, so an expected value such as sineAt (t - 384) also holds for the
// start-up, before any input has come through.
float sineAt (int64_t t, double hz, float amplitude = 0.5f)
{
    return t < 0 ? 0.0f : amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) t / 48000.0);
}

// Runs the vocoder's own hook block by block (the framework's fade-in stays out of the comparison) and
// returns channel 0 of everything it handed out.
std::vector<float> runHook (Vocoder& vocoder, int block, int numBlocks, int channels, const std::function<float (int64_t)>& input)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        // The time index runs on across blocks, so the input has no seam at a block boundary.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, input ((int64_t) b * block + i));
        vocoder.processHook (buffer, midi);
        for (int i = 0; i < block; ++i)
            out.push_back (buffer.getSample (0, i));
    }
    return out;
}

// The prepared block length decides the frame: 512 and 500 both give 512, and 2 gives 16. The hop
// is a quarter of the frame.
void preparedVocoder (Vocoder& vocoder, int block, float semitones = 0.0f)
{
    prepare (vocoder, 48000.0, block);
    vocoder.params[Vocoder::pitchShiftIndex]->setPlainValue (semitones);
}

// The instrument without a sample rate until the end of the scope.
struct WithoutSharedRate
{
    WithoutSharedRate()
    {
        shared->sampleRate = 0.0f;
        shared->deviceSetup.sampleRate = 0.0;
    }
    ~WithoutSharedRate()
    {
        shared->sampleRate = savedRate;
        shared->deviceSetup.sampleRate = savedDevice;
    }

    // The initialisers run in this order and before the constructor body, so the saved values are
    // taken through the shared pointer while the old rates are still in place. A test may set the
    // shared rate itself, as the destructor restores it anyway.
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    float savedRate = shared->sampleRate.load();
    double savedDevice = shared->deviceSetup.sampleRate;
};

// The start index must be below the size of the vector, otherwise the division has no samples to
// average over.
double rmsOf (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (auto i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}
} // namespace

TEST_F (ServiceOff, WithoutShiftTheOutputIsTheInputThreeHopsLate)
{
    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        Vocoder vocoder;
        preparedVocoder (vocoder, 512);
        EXPECT_EQ (vocoder.getFrameLength(), 512);
        EXPECT_EQ (vocoder.getHopLength(), 128);

        const auto out = runHook (vocoder, 512, 20, channels, [] (int64_t t) { return sineAt (t, 1000.0); });
        // The latency is the frame less one hop, 512 - 128 = 384 samples, and nothing may be heard
        // before that.
        for (int t = 0; t < 384; ++t)
            ASSERT_NEAR (out[(size_t) t], 0.0f, 1e-4f) << t;
        for (int t = 384; t < (int) out.size(); ++t)
            ASSERT_NEAR (out[(size_t) t], sineAt (t - 384, 1000.0), 1e-3f) << t;
    }
}

TEST_F (ServiceOff, ABlockLengthOffTheHopGridHandsOutWholeBlocksOnceCaughtUp)
{
    Vocoder vocoder;
    preparedVocoder (vocoder, 500);
    EXPECT_EQ (vocoder.getFrameLength(), 512);

    const auto out = runHook (vocoder, 500, 24, 2, [] (int64_t t) { return sineAt (t, 1000.0); });
    for (int b = 0; b < 24; ++b)
    {
        int silentTail = 0;
        // An exact zero marks a sample that was not ready when its block was handed out.
        while (silentTail < 500 && out[(size_t) (b * 500 + 499 - silentTail)] == 0.0f)
            ++silentTail;
        // After 500 samples three hops (384) are done, so 116 are missing. The remainder of the
        // total over 128 peaks at 124 in block 10 (5500 - 42 * 128), which costs 8 more. No later
        // remainder is larger, so the output never runs short again.
        EXPECT_EQ (silentTail, b == 0 ? 116 : (b == 10 ? 8 : 0)) << "block " << b;
    }
    // The final latency is the 384 samples of the overlap plus the 124 samples lost while catching
    // up, 508 in all.
    for (int t = 11 * 500; t < (int) out.size(); ++t)
        ASSERT_NEAR (out[(size_t) t], sineAt (t - 508, 1000.0), 1e-3f) << t;
}

TEST_F (ServiceOff, AnOctaveUpDoublesTheFrequencyAndDropsWhatPassesHalfTheFrame)
{
    {
        Vocoder vocoder;
        preparedVocoder (vocoder, 512, 12.0f);
        const auto out = runHook (vocoder, 512, 60, 2, [] (int64_t t) { return sineAt (t, 1500.0); });
        const auto* tail = out.data() + 8192;
        const auto length = (int) out.size() - 8192;
        const auto octave = ql::test::measureTone (tail, length, 3000.0, 48000.0).magnitude;
        const auto original = ql::test::measureTone (tail, length, 1500.0, 48000.0).magnitude;
        EXPECT_GT (octave, 0.1);
        EXPECT_LT (20.0 * std::log10 (original / octave), -30.0);
        // Bins are 48000 / 512 = 93.75 Hz apart, so the input sits on bin 16 and its octave on bin
        // 32. No other bin may be as strong as the octave.
        for (int bin = 1; bin < 256; ++bin)
            if (bin != 32)
                EXPECT_LT (ql::test::measureTone (tail, length, bin * 93.75, 48000.0).magnitude, octave) << bin;
    }
    {
        Vocoder vocoder;
        preparedVocoder (vocoder, 512, 12.0f);
        // 15 kHz is bin 160 and would land on bin 320, beyond the 256 of half the frame. It has to
        // vanish, not fold back as 18 kHz.
        const auto out = runHook (vocoder, 512, 40, 2, [] (int64_t t) { return sineAt (t, 15000.0); });
        // The level is taken relative to the input's RMS, 0.5 / sqrt (2), about 0.354.
        EXPECT_LT (20.0 * std::log10 (rmsOf (out, 4096) / (0.5 / std::sqrt (2.0))), -60.0);
    }
}

TEST_F (ServiceOff, TinyBlocksAlwaysReturnFiniteOutput)
{
    Vocoder vocoder;
    preparedVocoder (vocoder, 2, 7.0f);
    EXPECT_EQ (vocoder.getFrameLength(), 16);
    EXPECT_EQ (vocoder.getHopLength(), 4);

    juce::MidiBuffer midi;
    int64_t t = 0;
    // The lengths lie below, at and above the prepared length of 2, and all are shorter than the
    // hop of 4, so many blocks complete no hop at all.
    for (int round = 0; round < 200; ++round)
        for (int n : { 1, 2, 3 })
        {
            juce::AudioBuffer<float> buffer (2, n);
            for (int i = 0; i < n; ++i, ++t)
                buffer.setSample (0, i, sineAt (t, 440.0)), buffer.setSample (1, i, sineAt (t, 440.0));
            vocoder.processHook (buffer, midi);
            ASSERT_TRUE (ql::test::allFinite (buffer));
        }
}

TEST_F (ServiceOff, ParameterChangesAreAnnouncedOnlyOnceTheInstrumentHasARate)
{
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    const WithoutSharedRate noRate;
    auto& shared = noRate.shared;

    Vocoder vocoder;
    vocoder.addChangeListener (&counter);
    // Delivers whatever construction has queued, so that the count starts from a quiet state.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    counter.count = 0;

    vocoder.params[Vocoder::pitchShiftIndex]->setPlainValue (5.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    EXPECT_EQ (counter.count, 0);

    shared->sampleRate = 48000.0f;
    vocoder.params[Vocoder::pitchShiftIndex]->setPlainValue (7.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    // Change messages are asynchronous and several may be merged into one callback, so only a
    // minimum can be expected.
    EXPECT_GE (counter.count, 1);

    // From another thread the timer relays it.
    counter.count = 0;
    std::thread automation ([&] { vocoder.params[Vocoder::pitchShift2Index]->setPlainValue (3.0f); });
    // The thread has ended before the message loop runs, so the callback counted below cannot have
    // been made by it.
    automation.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_GE (counter.count, 1);

    vocoder.removeChangeListener (&counter);
}

TEST_F (ServiceOff, TheVocoderIsBuiltAsSpecified)
{
    Vocoder vocoder;
    EXPECT_EQ (vocoder.getName(), "Vocoder");
    EXPECT_EQ (vocoder.effectTypeId, 31);
    ASSERT_EQ (vocoder.params.size(), 3);
    const char* names[] = { "Mix", "Pitch Shift", "Pitch Shift 2" };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (vocoder.params[i]->getParamName(), names[i]);
    for (int i : { 1, 2 })
    {
        EXPECT_EQ (vocoder.params[i]->getPlainValue(), 0.0f);
        EXPECT_EQ (vocoder.params[i]->getNormalisableRange().start, -24.0f);
        EXPECT_EQ (vocoder.params[i]->getNormalisableRange().end, 24.0f);
        // Zero semitones is the middle of -24 to 24, hence the normalised default of 0.5.
        EXPECT_FLOAT_EQ (vocoder.params[i]->getDefaultValue(), 0.5f);
    }
    EXPECT_EQ (vocoder.params[0]->getPlainValue(), 100.0f);
}

TEST_F (ServiceOff, TheVocoderEditorSeedsAquamarineTowardsGoldenrodAndTheAnalyserKeepsTheSeed)
{
    MySharedData::getInstance()->ensureStyleSheet();
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    sheet->setSeedColour (StyleSheet::getDefaultSeed());

    {
        AudioVisualAP analyser;
        // The editor is declared after its processor and therefore destroyed first, as JUCE
        // requires.
        std::unique_ptr<juce::AudioProcessorEditor> editor (analyser.createEditor());
        EXPECT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
        StyleSheet reference;
        reference.setSeedColour (StyleSheet::getDefaultSeed());
        for (int id = 10000; id <= 10034; ++id)
            EXPECT_EQ (sheet->findColour (id), reference.findColour (id)) << id;
    }
    {
        Vocoder vocoder;
        std::unique_ptr<juce::AudioProcessorEditor> editor (vocoder.createEditor());
        EXPECT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
        StyleSheet reference;
        // A separate style sheet with the expected seed supplies the reference, so the test
        // compares every derived colour without listing values.
        reference.setSeedColour (juce::Colours::aquamarine.interpolatedWith (juce::Colours::goldenrod, 0.8f).withBrightness (0.1f));
        for (int id = 10000; id <= 10034; ++id)
            EXPECT_EQ (sheet->findColour (id), reference.findColour (id)) << id;
    }
    // The style sheet is the application's default look and feel and outlives this test, so its
    // seed is put back.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

//==============================================================================
TEST_F (ServiceOff, TheAnalyserPassesAudioAndStartsItsHistoryFromTheMessageThread)
{
    const WithoutSharedRate noRate;
    auto& shared = noRate.shared;

    AudioVisualAP analyser;
    EXPECT_EQ (analyser.getName(), "AudioVisual");
    EXPECT_EQ (analyser.effectTypeId, 21);
    EXPECT_EQ (analyser.analyser.fftSize.load(), 4096);
    EXPECT_TRUE (analyser.analyser.historyEnabled.load());
    EXPECT_FALSE (analyser.history.isThreadRunning());

    ql::test::PlainProcessor plain;
    const auto input = noise();

    // No rate yet: nothing is analysed, and the audio path starts no thread (the history restarts itself when
    // its analyser changes size, as the prepare does).
    prepare (analyser);
    prepare (plain);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    analyser.history.stopThread (2000);
    const auto out = render (analyser, input, 10);
    const auto plainOut = render (plain, input, 10);
    EXPECT_EQ (analyser.analyser.getNumReadySamples(), 0);
    EXPECT_FALSE (analyser.history.isThreadRunning());

    // With the rate: the analyser's own prepare sizes it for 0.1 s, and one message-loop turn starts the thread.
    shared->sampleRate = 48000.0f;
    prepare (analyser);
    // 0.1 s at 48 kHz is 4800 samples, more than the initial 4096, so the size goes up to the next
    // power of two.
    EXPECT_EQ (analyser.analyser.fftSize.load(), 8192);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (analyser.history.isThreadRunning());
    const auto analysed = render (analyser, input, 10, 2, 512);
    EXPECT_GT (analyser.analyser.getNumReadySamples(), 0);

    // The audio passes as through a plain processor, with and without the analysis.
    for (const auto* o : { &out, &analysed })
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512 * 10; ++i)
                ASSERT_EQ (o->getSample (c, i), plainOut.getSample (c, i)) << c << " " << i;

    // Blocks never start a stopped thread.
    analyser.history.stopThread (2000);
    render (analyser, input, 10);
    EXPECT_FALSE (analyser.history.isThreadRunning());

}
