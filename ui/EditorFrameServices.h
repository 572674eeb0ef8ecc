#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class InternalPlugin;
class MidiParam;

// The views that the editor frame and its controls show but higher rooms make: the top bar's modulator row and
// preset chooser, the preset save panel, the preset browser, the account screen and a control's link viewer.
// The composition root fills it once per process, before any editor is made (registerViewServices). A maker left
// empty makes nothing: the frame then keeps an empty place for the row and the chooser, and opens no panel.
struct EditorFrameServices
{
    using Maker = std::function<juce::Component* (InternalPlugin*)>;

    Maker makeModRow, makePresetSelector, makePresetSavePanel, makePresetBrowser, makeAccountPanel;
    // The links of one parameter of the processor, as a window of its own.
    std::function<juce::Component* (InternalPlugin*, MidiParam*)> makeLinkViewer;

    static EditorFrameServices& get();
};
