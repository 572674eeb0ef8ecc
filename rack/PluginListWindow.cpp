#include "rack/PluginListWindow.h"

#include "framework/CommonConstants.h"
#include "framework/MySharedData.h"

PluginListWindow::PluginListWindow (std::shared_ptr<MySharedData> sharedData)
    : juce::DocumentWindow ("Available Plugins", juce::Colours::black, juce::DocumentWindow::closeButton)
    , shared (std::move (sharedData))
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    if (shared != nullptr)
        setContentOwned (new juce::PluginListComponent (shared->formatManager, shared->knownPlugins,
                                                        userDataFolder().getChildFile ("pluginScanCrashes"), nullptr),
                         true);
    centreWithSize (600, 500);
    setVisible (true);
}

PluginListWindow::~PluginListWindow()
{
    clearContentComponent();
}

void PluginListWindow::closeButtonPressed()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PluginListWindow> (this)]
                                     { delete safe.getComponent(); });
}
