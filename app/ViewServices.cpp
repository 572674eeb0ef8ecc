/*
 * Fills the function slots of two service tables, so that code which knows just the tables can
 * create editor views or start a pack download without including the concrete classes. Each make
 * function hands back a component from plain new and keeps no pointer to it, so ownership passes
 * to the caller.
 */
#include "app/ViewServices.h"

#include "editors/EffectEditorRegistration.h"
#include "framework/MySharedData.h"
#include "library/LibraryManager.h"
#include "library/PresetBrowserLayout.h"
#include "library/PresetSavePanel.h"
#include "modulation/ModLinkViewer.h"
#include "modulation/ModRow.h"
#include "rack/PresetsComboBox.h"
#include "ui/EditorFrameServices.h"
#include "web/AccountUI.h"
#include "web/WebScreenServices.h"

#include <mutex>

void registerViewServices()
{
    static std::once_flag registered;
    // Callers on other threads wait here until the first one has filled every slot.
    std::call_once (registered, []
    {
        registerEffectEditors();

        auto& frame = EditorFrameServices::get();
        frame.makeModRow = [] (InternalPlugin* processor) -> juce::Component* { return new ModRow (processor); };
        frame.makePresetSelector = [] (InternalPlugin* processor) -> juce::Component*
        { return new PresetsComboBox (processor); };
        frame.makePresetSavePanel = [] (InternalPlugin* processor) -> juce::Component*
        { return new PresetSavePanel (processor); };
        frame.makePresetBrowser = [] (InternalPlugin* processor) -> juce::Component*
        { return new PresetBrowserLayout (processor); };
        frame.makeAccountPanel = [] (InternalPlugin* processor) -> juce::Component* { return new AccountUI (processor); };
        frame.makeLinkViewer = [] (InternalPlugin* processor, MidiParam* param) -> juce::Component*
        { return new ModLinkViewer (processor, param); };

        WebScreenServices::get().downloadPack = [] (MySharedData& shared, const juce::URL& pack)
        {
            // Without a library manager the request is dropped silently.
            if (auto* library = shared.getLibraryManager())
                library->downloadFromURL (pack);
        };
    });
}
