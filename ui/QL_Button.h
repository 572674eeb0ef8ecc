#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/ParamLinkableComponent.h"
#include "ui/PlacedText.h"

#include <functional>
#include <memory>

class MidiParam;
class ParameterValueObject;

// The on/off control bound to a parameter: a click toggles it between 0 and 1, or, for a momentary trigger,
// holds it at 1 while the mouse is down; a right click opens the parameter's learn menu. It draws a translucent
// plate in the parameter's colour, ringed while on, with the parameter's icon, or its name, on top.
class QL_Button : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public juce::KeyListener,
                  public ParamLinkableComponent
{
public:
    // A null parameter leaves the button on a private parameter that getOrCreateParam makes.
    explicit QL_Button (MidiParam* param);
    ~QL_Button() override;

    MidiParam* getOrCreateParam();
    MidiParam* getParam() const;

    // 0: toggle, 1: momentary trigger.
    void setParamToggleMode (int mode);
    // The button alone holds its parameter at 1 while pressed and puts it back to 0 on release, leaving the
    // parameter's own mode and values as they are (a trigger whose value carries a velocity from elsewhere).
    void setMomentary (bool on) noexcept { momentary = on; }
    void setSquare (int squareStyleToUse);

    void refresh();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    // Where and in which font the name is drawn; nothing for a button that shows its icon instead.
    PlacedText placeName() const;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    // Joining a window takes the parameter's colours at once: the button shows its state from its first paint.
    void parentHierarchyChanged() override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged (bool, juce::Component*) override { return false; }

    std::function<void()> onClick;
    int squareStyle = 12;

private:
    void linkTo (MidiParam* p);
    // The parameter's own colour (its value object's, else its tint), or transparent when it has none.
    juce::Colour getParamColour() const;
    // The plate's on and off colours from the parameter's colour.
    void deriveColours();

    juce::GlowEffect glow;
    juce::WeakReference<MidiParam> param;
    std::unique_ptr<MidiParam> ownParam;
    bool gestureOpenedHere = false;
    bool momentary = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QL_Button)
};

// The off-state and on-state icons of a value object, with their fills and a stroke of 1.75.
std::unique_ptr<juce::DrawablePath> makeButtonIconDrawable (const ParameterValueObject& object);
std::unique_ptr<juce::DrawablePath> makeButtonOnIconDrawable (const ParameterValueObject& object);
