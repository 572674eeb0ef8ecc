/*
 * Checks rendered wavetables against formulas, in samples and in spectrum, and checks the queue
 * that a background thread works through to build them. The direct tests render a grid on the spot
 * and read its rows by level and column, 2048 samples each. The queue tests request a table, start
 * the thread, poll the lookup by name until the grid is ready, and then stop the thread.
 */
#include "ui/WavetableManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr int length = 2048;

// The sum is not divided by the length: a sine of amplitude 1 gives a magnitude of 1024 at its
// bin, so a tolerance of 1.0e-3 is about 1.0e-6 in amplitude. Taking k * s modulo the length keeps
// the angle within one turn and so keeps its precision.
std::complex<double> bin (const float* row, int k)
{
    std::complex<double> sum;
    for (int s = 0; s < length; ++s)
        sum += (double) row[s] * std::polar (1.0, -twoPi * (double) ((long long) k * s % length) / length);
    return sum;
}

// Renders on the calling thread without a queue; the fixed seed gives each call the same random
// sequence.
std::shared_ptr<WavetableGrid> render (int type)
{
    juce::Random random (42);
    return WavetableManager::renderWavetable (type, random);
}

// Looks the key up again on each pass, because the finished grid is a different object from the
// placeholder, which never turns ready itself. Gives up after 6000 sleeps of 10 ms, about a
// minute.
bool waitUntilReady (const WavetableManager& manager, const juce::String& key)
{
    for (int i = 0; i < 6000; ++i)
    {
        if (manager.findWavetable (key)->ready)
            return true;
        juce::Thread::sleep (10);
    }
    return false;
}
} // namespace

TEST (WavetableManager, PlaceholderUntilRenderedThenTheFullGrid)
{
    WavetableManager manager;
    const auto before = manager.findWavetable ("ALG_3");
    EXPECT_FALSE (before->ready);
    EXPECT_EQ (before->columns, 1);
    EXPECT_EQ (before->length, 2048);
    ASSERT_EQ (before->samples.size(), (size_t) (11 * 2048));
    for (int level = 0; level < 11; ++level)
        for (int s = 0; s < length; s += 97)
            EXPECT_NEAR (before->getRow (level, 0)[s], std::sin (twoPi * s / length), 1.0e-6);

    manager.requestWavetable (3);
    manager.startThread();
    ASSERT_TRUE (waitUntilReady (manager, "ALG_3"));
    manager.stopThread (1000);

    const auto after = manager.findWavetable ("ALG_3");
    EXPECT_TRUE (after->ready);
    EXPECT_EQ (after->columns, 65);
    EXPECT_EQ (after->length, 2048);
    EXPECT_EQ (after->samples.size(), (size_t) (11 * 65 * 2048));
    EXPECT_FALSE (before->ready); // the placeholder itself is untouched
}

TEST (WavetableManager, RequestsAreQueuedOnceAndUnknownNamesReadThePlaceholder)
{
    WavetableManager manager;
    // The thread is not running yet, so nothing can drain the queue before it is counted.
    manager.requestWavetable (2);
    manager.requestWavetable (2);
    EXPECT_EQ (manager.getNumQueuedRequests(), 1);

    manager.startThread();
    ASSERT_TRUE (waitUntilReady (manager, "ALG_2"));
    manager.stopThread (1000);
    EXPECT_EQ (manager.getNumQueuedRequests(), 0);

    // The table is ready by now, so asking again queues nothing.
    manager.requestWavetable (2);
    EXPECT_EQ (manager.getNumQueuedRequests(), 0);

    EXPECT_EQ (manager.findWavetable ("ALG_9"), manager.getPlaceholder());
    EXPECT_EQ (manager.findWavetable ("foo"), manager.getPlaceholder());
}

