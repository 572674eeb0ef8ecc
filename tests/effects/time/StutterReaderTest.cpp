/*
 * Drives the stutter's reader on its own, with hand-made rings and one rate per output sample. A
 * read adds to the output, moves the position by the sum of the rates and returns it for the next
 * call. Rates other than one bring in a low-pass, which the tests check through its coefficients
 * and its output.
 */
#include "effects/time/StutterReader.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
// Each sample holds its own index times the step, so an output value tells which place in the ring
// was read.
juce::AudioBuffer<float> rampRing (int n, float step = 1.0f)
{
    juce::AudioBuffer<float> ring (2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            ring.setSample (ch, i, (float) i * step);
    return ring;
}

juce::Array<float> constantRates (float rate, int n)
{
    juce::Array<float> rates;
    rates.insertMultiple (0, rate, n);
    return rates;
}
} // namespace

TEST (StutterReader, RateOneAddsTheRingFromTheStart)
{
    StutterReader reader;
    reader.prepare (48000.0);
    // 100 samples keep the ramp at 99 or below, within the range the reader accepts.
    const auto ring = rampRing (100);

    juce::AudioBuffer<float> out (2, 8);
    out.clear();
    EXPECT_EQ (reader.read (ring, out, constantRates (1.0f, 8), 5.0f), 13.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ (out.getSample (ch, k), (float) (5 + k)) << ch << " " << k;
}

TEST (StutterReader, ReturningToRateOneRestoresPassThrough)
{
    StutterReader reader;
    reader.prepare (48000.0);
    const auto ring = rampRing (1000, 0.01f); // the reader treats values beyond +-100 as faults

    juce::AudioBuffer<float> out (2, 64);
    out.clear();
    auto position = reader.read (ring, out, constantRates (0.5f, 64), 10.0f);
    // 10 + 64 x 0.5 = 42.
    EXPECT_EQ (position, 42.0f);
    // Shows that the half rate really changed the filter; otherwise the return to pass-through
    // would prove nothing.
    EXPECT_NE (reader.getCoefficients (0).coefficients[0], 1.0f);

    out.clear();
    position = reader.read (ring, out, constantRates (1.0f, 64), 100.0f);
    EXPECT_EQ (position, 164.0f);
    const auto* c = reader.getCoefficients (0).coefficients.begin();
    EXPECT_EQ (c[0], 1.0f);
    EXPECT_EQ (c[1], 0.0f);
    EXPECT_EQ (c[2], 0.0f);
    // Sample 0 is left out because it may still carry filter memory from the half-rate block. With
    // c[1] and c[2] at 0, nothing is carried further.
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 1; k < 64; ++k)
            ASSERT_EQ (out.getSample (ch, k), ring.getSample (ch, 100 + k)) << ch << " " << k;
}

TEST (StutterReader, RatesTuneAFirstOrderButterworthLowPass)
{
    // At rate x > 1 the cutoff is sampleRate * 0.5 / x; the bilinear first-order low-pass has gain 1/sqrt(2) there.
    for (float rate : { 2.0f, 4.0f })
    {
        StutterReader reader;
        reader.prepare (48000.0);
        reader.setRate (rate);
        const auto cutoff = 48000.0 * 0.5 / rate;
        const auto* c = reader.getCoefficients (0).coefficients.begin();
        const auto w = juce::MathConstants<double>::twoPi * cutoff / 48000.0;
        // z stands for a delay of one sample at the cutoff. At rate 2 the cutoff is 12000 Hz and w
        // is pi/2; coefficients 0.5, 0.5, 0 then give 0.5 - 0.5i, whose magnitude is 0.7071.
        const std::complex<double> z = std::polar (1.0, -w);
        const auto h = ((double) c[0] + (double) c[1] * z) / (1.0 + (double) c[2] * z);
        EXPECT_NEAR (std::abs (h), std::sqrt (0.5), 1.0e-4) << rate;
    }
}

TEST (StutterReader, FastRatesStepThroughEveryRingSample)
{
    // Reading a constant ring at rate 2 passes every ring sample through the low-pass; the DC gain is 1.
    StutterReader reader;
    reader.prepare (48000.0);
    // 1000 outputs at rate 2 use 2000 ring samples, so the read stays clear of the ring's end.
    juce::AudioBuffer<float> ring (2, 4000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (ring.getWritePointer (ch), 0.5f, 4000);

    juce::AudioBuffer<float> out (2, 1000);
    out.clear();
    EXPECT_EQ (reader.read (ring, out, constantRates (2.0f, 1000), 0.0f), 2000.0f);
    // The last sample is checked because the low-pass needs time to settle from its start.
    EXPECT_NEAR (out.getSample (0, 999), 0.5f, 1.0e-4f);
    EXPECT_NEAR (out.getSample (1, 999), 0.5f, 1.0e-4f);
}

TEST (StutterReader, ReadingWithRateChangesAllocatesNothing)
{
    StutterReader reader;
    reader.prepare (48000.0);
    const auto ring = rampRing (20000, 0.001f);
    juce::AudioBuffer<float> out (2, 512);
    juce::Array<float> rates;
    // One block moves by 200 x 0.5 + 200 x 2 - 112 = 388, so ten blocks go from 100 to 3980, well
    // inside the ring. The array is filled before the count starts, since adding to it can
    // allocate.
    for (int i = 0; i < 512; ++i)
        rates.add (i < 200 ? 0.5f : (i < 400 ? 2.0f : -1.0f));

    EXPECT_EQ (ql::test::countAllocations ([&] {
                   float position = 100.0f;
                   for (int block = 0; block < 10; ++block)
                   {
                       out.clear();
                       position = reader.read (ring, out, rates, position);
                   }
               }),
               0u);
}
