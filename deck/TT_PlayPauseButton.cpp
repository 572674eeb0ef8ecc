/*
 * Draws the button in layers, from the plate through a gradient border to the icon, with the
 * parameter's value choosing the state colour and the icon. The state is read afresh at each
 * paint, and a missing parameter draws as stopped.
 */
#include "deck/TT_PlayPauseButton.h"

#include "framework/MidiParam.h"
#include "ui/StyleSheet.h"

void TT_PlayPauseButton::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto w = (float) getWidth(), h = (float) getHeight();
    // At 2 pixels or less the inset outline and the border's scale factor below would fall to zero
    // or negative.
    if (w <= 2.0f || h <= 2.0f)
        return;

    auto* p = getParam();
    const bool playing = p != nullptr && p->getPlainValue() != 0.0f;
    // Shifts the hue slightly with the button's x in its parent: at x = 300, k is 0.026, and the
    // state colour turns by half that, 0.013.
    const auto k = (float) getX() * 1.3f / 15000.0f;
    const auto state = (playing ? findColour (StyleSheet::greenColourId) : juce::Colours::olive).withRotatedHue (k / 2.0f);

    juce::Path outline;
    const auto corner = juce::jmin (h / 2.0f, w / 2.0f) - 1.0f;
    outline.addRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, corner);

    const auto fill = findColour (StyleSheet::panelColourId).darker (0.4f).withRotatedHue (k);
    g.setColour (fill);
    g.fillPath (outline);
    g.strokePath (outline, juce::PathStrokeType (0.7f));

    auto top = findColour (StyleSheet::strongColourId).withRotatedHue (k).interpolatedWith (state, 0.5f);
    auto bottom = fill.interpolatedWith (state, 0.5f);
    if (isMouseOver())
    {
        top = top.withMultipliedBrightness (1.5f);
        bottom = bottom.withMultipliedBrightness (1.5f);
    }
    g.setGradientFill (juce::ColourGradient::vertical (top, 0.0f, bottom, h));
    // The scale and the one-pixel shift keep the centre fixed while drawing the border about a
    // pixel inside the plate: at w = 80 the left edge moves from 1 to 1.975 and the right from 79
    // to 78.025.
    g.strokePath (outline, juce::PathStrokeType (1.7f),
                  juce::AffineTransform::scale (1.0f - 2.0f / w, 1.0f - 2.0f / h).translated (1.0f, 1.0f));

    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        const auto& icon = playing ? sheet->playIcon : sheet->pauseIcon;
        // This is a copy, so fitting it to the box leaves the style sheet's shared icon unchanged.
        // An empty path has no size to scale from and is skipped.
        auto path = icon.getPath();
        if (! path.isEmpty() && path.getLength() > 0.0f)
        {
            const auto pad = 2.0f * juce::jmax (w / 4.0f, h / 4.0f);
            // An 80 by 30 button gives a pad of 40 and a raw side of -10, which the lower limit
            // raises to 10.
            const auto side = juce::jlimit (10.0f, 30.0f, juce::jmin (h, w - pad) - pad);
            const auto box = juce::Rectangle<float> (side, side).withCentre ({ w / 2.0f, h / 2.0f });
            path.applyTransform (path.getTransformToScaleToFit (box, false));
            g.setColour (state.withMultipliedBrightness (0.7f));
            g.fillPath (path);
            g.setColour (state.withMultipliedBrightness (1.4f));
            g.strokePath (path, juce::PathStrokeType (1.0f));
        }
    }
}
