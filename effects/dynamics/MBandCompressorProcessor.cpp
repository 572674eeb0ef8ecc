/*
 * Splits a stereo block into three bands, compresses each, lines them up in time and adds them
 * again. The block's own memory becomes the high band, while workBuffer1 holds the low band and
 * workBuffer2 the mid, so the sum ends up in the block without a copy. The crossover processor
 * supplies the split frequencies and the shared mix; the audio is split by this class's own
 * sections. prepareHook has to run first, as it sizes the work buffers and rings and designs the
 * sections.
 */
#include "effects/dynamics/MBandCompressorProcessor.h"

#include "framework/AudioCallbackScope.h"

#include "effects/dynamics/CircularBufferFunctions.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/MidiParam.h"

#include <type_traits>

MBandCompressorProcessor::MBandCompressorProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    usesBaseMix = true;

    // The band compressors are restored from this processor's state, never from presets of their own; their
    // wet share is the crossover's one "Mix".
    auto* sharedMix = crossover.params[MultiBandEQProcessor::mixIndex]->getValueObject();
    for (auto* compressor : { &hiCompressor, &midCompressor, &loCompressor })
    {
        compressor->autoLoadDefaultPreset = false;
        compressor->getMixParam().attachToValueObject (sharedMix);
        compressor->params[CompressorProcessor::mixIndex]->attachToValueObject (sharedMix);
    }

    // Each copy is built under its display name, so its learn id, state key and host id are its own.
    auto addCopy = [this] (const juce::String& name, MidiParam& source) {
        params.add (new MidiParam (name, source))->setParamName (name);
    };
    for (const auto* band : { "Lo", "Mid", "Hi" })
        addCopy (juce::String (band) + " Mix", *crossover.params[MultiBandEQProcessor::mixIndex]);

    // Row order fixes parameter order: three mixes, then seven per band for Lo, Mid and Hi, which
    // gives 3 + 3 * 7 = 24. "Mid Ratio", for example, is 3 + 7 + 1 = index 11, so a new or moved
    // row shifts the indices after it.
    const std::pair<const char*, int> exported[] = {
        { "Threshold", CompressorProcessor::thresholdIndex }, { "Ratio", CompressorProcessor::ratioIndex },
        { "Attack", CompressorProcessor::attackIndex },       { "Release", CompressorProcessor::releaseIndex },
        { "Lookahead", CompressorProcessor::lookaheadIndex }, { "Gain", CompressorProcessor::postGainIndex },
        { "Knee", CompressorProcessor::kneeIndex },
    };
    const std::pair<const char*, CompressorProcessor*> bands[] = {
        { "Lo", &loCompressor }, { "Mid", &midCompressor }, { "Hi", &hiCompressor }
    };
    for (const auto& [prefix, compressor] : bands)
        for (const auto& [name, index] : exported)
            addCopy (juce::String (prefix) + " " + name, *compressor->params[index]);

    // A change of a copy reaches parameterValueChanged, which renews the reported latency, since a
    // look-ahead may have moved.
    for (auto* p : params)
        p->addListener (this);
    registerParameters();
}

MBandCompressorProcessor::~MBandCompressorProcessor()
{
    // The parameter list is inherited and outlives this class's members, so the listener is taken
    // off while the members its callback uses still exist.
    for (auto* p : params)
        p->removeListener (this);
}

ColorShiftingComponent* MBandCompressorProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<MBandCompressorProcessor> (*this);
}

void MBandCompressorProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    hiCompressor.setPlayHead (newPlayHead);
    midCompressor.setPlayHead (newPlayHead);
    loCompressor.setPlayHead (newPlayHead);
    crossover.setPlayHead (newPlayHead);
}

// Serves both the latency report and the alignment in processHook; the two have to use the same
// figure, or the output would be later or earlier than reported.
int MBandCompressorProcessor::getMaxLookaheadDelay() const
{
    return juce::jmax (loCompressor.getLookaheadDelay(), midCompressor.getLookaheadDelay(),
                       hiCompressor.getLookaheadDelay());
}

