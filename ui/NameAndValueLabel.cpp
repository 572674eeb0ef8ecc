/*
 * Shows a slider's name and, for a while after its parameter changes, the formatted value instead.
 * A change message goes through changeListenerCallback to showValueFor, which takes the text from
 * getValueText and starts the timer that puts the name back. getValueText also records the value
 * it formatted, so a message that brings no new value is ignored. Painting picks a layout from the
 * slider's proportions or, for a labelOnly slider, draws name and value together.
 */
#include "ui/NameAndValueLabel.h"

#include "framework/MidiParam.h"
#include "ui/QL_Slider.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
bool isPowerOfTwoAboveOne (double x)
{
    const auto n = (long long)x;
    // Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, but 6 & 5 is 4.
    return n > 1 && (n & (n - 1)) == 0;
}

double fractionOf (double x)
{
    return x - std::floor (x);
}

juce::String formatNumber (double v)
{
    const auto a = std::abs (v);
    const auto frac = fractionOf (a);
    // Above 10 the decimals are cut off, not rounded: 12.7 gives 12. Smaller values keep one or
    // two decimals (3.46 gives 3.5, 0.256 gives 0.26) unless the fraction is too small to matter,
    // as in 2.05, which gives 2.
    if (frac == 0.0 || a > 10.0)
        return juce::String ((long long)v);
    if (a > 1.0)
        return frac < 0.1 ? juce::String ((long long)v) : juce::String (v, 1);
    return frac < 0.01 ? juce::String ((long long)v) : juce::String (v, 2);
}
} // namespace

NameAndValueLabel::NameAndValueLabel (const juce::String& name, QL_Slider& owner)
    : juce::Label (name, name), displayName (name), slider (owner)
{
    setFont (fontWithKerning (12.0f, 0.075f));
    setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    setSize (50, 10);
    listenTo (owner.getParam());
}

NameAndValueLabel::~NameAndValueLabel()
{
    // Otherwise the parameter would go on calling a destroyed label.
    listenTo (nullptr);
}

void NameAndValueLabel::setName (const juce::String& newName)
{
    displayName = newName;
    juce::Label::setName (newName);
    setText (newName, juce::sendNotification);
}

void NameAndValueLabel::listenTo (MidiParam* p)
{
    // Leaves the old parameter before joining the new one; null just stops the listening.
    if (auto* old = listened.get())
        old->removeChangeListener (this);
    listened = p;
    if (p != nullptr)
        p->addChangeListener (this);
}

void NameAndValueLabel::showValueFor (int milliseconds)
{
    setText (getValueText(), juce::dontSendNotification);
    // Starting a running timer restarts its count, so during a stream of changes the name returns
    // only after the last one.
    startTimer (milliseconds);
}

void NameAndValueLabel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* p = slider.getParam();
    if (p == nullptr || p->getValue() == lastShownValue)
        return;
    showValueFor (1000);
}

void NameAndValueLabel::timerCallback()
{
    // The timer is left running, so a later tick puts the name back once the editing is over.
    if (isBeingEdited())
        return;
    setText (displayName, juce::dontSendNotification);
    stopTimer();
}

