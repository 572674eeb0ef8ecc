#pragma once

#include "framework/ServiceSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class ColorShiftingComponent;
class InternalPlugin;

// What the processor base needs of the program's views: its look-and-feel with the icons of the base's
// parameters, the editor frame around a processor's panel, the fading message window and the hosted plug-ins'
// windows. The views implement it and the program installs that implementation (ServiceSlot) before any
// processor is built; without one, processors run without views. Message thread.
class ProgramViews : public ServiceSlot<ProgramViews>
{
public:
    virtual ~ProgramViews() = default;

    // Makes the program's look-and-feel JUCE's default one unless it already is.
    virtual void installLookAndFeel() = 0;

    enum class Icon
    {
        live,
        power,
        powerOn,
        mute
    };
    // The icon the given look-and-feel draws for one of the base's parameters; empty when it is not the
    // program's own.
    virtual juce::Path getIcon (juce::LookAndFeel& lookAndFeel, Icon icon) const = 0;

    // The editor frame that owns the processor's panel.
    virtual juce::AudioProcessorEditor* createEditorFrame (ColorShiftingComponent* panel, InternalPlugin& processor) = 0;

    // A short message in the middle of the main display that fades out and deletes itself.
    virtual void showMessageWindow (const juce::String& text) = 0;

    // Closes every hosted plug-in's window.
    virtual void closeAllPluginWindows() = 0;
};