void MBandCompressorProcessor::parameterValueChanged (int, float)
{
    // Before the first prepare there is no rate to count look-ahead samples at; prepareHook
    // reports the latency itself.
    if (getSampleRate() == 0.0)
        return;
    if (onMessageThreadProper())
        setLatencySamples (getMaxLookaheadDelay());
    else
        latencyReport.request();
}

void MBandCompressorProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    if (workBuffer1.getNumChannels() != 2 || workBuffer1.getNumSamples() != blockSize)
    {
        workBuffer1.setSize (2, blockSize);
        workBuffer2.setSize (2, blockSize);
    }

    // The compressors are prepared before the latency is reported below, because their look-ahead
    // is counted in samples at the new rate.
    hiCompressor.prepareToPlay (sampleRate, blockSize);
    midCompressor.prepareToPlay (sampleRate, blockSize);
    loCompressor.prepareToPlay (sampleRate, blockSize);
    crossover.prepareToPlay (sampleRate, blockSize);

    const auto splits = MultiBandEQProcessor::computeCrossovers (
        crossover.params[MultiBandEQProcessor::freqLoIndex]->getPlainValue(),
        crossover.params[MultiBandEQProcessor::freqHiIndex]->getPlainValue());
    // Relies on the order of the Section enum: the four entries before hiLp1 get the low split,
    // the rest, including the all-pass, the high one. The rate is set before the coefficients,
    // which depend on it.
    for (size_t i = 0; i < sections.size(); ++i)
    {
        auto& section = sections[i];
        section.sampleRate = sampleRate;
        section.setCoefficients (i < (size_t) hiLp1 ? splits.lo : splits.hi, MultiBandEQProcessor::butterworthQ, 0.0f);
        section.resetStates();
    }

    // Each band waits for the longest look-ahead: at most 10 ms beyond the block.
    const auto ringLength = blockSize + (int) std::ceil (0.01 * sampleRate) + 1;
    // With blocks of 512 at 48 kHz a ring holds 512 + 480 + 1 = 993 samples, room for a full block
    // and up to 481 samples of delay. Clearing keeps audio from before the prepare out of the
    // first delayed samples.
    for (auto& ring : alignRings)
    {
        resizeRing (ring, 2, ringLength);
        ring.clear();
    }
    alignWritePos.fill (0);

    setLatencySamples (getMaxLookaheadDelay());
}