juce::String NameAndValueLabel::getValueText()
{
    auto* p = slider.getParam();
    if (p == nullptr)
        return {};

    // Recorded ahead of the formatting and its early returns, for changeListenerCallback to
    // compare with.
    lastShownValue = p->getValue();

    auto* vo = p->getValueObject();
    double v = p->getPlainValue();
    auto prefix = vo != nullptr ? p->displayPrefix : juce::String();
    auto units = p->getUnits();

    if (!p->choices.isEmpty() && !p->isChoice)
    {
        // The place in the range picks the text, rounded down: with 5 choices a normalised 0.5
        // gives index 2, and only 1.0 gives index 4.
        const auto s = juce::jlimit (0.0f, 1.0f, p->getNormalisableRange().convertTo0to1 ((float)v));
        const auto index = (int)((float)(p->choices.size() - 1) * s);
        return p->choices[juce::jlimit (0, p->choices.size() - 1, index)];
    }

    if (units == "meas")
        prefix = (vo != nullptr && vo->getBeatQuantisation() != 0) ? "1/" : "";

    bool skipThousands = false;
    if (prefix == "1/" || prefix == "1:")
    {
        juce::String sign;
        if (v < 0.0)
        {
            sign = "-";
            v = -v;
        }

        // This also keeps 0 away from the division below.
        if (v < 0.0001 || v + 0.0001 > 1.0)
        {
            prefix = sign; // whole values show plainly with their units
        }
        else
        {
            prefix = sign + prefix;
            v = 1.0 / v;
            units = {};
            // A value of 1/6 has become 6 here; 6 / 3 is 2, a power of two, so it shows as 1/4
            // trip.
            if (isPowerOfTwoAboveOne (std::round (v / 3.0)))
            {
                v = std::round (2.0 * v / 3.0);
                units = "trip";
            }
            // A value of 0.375 has become 2.667; three times that is 8, so it shows as 1/4 dot.
            if (isPowerOfTwoAboveOne (std::round (3.0 * v)))
            {
                v = std::round (1.5 * v);
                units = "dot";
            }
        }
    }
    else if (prefix == ":1")
    {
        // 0.75 gives 4.0:1, while 1 divides by zero and shows the infinity sign.
        const auto f = 1.0 / (1.0 - v);
        prefix = (std::isinf (f) ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e")) : juce::String (f, 1)) + ":";
        v = 1.0;
        skipThousands = true;
    }

    if (!skipThousands && v >= 1000.0)
    {
        // 1500 ms becomes 1.5 s, and 1500 Hz becomes 1.5 kHz.
        units = units == "ms" ? juce::String ("s") : "k" + units;
        v /= 1000.0;
    }

    if (units == "ms" && v <= 0.01)
    {
        v *= 1000.0;
        units = juce::CharPointer_UTF8 ("\xc2\xb5s");
    }

    // Catches values just below a whole number: formatNumber would cut 11.9995 to 11, so it
    // becomes 12 first.
    if (std::abs (fractionOf (std::abs (v)) - 1.0) < 0.001)
        v = std::round (v);

    if (units == "semis")
    {
        // A range that starts at 0 or above and ends past 24 is read as note numbers, not an
        // interval: 60 shows as C4.
        const auto range = p->getMaxRange();
        if (range.start >= 0.0f && range.end > 24.0f)
            return juce::MidiMessage::getMidiNoteName ((int)v, false, true, 4);
    }

    return prefix + formatNumber (v) + " " + units;
}

void NameAndValueLabel::paint (juce::Graphics& g)
{
    auto colour = findColour (juce::Label::textColourId);
    if (!slider.isEnabled())
        colour = colour.withMultipliedSaturation (0.5f).withAlpha (0.4f);

    if (isBeingEdited())
    {
        // At zero alpha the text is invisible, so it does not show behind the open editor.
        g.setColour (colour.withAlpha (0.0f));
        g.setFont (getFont());
        g.drawText (getText(), getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    g.setColour (colour);

    if (slider.labelOnly)
    {
        paintCompact (g, colour);
        return;
    }

    placeText (getText()).draw (g);
}

bool NameAndValueLabel::drawsUpright() const
{
    const auto sw = (float)slider.getWidth(), sh = (float)slider.getHeight();
    // A slider without height counts as square, which avoids dividing by zero.
    const auto ratio = sh > 0.0f ? sw / sh : 1.0f;
    return ratio <= 0.5f && slider.style == juce::Slider::RotaryHorizontalVerticalDrag;
}

PlacedText NameAndValueLabel::placeText (const juce::String& shown) const
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto bounds = getLocalBounds().toFloat();
    if (slider.labelOnly)
    {
        // The compact look: the name in small letters beside or above the value.
        const auto nameFont = fontWithKerning (9.0f, 0.075f);
        const auto name = slider.getName();
        if (w >= 1.5f * h)
            return { name, nameFont, { 0.0f, 0.0f, (float)nameFont.getStringWidth (name), h },
                     juce::Justification::centredLeft };
        return { name, nameFont, { 0.0f, 0.0f, w, h * 0.5f - 2.0f }, juce::Justification::centredBottom };
    }

    const auto sw = (float)slider.getWidth(), sh = (float)slider.getHeight();
    const auto ratio = sh > 0.0f ? sw / sh : 1.0f;
    const auto squeeze = getMinimumHorizontalScale();
    // The label's own font serves its text editor; the text is drawn in the drawing context's default font.
    PlacedText placed{ shown, juce::Font(), bounds, juce::Justification::centred, 1, squeeze };
    if (ratio > 0.5f && ratio < 2.0f)
        placed.justification = juce::Justification::centredBottom;
    else if (ratio >= 2.0f)
    {
        if (getWidth() < 20 || getHeight() < 10)
            return {};
        placed.area = bounds.reduced (3.0f);
    }
    else if (drawsUpright())
    {
        // Read upwards along the bar: the box is the label itself turned a quarter about its centre.
        const auto centre = bounds.getCentre();
        placed.area = juce::Rectangle<float> (h, w).withCentre (centre);
        placed.transform = juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y);
    }
    else
        placed.font = placed.font.withHeight (juce::jmin (placed.font.getHeight(), h));
    return placed.shrunkToFit();
}

void NameAndValueLabel::paintCompact (juce::Graphics& g, juce::Colour textColour)
{
    // The text only decides whether anything is drawn: for a labelOnly slider placeText uses the
    // slider's name instead.
    if (getText().isEmpty())
        return;

    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto name = placeText (getText());
    const auto nameWidth = name.area.getWidth();
    // Must stay the same test as in placeText, or the value box would no longer match where the
    // name was put.
    const auto wide = w >= 1.5f * h;

    g.setColour (textColour.withMultipliedAlpha (0.7f));
    name.draw (g);

    // Cuts the units off at the first space, so "1.5 kHz" shows as 1.5. The call also updates
    // lastShownValue on each paint.
    const auto value = getValueText().upToFirstOccurrenceOf (" ", false, false);
    const auto area = wide ? juce::Rectangle<float> (nameWidth + 2.0f, 0.0f, w - nameWidth - 4.0f, h)
                           : juce::Rectangle<float> (0.0f, h * 0.5f + 2.0f, w, h * 0.5f - 2.0f);
    g.setColour (textColour.withAlpha (0.1f));
    g.fillRect (area);
    g.setFont (fontWithKerning (11.0f, 0.075f));
    g.setColour (textColour);
    g.drawText (value, area, juce::Justification::centred, true);
}
