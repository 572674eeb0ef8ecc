/*
 * Lets the mouse set the chance of each step and draws the steps as bars with a moving playhead. A
 * press or drag is turned into a step index and a chance and written straight to the sequence, and
 * paint reads the values back from there. The 100 ms timer repaints regularly, so a new playing
 * step or transport position shows without any notice to this component. The geometry helpers take
 * the sizes as arguments.
 */
#include "editors/ChanceSequenceUI.h"

#include "effects/dynamics/ChanceSequence.h"
#include "framework/CustomPlayHead.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>

ChanceSequenceUI::ChanceSequenceUI (ChanceSequence& sequenceToEdit) : sequence (sequenceToEdit)
{
    if (sharedData != nullptr)
        transport = &sharedData->playHead;
    setOpaque (true);
    startTimer (100);
}

ChanceSequenceUI::~ChanceSequenceUI()
{
    stopTimer();
}

int ChanceSequenceUI::stepIndexAt (int x, int width) noexcept
{
    if (width <= 0)
        return -1;
    // The 0.99 cap keeps x == width inside the last step: with 16 steps it would give 15.84, hence
    // index 15.
    const auto proportion = juce::jlimit (0.0f, 0.99f, (float) x / (float) width);
    return (int) ((float) ChanceSequence::numSteps * proportion);
}

float ChanceSequenceUI::chanceAt (int y, int height) noexcept
{
    if (height <= 0)
        return 0.0f;
    // y grows downwards, so the top is 1: at height 200, y 50 gives 0.75. A drag past the top or
    // bottom holds at 1 or 0.
    return juce::jlimit (0.0f, 1.0f, 1.0f - (float) y / (float) height);
}

void ChanceSequenceUI::setStepAt (int x, int y)
{
    // Points beyond the sides are dropped, whereas chanceAt clamps those above or below.
    if (x < 0 || x > getWidth())
        return;
    const auto index = stepIndexAt (x, getWidth());
    // The steps are fixed: an index past the last is ignored by the sequence itself.
    if (index >= 0)
        sequence.setProbability (index, chanceAt (y, getHeight()));
}

void ChanceSequenceUI::setStepFromMouse (const juce::MouseEvent& e)
{
    setStepAt (e.getPosition().x, e.getPosition().y);
}

void ChanceSequenceUI::mouseDown (const juce::MouseEvent& e)
{
    setStepFromMouse (e);
}

void ChanceSequenceUI::mouseDrag (const juce::MouseEvent& e)
{
    setStepFromMouse (e);
    repaint();
}

void ChanceSequenceUI::timerCallback()
{
    repaint();
}

int ChanceSequenceUI::playheadX (const juce::AudioPlayHead* playHead, int width) noexcept
{
    auto ppq = 0.0;
    if (playHead != nullptr)
        if (const auto position = playHead->getPosition())
            ppq = position->getPpqPosition().orFallback (0.0);
    // NaN or infinity would end as NaN after fmod, and converting that to int is undefined.
    if (! std::isfinite (ppq))
        ppq = 0.0;

    auto beatsPerBar = getTimeSigNumeratorOr4 (playHead);
    if (beatsPerBar <= 0)
        beatsPerBar = 4;

    // The position within the bar: with 4 beats, ppq 6 gives 0.5, which is x 200 at width 400.
    // fmod keeps the sign, so ppq -1 gives -0.25 and needs the added 1 to become 0.75.
    auto phase = std::fmod (ppq / beatsPerBar, 1.0);
    if (phase < 0.0)
        phase += 1.0;
    return (int) (phase * width);
}

juce::Rectangle<float> ChanceSequenceUI::barBounds (int step, float value, float width, float height) noexcept
{
    // The first bar starts 5 pixels in, and the last ends 5 pixels before the right edge.
    const auto stepWidth = (width - 8.0f) / (float) ChanceSequence::numSteps;
    const auto x = stepWidth * (float) step + 5.0f;
    // At height 100 a value of 0.25 gives a bar from y 76 to 99. At 0 the two limits still leave a
    // line from 98 to 99, so the step stays visible.
    const auto top = juce::jmin ((1.0f - value) * height, height - 3.0f);
    const auto barHeight = juce::jmax (height - 2.0f - top, 1.0f);
    return { x, top + 1.0f, stepWidth - 2.0f, barHeight };
}

void ChanceSequenceUI::paint (juce::Graphics& g)
{
    if (getWidth() < 80)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto control = findColour (StyleSheet::controlColourId);
    const auto lightTheme = getLookAndFeel().findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;
    const auto dark = control.withBrightness (lightTheme ? 0.3f : 0.1f);
    const auto light = control.withBrightness (lightTheme ? 0.45f : 0.25f);

    // One band per beat, each fading from light to dark.
    juce::ColourGradient background (light, 0.0f, 0.0f, dark, w, 0.0f, false);
    // The near-equal pairs of stops make the hard edges: dark at 0.25 jumps back to light at
    // 0.2501.
    background.addColour (0.25, dark);
    background.addColour (0.2501, light);
    background.addColour (0.5, dark);
    background.addColour (0.501, light);
    background.addColour (0.75, dark);
    background.addColour (0.7501, light);
    g.setGradientFill (background);
    g.fillAll();

    const auto barColour = light.withBrightness (lightTheme ? 0.3f : 0.6f);
    const auto accent = findColour (StyleSheet::accentColourId);
    const auto playing = sequence.currentStep.load (std::memory_order_relaxed);
    for (int s = 0; s < ChanceSequence::numSteps; ++s)
    {
        const auto index = stepIndexAt (s, ChanceSequence::numSteps);
        const auto value = sequence.getProbability (index);
        const auto colour = s == playing ? accent : barColour;
        const auto bar = barBounds (s, value, w, h);

        // This gradient spans the panel's height, so a short bar shows only its darker end; the
        // outline's gradient spans the bar itself.
        g.setGradientFill (juce::ColourGradient::vertical (colour.withMultipliedBrightness (0.85f), 0.0f,
                                                           colour.withMultipliedBrightness (0.33f), h));
        g.fillRect (bar);
        g.setGradientFill (juce::ColourGradient::vertical (colour.withMultipliedBrightness (1.05f), bar.getY(),
                                                           colour.withMultipliedBrightness (0.75f), bar.getBottom()));
        g.drawRect (bar, 1.0f);
    }

    g.setColour (accent);
    g.drawVerticalLine (playheadX (transport, getWidth()), 2.0f, h - 2.0f);

    drawSheenOverlay (g, *this);

    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.6f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Measure", juce::Rectangle<float> (14.0f, 5.0f, 50.0f, 12.0f),
                juce::Justification::centredLeft, true);
    {
        const juce::Graphics::ScopedSaveState rotated (g);
        // About a quarter turn anticlockwise around (10, h) makes the rectangle's width vertical.
        // The text reads upwards and, being right-justified, ends near y 17, just under "Measure".
        // The saved state undoes the turn at the end of the block.
        g.addTransform (juce::AffineTransform::rotation (-1.57f, 10.0f, h));
        g.drawText ("Chance", juce::Rectangle<float> (5.0f, h - 10.0f, h - 12.0f, 12.0f),
                    juce::Justification::centredRight, true);
    }
}