// Reads the input from block and leaves the high band there, the low band in workBuffer1 and the
// mid band in workBuffer2. n must not exceed the prepared block size, which processHook ensures by
// cutting longer blocks. The two branches compute the same filters, so a change to one belongs in
// the other too.
void MBandCompressorProcessor::split (juce::AudioBuffer<float>& block, int n) noexcept
{
    auto& s = sections;
#if defined(__SSE2__)
    // Both channels at once, the sections of one stage side by side in the lanes (left and right of one section,
    // then of the other): five vector steps a sample instead of eighteen, the same arithmetic lane by lane.
    // Stage 1: the low split's low-pass and high-pass first halves, both fed the input. Stage 2: their second
    // halves. Stage 3: the high split's first halves, fed the part above the low split, and the all-pass, fed the
    // low band. Stage 4: the high split's second halves.
    using V = SvfSection;
    const auto first = V::coefficientsOf (s[loLp1], s[loHp1]);
    const auto second = V::coefficientsOf (s[loLp2], s[loHp2]);
    const auto third = V::coefficientsOf (s[hiLp1], s[hiHp1]);
    const auto allPassCoefficients = V::coefficientsOf (s[hiAllPass], s[hiAllPass]);
    const auto fourth = V::coefficientsOf (s[hiLp2], s[hiHp2]);
    const auto twoR = _mm_set1_ps (2.0f * s[hiAllPass].r);

    // The filter states live in local vectors during the loop, one index per vector step: the
    // first, second and third stages, the all-pass, then the fourth stage. They have to be stored
    // back afterwards, or the next block would continue from old states and click.
    __m128 s1[5], s2[5];
    V::loadStates (s[loLp1], s[loHp1], s1[0], s2[0]);
    V::loadStates (s[loLp2], s[loHp2], s1[1], s2[1]);
    V::loadStates (s[hiLp1], s[hiHp1], s1[2], s2[2]);
    V::loadStates (s[hiAllPass], s[hiAllPass], s1[3], s2[3]);
    V::loadStates (s[hiLp2], s[hiHp2], s1[4], s2[4]);

    // Lanes 0 and 1 of a, 2 and 3 of b.
    const auto halves = [] (__m128 a, __m128 b) { return _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 2, 1, 0)); };
    // The shuffle mask must be a compile-time constant, so the lane number arrives as a type and
    // not as a run-time value.
    const auto lane = [] (__m128 v, auto index) {
        return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 0, 0, decltype (index)::value)));
    };
    using Zero = std::integral_constant<int, 0>;
    using One = std::integral_constant<int, 1>;
    using Two = std::integral_constant<int, 2>;
    using Three = std::integral_constant<int, 3>;

    auto* highLeft = block.getWritePointer (0);
    auto* highRight = block.getWritePointer (1);
    auto* lowLeft = workBuffer1.getWritePointer (0);
    auto* lowRight = workBuffer1.getWritePointer (1);
    auto* midLeft = workBuffer2.getWritePointer (0);
    auto* midRight = workBuffer2.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        // pair is (L, R, 0, 0) and x is (L, R, L, R), so the low-pass in lanes 0 and 1 and the
        // high-pass in lanes 2 and 3 see the same input.
        const auto pair = _mm_unpacklo_ps (_mm_load_ss (highLeft + i), _mm_load_ss (highRight + i));
        const auto x = _mm_movelh_ps (pair, pair);
        const auto a = V::step (x, first, s1[0], s2[0]);
        // Each section's second half takes its own kind of output from the first: the low-pass
        // output in lanes 0 and 1, the high-pass output in lanes 2 and 3.
        const auto b = V::step (halves (a.lp, a.hp), second, s1[1], s2[1]);
        // Lanes 0 and 1 of b: the low band; 2 and 3: the part above the low split.
        const auto aboveLo = _mm_movehl_ps (b.hp, b.hp);
        const auto c = V::step (_mm_movelh_ps (aboveLo, aboveLo), third, s1[2], s2[2]);
        // Only lanes 0 and 1 matter here; lanes 2 and 3 receive the low-pass output of loHp2, and
        // their result is not read.
        const auto allPass = V::step (b.lp, allPassCoefficients, s1[3], s2[3]);
        const auto d = V::step (halves (c.lp, c.hp), fourth, s1[4], s2[4]);
        const auto low = _mm_add_ps (_mm_sub_ps (allPass.lp, _mm_mul_ps (twoR, allPass.bp)), allPass.hp);

        lowLeft[i] = lane (low, Zero{});
        lowRight[i] = lane (low, One{});
        midLeft[i] = lane (d.lp, Zero{});
        midRight[i] = lane (d.lp, One{});
        highLeft[i] = lane (d.hp, Two{});
        highRight[i] = lane (d.hp, Three{});
    }

    V::storeStates (s[loLp1], s[loHp1], s1[0], s2[0]);
    V::storeStates (s[loLp2], s[loHp2], s1[1], s2[1]);
    V::storeStates (s[hiLp1], s[hiHp1], s1[2], s2[2]);
    // The all-pass's second pair of lanes repeats the first.
    SvfSection spare;
    // The order of the arguments matters: hiAllPass takes back lanes 0 and 1, which followed the
    // low band, and spare absorbs the other two, which ran on a different input.
    V::storeStates (s[hiAllPass], spare, s1[3], s2[3]);
    V::storeStates (s[hiLp2], s[hiHp2], s1[4], s2[4]);
