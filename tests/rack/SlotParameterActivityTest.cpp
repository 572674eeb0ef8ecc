// A slot's parameters are active exactly while its effect is loaded and switched on: the moment the effect is
// switched on every parameter it wraps (and so every knob of the effect's own panel) takes a gesture again, for
// every built-in effect, and switching it off makes them all inactive.
#include "RackTestSupport.h"

#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "rack/InternalEffectFactory.h"

using namespace ql::test;
using namespace ql::test::rack;

namespace
{
// The names of the effect's parameters that are not in the wanted state ("Enabled" itself aside).
juce::StringArray paramsNotActive (InternalPlugin& effect, bool wanted)
{
    juce::StringArray wrong;
    for (auto* param : effect.params)
        if (param->getValueObject() != effect.getEnabledParam().getValueObject() && param->isEnabled() != wanted)
            wrong.add (param->getParamName());
    return wrong;
}
} // namespace

TEST (SlotParameterActivity, SwitchingABuiltInOnActivatesEveryParameterAtOnce)
{
    for (const int id : getInternalEffectTypeIds())
    {
        if (getInternalEffectClassName (id).isEmpty())
            continue; // listed, but no effect to load
        SCOPED_TRACE (getInternalEffectClassName (id).toStdString());
        HostOwner owner;
        auto& slot = *owner.host->getSlot (0);
        loadNative (slot, id);
        auto* effect = dynamic_cast<InternalPlugin*> (slot.getProcessor());
        ASSERT_NE (effect, nullptr);
        auto& enabled = slot.getEffect()->getEnabledParam();

        // Off, as the rack panel's enable button switches it, and the slot's messages delivered.
        enabled.setNormalisedValue (0.0f, true, 0.0);
        pumpMessages (60);
        EXPECT_EQ (paramsNotActive (*effect, false).joinIntoString (", ").toStdString(), "");
        for (auto* param : slot.params)
            EXPECT_FALSE (param->isEnabled()) << param->getParameterID();

        // On again: before any message is delivered, every knob of the effect's panel takes a drag.
        enabled.setNormalisedValue (1.0f, true, 0.0);
        EXPECT_EQ (paramsNotActive (*effect, true).joinIntoString (", ").toStdString(), "");
        pumpMessages (60);
        EXPECT_EQ (paramsNotActive (*effect, true).joinIntoString (", ").toStdString(), "");
        for (auto* param : slot.params)
            for (auto* own : effect->params)
                if (own->getValueObject() == param->getValueObject())
                    EXPECT_TRUE (param->isEnabled()) << param->getParameterID();
    }
}
