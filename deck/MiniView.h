#pragma once

#include "ui/ColorShiftingComponent.h"

// A column of square icon buttons, each opening its own view beside the column; at most one view is open. Owns
// its buttons and views and deletes them, last first.
class MiniView : public ColorShiftingComponent
{
public:
    MiniView();
    ~MiniView() override;

    // Takes ownership of both; the view starts hidden.
    void addView (juce::DrawableButton* button, juce::Component* view);

    int getNumViews() const noexcept { return buttons.size(); }
    juce::DrawableButton* getButton (int index) const noexcept { return buttons[index]; }
    juce::Component* getView (int index) const noexcept { return views[index]; }

    void resized() override;

private:
    void buttonPressed (int index);

    juce::Array<juce::DrawableButton*> buttons;
    juce::Array<juce::Component*> views;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniView)
};
