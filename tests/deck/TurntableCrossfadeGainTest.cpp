// The deck's crossfader gain against a plain reference of its formula, evaluated sample by sample: the gain each
// sample is multiplied by and the values the crossfader view is sent, bit for bit, over held and moving
// crossfaders and volumes, both curve shapes and blocks of 1 to 512 samples; and no allocation on the way. The
// curve's gain of t is the approximated one (CrossfadeCurveTest checks it against the exact formula).
#include "DeckTestSupport.h"

#include "deck/CrossfadeCurve.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Where crossfader position x stands on deck k's fade (t) at offset o, as the crossfader's formula states it.
float referenceCurveInput (float x, int deck, float o)
{
    if (x < 0.001f)
        x = 0.0f;
    float t = 0.0f;
    if (deck == 0)
    {
        if (x > o)
            t = (x - o) / (1.0f - o);
        if (o == 1.0f && x == 1.0f)
            t = 1.0f;
    }
    else if (deck == 1)
    {
        const float y = 1.0f - x;
        if (y > o)
            t = (y - o) / (1.0f - o);
        if (o == 1.0f && x == 0.0f)
            t = 1.0f;
    }
    return t;
}

// The attenuation of deck k at crossfader position x, offset o and curve c: the curve's gain of t, whose
// approximation CrossfadeCurveTest holds to its stated bound against the exact formula.
float referenceCurveGain (float x, int deck, float o, float c)
{
    return CrossfadeCurve::approxGain (referenceCurveInput (x, deck, o), c);
}

// One deck's gain, sample by sample: the curve times the volume's gain, the curve smoothed over 5 ms (by the
// deck's own smoother, which CrossfadeSmootherTest holds to the divided linear ramp); the view gets (2 g - 1) 0.9 at every change of the reported gain and at every 100th sample.
struct ReferenceDeck
{
    explicit ReferenceDeck (int deckIndex) : deck (deckIndex)
    {
        smoother.reset ((int)std::floor (48000.0 * 0.005));
        smoother.setCurrentAndTargetValue (smoother.getTargetValue());
    }

    void block (const float* x, const float* volume, int n, float o, float c)
    {
        gain.assign ((size_t)n, 0.0f);
        reports.clear();
        for (int i = 0; i < n; ++i)
        {
            const auto g = referenceCurveGain (x[i], deck, o, c);
            const auto m = volume[i] > -100.0f ? std::pow (10.0f, volume[i] * 0.05f) : 0.0f;
            smoother.setTargetValue (g);
            gain[(size_t)i] = smoother.getNextValue() * m;
            if (m * g != lastReported || i % 100 == 0)
            {
                reports.push_back ((2.0f * g - 1.0f) * 0.9f);
                lastReported = m * g;
            }
        }
    }

    int deck;
    CrossfadeSmoother smoother{ 1.0f };
    float lastReported = -1.0f;
    std::vector<float> gain, reports;
};

bool sameBits (float a, float b)
{
    return std::bit_cast<juce::uint32> (a) == std::bit_cast<juce::uint32> (b);
}

// What one block does to the crossfader, the decks' volumes and the curve before it runs.
struct BlockEvents
{
    std::vector<std::pair<float, float>> crossfader; // value, time within the block
    std::vector<std::pair<float, float>> volume;     // for every deck alike
    float offset = -1.0f, curve = -1.0f;             // a new setting, when not negative
};

// The three decks (left, right and one the crossfader leaves alone) with their real volume parameters, next to
// twins of those parameters that receive the same timed values, so the reference reads the same volume samples.
struct GainRig
{
    static constexpr int numDecks = 3;

    GainRig (float offset, float curve)
    {
        auto shared = MySharedData::getInstance();
        shared->deviceSetup.sampleRate = 48000.0;
        shared->deviceSetup.bufferSize = 512;
        manager.createTurntables (numDecks);
        manager.prepareToPlay (48000.0, 512);
        manager.getOffsetParam().setPlainValue (offset);
        manager.getCurveParam().setPlainValue (curve);
        for (int k = 0; k < numDecks; ++k)
        {
            references.emplace_back (k);
            twins.push_back (new ParameterValueObject());
        }
        queued.resize (1000);
    }