TEST (WavetableManager, LevelsFadeHarmonicsWithARaisedCosine)
{
    const auto grid = render (2);
    const auto* level0 = grid->getRow (0, 32);
    const auto* level10 = grid->getRow (10, 32);

    // (1 + cos (pi * (k - 1) / 4)) / 2 up to k = 5: k = 2 gives (1 + 0.7071) / 2 = 0.8536, k = 5
    // gives 0, and bin 6 lies past the fade. Level 0 serves as divisor because its own fade starts
    // only at bin 512.
    const double expectedRatio[] = { 1.0, 0.8536, 0.5, 0.1464, 0.0, 0.0 };
    for (int k = 1; k <= 6; ++k)
        EXPECT_NEAR (std::abs (bin (level10, k)) / std::abs (bin (level0, k)), expectedRatio[k - 1], 1.0e-3) << k;

    // The mean stands for bin 0 and the alternating sum for bin 1024, the highest a row can hold;
    // both must be empty.
    double mean = 0.0, alternating = 0.0;
    for (int s = 0; s < length; ++s)
    {
        mean += level0[s];
        alternating += (s % 2 == 0 ? 1.0 : -1.0) * level0[s];
    }
    EXPECT_LT (std::abs (mean / length), 1.0e-4);
    EXPECT_LT (std::abs (alternating / length), 1.0e-4);

    // The naive rising saw, phase shifted half a cycle, has the same spectrum up to bin 511 and the fade above.
    std::vector<float> naive (length);
    for (int s = 0; s < length; ++s)
        naive[(size_t) s] = (float) (std::fmod (twoPi * s / length + juce::MathConstants<double>::pi, twoPi)
                                         / juce::MathConstants<double>::pi
                                     - 1.0);
    for (int k = 512; k < 1024; ++k)
    {
        const auto fade = (1.0 + std::cos (juce::MathConstants<double>::pi * (k - 512) / 512.0)) / 2.0;
        ASSERT_LT (std::abs (bin (level0, k) - bin (naive.data(), k) * fade), 1.0e-3) << k;
    }
}

TEST (WavetableManager, SkewColumnsAndSilentTypes)
{
    const auto sine = render (0);
    const auto* centre = sine->getRow (0, 32);
    for (int s = 0; s < length; ++s)
        ASSERT_NEAR (centre[s], std::sin (twoPi * s / length), 1.0e-4) << s;

    auto maxDifference = [] (const float* a, const float* b) {
        float worst = 0.0f;
        for (int s = 0; s < length; ++s)
            worst = std::max (worst, std::abs (a[s] - b[s]));
        return worst;
    };
    EXPECT_GT (maxDifference (sine->getRow (0, 0), centre), 0.1f);
    EXPECT_GT (maxDifference (sine->getRow (0, 64), centre), 0.1f);
    EXPECT_GT (maxDifference (sine->getRow (0, 0), sine->getRow (0, 64)), 0.1f);

    // Column 0 is the sine at x - cos x less its mean (the DC bin is cleared): a smooth shape, so the band limit
    // leaves it as it is.
    auto warpedSine = [] (int s) {
        const auto x = twoPi * s / length;
        return std::sin (x - std::cos (x));
    };
    // Comes to about -0.44, so at sample 0, where the warped sine is sin (-1) = -0.84, the row
    // should hold about -0.40.
    double mean = 0.0;
    for (int s = 0; s < length; ++s)
        mean += warpedSine (s) / length;
    for (int s : { 0, 300, 1024, 1700 })
        EXPECT_NEAR (sine->getRow (0, 0)[s], warpedSine (s) - mean, 2.0e-3) << s;

    const auto silent = render (6);
    EXPECT_TRUE (silent->ready);
    for (auto v : silent->samples)
        ASSERT_EQ (v, 0.0f);
}

TEST (WavetableManager, SquareStepIsSmoothedWhereItCrossesASample)
{
    // Frame 32 of the square changes sign exactly at sample 1024: the correction goes to 1023 and 1024.
    const auto square = render (4);
    const auto* level0 = square->getRow (0, 32);
    EXPECT_NEAR (level0[1023], 0.0f, 0.01f);
    for (int s : { 1024, 1025, 1026, 1027 })
        EXPECT_NEAR (level0[s], -1.0f, 0.1f) << s;
    EXPECT_NEAR (level0[512], 1.0f, 0.1f);
}

TEST (WavetableManager, SingletonStartsItsThreadThroughTheMessageLoop)
{
    auto manager = WavetableManager::getInstance();
    EXPECT_EQ (manager.get(), WavetableManager::getInstance().get());

    struct Counter : juce::ChangeListener
    {
        int changes = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    } counter;
    manager->addChangeListener (&counter);

    // An instrument made earlier in this process may have had the table built already: then no change follows.
    const auto builtBefore = manager->findWavetable ("ALG_1")->ready;
    manager->requestWavetable (1);
    // Change messages are delivered while this loop dispatches, so the counter needs no lock. It
    // ends at the first change or, for a table built before, once the thread runs, and after 600
    // turns of 50 ms at the latest.
    for (int i = 0; i < 600 && counter.changes == 0 && ! (builtBefore && manager->isThreadRunning()); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_TRUE (manager->isThreadRunning());
    if (! builtBefore)
    {
        EXPECT_GE (counter.changes, 1);
    }
    EXPECT_TRUE (manager->findWavetable ("ALG_1")->ready);
    // The counter is local but the manager is shared, so it must be detached before it goes out of
    // scope.
    manager->removeChangeListener (&counter);
}
