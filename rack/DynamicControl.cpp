/*
 * Draws and animates one row: a framed, named box that a click folds to a narrow bar and another
 * click opens to its former width. resized() records that width in savedWidth, mouseUp() uses it
 * as the target of the opening animation, and paint() picks the open or the folded look by the
 * current width. Folding needs a parent marked by markAsRowStrip(). The model leads to the host,
 * which mouseDown() activates.
 */
#include "rack/DynamicControl.h"

#include "framework/MidiParam.h"
#include "rack/EffectsHost.h"
#include "ui/QL_Button.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

namespace
{
// Set on the parent, so that a row can recognise a strip without knowing its class.
const juce::Identifier rowStripProperty ("rowStrip");
// A release less than 15 px from the press is a click. CollapsingRowUI pops rows out from 15 px
// on, so one gesture cannot do both.
constexpr int clickTravel = 15;
constexpr int animationMs = 100;
} // namespace

DynamicControl::DynamicControl (const juce::String& name)
{
    const juce::MessageManagerLock lock;
    model = new EffectsReferencer();
    constrainer.setSizeLimits (200, 100, 500, 300);
    setHueAndSaturationShift (-0.05f, 1.05f);
    // In a row made without a host the children get no clicks; the other constructor lets them
    // through.
    setInterceptsMouseClicks (true, false);
    setName (name);
    setComponentID (name);
    initialise();
    addKeyListener (this);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

DynamicControl::DynamicControl (const juce::String& name, EffectsHost* host)
{
    model = new EffectsReferencer (host);
    constrainer.setSizeLimits (200, 120, 600, 400);
    setHueAndSaturationShift (-0.05f, 1.01f);
    setInterceptsMouseClicks (true, true);
    setName (name);
    setComponentID (name);
    initialise();
}

DynamicControl::~DynamicControl()
{
    removeKeyListener (this);
    removeMouseListener (this);
    // With false the row stays at its present size. A jump to the animation's end would call
    // resized() on a row already being destroyed.
    animator.cancelAllAnimations (false);
}

void DynamicControl::initialise()
{
    // Calls this class's own resized(), as the derived class is not constructed yet, and so
    // savedWidth starts at 400.
    setSize (400, 100);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);
    addMouseListener (this, true);
    resizer.setWantsKeyboardFocus (false);
    addAndMakeVisible (resizer);
}

void DynamicControl::markAsRowStrip (juce::Component& strip)
{
    strip.getProperties().set (rowStripProperty, true);
}

bool DynamicControl::isRowStrip (const juce::Component* component)
{
    return component != nullptr && (bool)component->getProperties().getWithDefault (rowStripProperty, false);
}

EffectsHost* DynamicControl::getEffectsHost()
{
    return model != nullptr ? model->getHost() : nullptr;
}

void DynamicControl::addEnableButton (MidiParam& param)
{
    if (enableButton != nullptr)
        removeChildComponent (enableButton.get());
    enableButton = std::make_unique<QL_Button> (&param);
    enableButton->setColour (juce::TextButton::buttonColourId, juce::Colours::goldenrod.withAlpha (0.0f));
    enableButton->setColour (juce::TextButton::buttonOnColourId, juce::Colours::goldenrod.withAlpha (0.75f));
    // Keeps the button above children that are added later.
    enableButton->setAlwaysOnTop (true);
    enableButton->setName ("enable");
    addAndMakeVisible (*enableButton);
    resized();
}

juce::String DynamicControl::getTooltip()
{
    return "Dynamic Control\n select a control to view";
}

//==============================================================================
bool DynamicControl::isRepeatOfHandledEvent (const juce::MouseEvent& e, juce::Time& lastHandled)
{
    // The row hears its own events twice: as the component and as a listener of its own mouse events.
    if (e.eventTime == lastHandled)
        return true;
    lastHandled = e.eventTime;
    return false;
}

void DynamicControl::mouseDown (const juce::MouseEvent& e)
{
    if (isRepeatOfHandledEvent (e, lastDown))
        return;
    if (auto* host = model->getHost())
        host->activate();
}

bool DynamicControl::anyRowAnimating() const
{
    if (animator.isAnimating())
        return true;
    // Siblings count too, since the strip moves the neighbours while one row changes its width.
    if (auto* parent = getParentComponent())
        for (auto* sibling : parent->getChildren())
            if (auto* row = dynamic_cast<DynamicControl*> (sibling); row != nullptr && row->isAnimating())
                return true;
    return false;
}

