// The VST3 plug-in as a host meets it through JUCE's own hosting code and through the module's factory.
#include "TestLocations.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include "support/ProcessorTestHelpers.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

namespace
{
// Climbs three levels from the module's binary: to the folder of its architecture, to "Contents",
// and from there to the bundle's root, the path a VST3 scan takes.
juce::File bundle()
{
    return juce::File (QL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

// Scans the bundle anew for each call and instantiates the first type found. An empty scan gives
// null without recording a failure, and an error text from the creation is only an EXPECT, so each
// caller has to assert the pointer before using it.
std::unique_ptr<juce::AudioPluginInstance> load (double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// Takes the loudest sample of all channels from the index to the end; the index must not lie past
// the buffer's length.
float levelDb (const juce::AudioBuffer<float>& buffer, int from)
{
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, from, buffer.getNumSamples() - from));
    // The floor has to lie below the limit the silence test compares with. JUCE's default floor is
    // -100 dB, so pure zeros would read exactly -100 and fail a check for less than -100; here
    // they read -200.
    return juce::Decibels::gainToDecibels (peak, -200.0f);
}
} // namespace

TEST (Vst3Module, DescribesItselfAsOneStereoEffect)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    ASSERT_EQ (found.size(), 1);
    const auto& desc = *found[0];
    EXPECT_EQ (desc.name, "Quillon");
    EXPECT_EQ (desc.manufacturerName, "Pellowick Software");
    EXPECT_EQ (desc.version, "9.40");
    EXPECT_EQ (desc.category, "Fx");
    EXPECT_EQ (desc.pluginFormatName, "VST3");
    EXPECT_EQ (desc.numInputChannels, 2);
    EXPECT_EQ (desc.numOutputChannels, 2);
    EXPECT_FALSE (desc.isInstrument);
}

TEST (Vst3Module, FactoryNamesTheVendorAndTheClassId)
{
    // RTLD_NOW resolves every function symbol here, so a module with an unresolved one fails at
    // this line and dlerror names the cause, rather than at some later call.
    auto* handle = dlopen (juce::String (QL_VST3_BINARY).toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    using InitModule = bool (*) (void*);
    using GetFactory = Steinberg::IPluginFactory* (*) ();
    // On Linux a VST3 host calls ModuleEntry with the library handle before it asks for the
    // factory, hence this order.
    if (auto init = (InitModule)dlsym (handle, "ModuleEntry"))
        init (handle);
    auto getFactory = (GetFactory)dlsym (handle, "GetPluginFactory");
    ASSERT_NE (getFactory, nullptr);
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Pellowick Software");

    bool foundAudioModule = false;
    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo classInfo;
        ASSERT_EQ (factory->getClassInfo (i, &classInfo), Steinberg::kResultOk);
        // A factory may list other classes beside the processor, such as an edit controller, so
        // these are passed over and the flag records that at least one processor class came by.
        if (std::string (classInfo.category) != "Audio Module Class")
            continue;
        foundAudioModule = true;
        // A class id is 16 raw bytes without a terminator, so its second half is compared by
        // memcmp and not as a string.
        EXPECT_EQ (std::memcmp (classInfo.cid + 8, "PwckQlln", 8), 0);
    }
    EXPECT_TRUE (foundAudioModule);
    // The factory's code lives in the library: its reference is given back first, then the
    // module's exit function runs, and only then is the library closed.
    factory->release();

    if (auto exit = (bool (*) ())dlsym (handle, "ModuleExit"))
        exit();
    dlclose (handle);
}

