#pragma once

#include "framework/InternalPlugin.h"
#include "modulation/AutoMod.h"

namespace EffectParameters
{
// The built-in LFO that sweeps a parameter: owned by it, marked built in, with two links to it (1.0 and 0.5) that
// add up.
inline AutoMod::Ptr addBuiltInSweepLfo (InternalPlugin& owner, MidiParam& target)
{
    auto lfo = owner.getOrCreateModulatorFor (modTypeLfo, &target);
    if (lfo != nullptr)
    {
        lfo->isBuiltIn = true;
        lfo->addLink (&target, 0.5f);
    }
    return lfo;
}
} // namespace EffectParameters