#else
    for (int c = 0; c < 2; ++c)
    {
        auto* high = block.getWritePointer (c);
        auto* low = workBuffer1.getWritePointer (c);
        auto* mid = workBuffer2.getWritePointer (c);
        for (int i = 0; i < n; ++i)
        {
            // The sample is kept in x because it feeds both halves of the low split, while high[i]
            // is overwritten at the end of the step.
            const auto x = high[i];
            const auto lowPassed = s[loLp2].process (c, s[loLp1].process (c, x).lp).lp;
            const auto allPass = s[hiAllPass].process (c, lowPassed);
            // Low-pass minus damped band-pass plus high-pass is a second-order all-pass. It has
            // the phase of the high split's two bands added together, so the low band stays in
            // phase with them.
            low[i] = allPass.lp - 2.0f * s[hiAllPass].r * allPass.bp + allPass.hp;

            const auto aboveLo = s[loHp2].process (c, s[loHp1].process (c, x).hp).hp;
            mid[i] = s[hiLp2].process (c, s[hiLp1].process (c, aboveLo).lp).lp;
            high[i] = s[hiHp2].process (c, s[hiHp1].process (c, aboveLo).hp).hp;
        }
    }
#endif
}

// Writes the band into its ring and reads it back from delay samples earlier, replacing the
// buffer's content. This also happens at delay 0, which returns the samples just written, so the
// ring has its history ready when a look-ahead changes.
void MBandCompressorProcessor::alignBand (int band, juce::AudioBuffer<float>& buffer, int n, int delay) noexcept
{
    auto& ring = alignRings[(size_t) band];
    auto& writePos = alignWritePos[(size_t) band];
    const auto length = ring.getNumSamples();
    if (length == 0)
        return;

    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
    writeToCircularBuffer (ring, writePos, view, 1.0f, 1.0f);
    // The remainder of a negative number is negative in C++, so the length is added before a
    // second remainder. With length 993, writePos 100 and delay 240, -140 becomes 853.
    const auto readPos = ((writePos - delay) % length + length) % length;
    readFromCircularBuffer (view, ring, readPos, 1.0f, 1.0f);
    writePos = (writePos + n) % length;
}

void MBandCompressorProcessor::processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const auto n = block.getNumSamples();
    // Blocks with fewer than two channels pass through unchanged.
    if (block.getNumChannels() < 2 || n == 0)
        return;

    // Blocks longer than prepared go through in prepared pieces.
    const auto prepared = workBuffer1.getNumSamples();
    if (n > prepared)
    {
        // With 512 prepared, a block of 1200 goes through as 512, 512 and 176. No piece exceeds
        // the prepared size, so the recursion is one level deep.
        for (int start = 0; start < n; start += prepared)
        {
            juce::AudioBuffer<float> piece (block.getArrayOfWritePointers(), 2, start, juce::jmin (prepared, n - start));
            processHook (piece, midi);
        }
        return;
    }

    // These buffers are views of the first n samples and own no memory; high is the caller's block
    // itself.
    juce::AudioBuffer<float> low (workBuffer1.getArrayOfWritePointers(), 2, n);
    juce::AudioBuffer<float> mid (workBuffer2.getArrayOfWritePointers(), 2, n);
    juce::AudioBuffer<float> high (block.getArrayOfWritePointers(), 2, n);
    split (high, n);

    const auto longest = getMaxLookaheadDelay();
    const std::pair<CompressorProcessor*, juce::AudioBuffer<float>*> bands[] = {
        { &loCompressor, &low }, { &midCompressor, &mid }, { &hiCompressor, &high }
    };
    for (int b = 0; b < 3; ++b)
    {
        auto& [compressor, buffer] = bands[b];
        juce::MidiBuffer noMidi;
        compressor->processBlock (*buffer, noMidi);
        // With look-aheads of 48, 0 and 240 samples the bands wait 192, 240 and 0. The upper limit
        // leaves room for the n samples just written; a longer delay would read positions they
        // have already overwritten.
        alignBand (b, *buffer, n, juce::jlimit (0, alignRings[(size_t) b].getNumSamples() - n,
                                                longest - compressor->getLookaheadDelay()));
    }

    for (int c = 0; c < 2; ++c)
    {
        high.addFrom (c, 0, low, c, 0, n);
        high.addFrom (c, 0, mid, c, 0, n);
    }
    juce::ignoreUnused (midi);
}
