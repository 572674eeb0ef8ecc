/*
 * Draws and drives a push button whose on/off state lives in its parameter: paint() reads the
 * value afresh and a press writes it. linkTo() registers the button as a change listener, and a
 * change leads to refresh(), which, once the button is showing, picks the glow, derives the plate
 * colours and repaints. mouseDown() opens a change gesture and mouseUp() closes it, with
 * gestureOpenedHere carrying that fact between them. The plate and the ring are drawn by free
 * functions that work on a plain component, through its colours and properties.
 */
#include "ui/QL_Button.h"

#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "ui/QL_Slider.h"
#include "ui/StyleSheet.h"
#include "ui/TransportButtonBackground.h"

namespace
{
std::unique_ptr<juce::DrawablePath> makeIcon (const juce::Path& path, const juce::FillType& fill,
                                              const juce::FillType& stroke)
{
    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath (path);
    icon->setFill (fill);
    icon->setStrokeFill (stroke);
    icon->setStrokeThickness (1.75f);
    return icon;
}
} // namespace

// Fills 0 and 1 are the fill and stroke of the off icon, 2 and 3 those of the on icon, so the
// order of the array matters.
std::unique_ptr<juce::DrawablePath> makeButtonIconDrawable (const ParameterValueObject& object)
{
    return makeIcon (object.icon, object.fills[0], object.fills[1]);
}

std::unique_ptr<juce::DrawablePath> makeButtonOnIconDrawable (const ParameterValueObject& object)
{
    return makeIcon (object.secondIcon, object.fills[2], object.fills[3]);
}

void drawTransportButtonBackground (juce::Graphics& g, juce::Component& button, bool lit)
{
    const auto w = (float)button.getWidth(), h = (float)button.getHeight();
    if (w < 10.0f || h < 10.0f)
        return;
    const auto offColour = button.findColour (juce::TextButton::buttonColourId);
    auto colour = lit ? button.findColour (juce::TextButton::buttonOnColourId)
                      : offColour.withSaturation (juce::jmin (0.33f, offColour.getSaturation()));
    // This property swaps in the on colour only; the ring at the end still depends on lit.
    if ((bool)button.getProperties()["alwaysOn"])
        colour = button.findColour (juce::TextButton::buttonOnColourId);
    if (button.isMouseOverOrDragging())
        colour = colour.brighter (0.2f);
    if (!button.isEnabled())
        colour = colour.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.33f).withMultipliedBrightness (0.25f);
    // The hue shifts a little with the position: at (300, 150) by 450 / 15000 = 0.03 of the colour
    // circle.
    colour = colour.withRotatedHue ((float)(button.getX() + button.getY()) / 15000.0f);

    // Taken before the alpha is capped at 0.45, or the ring would be as faint as the plate.
    const auto ring = colour;
    colour = colour.withAlpha (juce::jmin (0.45f, colour.getFloatAlpha()));

    // The fade ends at the height or at half the width, whichever is larger. A 100 x 20 button
    // fades over 50 pixels, so at its bottom 60 % of the starting alpha is left.
    g.setGradientFill (juce::ColourGradient (colour, w * 0.5f, 0.0f, colour.withAlpha (0.0f), w * 0.5f,
                                             juce::jmax (h, w * 0.5f), false));
    const bool square = (bool)button.getProperties()["square"];
    const auto plate = juce::Rectangle<float> (1.0f, 1.0f, w - 2.0f, h - 2.0f);
    if (square)
        g.fillRect (plate);
    else
        g.fillRoundedRectangle (plate, h / 3.0f - 2.0f);
    if (lit)
        drawLitRing (g, button, ring, square);
}

void drawLitRing (juce::Graphics& g, juce::Component& button, juce::Colour colour, bool square)
{
    const auto w = (float)button.getWidth(), h = (float)button.getHeight();
    if (w < 10.0f || h < 10.0f || colour.isTransparent())
        return;
    // The ring stands out of the plate: bright on a dark theme, dark on a light one.
    const bool lightTheme = button.findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;
    const auto b = colour.getBrightness();
    g.setColour (lightTheme ? colour.withBrightness (juce::jmin (b, 0.3f)) : colour.withBrightness (juce::jmax (b, 0.9f)));
    const auto outline = juce::Rectangle<float> (1.75f, 1.75f, w - 3.5f, h - 3.5f);
    if (square)
        g.drawRect (outline, 1.5f);
    else
        g.drawRoundedRectangle (outline, juce::jmax (0.0f, h / 3.0f - 2.75f), 1.5f);
}

//==============================================================================
QL_Button::QL_Button (MidiParam* p)
{
    // The tooltip names the parameter in words: its display name, its host name only when it has none.
    if (p != nullptr)
        setTooltip (p->getParamName().isNotEmpty() ? p->getParamName() : p->getName (10));
    linkTo (p);
    if (p != nullptr && p->getValueObject() != nullptr)
        setName (p->getParamName());

    setRepaintsOnMouseActivity (true);
    if (isShowing())
        refresh();
}

