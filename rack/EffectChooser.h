#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class PluginReferencer;

// The effect chooser that effect rows and effect selectors share: every known effect, sorted by the process-wide
// sort order, then "Manage Plugins" and the "Sort By" choices.
struct EffectChooserMenu
{
    juce::PopupMenu menu;
    // The list the menu's plug-in items were built from; a result is resolved against it.
    juce::Array<juce::PluginDescription> types;
};

EffectChooserMenu buildEffectChooserMenu();

// Carries out a chooser result for a slot: 0 and 204 do nothing, 1000..1100 set the sort order, any other
// result loads the entry of the shown list under the clicked item (stored state reset, "enabled" on).
void effectChooserCallback (int result, PluginReferencer* slot, const juce::Array<juce::PluginDescription>& shown);

// Builds the chooser and shows it at the target; the result goes to effectChooserCallback with the slot, unless
// the slot has gone by then.
void showEffectChooser (juce::Component& target, PluginReferencer* slot);

// Every chooser menu is shown through this one function (asynchronously at the target by default); tests record
// the menus through it instead of opening windows.
using EffectMenuPresenter = std::function<void (juce::PopupMenu, juce::Component&, std::function<void (int)>)>;
void setEffectMenuPresenter (EffectMenuPresenter presenter);