    ParameterValueObject& volumeOf (int k)
    {
        return *manager.getTurntable (k)->getOutputStrip().getVolume().getValueObject();
    }

    void apply (const BlockEvents& events)
    {
        if (events.offset >= 0.0f)
            manager.getOffsetParam().setPlainValue (events.offset);
        if (events.curve >= 0.0f)
            manager.getCurveParam().setPlainValue (events.curve);
        for (auto [value, time] : events.crossfader)
            manager.getCrossfaderParam().getValueObject()->pushTimedValue (value, time);
        for (auto [value, time] : events.volume)
            for (int k = 0; k < numDecks; ++k)
            {
                volumeOf (k).pushTimedValue (value, time);
                twins[(size_t)k]->pushTimedValue (value, time);
            }
    }

    // Runs the manager's block and checks every deck against its reference; returns the allocations made.
    size_t runBlock (int n, const char* what)
    {
        juce::AudioBuffer<float> buffer (2, n);
        const auto allocations = ql::test::countAllocations ([&] { manager.updateCrossfader (buffer); });
        compare (manager.getCrossfaderBuffer(), n, what);
        return allocations;
    }

    // Gives the decks a block of crossfader values directly (as a caller that renders them itself does).
    size_t runDirect (const float* x, int n, bool held, const char* what)
    {
        size_t allocations = 0;
        for (int k = 0; k < numDecks; ++k)
        {
            auto& deck = *manager.getTurntable (k);
            allocations += ql::test::countAllocations ([&] { deck.computeCrossfadeGain (x, n, held); });
        }
        compare (x, n, what);
        return allocations;
    }

    void compare (const float* x, int n, const char* what)
    {
        const auto o = manager.getOffsetParam().getPlainValue();
        const auto c = manager.getCurveParam().getPlainValue();
        for (int k = 0; k < numDecks; ++k)
        {
            SCOPED_TRACE (testing::Message() << what << ", deck " << k << ", block " << blockCount);
            auto& reference = references[(size_t)k];
            reference.block (x, twins[(size_t)k]->getValueBuffer (n, 48000), n, o, c);
            const auto* gain = manager.getTurntable (k)->getGainBuffer();
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (sameBits (gain[i], reference.gain[(size_t)i]))
                    << "sample " << i << ": " << gain[i] << " against " << reference.gain[(size_t)i];
            const auto count = manager.getTurntable (k)->getCrossfadeDisplayQueue().read (queued.data(), 1000);
            ASSERT_EQ (count, (int)reference.reports.size());
            for (int i = 0; i < count; ++i)
                ASSERT_TRUE (sameBits (queued[(size_t)i], reference.reports[(size_t)i])) << "report " << i;
        }
        ++blockCount;
    }

    TurntableManager manager;
    std::vector<ReferenceDeck> references;
    std::vector<ParameterValueObject::Ptr> twins;
    std::vector<float> queued;
    int blockCount = 0;
};

