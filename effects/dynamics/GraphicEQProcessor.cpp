/*
 * Splits the signal into parallel bands with low-pass and high-pass filters, gives each band its
 * own ramped gain and sums them. Filter designs are computed off the audio path and handed over
 * through three slots: the writer fills one, swaps it with the middle one, and processHook swaps
 * the middle one for its own when it is marked fresh. A change of Q reaches updateBandFilters
 * through a posted message or the poller. prepareHook has to run first, as it creates the filters
 * and sets the rate designs are made for.
 */
#include "effects/dynamics/GraphicEQProcessor.h"

#include "effects/dynamics/EqualiserParameters.h"
#include "framework/CommonConstants.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/MidiParam.h"

#include <cmath>

GraphicEQProcessor::GraphicEQProcessor (int numBands)
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , bandCount (juce::jmax (1, numBands))
{
    effectTypeId = typeId;
    usesBaseMix = true;

    for (int k = 0; k < bandCount; ++k)
        bands.add (new GraphicEQBand());
    for (auto& design : designs)
    {
        // Neighbouring bands share one crossover, so ten bands need nine designs and a single band
        // none.
        design.lowPass.resize ((size_t) juce::jmax (0, bandCount - 1));
        design.highPass.resize ((size_t) juce::jmax (0, bandCount - 1));
    }

    // The order of these additions fixes the parameter indices: Q has to land on qIndex and the
    // gain of band k on firstGainIndex + k.
    EqualiserParameters::addMixMirror (*this, 1.0f);
    EqualiserParameters::addRanged (*this, "Q", 0.1f, 20.0f, 0.70710677f, 0.70710677f, {}, 0.70710677);

    for (int k = 0; k < bandCount; ++k)
    {
        const auto centre = juce::String ((int) getBandCentre (k, bandCount));
        // A reset goes back to 0 dB: the reset value is given as the plain value 0.
        auto* gain = EqualiserParameters::addRanged (*this, juce::String (k) + "Band " + centre, -100.0f, 20.0f, 0.0f,
                                                     0.0f, "dB", 0.0);
        gain->setParamName ("Freq " + centre);
    }

    params.getUnchecked (qIndex)->addListener (this);
    registerParameters();
    poller.startTimer (50);
}

GraphicEQProcessor::~GraphicEQProcessor()
{
    poller.stopTimer();
}

float GraphicEQProcessor::getBandCentre (int band, int numBands)
{
    // Places the bands evenly along the mel range: of ten bands, the first sits at 0.1 and the
    // last at 1, the top of the range.
    return melFrequencyRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, (float) (band + 1) / (float) numBands));
}

void GraphicEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

ColorShiftingComponent* GraphicEQProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<GraphicEQProcessor> (*this);
}

void GraphicEQProcessor::parameterValueChanged (int parameterIndex, float)
{
    if (parameterIndex != qIndex)
        return;

    // Posting a message may allocate: from any other thread the request waits for the poller.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // The message runs later, when the processor may already be gone; the weak reference then
        // yields null and nothing happens.
        juce::WeakReference<InternalPlugin> weakThis (this);
        juce::MessageManager::callAsync (
            [weakThis]
            {
                if (auto* processor = dynamic_cast<GraphicEQProcessor*> (weakThis.get()))
                    processor->updateBandFilters();
            });
    }
    else
    {
        poller.requested.store (true);
    }
}

void GraphicEQProcessor::RedesignPoller::timerCallback()
{
    // Reads and clears the flag in one step, so a request arriving during the redesign is kept for
    // the next tick. Several requests within one interval lead to a single redesign.
    if (requested.exchange (false))
        owner.updateBandFilters();
}

//==============================================================================
void GraphicEQProcessor::computeDesign (Design& design, int32_t sampleRate) const
{
    const auto q = juce::jlimit (0.01f, 20.0f, params.getUnchecked (qIndex)->getPlainValue());
    const auto rate = (double) sampleRate;
    // Centres above Nyquist would give unstable sections at low rates.
    const auto top = (float) (0.49 * rate);

    design.sampleRate = sampleRate;
    // Ten milliseconds in samples: 441 at 44100 Hz.
    design.rampLength = (int32_t) std::floor (rate * 0.01);
    for (int b = 0; b < bandCount - 1; ++b)
    {
        // The centre of band b serves as the crossover: the low-pass of band b and the high-pass
        // of band b + 1 both use it.
        const auto f = juce::jmin (getBandCentre (b, bandCount), top);
        design.lowPass[(size_t) b] = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (rate, f, q);
        design.highPass[(size_t) b] = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (rate, f, q);
    }
}

void GraphicEQProcessor::applyDesign (const Design& design) noexcept
{
    for (int b = 0; b < bandCount - 1; ++b)
    {
        auto& low = *bands.getUnchecked (b);
        auto& high = *bands.getUnchecked (b + 1);
        for (size_t c = 0; c < 2; ++c)
        {
            if (low.lowPass[c] != nullptr)
                *low.lowPass[c]->coefficients = design.lowPass[(size_t) b];
            if (high.highPass[c] != nullptr)
                *high.highPass[c]->coefficients = design.highPass[(size_t) b];
        }
        // Any glide in progress ends.
        low.gain.reset (design.rampLength);
    }
}

