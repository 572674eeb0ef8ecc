#pragma once

namespace juce
{
class AudioProcessor;
class Component;
} // namespace juce

// The windows of hosted plug-ins and built-in effects. No window can exist yet: opening gives none and there is
// never a window to close.
class PluginWindow
{
public:
    enum WindowType
    {
        normal = 0
    };

    static juce::Component* openFor (juce::AudioProcessor*, WindowType) { return nullptr; }
    static void closeFor (juce::AudioProcessor*) {}
    static void closeAll() {}
};
