#include "rack/PluginWindow.h"

#include "framework/InternalPlugin.h"

PluginWindow* PluginWindow::openFor (juce::AudioProcessor* processor, EditorType type)
{
    if (processor == nullptr)
        return nullptr;

    // 1.
    for (int i = activeWindows.size(); --i >= 0;)
    {
        auto* window = activeWindows.getUnchecked (i);
        if (&window->processor == processor && window->type == type)
        {
            window->toFront (true);
            return window;
        }
    }

    // 2.
    auto* editor = createEditorFor (*processor, type);
    if (editor == nullptr)
        return nullptr;

    // 3. - 5.
    editor->setName (processor->getName());
    return new PluginWindow (*processor, type, editor);
}

juce::AudioProcessorEditor* PluginWindow::createEditorFor (juce::AudioProcessor& processor, EditorType type)
{
    juce::AudioProcessorEditor* editor = nullptr;

    if (type == normal && processor.hasEditor())
    {
        auto* internal = dynamic_cast<InternalPlugin*> (&processor);
        if (internal != nullptr && ! internal->isMasterProcessor())
            // The base class's editor around the effect's own view, whatever the class makes as its editor; it
            // is not the processor's active editor.
            editor = internal->InternalPlugin::createEditor();
        else if (processor.getActiveEditor() == nullptr)
            // An editor shown elsewhere (the standalone window shows the master's) is never taken over here.
            editor = processor.createEditorIfNeeded();
    }

    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (processor);
    return editor;
}

PluginWindow::PluginWindow (juce::AudioProcessor& p, EditorType t, juce::AudioProcessorEditor* editor)
    : juce::DocumentWindow (editor->getName(), juce::Colours::black,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
    , processor (p)
    , type (t)
{
    const int editorWidth = editor->getWidth();
    const int editorHeight = editor->getHeight();

    setUsingNativeTitleBar (false);
    setTitleBarHeight (15);
    // The window follows its editor: it grows and shrinks with it (an effect's modulation rack opening under its
    // panel, a drag on the editor's resize corner). Centred 10 pixels wider than the editor, the editor frame
    // rescales itself to the wider content area and the window takes its new height.
    setContentOwned (editor, true);
    setVisible (true);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    centreWithSize (editorWidth + 10, editorHeight + 10);
    toFront (true);

    activeWindows.add (this);
}

PluginWindow::~PluginWindow()
{
    // 1. The processor forgets the editor before it goes: an editor must not die as the active one.
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()))
        processor.editorBeingDeleted (editor);

    // 2.
    activeWindows.removeAllInstancesOf (this);

    // 3.
    clearContentComponent();
}

void PluginWindow::closeButtonPressed()
{
    delete this;
}

void PluginWindow::closeFor (juce::AudioProcessor* processor)
{
    for (int i = activeWindows.size(); --i >= 0;)
        if (i < activeWindows.size() && &activeWindows.getUnchecked (i)->processor == processor)
            delete activeWindows.getUnchecked (i);
}

void PluginWindow::closeAll()
{
    for (int i = activeWindows.size(); --i >= 0;)
        if (i < activeWindows.size())
            delete activeWindows.getUnchecked (i);
}
