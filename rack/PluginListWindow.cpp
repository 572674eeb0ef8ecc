/*
 * Builds a self-owning window around JUCE's plug-in list component, which works directly on the
 * shared format manager and known plug-in list. The constructor adds the content first and then
 * sizes and colours the window. Closing deletes the window.
 */
#include "rack/PluginListWindow.h"

#include "framework/CommonConstants.h"
#include "framework/MySharedData.h"

namespace
{
constexpr int panelBackgroundColourId = 10000;
constexpr int accentColourId = 10005;
} // namespace

juce::File PluginListWindow::getCrashFile()
{
    return settingsFolder().getChildFile ("RecentlyCrashedPluginsList");
}

PluginListWindow::PluginListWindow (std::shared_ptr<MySharedData> sharedData)
    : juce::DocumentWindow ("Available Plugins",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (
                                juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
    , shared (std::move (sharedData))
{
    setUsingNativeTitleBar (false);
    // The window is fitted to its content with the title bar it keeps.
    setTitleBarHeight (20);

    if (shared != nullptr)
    {
        // The component is handed a file inside this folder to write during scans, so the folder
        // has to exist first.
        getCrashFile().getParentDirectory().createDirectory();
        // Asynchronous instantiation allowed: the scans run on one pool thread of the component.
        setContentOwned (new juce::PluginListComponent (shared->formatManager, shared->knownPlugins, getCrashFile(),
                                                        nullptr, true),
                         true);
    }

    setVisible (true);
    setAlwaysOnTop (true);
    // Adding the content already resized the window to fit it, so these 20 extra pixels on each
    // axis are margin.
    centreWithSize (getWidth() + 20, getHeight() + 20);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);
    setBackgroundColour (getLookAndFeel().findColour (panelBackgroundColourId));
    setColour (juce::DocumentWindow::textColourId, getLookAndFeel().findColour (accentColourId));
}

PluginListWindow::~PluginListWindow()
{
    // The component refers to objects inside the shared data. Left to the base class, it would be
    // deleted only after the shared pointer had been released.
    clearContentComponent();
}

void PluginListWindow::closeButtonPressed()
{
    // The window must have been created with new, and nothing may use it after this call.
    delete this;
}

juce::PluginListComponent* PluginListWindow::getListComponent() const
{
    return dynamic_cast<juce::PluginListComponent*> (getContentComponent());
}
