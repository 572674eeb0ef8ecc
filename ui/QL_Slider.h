#pragma once

#include "framework/SharedTicker.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/NameAndValueLabel.h"
#include "ui/ParamLinkableComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class MidiParam;
class SharedKnobCache;

// The continuous control bound to a parameter: a rotary knob, a value bar when elongated, a switch for a
// two-state parameter, or a linear fader. It observes its parameter through a weak reference and follows its
// change broadcasts on the message thread; it edits it by mouse (drag, fine drag, Alt reset, click on a bar) and by
// typed values, and opens the parameter menu on a right click. Its label shows the name, and the value for a
// moment after each change.
class QL_Slider : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public ParamLinkableComponent,
                  public juce::SettableTooltipClient,
                  public juce::Timer,
                  public juce::Label::Listener,
                  public juce::AsyncUpdater
{
public:
    static constexpr int trailSize = 48;

    explicit QL_Slider (MidiParam* param);
    ~QL_Slider() override;

    void setParameter (MidiParam* param, bool rename);
    MidiParam* getParam() const;

    void setDisplayName (const juce::String& name);
    void updateNameLabel();
    void refreshLinkedParameter();
    void hideNameAndValueLabel();

    NameAndValueLabel& getLabel() noexcept { return label; }

    //==============================================================================
    // The parameter menu (without the owner's "Parameter" list, which the mouse handler appends) and the two
    // result handlers, which receive nothing once the slider is gone.
    void showParameterMenu (juce::PopupMenu& menu, MidiParam* param, bool developerAccount);
    static void handleParameterMenuResult (int result, QL_Slider* slider);
    static void handleValueNameMenuResult (int result, QL_Slider* slider);
    // The menu of the parameter's value names: ids 1 to n.
    static juce::PopupMenu buildValueNameMenu (const MidiParam& param);

    // The colour of a parameter: the tint at the end of its chain of mirror sources.
    static juce::Colour getParamColour (const MidiParam& param);
    // Exactly 0..1 as its current range, with integer steps.
    static bool isTwoState (const MidiParam& param);
    // Where and in which font a two-state slider draws its name over its switch; nothing when it draws none.
    PlacedText placeSwitchName() const;

    //==============================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void setVisible (bool shouldBeVisible) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    void moved() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void labelTextChanged (juce::Label*) override {}
    void editorShown (juce::Label*, juce::TextEditor&) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override;
    void handleAsyncUpdate() override;

    //==============================================================================
    // Set by the panels before layout.
    int style = juce::Slider::RotaryHorizontalVerticalDrag;
    bool alwaysKnob = false;
    // Keeps the drawing style and the label layout whatever the proportions.
    bool fixedStyle = false;
    bool labelOnly = false;
    bool showLabel = true;
    bool nameFollowsParameter = false;

    // The modulation trail: a ring of recent audio-rate maxima and minima, frozen and faded when it stops.
    std::array<float, trailSize> trailHigh {}, trailLow {};
    int trailCount = 0;
    std::array<float, trailSize> frozenHigh {}, frozenLow {};
    int frozenCount = 0;
    float frozenFade = 0.0f;
    // The block-rate modulation offset the timer last saw published; a change repaints the control.
    float shownModulation = 0.0f;

    float dragStartValue = 0.0f;

    // The knob's cached layers are blitted trimmed to their drawn pixels (the rest is fully transparent and leaves
    // the picture below unchanged); false blits each layer whole, as drawn.
    bool trimLayers = true;

protected:
    // Seams of the windowing system: showing a menu and putting the pointer back after a drag.
    using MenuHandler = void (*) (int, QL_Slider*);
    virtual void showMenu (juce::PopupMenu menu, MenuHandler handler);
    virtual void movePointerTo (juce::Point<float> screenPosition);

private:
    // Ends the gesture of a drag this knob opened, once.
    void endOpenDrag();
    struct Layer
    {
        bool dirty = true;
        std::unique_ptr<juce::Drawable> working; // the track's own recoloured copy; the others draw the shared graphics
        juce::Image image { juce::Image::ARGB, 50, 50, true };
        // The part of image holding every pixel that is not fully transparent, shared with image.
        juce::Image drawn;
        juce::Point<int> drawnOrigin;
        juce::Image frame;
        int lastFrame = -1;
        juce::uint32 lastColour = 0xffffffffu;
        juce::Path path;
    };

    struct ValueArc
    {
        juce::Path path;
        float angle = -1.0f, x = 0.0f, y = 0.0f, size = 0.0f;
    };

    void applyDragRule (const juce::MouseEvent& e);
    void openModLinkViewer();
    void openParameterEditor();
    void showParameterMenuForMouse();

    // Drawing.
    void deriveColours (MidiParam& p);
    void paintKnob (juce::Graphics& g, MidiParam& p);
    void paintBar (juce::Graphics& g, MidiParam& p);
    void paintSwitch (juce::Graphics& g, MidiParam& p);
    void paintFader (juce::Graphics& g, MidiParam& p);
    void paintLinkOverlay (juce::Graphics& g, MidiParam& p);
    void paintTrail (juce::Graphics& g, const std::function<void (float from, float to, float alpha)>& span,
                     float f, float alphaScale);
    void loadKnobGraphics();
    void renderLayer (int index, juce::Rectangle<float> square, float angle, juce::Colour colour);
    void drawLayer (juce::Graphics& g, const Layer& layer) const;
    juce::Image makeLayer1Frame (int frameIndex, int size);
    static void recolour (juce::Image& image, juce::Colour colour);
    float getLayer2Angle() const;

    std::shared_ptr<SharedKnobCache> knobCache;
    std::array<Layer, 4> layers;
    float knobAngle = 0.0f;
    float lastScreenX = 0.0f, lastScreenY = 0.0f;
    ValueArc valueArc;
    juce::Colour darkColour, midColour, baseColour, loadedColour;
    bool knobGraphicsParsed = false;

    juce::GlowEffect glow;
    juce::WeakReference<MidiParam> param;
    bool dragOpen = false;
    juce::Point<float> mouseDownScreenPosition;
    NameAndValueLabel label { "name", *this };
    // Calls timerCallback 30 times a second, in step with every other slider: one wake-up serves them all.
    SharedTicker::Subscription ticker { 33, [this] { timerCallback(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (QL_Slider)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QL_Slider)
};