TEST (Vst3Module, InstanceBusesParametersAndLayouts)
{
    auto plugin = load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Quillon");
    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Vinyl In");
    EXPECT_EQ (plugin->getBus (true, 0)->getNumberOfChannels(), 2);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Out");
    EXPECT_EQ (plugin->getBus (false, 0)->getNumberOfChannels(), 2);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    // The layouts are asked of the plug-in itself while it is inactive.
    auto layout = plugin->getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout));
    // Only the input changes here, so the refusal is for mono in with stereo out.
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout));

    plugin->prepareToPlay (48000.0, 512);
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 1.0);

    const auto& parameters = plugin->getParameters();
    // More than eight parameters keep the indices 0 to 7 below in range and leave the last loop at
    // least one to check.
    ASSERT_GT (parameters.size(), 8);
    const char* names[] = { "Crossfade", "Scratch", "Play 1", "Play 2", "Play 3", "Play 4", "Play 5" };
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100), names[i]);
        EXPECT_TRUE (parameters[i]->isAutomatable()) << names[i];
    }
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    // Compares pointers: the parameter the host is given as bypass must be the very one at index
    // 7, right after the seven named ones.
    EXPECT_EQ (parameters[7], plugin->getBypassParameter());
    EXPECT_EQ (parameters[7]->getName (100), "Bypass");
    for (int i = 8; i < parameters.size(); ++i)
        EXPECT_FALSE (parameters[i]->isAutomatable()) << parameters[i]->getName (100);

    plugin->releaseResources();
}

TEST (Vst3Module, SilentDeckGivesSilenceAtEveryRate)
{
    for (const auto& [rate, block] : { std::pair { 44100.0, 512 }, std::pair { 48000.0, 480 }, std::pair { 96000.0, 1024 } })
    {
        SCOPED_TRACE (juce::String (rate) + " / " + juce::String (block));
        auto plugin = load (rate, block);
        ASSERT_NE (plugin, nullptr);
        ql::test::RenderSettings settings;
        settings.sampleRate = rate;
        settings.blockSize = block;
        settings.numChannels = 2;
        // Rounds up to cover at least two seconds: 2 * 44100 / 512 = 172.3 gives 173 blocks, and 2
        // * 48000 / 480 gives exactly 200.
        settings.numBlocks = (int)std::ceil (2.0 * rate / block);
        const auto out = ql::test::renderOffline (*plugin, ql::test::sine (1000.0, rate, 0.5f), settings);
        EXPECT_TRUE (ql::test::allFinite (out));
        // The input carries a sine at 0.5, so this also shows that it does not leak to the output.
        // The first tenth of a second, 4410 samples at 44100 Hz, is left out of the measurement.
        EXPECT_LT (levelDb (out, (int)(0.1 * rate)), -100.0f);
        plugin->releaseResources();
    }
}

TEST (Vst3Module, CorruptedStateCountsAreRefusedAtOnce)
{
    auto plugin = load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    juce::MemoryBlock before;
    plugin->getStateInformation (before);
    ASSERT_GT (before.getSize(), 0u);
    // The plug-in is given its own state and the messages are run before the reference is taken
    // again, so the comparison below starts from a state that has already been through a restore.
    plugin->setStateInformation (before.getData(), (int)before.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    plugin->getStateInformation (before);

    const std::vector<juce::uint8> corrupt[] = {
        { 's', 't', 'a', 't', 'e', 0, 0x04, 0xff, 0xff, 0xff, 0x7f },
        { 's', 't', 'a', 't', 'e', 0, 0x00, 0x04, 0xff, 0xff, 0xff, 0x7f },
    };
    // Both inputs go to the same instance, so the second round also notices anything the first
    // left behind.
    for (const auto& bytes : corrupt)
    {
        // JUCE's VST3 hosting expects its own envelope, the component's bytes in base64 inside
        // this XML; without it the damaged bytes would not reach the plug-in.
        juce::XmlElement xml ("VST3PluginState");
        juce::MemoryBlock raw (bytes.data(), bytes.size());
        xml.createNewChildElement ("IComponent")->addTextElement (raw.toBase64Encoding());
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (xml, wrapped);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        plugin->setStateInformation (wrapped.getData(), (int)wrapped.getSize());
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);
        // Lets work posted by the load run before the state is read, so that a late change would
        // show in the comparison.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

        juce::MemoryBlock after;
        plugin->getStateInformation (after);
        EXPECT_EQ (before, after);
    }
}
