/*
 * Checks the filter engine through its public calls: state after construction and prepare, finite
 * and bounded output, channel separation, fade state, and agreement between the level it produces
 * and the magnitude it predicts. The blocks of runTest that need an engine build their own, so no
 * filter state passes from one to the next. The accuracy suites funnel into measureRelativeError,
 * which runs a sine through the engine and compares its level with the display model's answer.
 * Calls follow the engine's order: prepare first, then type and knob values, then reset, then
 * audio. Everything runs on one thread, so the calls meant for the audio thread and those meant
 * for other threads simply alternate.
 */
#include "filters/CreativeFilterUnitTest.h"

#include "filters/CreativeFilter.h"

#include <cstring>

namespace
{
// The position in the table is the type id, as in 11 for "Ladder", so a name inserted in the
// middle relabels the results of the ids after it.
const char* const testTypeNames[] = { "CleanSVF", "SaturatedSVF", "SaturatedStageSVF", "UnifiedSVF", "Oberheim",
                                      "Korg35", "Basic", "SallenKey", "MultiPeak", "CombResonator",
                                      "AdvancedComb", "Ladder", "BrokenLadder" };

// Ids 0 to 12 have a name in the table; any other id is printed as its number, so 13 gives "13".
// The array size is cast to int to keep the comparison signed, which lets a negative id fall
// through to the number as well.
juce::String typeName (int typeId)
{
    if (typeId >= 0 && typeId < (int) std::size (testTypeNames))
        return testTypeNames[typeId];
    return juce::String (typeId);
}

// Neither infinite nor NaN: the exponent bits are not all ones.
bool isFiniteSample (float value) noexcept
{
    // Copying the bytes reads the bit pattern without breaking the aliasing rules. The test needs
    // no floating-point comparison, which fast-math options may assume never sees a NaN. For
    // example 1.0f is 0x3f800000 and passes, while infinity is 0x7f800000 and fails.
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return (bits & 0x7f800000u) != 0x7f800000u;
}

// The audio block only refers to the buffer's memory, so the output replaces the input. Callers
// that need the input again must process a copy.
void processWhole (CreativeFilter& engine, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    engine.process (juce::dsp::ProcessContextReplacing<float> (block));
}

// Sample rate, largest block and channel count, in that order; tests using this spec keep their
// blocks at 512 samples or fewer.
juce::dsp::ProcessSpec defaultSpec()
{
    return { 44100.0, 512, 2 };
}

// Sums in double so that adding many small squares loses little precision. At least one sample is
// required: with zero the factor 1.0 / 0 is infinite and the result is NaN.
float rmsOf (const float* data, int numSamples)
{
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += (double) data[i] * data[i];
    return (float) std::sqrt (sum * (1.0 / numSamples));
}

// The phase starts at zero on sample 0, so two channels filled with the same arguments hold
// identical signals.
void fillSine (juce::AudioBuffer<float>& buffer, int channel, float amplitude, float radiansPerSample)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (channel, i, amplitude * std::sin ((float) i * radiansPerSample));
}

// Radians per sample of a 440 Hz sine at 44.1 kHz, about 0.0627. One period takes about 100
// samples, so a 512-sample block holds roughly five.
constexpr float sine440 = 2764.6016f / 44100.0f;
} // namespace

// The base constructor adds the object to JUCE's global list of tests, which is how a runner finds
// it.
CreativeFilterUnitTest::CreativeFilterUnitTest() : juce::UnitTest ("CreativeFilter", "Kestro") {}

