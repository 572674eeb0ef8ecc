#pragma once

// A performer's set for the tests of the standalone program's set: built through the instrument's public
// operations and read back item by item.
#include "deck/Turntable.h"
#include "effects/dynamics/GainProcessor.h"
#include "modulation/ModulatorHost.h"
#include "app/QuillonProcessor.h"
#include "rack/EffectsHost.h"
#include "rack/RackTestSupport.h"
#include "sampler/SamplePlayer.h"
#include "support/PumpUntil.h"

#include <ostream>

namespace ql::test
{
// What a test builds of a set and reads back: a clip with a cue in the first player, a gain effect in the deck's
// chain, the host's "Scratch" and the kind of the first modulator.
struct PerformerSet
{
    juce::String clip;
    float cue = 0.0f;
    float effectGainDb = 0.0f;
    float scratch = 0.0f;
    int firstModulatorKind = -1;

    static PerformerSet of (QuillonProcessor& processor)
    {
        PerformerSet set;
        auto& player = processor.getSamplePlayer (0);
        set.clip = player.getClipPath();
        set.cue = player.getCueControl().getCue (1);
        if (auto* chain = processor.getDeck().getEffectsHostIfCreated())
            if (auto* gain = dynamic_cast<GainProcessor*> (chain->getEffectProcessor (0)))
                set.effectGainDb = gain->params[0]->getPlainValue();
        for (auto* param : processor.getParameters())
            if (param->getName (64) == "Scratch")
                set.scratch = param->getValue();
        auto& modulators = processor.getModulatorHost().getModulators();
        const juce::ScopedLock lock (modulators.getLock());
        if (! modulators.isEmpty() && modulators.getFirst() != nullptr)
            set.firstModulatorKind = modulators.getFirst()->getModType();
        return set;
    }

    bool operator== (const PerformerSet& other) const
    {
        return clip == other.clip && cue == other.cue && effectGainDb == other.effectGainDb && scratch == other.scratch
               && firstModulatorKind == other.firstModulatorKind;
    }
};

inline std::ostream& operator<< (std::ostream& out, const PerformerSet& set)
{
    return out << set.clip << ", cue " << set.cue << ", effect " << set.effectGainDb << " dB, scratch " << set.scratch
               << ", modulator kind " << set.firstModulatorKind;
}

// Waits until the processor and its players have loaded what they were given (a minute at most).
inline bool settledSet (QuillonProcessor& processor)
{
    return pumpUntil ([&processor]
    {
        bool busy = processor.isBusy();
        for (int p = 0; p < QuillonProcessor::numSamplePlayers; ++p)
            busy = busy || processor.getSamplePlayer (p).isBusy() || processor.getSamplePlayer (p).isLoadPending();
        return ! busy;
    }, 60000);
}

// Builds the set on the processor: the clip with a cue at 0.375, a gain effect at -9 dB in the deck's first slot,
// "Scratch" at 0.8125 and an LFO as the first modulator; the set names no preset. Returns what it built.
inline PerformerSet buildPerformerSet (QuillonProcessor& processor, const juce::File& clip)
{
    processor.getSamplePlayer (0).loadAudioFile (clip.getFullPathName());
    settledSet (processor);
    processor.getSamplePlayer (0).setCue (1, 0.375f);
    if (auto* chain = processor.getDeck().getEffectsHostIfCreated())
    {
        auto slot = chain->getSlot (0);
        rack::loadBuiltIn (*slot, GainProcessor::typeId);
        if (auto* gain = dynamic_cast<GainProcessor*> (slot->getProcessor()))
            gain->params[0]->setPlainValue (-9.0f);
    }
    for (auto* param : processor.getParameters())
        if (param->getName (64) == "Scratch")
            param->setValueNotifyingHost (0.8125f);
    processor.setModulatorType (0, 1);
    processor.changePresetMetadata ([] (juce::ValueTree& meta) { meta.removeAllProperties (nullptr); });
    settledSet (processor);
    return PerformerSet::of (processor);
}
} // namespace ql::test
