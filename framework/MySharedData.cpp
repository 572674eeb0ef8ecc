#include "framework/MySharedData.h"

#include <juce_core/juce_core.h>

namespace
{
struct InstanceCache
{
    juce::SpinLock lock;
    std::weak_ptr<MySharedData> instance;
};

InstanceCache& getCache()
{
    static InstanceCache cache;
    return cache;
}

bool isRunningInsideAuval()
{
    const auto name = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileNameWithoutExtension();
    return name.containsIgnoreCase ("auval") || name.containsIgnoreCase ("auvaltool");
}
} // namespace

MySharedData::MySharedData()
{
    recentMidi.fill (juce::MidiMessage::noteOn (1, 1, 1.0f));
}

MySharedData::~MySharedData() = default;

std::shared_ptr<MySharedData> MySharedData::getInstance()
{
    auto& cache = getCache();
    const juce::SpinLock::ScopedLockType lock (cache.lock);

    if (auto existing = cache.instance.lock())
        return existing;

    auto created = std::make_shared<MySharedData>();
    cache.instance = created;
    return created;
}

std::shared_ptr<MySharedData> MySharedData::getInstanceIfAlive()
{
    auto& cache = getCache();
    const juce::SpinLock::ScopedLockType lock (cache.lock);
    return cache.instance.lock();
}

void MySharedData::registerProcessor (InternalPlugin* processor)
{
    if (processor == nullptr || isRunningInsideAuval())
        return;

    processors.addIfNotAlreadyThere (processor);
}

void MySharedData::unregisterProcessor (InternalPlugin* processor)
{
    processors.removeAllInstancesOf (processor);
}

juce::Array<juce::MidiMessage> MySharedData::getRecentMidi() const
{
    juce::Array<juce::MidiMessage> newestFirst;
    newestFirst.ensureStorageAllocated (recentMidiSize);

    for (int i = 1; i <= recentMidiSize; ++i)
        newestFirst.add (recentMidi[(size_t)((recentMidiIndex - i + recentMidiSize) % recentMidiSize)]);

    return newestFirst;
}
