#include "ui/AP_Editor.h"

#include "framework/InternalPlugin.h"
#include "ui/ColorShiftingComponent.h"

AP_Editor::AP_Editor (ColorShiftingComponent* ownedPanel, InternalPlugin* ownerProcessor)
    : juce::AudioProcessorEditor (ownerProcessor)
    , panel (ownedPanel)
    , processor (ownerProcessor)
{
    if (panel != nullptr)
    {
        addAndMakeVisible (*panel);
        setSize (juce::jmax (1, panel->getWidth()), juce::jmax (1, panel->getHeight()));
    }
    else
    {
        setSize (1, 1);
    }
}

AP_Editor::~AP_Editor()
{
    processor->editorBeingDeleted (this);
}

void AP_Editor::resized()
{
    if (panel != nullptr)
        panel->setBounds (getLocalBounds());
}

void AP_Editor::addTopBarComponent (juce::Component* component)
{
    if (component == nullptr)
        return;
    topBarComponents.add (component);
    addChildComponent (component);
}