// A session's worth of blocks at the given size: still stretches (the crossfader parked, then cut to an edge),
// slow and fast moves with timed values inside the block, volume moves on a still crossfader, the curve and the
// offset changed while everything stands still, and a NaN from automation.
std::vector<BlockEvents> sessionAt (int n)
{
    std::vector<BlockEvents> blocks;
    const auto at = [n] (double fraction) { return (float)std::floor (fraction * (n - 1)); };
    const auto hold = [&] (int count) { blocks.resize (blocks.size() + (size_t)count); };
    const auto moveTo = [&] (std::initializer_list<float> values)
    {
        BlockEvents e;
        double f = 0.0;
        for (auto v : values)
        {
            e.crossfader.push_back ({ v, at (f) });
            f += 1.0 / (double)values.size();
        }
        blocks.push_back (e);
    };

    hold (4);
    moveTo ({ 0.2f });
    hold (600 / n + 2); // past the smoother's 240 samples
    for (float x = 0.2f; x < 0.95f; x += 0.05f)
        moveTo ({ x, x + 0.01f, x + 0.03f });
    hold (600 / n + 2);
    moveTo ({ 1.0f });
    hold (3);
    moveTo ({ 0.0005f });
    hold (600 / n + 2);
    moveTo ({ 0.85f });
    hold (600 / n + 2);

    BlockEvents quieter;
    quieter.volume = { { -6.0f, at (0.3) } };
    blocks.push_back (quieter);
    hold (600 / n + 2);
    BlockEvents silent;
    silent.volume = { { -80.0f, 0.0f }, { -120.0f, at (0.6) } };
    blocks.push_back (silent);
    hold (2);
    BlockEvents back;
    back.volume = { { 3.0f, at (0.5) } };
    blocks.push_back (back);
    hold (600 / n + 2);

    // Curve and offset moved under a crossfader that stands still.
    BlockEvents steeper;
    steeper.curve = 6.0f;
    blocks.push_back (steeper);
    hold (600 / n + 2);
    BlockEvents offset;
    offset.offset = 0.3f;
    blocks.push_back (offset);
    hold (600 / n + 2);
    BlockEvents full;
    full.offset = 1.0f;
    blocks.push_back (full);
    moveTo ({ 1.0f });
    hold (600 / n + 2);
    // An offset past the end of the throw (its range goes to 4) with a whole-number curve: the fade runs backwards.
    BlockEvents beyond;
    beyond.offset = 2.5f;
    beyond.curve = 3.0f;
    blocks.push_back (beyond);
    moveTo ({ 0.2f, 0.9f, 0.95f });
    hold (600 / n + 2);
    moveTo ({ 3.0f });
    hold (600 / n + 2);

    moveTo ({ std::numeric_limits<float>::quiet_NaN() });
    hold (3);
    moveTo ({ 0.4f, 0.6f });
    hold (600 / n + 2);
    return blocks;
}
} // namespace

TEST (TurntableCrossfadeGain, EqualsTheSampleBySampleFormulaAtEveryBlockSize)
{
    struct Shape
    {
        const char* name;
        float offset, curve;
    };
    // The default: a steep power curve with a wide flat top; and a linear-in-dB fade over the whole throw.
    const Shape shapes[] = { { "steep", 0.6f, 4.5f }, { "linear", 0.0f, 1.0f } };
    for (const auto& shape : shapes)
        for (int n : { 1, 17, 128, 512 })
        {
            SCOPED_TRACE (testing::Message() << shape.name << " curve, blocks of " << n);
            GainRig rig (shape.offset, shape.curve);
            rig.runBlock (512, "first block"); // the curve and offset settle through their own parameters
            size_t allocations = 0;
            for (const auto& events : sessionAt (n))
            {
                rig.apply (events);
                allocations += rig.runBlock (n, "manager");
                if (testing::Test::HasFatalFailure())
                    return;
            }
            EXPECT_EQ (allocations, 0u);
        }
}

// A caller that renders the crossfader itself: a ramp across every block (the benchmark's moving crossfader), held
// blocks it says are held, a held block it does not flag, and values outside the throw.
TEST (TurntableCrossfadeGain, DirectBlocksEqualTheFormula)
{
    for (int n : { 1, 17, 128, 512 })
    {
        SCOPED_TRACE (n);
        GainRig rig (0.6f, 4.5f);
        std::vector<float> x ((size_t)n);
        size_t allocations = 0;
        for (int b = 0; b < 8; ++b)
        {
            for (int i = 0; i < n; ++i)
                x[(size_t)i] = 0.6f + 0.4f * (float)i / (float)n;
            allocations += rig.runDirect (x.data(), n, false, "ramp");
        }
        for (float held : { 0.75f, 0.75f, -0.5f, 1.5f, 0.3f })
            for (int b = 0; b < 600 / n + 2; ++b)
            {
                std::fill (x.begin(), x.end(), held);
                allocations += rig.runDirect (x.data(), n, b % 2 == 0, "held");
            }
        for (int b = 0; b < 4; ++b)
        {
            for (int i = 0; i < n; ++i)
                x[(size_t)i] = i % 3 == 0 ? 0.95f : 0.05f;
            allocations += rig.runDirect (x.data(), n, false, "jumping");
        }
        if (testing::Test::HasFatalFailure())
            return;
        EXPECT_EQ (allocations, 0u);
    }
}