QL_Button::~QL_Button()
{
    // The component keeps a bare pointer to its effect, so it is dropped before the effect can go.
    setComponentEffect (nullptr);
    if (auto* p = param.get())
        p->removeChangeListener (this);
    onClick = nullptr;
}

void QL_Button::linkTo (MidiParam* p)
{
    // Leaves the former parameter first, so that one parameter at most calls back here; passing
    // null just unlinks.
    if (auto* old = param.get())
        old->removeChangeListener (this);
    param = p;
    if (p != nullptr)
        p->addChangeListener (this);
}

MidiParam* QL_Button::getParam() const
{
    return param.get();
}

MidiParam* QL_Button::getOrCreateParam()
{
    if (param.get() == nullptr)
    {
        ownParam = std::make_unique<MidiParam> ("button", juce::NormalisableRange<float> (0.0f, 1.0f));
        linkTo (ownParam.get());
    }
    return param.get();
}

void QL_Button::setParamToggleMode (int mode)
{
    auto* p = getOrCreateParam();
    // Mode 1 becomes trigger mode 2, which the mouse handlers treat as held: on while pressed, off
    // on release.
    p->triggerMode = mode + 1;
    p->setRange (0.0f, 1.0f);
    p->setCurrentRange (0.0f, 1.0f);
    if (auto* vo = p->getValueObject())
        vo->integerSteps = true;
}

void QL_Button::setSquare (int value)
{
    if (value != squareStyle)
    {
        squareStyle = value;
        repaint();
    }
    // The background drawing reads this property and not squareStyle, so the two have to be set
    // together.
    getProperties().set ("square", value != 0);
}

juce::Colour QL_Button::getParamColour() const
{
    auto* p = param.get();
    auto* vo = p != nullptr ? p->getValueObject() : nullptr;
    // A transparent result means "no colour" to the callers, which is why a real colour is
    // returned fully opaque.
    if (vo == nullptr)
        return {};
    if (vo->getStoredColour().getAlpha() > 0)
        return vo->getStoredColour().withAlpha (1.0f);
    // A parameter without a colour of its own may carry a tint ("Enabled" gold, "Live" light blue); plain white is
    // no tint.
    const auto tint = QL_Slider::getParamColour (*p);
    return tint == juce::Colours::white ? juce::Colour() : tint.withAlpha (1.0f);
}

void QL_Button::deriveColours()
{
    // A parameter without a colour leaves the plate to the colours the owner gave the button.
    const auto colour = getParamColour();
    if (colour.isTransparent())
        return;
    // A brightness of 0.9 gives 0.66 for on and 0.33 for off; one of 0.05 is raised to 0.1 and
    // 0.05.
    const auto b = juce::jlimit (0.1f, 0.66f, colour.getBrightness());
    setColour (juce::TextButton::buttonOnColourId, colour.withBrightness (b));
    setColour (juce::TextButton::buttonColourId, colour.withBrightness (b * 0.5f));
}

void QL_Button::parentHierarchyChanged()
{
    // refresh() does nothing while the button is not showing, so the colours are also derived
    // here, without that condition.
    deriveColours();
    repaint();
}

void QL_Button::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void QL_Button::refresh()
{
    auto* p = param.get();
    if (!isShowing() || getWidth() <= 0 || getHeight() <= 0 || !sharedData->editorHasPainted.load() || p == nullptr
        || p->getValueObject() == nullptr)
        return;

    // Waiting for MIDI is tested before modulation, so a modulated parameter that is being learned
    // glows orange or green.
    if (p->isWaitingForMidi())
    {
        glow.setGlowProperties (3.0f, p->isMapped() ? juce::Colours::orange : juce::Colours::green);
        setComponentEffect (&glow);
    }
    else if (p->isModulated())
    {
        glow.setGlowProperties (3.0f, findColour (StyleSheet::strongColourId).interpolatedWith (juce::Colours::blue, 0.5f));
        setComponentEffect (&glow);
    }
    else
    {
        setComponentEffect (nullptr);
    }

    deriveColours();

    if (paramOwner != nullptr)
        setName (p->getParamName());

    repaint();
}

//==============================================================================
void QL_Button::mouseDown (const juce::MouseEvent&)
{
    auto* p = param.get();
    if (!isEnabled() || p == nullptr || p->getValueObject() == nullptr)
        return;

    // A true result ends the press here, before a gesture is opened or the value is touched.
    if (p->showLearnMenu (this))
        return;

    sharedData->lastTouchedParam = p;

    const bool held = p->triggerMode == 2 || momentary;
    const bool pressTrigger = held && p->getPlainValue() == 0.0f;
    p->beginChangeGesture();
    // From 0 a press writes 1 in both modes. From 1 it writes 0, and the release of a held button
    // then finds 0 and writes nothing more.
    p->setNormalisedValue (pressTrigger || p->getValue() == 0.0f ? 1.0f : 0.0f, true, 0.0);

    gestureOpenedHere = true;
    if (onClick)
        onClick();
    repaint();
}

