/*
 * Walks the preset names circularly from the current one and loads the first whose file exists, or
 * resets the preset trees and notifies listeners and host.
 */
#include "framework/CommonConstants.h"
#include "framework/InternalPlugin.h"

// Stepping through the preset name list and clearing the current preset.

void InternalPlugin::stepPreset (int direction)
{
    const auto names = getPresetList();
    const auto n = names.size();
    if (n == 0)
        return;

    const auto current = getPresetName();
    int i = -1;
    for (int k = 0; k < n; ++k)
        if (names[k].equalsIgnoreCase (current))
        {
            i = k;
            break;
        }

    // The nth step lands on the current preset again, so it reloads when no other file exists.
    for (int step = 1; step <= n; ++step)
    {
        // C++ remainders can be negative: with n = 5, i = 0 and direction -1, -1 + 10 = 9 wraps to
        // 4.
        const auto index = ((i + direction * step) % n + 2 * n) % n;
        const auto& name = names[index];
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
    publishMetaTree (juce::ValueTree ("meta"));
    // The invalid second tree leaves the reference state unchanged.
    publishSessionTrees (juce::ValueTree ("state"), {});

    if (getMetaTree().isValid())
        sendChangeMessage();

    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}
