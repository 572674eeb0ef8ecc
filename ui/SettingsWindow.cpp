#include "ui/SettingsWindow.h"

SettingsWindow::SettingsWindow (const juce::String& title, juce::Component* contentToOwn, float scaleToUse)
    : content (contentToOwn), scale (scaleToUse)
{
    setName ("Settings Window");
    setTitle (title);

    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        setSize (content->getWidth(), content->getHeight());
    }
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds());
}
