#pragma once

#include "TestLocations.h"
#include "effects/dynamics/GainProcessor.h"
#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "app/QuillonProcessor.h"
#include "rack/EffectsHost.h"
#include "rack/InternalEffectFactory.h"
#include "rack/PluginEffect.h"
#include "rack/PluginReferencer.h"
#include "support/TestProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ql::test::rack
{
// Runs the message loop for a while: slot loads, change messages and parameter hand-overs happen there.
inline void pumpMessages (int ms = 60)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

// The VST3 bundle of the test fixture plug-in.
inline juce::File testPluginBundle()
{
    return juce::File (QL_TEST_PLUGIN_VST3).getParentDirectory().getParentDirectory().getParentDirectory();
}

inline juce::File dragonflyPlateFile()
{
    return juce::File (juce::String (QL_DRAGONFLY_PLATE));
}

// Scans one plug-in file with the format and adds what it holds to the shared known list; the first type.
inline std::unique_ptr<juce::PluginDescription> listPlugin (juce::AudioPluginFormat& format, const juce::String& file)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, file);
    if (found.isEmpty())
        return nullptr;

    auto shared = MySharedData::getInstance();
    shared->knownPlugins.addType (*found[0]);
    return std::make_unique<juce::PluginDescription> (*found[0]);
}

inline std::unique_ptr<juce::PluginDescription> listTestPlugin()
{
    juce::VST3PluginFormat format;
    return listPlugin (format, testPluginBundle().getFullPathName());
}

inline std::unique_ptr<juce::PluginDescription> listDragonfly()
{
#if JUCE_PLUGINHOST_VST
    juce::VSTPluginFormat format;
    return listPlugin (format, dragonflyPlateFile().getFullPathName());
#else
    return nullptr;
#endif
}

// The listed built-in description of a type id.
inline juce::PluginDescription builtInDescription (int typeId)
{
    for (const auto& type : MySharedData::getInstance()->knownPlugins.getTypes())
        if (type.category == "Native" && type.uniqueId == typeId)
            return type;
    return {};
}

// A plain processor owning a plain host, as the deck and the players own theirs.
struct HostOwner
{
    HostOwner()
    {
        processor.setEffectsHost (std::make_unique<EffectsHost> (&processor));
        host = processor.getEffectsHostIfCreated();
    }

    PlainProcessor processor;
    EffectsHost* host = nullptr;
};

// Loads a built-in effect into a slot through the real path and waits for it.
inline void loadBuiltIn (PluginReferencer& slot, int typeId)
{
    slot.loadDescription (builtInDescription (typeId), true);
    pumpUntil ([&] { return slot.isLoaded(); }, 3000);
    pumpMessages (30);
}

// The description a slot gets for a built-in effect: the listed one, or for an effect the list does not offer the
// "Native" description with its type id that a restored chain or an embedding effect hands the slot.
inline juce::PluginDescription nativeDescription (int typeId)
{
    auto description = builtInDescription (typeId);
    if (description.name.isNotEmpty())
        return description;
    description.name = description.descriptiveName = description.fileOrIdentifier = getInternalEffectClassName (typeId);
    description.pluginFormatName = "custom";
    description.category = "Native";
    description.manufacturerName = "Pellowick Software";
    description.uniqueId = typeId;
    description.numInputChannels = 2;
    description.numOutputChannels = 2;
    return description;
}

// Loads any built-in effect the factory makes, listed or not, through the slot's own load path and waits for it.
inline void loadNative (PluginReferencer& slot, int typeId)
{
    slot.loadDescription (nativeDescription (typeId), true);
    pumpUntil ([&] { return slot.isLoaded(); }, 3000);
    pumpMessages (30);
}

inline void loadHosted (PluginReferencer& slot, const juce::PluginDescription& description)
{
    slot.loadDescription (description, true);
    pumpUntil ([&] { return slot.isLoaded(); }, 10000);
    pumpMessages (50);
}

// Sets a built-in gain effect's "Gain" in dB.
inline void setGainDb (juce::AudioProcessor* processor, float dB)
{
    auto* gain = dynamic_cast<GainProcessor*> (processor);
    ASSERT_NE (gain, nullptr);
    gain->params[0]->setPlainValue (dB);
}
// The main processor as the stand-alone program builds it, marked as the master and following the shared play head.
inline std::unique_ptr<QuillonProcessor> makeStandaloneMaster()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    std::unique_ptr<QuillonProcessor> processor (static_cast<QuillonProcessor*> (createPluginFilter()));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->setAsMasterProcessor (true);
    processor->setPlayHead (&MySharedData::getInstance()->playHead);
    return processor;
}
} // namespace ql::test::rack