void DynamicControl::mouseUp (const juce::MouseEvent& e)
{
    if (isRepeatOfHandledEvent (e, lastUp))
        return;
    auto* parent = getParentComponent();
    // Clicks on child controls, longer drags and rows outside a strip stop here.
    if (e.originalComponent != this || e.getDistanceFromDragStart() >= clickTravel || !isRowStrip (parent))
        return;

    if (anyRowAnimating())
    {
        parent->repaint (getBounds());
        return;
    }

    auto target = getBounds().withWidth (collapsedWidth);
    const auto animate = [this] (juce::Rectangle<int> bounds)
    { animator.animateComponent (this, bounds, 1.0f, animationMs, false, 1.0, 0.1); };

    // The order of the two tests matters. On a folded row the first starts the opening, and
    // isAnimating() then keeps the second from folding it again at once. On an open row the first
    // fails, and a click within the leftmost collapsedWidth pixels folds it.
    if (getWidth() == collapsedWidth)
        animate (target.withWidth (savedWidth));

    if (e.getEventRelativeTo (this).x < collapsedWidth && !animator.isAnimating (this))
        animate (target);
}

//==============================================================================
void DynamicControl::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const int w = getWidth(), h = getHeight();

    auto fill = findColour (StyleSheet::sectionColourId);
    auto outline = findColour (StyleSheet::strongColourId);
    const float brightness = isMouseButtonDown (true) ? 1.5f : (isMouseOver (true) ? 1.3f : 1.0f);
    fill = fill.withMultipliedBrightness (brightness);
    outline = outline.withMultipliedBrightness (brightness);

    g.setColour (fill);
    g.fillRoundedRectangle (0.0f, 0.0f, (float)w, (float)h, 4.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (1.0f, 1.0f, (float)w - 2.0f, (float)h - 2.0f, 4.0f, 1.0f);

    if (animator.isAnimating (this))
        return;

    g.setColour (findColour (StyleSheet::textAccentColourId));
    if (w <= collapsedWidth)
    {
        auto text = getName();
        if (text.isEmpty())
            text = model->itemName.toString();
        g.setFont (juce::Font (12.0f, juce::Font::plain));
        if (h > collapsedWidth)
        {
            const juce::Graphics::ScopedSaveState state (g);
            // A quarter turn anticlockwise about (10, h - 10), so the text reads upwards. With h
            // at 100 the box at (2, 80), 80 by 20, lands on x 0 to 20 and y 18 to 98. The saved
            // state undoes the turn afterwards.
            g.addTransform (juce::AffineTransform::rotation (-1.57f, 10.0f, (float)h - 10.0f));
            g.drawText (text, juce::Rectangle<int> (2, h - 20, h - 20, 20), juce::Justification::centred, true);
        }
        else
        {
            g.drawText (text, juce::Rectangle<int> (0, 0, w, 20), juce::Justification::centred, true);
        }
        return;
    }

    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText (getName(), juce::Rectangle<int> (20, 4, 100, 15), juce::Justification::centredLeft, false);
    if (model->getHost() != nullptr)
    {
        g.setFont (juce::Font (12.0f, juce::Font::plain));
        const juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::rotation (-1.57f, 10.0f, (float)h - 10.0f));
        g.drawText (model->getHostName(), juce::Rectangle<int> (2, h - 20, h - 20, 20), juce::Justification::centred,
                    true);
    }
}

void DynamicControl::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w >= 50 && h >= 50)
    {
        // An animation passes through widths that must not be remembered: a row folding from 300
        // px may report 200 and 120 on the way, yet savedWidth stays 300. Below 50 px nothing is
        // recorded either.
        if (!animator.isAnimating (this))
            savedWidth = w;
        resizer.setVisible (true);
    }
    else
    {
        resizer.setVisible (false);
    }
    resizer.setBounds (w - 12, h - 12, 12, 12);
    if (enableButton != nullptr)
        enableButton->setBounds (2, 2, 16, 16);
    repaint();
}

//==============================================================================
bool DynamicControl::hideFromOwningWindow()
{
    auto* window = findParentComponentOfClass<SettingsWindow>();
    // The row must be the window's own content; a row inside a strip stays visible.
    if (window == nullptr || window->getContent() != this)
        return false;
    setVisible (false);
    return true;
}

bool DynamicControl::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    if (origin != this || (key != juce::KeyPress::deleteKey && key != juce::KeyPress::backspaceKey))
        return false;
    hideFromOwningWindow();
    // False even after hiding, so the key is passed on and not used up here.
    return false;
}