void QL_Button::mouseUp (const juce::MouseEvent&)
{
    auto* p = param.get();
    if (p == nullptr || p->getValueObject() == nullptr)
        return;

    if (p->showLearnMenu (this))
        return;

    // Comes before the gesture is ended, so that the drop to 0 belongs to the same gesture as the
    // press.
    if ((p->triggerMode == 2 || momentary) && p->getPlainValue() != 0.0f)
        p->setNormalisedValue (0.0f, true, 0.0);

    // Every gesture opened by this button's press ends here, whatever the value is by now.
    if (std::exchange (gestureOpenedHere, false))
        p->endChangeGesture();

    repaint();
}

void QL_Button::paint (juce::Graphics& g)
{
    auto* p = param.get();
    auto* vo = p != nullptr ? p->getValueObject() : nullptr;
    if (vo == nullptr)
        return;

    const auto w = (float)getWidth(), h = (float)getHeight();
    const bool on = p->getPlainValue() > 0.0f;

    auto icon = makeButtonIconDrawable (*vo);
    if (on && !vo->secondIcon.isEmpty())
        icon = makeButtonOnIconDrawable (*vo);

    drawTransportButtonBackground (g, *this, on);

    const bool hasIcon = icon->getPath().getLength() > 0.0f;
    auto c = findColour (StyleSheet::textColourId);
    if (hasIcon)
        c = icon->getStrokeFill().colour;
    if (const auto own = getParamColour(); !own.isTransparent())
        c = own;

    const bool lightTheme = findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;
    // Keeps the sign readable on its theme: brightness at most 0.25 on a light one, at least 0.75
    // on a dark one.
    c = lightTheme ? c.withBrightness (juce::jlimit (0.0f, 0.25f, c.getBrightness()))
                   : c.withBrightness (juce::jlimit (0.75f, 1.0f, c.getBrightness()));
    if (!hasIcon)
        c = c.withSaturation (juce::jmin (0.33f, c.getSaturation()));
    if (!on)
        c = c.withMultipliedSaturation (0.3f);
    if (!on && p->highlightMark)
        c = c.withRotatedHue (0.1f).withBrightness (0.8f);

    if (w <= 9.0f || h <= 9.0f)
        return;

    const auto m = juce::jmin (h / 5.0f, w / 5.0f);
    if (hasIcon)
    {
        auto strokeColour = c.interpolatedWith (icon->getStrokeFill().colour, 0.5f);
        if (strokeColour.getPerceivedBrightness() > 0.66f)
            strokeColour = strokeColour.withBrightness (juce::jmin (strokeColour.getBrightness(), 0.66f));
        icon->setStrokeFill (strokeColour);
        const auto fill = icon->getFill().colour;
        // A transparent fill stays as it is, since mixing in the colour would fill an icon meant
        // as an outline.
        if (!fill.isTransparent())
            icon->setFill (c.interpolatedWith (fill, 0.5f));
        icon->setStrokeThickness (1.0f);
        icon->drawWithin (g, juce::Rectangle<float> (m, m, w - 2.0f * m, h - 2.0f * m), juce::RectanglePlacement::centred,
                          1.0f);
    }
    else
    {
        // The name keeps the theme's brightness: light names on dark themes, dark names on light ones.
        g.setColour (c);
        placeName().draw (g);
    }
}

PlacedText QL_Button::placeName() const
{
    auto* p = param.get();
    auto* vo = p != nullptr ? p->getValueObject() : nullptr;
    const auto w = (float)getWidth(), h = (float)getHeight();
    // A button with an icon, or too small to draw in, shows no name.
    if (vo == nullptr || w <= 9.0f || h <= 9.0f)
        return {};
    const bool on = p->getPlainValue() > 0.0f;
    // Chooses the icon by the same rule as paint(). The two must agree, or a name would be
    // reported where an icon is drawn.
    if ((on && ! vo->secondIcon.isEmpty() ? vo->secondIcon : vo->icon).getLength() > 0.0f)
        return {};
    const auto m = juce::jmin (h / 5.0f, w / 5.0f);
    // On a 60 x 30 button m is 6, the box is 54 x 24 at (3, 3) and the font 14 high; at a height
    // of 18 the font starts at 12. The layout squeezes the name sideways first, and the font
    // shrinks only if it still does not show whole.
    return PlacedText{ getName(), juce::Font (juce::jmin (h - 6.0f, 14.0f)),
                       juce::Rectangle<float> (m * 0.5f, m * 0.5f, w - m, h - m).toNearestInt().toFloat(),
                       juce::Justification::centred, 1, 0.0f }
        .shrunkToFit();
}
