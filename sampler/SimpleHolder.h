#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Holds one child component, inset by 4 px on every side; the holder takes the child's size when it is made.
class SimpleHolder : public juce::Component
{
public:
    explicit SimpleHolder (juce::Component* ownedChild) : child (ownedChild)
    {
        if (child == nullptr)
            return;
        addAndMakeVisible (*child);
        setSize (child->getWidth(), child->getHeight());
    }

    void resized() override
    {
        if (child != nullptr)
            child->setBounds (4, 4, getWidth() - 8, getHeight() - 8);
    }

    juce::Component* getChild() const noexcept { return child.get(); }

private:
    std::unique_ptr<juce::Component> child;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleHolder)
};