void GraphicEQProcessor::createFilters()
{
    const auto make = []
    {
        auto filter = std::make_unique<GraphicEQBand::Filter>();
        // Second-order coefficients from the start, so a design only replaces values in place.
        *filter->coefficients = std::array<float, 6> { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };
        // Sizes the filter's state for second order now, so that processing need not allocate it.
        filter->reset();
        return filter;
    };

    // The first band gets no high-pass and the last no low-pass, which leaves the outer ends of
    // the spectrum open. Existing filters are kept when the processor is prepared again.
    for (int b = 0; b < bandCount - 1; ++b)
        for (size_t c = 0; c < 2; ++c)
        {
            auto& low = bands.getUnchecked (b)->lowPass[c];
            auto& high = bands.getUnchecked (b + 1)->highPass[c];
            if (low == nullptr)
                low = make();
            if (high == nullptr)
                high = make();
        }
}

void GraphicEQProcessor::updateBandFilters()
{
    // Before the first prepare there is no rate to design for; prepareHook computes its own design
    // from the current Q.
    const auto rate = designSampleRate.load();
    if (rate <= 0)
        return;

    const juce::ScopedLock lock (designerLock);
    computeDesign (designs[(size_t) writerSlot], rate);
    // Publishes the filled slot and takes back the one in the middle. With 0 in writerSlot and 1
    // in the middle, the middle becomes 0 plus the fresh bit and the writer goes on with 1. If the
    // last design was never taken, its slot comes back to be overwritten, so the reader gets the
    // newest one. The mask strips the fresh bit from the slot number.
    writerSlot = middleSlot.exchange (writerSlot | freshBit, std::memory_order_acq_rel) & (freshBit - 1);
}

void GraphicEQProcessor::takeNewestDesign() noexcept
{
    // Only a cheap test whether something new is there; the acquiring exchange below is what makes
    // the design's contents visible to this thread.
    if ((middleSlot.load (std::memory_order_relaxed) & freshBit) == 0)
        return;

    // The reader's old slot goes back without the fresh bit, so the same design is not taken
    // twice.
    readerSlot = middleSlot.exchange (readerSlot, std::memory_order_acq_rel) & (freshBit - 1);
    const auto& design = designs[(size_t) readerSlot];
    // A design made for an earlier rate is superseded by the prepare's own.
    if (design.sampleRate == designSampleRate.load())
        applyDesign (design);
}

//==============================================================================
void GraphicEQProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    designSampleRate.store ((int32_t) sampleRate);

    // Has to come before applyDesign, which skips filters that do not exist yet.
    createFilters();
    {
        // The prepare designs directly; pending designs of an earlier rate are dropped when taken.
        const juce::ScopedLock lock (designerLock);
        // A local design leaves the three slots and their owners undisturbed.
        Design design;
        design.lowPass.resize ((size_t) juce::jmax (0, bandCount - 1));
        design.highPass.resize ((size_t) juce::jmax (0, bandCount - 1));
        computeDesign (design, designSampleRate.load());
        applyDesign (design);
    }

    analyser.prepareToPlay (sampleRate, blockSize);

    const auto length = juce::jmax (1, blockSize);
    if (sumBuffer.getNumChannels() != 2 || sumBuffer.getNumSamples() != length)
    {
        sumBuffer.setSize (2, length);
        bandBuffer.setSize (2, length);
    }
}

void GraphicEQProcessor::processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    // Once per block and before any filtering, so the coefficients stay the same throughout a
    // block.
    takeNewestDesign();

    const auto n = block.getNumSamples();
    const auto channels = juce::jmin (block.getNumChannels(), 2);
    if (n != sumBuffer.getNumSamples())
    {
        // The last argument keeps the existing memory when n fits into what is already allocated.
        sumBuffer.setSize (2, n, false, false, true);
        bandBuffer.setSize (2, n, false, false, true);
    }
    sumBuffer.clear();

    for (int k = 0; k < bandCount; ++k)
    {
        auto& band = *bands.getUnchecked (k);
        const auto dB = params.getUnchecked (firstGainIndex + k)->getPlainValue();
        band.gain.setTargetValue (dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f);

        // The gain before and after moving the smoother on by n samples; the band is added with a
        // straight ramp between the two. A band silent at both ends is skipped, and its filters
        // keep their state.
        const auto h = band.gain.getCurrentValue();
        const auto m = band.gain.skip (n);
        if (h == 0.0f && m == 0.0f)
            continue;

        for (int c = 0; c < channels; ++c)
        {
            // Each band filters its own copy of the untouched input, so block must not be written
            // before the loop has ended.
            bandBuffer.copyFrom (c, 0, block, c, 0, n);
            float* channel[] = { bandBuffer.getWritePointer (c) };
            juce::dsp::AudioBlock<float> one (channel, 1, (size_t) n);
            for (auto* filter : { band.lowPass[(size_t) c].get(), band.highPass[(size_t) c].get() })
                if (filter != nullptr)
                {
                    filter->process (juce::dsp::ProcessContextReplacing<float> (one));
                    filter->snapToZero();
                }
            sumBuffer.addFromWithRamp (c, 0, bandBuffer.getReadPointer (c), n, h, m);
        }
    }

    // Channels beyond the second are left silent. If no band added anything, the sum still counts
    // as cleared and the copy is saved.
    block.clear();
    if (! sumBuffer.hasBeenCleared())
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, sumBuffer, c, 0, n);

    // Comes last, so the analyser receives the equalised signal.
    analyser.processHook (block, midi);
}
