/*
 * Shows a row of loop lengths, each double the one before, starting at base, and lets the mouse
 * hold a loop roll on them. Pressing a cell sets the length and raises the trigger, dragging
 * changes the length, and releasing lowers the trigger. The 10-pixel arrow zones at the ends halve
 * or double base instead, which slides the row along the lengths. Painting and hit testing share
 * the same cell geometry, so a change to one has to be matched in the other.
 */
#include "deck/TrackLoopControl.h"

#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
constexpr float smallestBase = 1.0f / 64.0f;

// The tolerance is relative because the lengths span 1/64 to 16: it is about 0.0016 at 16 but only
// 0.0000016 at 1/64.
bool sameLength (float a, float b) noexcept
{
    return std::abs (a - b) <= 1.0e-4f * std::max (std::abs (a), std::abs (b));
}
} // namespace

TrackLoopControl::TrackLoopControl (MidiParam* lengthParam, MidiParam* triggerParam)
    : length (lengthParam), trigger (triggerParam)
{
    setOpaque (true);
    for (auto* p : { lengthParam, triggerParam })
        if (p != nullptr)
            p->addChangeListener (this);
}

TrackLoopControl::~TrackLoopControl()
{
    for (auto* p : { length.get(), trigger.get() })
        if (p != nullptr)
            p->removeChangeListener (this);
}

// The 20 pixels are the two arrow zones. A width of 200 gives 180 / 30 = 6 cells; from 350 on the
// count stays at 11, one for each label, and cellWidth() widens the cells instead.
int TrackLoopControl::cellCount (int width) noexcept
{
    return juce::jmax (1, juce::jmin ((width - 20) / 30, 11));
}

int TrackLoopControl::cellWidth (int width) noexcept
{
    return juce::jmax (1, (width - 20) / cellCount (width));
}

juce::String TrackLoopControl::labelFor (float bars)
{
    static const char* const labels[] = { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8", "16" };
    // Index 6 is one bar, so k = 0 is 2^-6 = 1/64 and k = 10 is 2^4 = 16. Any other length gets an
    // empty label.
    for (int k = 0; k < 11; ++k)
        if (sameLength (bars, std::ldexp (1.0f, k - 6)))
            return labels[k];
    return {};
}

float TrackLoopControl::lengthAt (float x) const
{
    const auto c = (float) cellWidth (getWidth());
    // At width 200 a cell is 30 wide, so with base 1/4 an x of 75 gives floor(65 / 30) = 2 and a
    // length of 1. An x left of 10 gives a negative power and so a length below base.
    return base * std::pow (2.0f, std::floor ((x - 10.0f) / c));
}

void TrackLoopControl::mouseDown (const juce::MouseEvent& e)
{
    if (! usable())
        return;
    const int w = getWidth();
    const auto x = e.position.x;
    if (x < 10.0f)
    {
        if (base > smallestBase && ! sameLength (base, smallestBase))
            base *= 0.5f;
    }
    else if (x > (float) (w - 10))
    {
        const int c = cellWidth (w);
        // Compares the last cell's length with 16, so the row stops once it ends there. With 6
        // cells and base 1/4 the last is 8, so base becomes 1/2; the last is then 16 and another
        // press changes nothing.
        if (base * std::pow (2.0f, (float) ((w - 20) / c - 1)) < 16.0f)
            base *= 2.0f;
    }
    else
    {
        // The length first: the roll then starts on the cell's own length, where the length set after the
        // trigger would shorten a roll already placed on the last length and jump back at once.
        if (auto* l = length.get())
            l->setPlainValue (lengthAt (x));
        if (auto* t = trigger.get())
            t->setPlainValue (1.0f);
    }
    repaint();
}

void TrackLoopControl::mouseDrag (const juce::MouseEvent& e)
{
    if (! usable())
        return;
    if (auto* l = length.get())
        l->setPlainValue (lengthAt (e.position.x));
    repaint();
}

void TrackLoopControl::mouseUp (const juce::MouseEvent&)
{
    // There is no usable() test here, so the trigger returns to 0 even if the control became
    // unusable during the press.
    if (auto* t = trigger.get())
        t->setPlainValue (0.0f);
    repaint();
}

void TrackLoopControl::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 30 || h < 30)
        return;

    const auto text = findColour (StyleSheet::textColourId);
    const auto accent = findColour (StyleSheet::accentColourId);
    g.fillAll (findColour (StyleSheet::panelColourId));

    const auto mid = (float) h * 0.5f;
    juce::Path arrows;
    arrows.addTriangle (10.0f, mid - 5.0f, 10.0f, mid + 5.0f, 0.0f, mid);
    arrows.addTriangle ((float) w - 10.0f, mid - 5.0f, (float) w - 10.0f, mid + 5.0f, (float) w, mid);
    g.setColour (text);
    g.fillPath (arrows);

    // The highlighted strips have the same limits as the arrow zones in mouseDown().
    const bool over = isMouseOver (false);
    if (over)
    {
        const auto x = getMouseXYRelative().x;
        g.setColour (text.withAlpha (0.3f));
        if (x < 10)
            g.fillRect (0, 0, 10, h);
        else if (x > w - 10)
            g.fillRect (w - 10, 0, 10, h);
    }

    const bool rolling = trigger != nullptr && trigger->getPlainValue() != 0.0f;
    // With no length parameter, -1 matches none of the positive cell lengths, so no cell is
    // marked. An unusable control gets n = 0 and draws just its arrows and frame.
    const auto current = length != nullptr ? length->getPlainValue() : -1.0f;
    const int n = usable() ? cellCount (w) : 0, c = cellWidth (w);
    g.setFont (juce::Font (11.0f));
    for (int i = 0; i < n; ++i)
    {
        const auto cellLength = base * std::ldexp (1.0f, i);
        const int x = 10 + i * c;
        const auto box = juce::Rectangle<float> ((float) x, 4.0f, (float) c, (float) (h - 8));
        auto labelColour = text;
        if (sameLength (cellLength, current))
        {
            if (rolling)
            {
                g.setColour (accent.withBrightness (0.1f));
                g.fillRoundedRectangle (box, 6.0f);
                g.setColour (accent.withBrightness (1.0f));
                g.drawRoundedRectangle (box, 6.0f, 1.0f);
                labelColour = accent;
            }
            else if (over)
            {
                g.setColour (text.withAlpha (0.3f));
                g.fillRoundedRectangle (box, 6.0f);
            }
            else
            {
                g.setColour (text.withAlpha (0.3f));
                g.drawRoundedRectangle (box, 6.0f, 1.0f);
            }
        }
        g.setColour (labelColour);
        g.drawFittedText (labelFor (cellLength), juce::Rectangle<int> (x, 0, c, h), juce::Justification::centred, 1);
    }

    g.setColour (findColour (StyleSheet::strongColourId));
    g.drawRect (getLocalBounds());
}
