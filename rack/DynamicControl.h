#pragma once

#include "rack/EffectsReferencer.h"
#include "ui/ColorShiftingComponent.h"

#include <memory>

class EffectsHost;
class MidiParam;
class QL_Button;

// One row of an effects strip: a rounded panel that collapses to a 20-pixel strip and expands again with a
// click on its left edge, resizes from its bottom-right corner and follows one effects host through its model.
// The strip that owns a row handles the row's pop-out; a row that is the content of a popped-out window hides
// itself on Delete or Backspace, so that the window deletes itself and the row once.
class DynamicControl : public ColorShiftingComponent,
                       public juce::ChangeBroadcaster,
                       public juce::TooltipClient,
                       public juce::KeyListener
{
public:
    // A row without a host: 400 x 100, limits 200..500 x 100..300; it listens to its own keys.
    explicit DynamicControl (const juce::String& name);
    // A row on a host: 400 x 100, limits 200..600 x 120..400.
    DynamicControl (const juce::String& name, EffectsHost* host);
    ~DynamicControl() override;

    // The host the row acts on: the model's, or none.
    virtual EffectsHost* getEffectsHost();

    // Puts the "enabled" toggle of a parameter at the row's top-left corner, replacing any earlier one.
    void addEnableButton (MidiParam& param);
    QL_Button* getEnableButton() const noexcept { return enableButton.get(); }

    EffectsReferencer* getModel() const noexcept { return model.get(); }
    int getSavedWidth() const noexcept { return savedWidth; }
    // True while this row's collapse or expand animation runs.
    bool isAnimating() const noexcept { return animator.isAnimating(); }
    juce::ComponentBoundsConstrainer& getConstrainer() noexcept { return constrainer; }
    juce::ResizableCornerComponent& getResizer() noexcept { return resizer; }

    juce::String getTooltip() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    static constexpr int collapsedWidth = 20;

    // A strip of rows marks itself, so rows know whether a strip holds them without knowing the strip's class.
    static void markAsRowStrip (juce::Component& strip);
    static bool isRowStrip (const juce::Component* component);

protected:
    // Hides the row when it is the content of a popped-out window (the window then deletes both); true then.
    bool hideFromOwningWindow();

    EffectsReferencer::Ptr model;
    juce::ComponentAnimator animator;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent resizer{ this, &constrainer };
    std::unique_ptr<QL_Button> enableButton;
    int savedWidth = 400;

private:
    void initialise();
    bool anyRowAnimating() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicControl)
};
