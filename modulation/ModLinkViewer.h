#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;
class MidiParam;

// The link viewer of one parameter: the modulators of a processor that move it. Opened on the desktop as a
// temporary window under the control that asked for it; deleted at shut-down at the latest, never owned by the
// control. For now it records what it shows and lists nothing.
class ModLinkViewer : public juce::Component, public juce::DeletedAtShutdown
{
public:
    static constexpr int defaultWidth = 300;
    static constexpr int defaultHeight = 160;

    ModLinkViewer (InternalPlugin* processor, MidiParam* param);

    InternalPlugin* getProcessor() const noexcept { return processor; }
    MidiParam* getParam() const noexcept { return param.get(); }

private:
    InternalPlugin* processor;
    juce::WeakReference<MidiParam> param;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModLinkViewer)
};