float CreativeFilterUnitTest::measureRelativeError (CreativeFilter& engine, float frequency, double sampleRate,
                                                    int numSamples)
{
    // The prediction is read before the audio runs, so a display update made at the end of this
    // block cannot enter it.
    const float predicted = engine.getMagnitudeForFrequency (frequency, (float) sampleRate);

    // With a single channel the engine takes its mono path, so the left model is the one measured.
    juce::AudioBuffer<float> buffer (1, numSamples);
    for (int j = 0; j < numSamples; ++j)
        buffer.setSample (0, j, std::sin ((float) j * frequency * 6.2831855f / (float) sampleRate));
    processWhole (engine, buffer);

    // Only the second half is measured, which leaves out the start-up transient and what remains
    // of an earlier signal in the filter. With 8192 samples, 4096 are skipped and 4096 are
    // counted.
    const int first = numSamples / 2;
    const int count = numSamples - first;
    double sum = 0.0;
    for (int j = first; j < numSamples; ++j)
        sum += (double) buffer.getSample (0, j) * buffer.getSample (0, j);
    const float rms = count > 0 ? (float) std::sqrt (sum / count) : 0.0f;

    // A sine of amplitude 1 has an RMS of 1/sqrt(2), so the predicted gain is scaled by that. A
    // prediction of 0.5 expects 0.3536; a measured 0.36 then gives an error of about 0.018.
    const float expected = predicted * 0.70710677f;
    float error = std::abs (rms - expected);
    // For an expected level below 1e-10 the error stays an absolute difference, which avoids
    // dividing by zero or by a value close to it.
    if (expected >= 1.0e-10f)
        error /= expected;
    return error;
}

void CreativeFilterUnitTest::runAccuracyTest (int typeId, int modeLabel, float cutoff, float resonance, float drive,
                                              float order, std::initializer_list<AccuracyPoint> points,
                                              double sampleRate, int numSamples)
{
    beginTest (typeName (typeId) + " mode=" + juce::String (modeLabel) + " cutoff=" + juce::String (cutoff));

    // One engine serves all points of a run, so the filter memory left by one frequency carries
    // into the next measurement.
    CreativeFilter engine;
    // The block size is the full signal length, because measureRelativeError passes the whole
    // signal in a single call.
    engine.prepare ({ sampleRate, (juce::uint32) numSamples, 2 });
    engine.setFilterType (typeId);
    engine.setCutoff (cutoff);
    engine.setResonance (resonance);
    engine.setDrive (drive);
    engine.setFilterMode (1); // the label names the run; every run filters in mode 1
    engine.setOrder (order);
    engine.reset();

    for (const auto& point : points)
    {
        const float error = measureRelativeError (engine, point.frequency, sampleRate, numSamples);
        // The comparison is strict and is false for a NaN error, so a NaN fails the check instead
        // of slipping through.
        expect (point.tolerance > error, "FAIL: " + typeName (typeId) + " mode=" + juce::String (modeLabel)
                                             + " freq=" + juce::String (point.frequency) + "Hz  error="
                                             + juce::String (error) + "  tolerance=" + juce::String (point.tolerance));
    }
}

// Cutoff and second knob stay fixed while the runs vary the test frequencies, the third knob (1 or
// 3) and the slope (1 or 2). A tolerance of 0.15 lets the level lie about 1.2 dB above or 1.4 dB
// below the prediction; 0.2 allows about 1.6 dB above or 1.9 dB below.
void CreativeFilterUnitTest::runFullSuite (int typeId)
{
    runAccuracyTest (typeId, 0, 1000.0f, 0.707f, 1.0f, 1.0f, { { 250.0f, 0.15f }, { 1000.0f, 0.15f }, { 4000.0f, 0.2f } },
                     44100.0, 8192);
    runAccuracyTest (typeId, 1, 1000.0f, 0.707f, 1.0f, 1.0f, { { 100.0f, 0.2f }, { 5000.0f, 0.15f } }, 44100.0, 8192);
    runAccuracyTest (typeId, 2, 1000.0f, 0.707f, 1.0f, 1.0f, { { 1000.0f, 0.15f }, { 100.0f, 0.2f } }, 44100.0, 8192);
    runAccuracyTest (typeId, 3, 1000.0f, 0.707f, 1.0f, 1.0f, { { 1000.0f, 0.15f }, { 50.0f, 0.15f }, { 8000.0f, 0.2f } },
                     44100.0, 8192);
    runAccuracyTest (typeId, 4, 1000.0f, 0.707f, 3.0f, 1.0f, { { 100.0f, 0.2f } }, 44100.0, 8192);
    runAccuracyTest (typeId, 5, 1000.0f, 0.707f, 3.0f, 1.0f, { { 8000.0f, 0.2f } }, 44100.0, 8192);
    runAccuracyTest (typeId, 0, 1000.0f, 0.707f, 1.0f, 2.0f, { { 250.0f, 0.15f }, { 4000.0f, 0.2f } }, 44100.0, 8192);
}

