#include "framework/CommonConstants.h"
#include "framework/InternalPlugin.h"

// The processor's preset and host-state side as far as the callback and the hosts need it now: the host
// state carries the current preset's metadata, and a preset is found by its file name below the processor's
// folder of the presets folder. Reading a preset's session comes with the preset files themselves.

void InternalPlugin::getStateInformation (juce::MemoryBlock& destination)
{
    juce::ValueTree root ("state");
    root.copyPropertiesFrom (meta, nullptr);

    destination.reset();
    juce::MemoryOutputStream stream (destination, false);
    root.writeToStream (stream);
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto root = juce::ValueTree::readFromData (data, (size_t)sizeInBytes);
    if (!root.isValid())
        return;

    for (int i = 0; i < root.getNumProperties(); ++i)
    {
        const auto name = root.getPropertyName (i);
        meta.setProperty (name, root.getProperty (name), nullptr);
    }
}

juce::File InternalPlugin::findPresetFile (const juce::String& presetName) const
{
    if (presetName.isEmpty() || !juce::File::isAbsolutePath (presetsFolder().getFullPathName()))
        return {};

    // The name must be one plain file name: a name with separators or ".." never leaves the folder.
    const auto fileName = presetName + ".fx";
    if (fileName != juce::File::createLegalFileName (fileName) || presetName.containsChar ('/') ||
        presetName.containsChar ('\\') || presetName.startsWith ("."))
        return {};

    const auto folder = presetsFolder().getChildFile (juce::File::createLegalFileName (getName()));
    for (const auto& pack : folder.findChildFiles (juce::File::findDirectories, false))
    {
        const auto file = pack.getChildFile (fileName);
        if (file.existsAsFile())
            return file;
    }

    return {};
}

void InternalPlugin::loadPresetFromFile (const juce::String& presetName, bool)
{
    presetRequested = true;
    meta.setProperty ("name", presetName, nullptr);
}

juce::String InternalPlugin::getPresetName() const
{
    return meta.getProperty ("name").toString();
}

void InternalPlugin::stepPreset (int direction)
{
    const auto n = presetNames.size();
    if (n == 0)
        return;

    const auto current = getPresetName();
    int i = -1;
    for (int k = 0; k < n; ++k)
        if (presetNames[k].equalsIgnoreCase (current))
        {
            i = k;
            break;
        }

    for (int step = 1; step <= n; ++step)
    {
        const auto index = ((i + direction * step) % n + 2 * n) % n;
        const auto& name = presetNames[index];
        if (findPresetFile (name).existsAsFile())
        {
            loadPresetFromFile (name);
            return;
        }
    }
}

void InternalPlugin::loadNextPreset()
{
    stepPreset (1);
}

void InternalPlugin::loadPreviousPreset()
{
    stepPreset (-1);
}

void InternalPlugin::clearPreset()
{
    meta = juce::ValueTree ("meta");
    state = juce::ValueTree ("state");

    if (meta.isValid())
        sendChangeMessage();

    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}