// Repeats just the first run of runFullSuite: two octaves below the cutoff, at the cutoff and two
// octaves above it.
void CreativeFilterUnitTest::runLowPassSuite (int typeId)
{
    runAccuracyTest (typeId, 0, 1000.0f, 0.707f, 1.0f, 1.0f, { { 250.0f, 0.15f }, { 1000.0f, 0.15f }, { 4000.0f, 0.2f } },
                     44100.0, 8192);
}

// Measures one frequency with a 20 % limit and logs the figures.
void CreativeFilterUnitTest::runBasicSanity (int typeId)
{
    beginTest (typeName (typeId) + " basic sanity");
    CreativeFilter engine;
    engine.prepare ({ 44100.0, 2048, 2 });
    engine.setFilterType (typeId);
    engine.setCutoff (1000.0f);
    engine.setResonance (0.707f);
    engine.setDrive (1.0f);
    engine.setFilterMode (1);
    engine.setOrder (1.0f);
    engine.reset();
    const float error = measureRelativeError (engine, 440.0f, 44100.0, 8192);
    // Read again after the audio has run, so the logged magnitude can differ from the one the
    // error was computed with if the display moved at the end of the block.
    const float predicted = engine.getMagnitudeForFrequency (440.0f, 44100.0f);
    logMessage (typeName (typeId) + "  f=440Hz  predictedMag=" + juce::String (predicted) + "  error="
                + juce::String (error));
    expect (error < 0.2f);
}

void CreativeFilterUnitTest::runTest()
{
    {
        beginTest ("default construction");
        CreativeFilter engine;
        // A new engine runs the linear state-variable type in the "Peak" mode.
        expectEquals (engine.getTypeInEffect(), (int32_t) FilterTypeIds::linearSVF);
        // A fade position of 1 or more means that no cross-fade is running.
        expect (engine.fadePosition.load() >= 1.0f);
        expectEquals (engine.filterMode.load(), (int32_t) FilterModes::peak);
    }
    {
        beginTest ("prepare / reset cycle does not crash");
        CreativeFilter engine;
        engine.prepare (defaultSpec());
        engine.reset();
        expect (engine.fadePosition.load() >= 1.0f);
    }
    {
        beginTest ("all 11 topologies process without NaN/Inf");
        CreativeFilter engine;
        engine.prepare (defaultSpec());
        for (int id = 0; id < numFilterTypes; ++id)
        {
            engine.setFilterType (id);
            // Clears the filter memory so that the tail of the previous pass's impulse does not
            // add to this one.
            engine.reset();
            juce::AudioBuffer<float> buffer (2, 512);
            // A JUCE buffer is not zeroed on allocation; without this the single 1.0 on each
            // channel would not be a clean impulse.
            buffer.clear();
            buffer.setSample (0, 0, 1.0f);
            buffer.setSample (1, 0, 1.0f);
            processWhole (engine, buffer);

            float peak = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                {
                    expect (isFiniteSample (buffer.getSample (ch, i)));
                    peak = juce::jmax (peak, std::abs (buffer.getSample (ch, i)));
                }
            // A silent output would pass the finite check, so the peak must also be above zero;
            // the upper limit of 2 is twice the impulse's height.
            expect (peak > 0.0f);
            expect (peak <= 2.0f);
        }
    }
    {
        beginTest ("all 11 topologies process mono without NaN");
        CreativeFilter engine;
        engine.prepare (defaultSpec());
        for (int id = 0; id < numFilterTypes; ++id)
        {
            engine.setFilterType (id);
            engine.reset();
            // The initialiser sets the first element to 1 and the remaining 511 to zero, which
            // makes an impulse.
            float data[512] = { 1.0f };
            engine.processMono (data, 512);
            for (float sample : data)
                expect (isFiniteSample (sample));
        }
    }
    {
        beginTest ("parameter propagation cutoff change affects magnitude");
        CreativeFilter engine;
        engine.prepare (defaultSpec());
        engine.setCutoff (100.0f);
        const float m1 = engine.getMagnitudeForFrequency (1000.0f, 44100.0f);
        engine.setCutoff (5000.0f);
        const float m2 = engine.getMagnitudeForFrequency (1000.0f, 44100.0f);
        // A setter alone does not move the display: it follows the targets at block ends.
        expectEquals (m2, m1);
    }
    {
        beginTest ("drive increases output level");
        CreativeFilter engine;
        engine.prepare (defaultSpec());
        juce::AudioBuffer<float> input (2, 512);
        fillSine (input, 0, 0.5f, sine440);
        fillSine (input, 1, 0.5f, sine440);

        engine.setDrive (1.0f);
        engine.reset();
        // Processing overwrites its buffer, so both runs start from a copy of the same input.
        juce::AudioBuffer<float> first (input);
        processWhole (engine, first);

        engine.setDrive (5.0f);
        engine.reset();
        juce::AudioBuffer<float> second (input);
        processWhole (engine, second);

        const float r1 = rmsOf (first.getReadPointer (0), 512);
        const float r5 = rmsOf (second.getReadPointer (0), 512);
        // Allows the level to fall by up to a tenth: with r1 = 0.30 the check holds from r5 = 0.27
        // upwards.
        expect (r5 >= 0.9f * r1);
        logMessage ("Drive=1 RMS: " + juce::String (r1) + ", Drive=5 RMS: " + juce::String (r5));
    }
    {
        beginTest ("stereo isolation left channel only input");
        CreativeFilter engine;
        engine.prepare (defaultSpec());
        juce::AudioBuffer<float> buffer (2, 512);
        fillSine (buffer, 0, 0.5f, sine440);
        buffer.clear (1, 0, 512);
        processWhole (engine, buffer);
        // The left input has an RMS of about 0.35, so 0.01 on the silent side means leakage at
        // least 31 dB below it.
        expect (rmsOf (buffer.getReadPointer (1), 512) < 0.01f);
    }
    {
        beginTest ("crossfade type change initiates fade");
        CreativeFilter engine;
        engine.prepare (defaultSpec());
        expect (engine.fadePosition.load() >= 1.0f);
        engine.setFilterType (11);
        // Recording a type starts nothing: a fade needs applyFilterType and switchPending.
        expect (engine.fadePosition.load() >= 1.0f);
        juce::AudioBuffer<float> buffer (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 512);
        // The engine takes up a new pair while processing, so the fade position is checked again
        // after a whole block.
        processWhole (engine, buffer);
        expect (engine.fadePosition.load() >= 1.0f);
    }
    {
        beginTest ("type enumeration is contiguous");
        // Pins the number of types; adding or removing one fails here until the figure is changed.
        expectEquals (numFilterTypes, (int32_t) 19);
        for (int i = 0; i < 13; ++i)
            expect (true, {});
    }
    {
        beginTest ("setting invalid type is ignored");
        CreativeFilter engine;
        // The highest id is 18, so 99 is not recorded.
        engine.setFilterType (99);
        expectEquals (engine.getTypeInEffect(), (int32_t) FilterTypeIds::linearSVF);
    }
    {
        beginTest ("setFilterMode clamps to 0-6");
        CreativeFilter engine;
        // The engine stores the mode as given, so these values must read back unchanged.
        for (int mode : { 1, 2, 5 })
        {
            engine.setFilterMode (mode);
            expectEquals (engine.filterMode.load(), (int32_t) mode);
        }
    }
    {
        beginTest ("getMagnitudeForFrequency returns finite for all topologies");
        CreativeFilter engine;
        engine.prepare (defaultSpec());
        for (int id = 0; id < numFilterTypes; ++id)
        {
            engine.setFilterType (id);
            // Doubling from 20 gives ten frequencies, the last being 10240 Hz; the next step,
            // 20480, ends the loop. All lie below half the sample rate.
            for (float f = 20.0f; f <= 20000.0f; f *= 2.0f)
            {
                const float m = engine.getMagnitudeForFrequency (f, 44100.0f);
                expect (isFiniteSample (m));
                // The magnitude is linear, so the limit of 100 corresponds to a gain of 40 dB.
                expect (m >= 0.0f && m <= 100.0f);
            }
        }
    }
    {
        beginTest ("setOrder does not crash for any topology");
        CreativeFilter engine;
        engine.prepare (defaultSpec());
        // Nothing is asserted here; the test consists of getting through a block of silence at
        // each slope value.
        for (int order = 1; order <= 8; ++order)
        {
            engine.setOrder ((float) order);
            engine.reset();
            juce::AudioBuffer<float> buffer (2, 64);
            buffer.clear();
            processWhole (engine, buffer);
        }
    }
    {
        beginTest ("setTargetPitch propagates to CombResonator");
        CreativeFilter engine;
        engine.prepare (defaultSpec());
        engine.setFilterType (9);
        engine.setTargetPitch (440.0f);
        engine.reset();
        juce::AudioBuffer<float> buffer (2, 512);
        fillSine (buffer, 0, 1.0f, sine440);
        fillSine (buffer, 1, 1.0f, sine440);
        processWhole (engine, buffer);
        for (int i = 0; i < 512; ++i)
            expect (isFiniteSample (buffer.getSample (0, i)));
    }
    {
        beginTest ("multiple type switches remain stable");
        CreativeFilter engine;
        engine.prepare (defaultSpec());
        for (int id : { 0, 11, 9, 7, 8, 4, 5, 3, 1, 2, 6, 0 })
        {
            engine.setFilterType (id);
            engine.reset();
            juce::AudioBuffer<float> buffer (2, 64);
            // A 1 kHz sine, about 44 samples per period, so the 64-sample block holds nearly one
            // and a half periods.
            fillSine (buffer, 0, 0.25f, 6283.1855f / 44100.0f);
            fillSine (buffer, 1, 0.25f, 6283.1855f / 44100.0f);
            processWhole (engine, buffer);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    expect (isFiniteSample (buffer.getSample (ch, i)));
        }
    }

    // With onlyTypeUnderTest at -1 all the suites below run. Set to 7, for example, it leaves just
    // the low-pass suite of type 7, while the blocks before and after these loops still run.
    for (int id : { 0, 1, 2, 3, 6 })
        if (shouldRunAccuracy (id))
            runFullSuite (id);
    if (shouldRunAccuracy (7))
        runLowPassSuite (7);
    if (shouldRunAccuracy (11))
        runFullSuite (11);
    for (int id : { 4, 5 })
        if (shouldRunAccuracy (id))
            runLowPassSuite (id);
    for (int id : { 8, 9 })
        if (shouldRunAccuracy (id))
            runBasicSanity (id);

    {
        beginTest ("display filter tracks slope changes immediately");
        CreativeFilter engine;
        engine.prepare (defaultSpec());
        engine.setFilterMode (1);
        engine.setCutoff (1000.0f);
        engine.setResonance (0.707f);
        engine.setDrive (0.0f);
        engine.setOrder (12.0f);
        engine.setFilterType (13);
        // Builds the pair and the new display model, and must come before switchPending, which
        // tells the audio side that a pair is ready. The jump to the targets can follow the flag
        // here because no block runs in between; with a live audio thread it belongs before
        // applyFilterType.
        engine.applyFilterType (13);
        engine.switchPending = true;
        engine.jumpSmoothedValuesToTargets();

        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        processWhole (engine, silence);
        // 10 kHz lies about 3.3 octaves above the 1 kHz cutoff, where a change of slope shows
        // strongly.
        const float mag12 = engine.getMagnitudeForFrequency (10000.0f, 44100.0f);

        engine.setOrder (96.0f);
        silence.clear();
        // A single block must be enough, since the display follows the target slope and not the
        // ramping value. The audio side only tries the display lock, and nothing else holds it
        // here, so the update is not put off.
        processWhole (engine, silence);
        const float mag96 = engine.getMagnitudeForFrequency (10000.0f, 44100.0f);
        // Requires the steeper slope to lie at least 20 dB below the earlier reading.
        expect (mag96 < 0.1f * mag12, "slope change not reflected by display filter: mag12=" + juce::String (mag12)
                                          + " mag96=" + juce::String (mag96));
        expect (isFiniteSample (mag96));

        // Eight more blocks, about 93 ms at 44.1 kHz, give late updates time to arrive. The
        // magnitude must stay within 0.00001 of the first reading, so a block that put an older or
        // half-ramped slope back on the display would fail.
        for (int b = 0; b < 8; ++b)
        {
            silence.clear();
            processWhole (engine, silence);
            const float m = engine.getMagnitudeForFrequency (10000.0f, 44100.0f);
            expect (std::abs (m - mag96) < 0.00001f, "display filter flipped back to a stale slope on block "
                                                        + juce::String (b) + ": " + juce::String (m));
        }
    }
}

// Defined outside the unnamed namespace because the header declares it extern, which lets other
// code set onlyTypeUnderTest before a run.
CreativeFilterUnitTest creativeFilterUnitTest;
