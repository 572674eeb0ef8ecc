/*
 * Builds the editor of the audio follower and the chooser shown for a modulator without a kind.
 * Controls write straight into the modulator's parameters, while the two meters read levels that
 * the modulator keeps in atomics, so drawing takes no lock. AudioModUI fills its source box before
 * it listens to it, and its paint only hands colours on to the children. BlankModUI changes
 * nothing itself: a click looks for the enclosing row, asks its processor for the modulator's
 * place in the list and has the processor set the kind there.
 */
#include "modulation/AutoModUI.h"

#include "framework/InternalPlugin.h"
#include "framework/ModulatorHost.h"
#include "modulation/AudioMod.h"
#include "modulation/ModRow.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
// Null when the default look-and-feel is not a StyleSheet; callers then go without icons.
StyleSheet* styleSheet()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}
} // namespace

// Maps -60 dB to 0 dB onto 0 to 1. A level of 0.1 is -20 dB and gives 40 / 60 = 0.67; 0.001 and
// anything quieter give 0. Zero is handled apart because its logarithm is not finite.
float meterFractionOf (float level) noexcept
{
    const auto magnitude = std::abs (level);
    const auto dB = magnitude > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (magnitude)) : -100.0f;
    return juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f);
}

// Fills the bar from the bottom up: a fraction of 0.25 on a meter 100 high covers rows 75 to 100.
// The fraction is not limited here, so it should already lie within 0 to 1, as meterFractionOf
// returns it. Colours are looked up through the parents too.
void paintMeterGround (juce::Graphics& g, juce::Component& meter, float fraction)
{
    g.fillAll (meter.findColour (StyleSheet::trackColourId, true));
    const auto h = (float) meter.getHeight();
    const auto bar = h * fraction;
    if (bar <= 0.0f)
        return;
    g.setColour (meter.findColour (StyleSheet::controlColourId, true).withAlpha (0.66f));
    g.fillRect (juce::Rectangle<float> (0.0f, h - bar, (float) meter.getWidth(), bar));
}

AutoModUI::AutoModUI (AutoMod* modulator) : mod (modulator) {}

AutoModUI::~AutoModUI() = default;

//==============================================================================
AudioModUI::ShapeControl::ShapeControl (AudioMod& modulator) : audioMod (modulator)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

// The strict comparison means that a value halfway between two presets goes to the one with the
// lower index.
int AudioModUI::ShapeControl::nearestPreset (float value)
{
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (std::abs (value - presetValues[i]) < std::abs (value - presetValues[best]))
            best = i;
    return best;
}

void AudioModUI::ShapeControl::mouseDown (const juce::MouseEvent& e)
{
    // A press on the caption strip steps to the preset after the nearest one, wrapping from the
    // last to the first. It returns before dragging is set, so moving the mouse afterwards changes
    // nothing.
    if (e.position.y < 20.0f)
    {
        const auto next = (nearestPreset (audioMod.shapeParamAudio.getPlainValue()) + 1) % 3;
        audioMod.shapeParamAudio.setPlainValue (presetValues[next]);
        repaint();
        return;
    }
    dragStartValue = audioMod.shapeParamAudio.getNormalisedValue();
    dragging = true;
    setMouseCursor (juce::MouseCursor::NoCursor);
    mouseDrag (e);
}

void AudioModUI::ShapeControl::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || getWidth() < 10 || getHeight() < 10)
        return;
    // The value is worked out from where the drag began, not from the last event, so rounding does
    // not build up and moving back restores the start. A full width spans the whole range: on a
    // control 200 wide, 50 pixels to the right turn 0.4 into 0.65.
    const auto value = juce::jlimit (0.0f, 1.0f, dragStartValue + (float) e.getDistanceFromDragStartX() / (float) getWidth());
    audioMod.shapeParamAudio.setNormalisedValue (value, true, 0.0);
    repaint();
}

void AudioModUI::ShapeControl::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void AudioModUI::ShapeControl::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;

    static const char* const names[] = {"Punch", "Smooth", "Bloom"};
    const auto value = audioMod.shapeParamAudio.getPlainValue();
    const auto text = findColour (StyleSheet::textColourId);
    g.setColour (text);
    g.setFont (fontWithKerning (11.0f, 0.075f, juce::Font::italic));
    g.drawFittedText (names[nearestPreset (value)], 0, 0, w, 20, juce::Justification::centred, 1);

    // The margins are 4 pixels left, right and below, and 24 above, which leaves room for the
    // caption.
    const auto d = (float) w - 8.0f, l = (float) h - 28.0f;
    if (d < 4.0f || l < 4.0f)
        return;
    const auto s = value / 100.0f;
    // Splits the width between rise and fall. A value of 50 gives s = 0.5, a = 0.75 and r = 0.25,
    // so the peak sits at three quarters of the width; 0 puts it in the middle. The floor of 0.001
    // keeps u and t above zero at the extremes, since both are divisors below.
    const auto a = juce::jmax ((s + 1.0f) / 2.0f, 0.001f), r = juce::jmax ((1.0f - s) / 2.0f, 0.001f);
    const auto u = a / (a + r), t = r / (a + r);

    shapePath.clear();
    for (int k = 0; k <= 40; ++k)
    {
        const auto x = (float) k / 40.0f;
        // Rises linearly to 1 at u, then falls to 0 at the right edge. With u = 0.75, the point x
        // = 0.875 lies halfway down: 1 - 0.125 / 0.25 = 0.5.
        const auto level = juce::jlimit (0.0f, 1.0f, x < u ? x / u : 1.0f - (x - u) / t);
        const juce::Point<float> p (x * d + 4.0f, l + 24.0f - level * l);
        if (k == 0)
            shapePath.startNewSubPath (p);
        else
            shapePath.lineTo (p);
    }
    g.strokePath (shapePath, juce::PathStrokeType (1.25f));

    g.setColour (text.withAlpha (0.25f));
    // A faint line one pixel wide, centred on the peak.
    g.fillRect (juce::Rectangle<float> (u * d + 4.0f - 0.5f, 24.0f, 1.0f, l));
    drawAmbientShading (g, *this);
}

//==============================================================================
AudioModUI::InputLevelMeter::InputLevelMeter (AudioMod& modulator) : audioMod (modulator) {}

// With the log switch on, the level itself is the fill. Otherwise it is converted to dB and mapped
// from -60 to 0 dB, so 0.1 fills about two thirds.
float AudioModUI::InputLevelMeter::fillFraction (float level) const
{
    if (audioMod.logModeParam.getPlainValue() > 0.5f)
        return juce::jlimit (0.0f, 1.0f, level);
    // The small offset keeps silence away from log10 (0): a level of 0 becomes -80 dB, which the
    // limit turns into an empty bar.
    const auto sum = level + 0.0001f;
    const auto dB = sum > 0.0f ? 20.0f * std::log10 (sum) : -100.0f;
    return juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f);
}

void AudioModUI::InputLevelMeter::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::trackColourId));
    const auto h = (float) getHeight();
    const auto bar = fillFraction (audioMod.peakLevel.load (std::memory_order_relaxed)) * h;
    g.setColour (findColour (StyleSheet::controlColourId).withAlpha (0.66f));
    g.fillRect (juce::Rectangle<float> (0.0f, h - bar, (float) getWidth(), bar));
}

AudioModUI::OutputRangeIndicator::OutputRangeIndicator (AudioMod& modulator) : audioMod (modulator) {}

// Turns the lowest and highest output into rows, in the order top, bottom, baseline. Rows count
// downwards, so larger values give smaller numbers, and each row is limited to the component.
AudioModUI::OutputRangeIndicator::Bar AudioModUI::OutputRangeIndicator::computeBar() const
{
    const auto h = (float) getHeight();
    const auto lo = audioMod.outputLow.load (std::memory_order_relaxed);
    const auto hi = audioMod.outputHigh.load (std::memory_order_relaxed);
    const auto clampRow = [h] (float y) { return juce::jlimit (0.0f, h, y); };

    // Below 0.5 the bar stands on the bottom edge and shows the larger magnitude: at height 100, a
    // low of -0.2 and a high of 0.5 reach from row 50 to row 100.
    if (audioMod.rangeParam.getPlainValue() < 0.5f)
        return {clampRow (h - juce::jmax (std::abs (lo), std::abs (hi)) * h), h, h};

    const auto middle = h / 2.0f;
    const auto rowOf = [&] (float v) { return clampRow (middle - v * middle); };
    // A range that lies wholly on one side of zero is still drawn from the middle. At height 100,
    // values from 0.2 to 0.6 fill rows 20 to 50, while -0.2 to 0.6 fill rows 20 to 60.
    if (lo >= 0.0f)
        return {rowOf (hi), middle, middle};
    if (hi <= 0.0f)
        return {middle, rowOf (lo), middle};
    return {rowOf (hi), rowOf (lo), middle};
}

void AudioModUI::OutputRangeIndicator::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::trackColourId));
    const auto bar = computeBar();
    const auto w = (float) getWidth();
    // With both extremes at 0 the bar has no height, and only the baseline is drawn.
    if (bar.bottom > bar.top)
    {
        g.setColour (findColour (StyleSheet::controlColourId).withAlpha (0.66f));
        g.fillRect (juce::Rectangle<float> (0.0f, bar.top, w, bar.bottom - bar.top));
    }
    g.setColour (findColour (StyleSheet::textColourId));
    g.fillRect (juce::Rectangle<float> (0.0f, bar.baseline, w, 1.0f));
}

//==============================================================================
AudioModUI::AudioModUI (AudioMod* modulator)
    : AutoModUI (modulator)
    , audioMod (modulator)
    , depthSlider (&modulator->depthParam)
    , rangeSlider (&modulator->rangeParam)
    , skewSlider (&modulator->skewParam)
    , timeSlider (&modulator->speedParam)
    , holdSlider (&modulator->stepParam)
    , transferSlider (&modulator->logModeParam)
    , shapeControl (*modulator)
    , inputMeter (*modulator)
    , outputIndicator (*modulator)
{
    inputMeter.setTooltip ("Input Level\nCurrent audio level from the selected source.");
    outputIndicator.setTooltip ("Output Range\nMin/max of the modulated signal sent to the linked parameter.");
    // Both meters tick every 50 ms, 20 times a second, independently of the audio block rate.
    inputMeter.startTimer (50);
    outputIndicator.startTimer (50);

    for (auto* child : std::initializer_list<juce::Component*>{&depthSlider, &rangeSlider, &skewSlider, &timeSlider,
                                                               &holdSlider, &transferSlider, &shapeControl, &sourceBox,
                                                               &inputMeter, &outputIndicator})
        addAndMakeVisible (child);

    holdSlider.labelOnly = true;
    transferSlider.labelOnly = true;

    // Filled before onChange is set, so the selection made while filling cannot write back to the
    // modulator's source.
    fillSourceBox();
    sourceBox.onChange = [this]
    {
        const auto index = sourceBox.getSelectedIndex();
        // Item ids are the choice indices given in fillSourceBox, so the id can be passed on as
        // the source index. Without a valid selection, source 0 is chosen.
        audioMod->setSourceIndex (index >= 0 && index < sourceBox.getNumItems() ? sourceBox.getSelectedId() : 0);
    };

    depthSlider.setTooltip ("Depth\nAmount of audio-rate modulation.");
    sourceBox.setTooltip ("Source\nAudio source for modulation: main input or sidechain.");
    skewSlider.setTooltip ("Skew\nBend the modulation curve: negative pulls toward zero, positive pushes toward extremes.");
    timeSlider.setTooltip ("Time\nSmoothing time in milliseconds. Smoothes the audio-rate modulation signal.");
    rangeSlider.setTooltip ("Range\nFull-range (0, bipolar) or positive-only (1) modulation.");
    shapeControl.setTooltip ("Shape\nDrag left/right to adjust attack/release balance.");
    holdSlider.setTooltip ("Hold\nSample-and-hold interval. Holds the modulation value for the selected beat division.");
    transferSlider.setTooltip (
        "Transfer\nLinear or log(dB) magnitude. Log mode applies a dB perceptual compression before modulation.");
}

AudioModUI::~AudioModUI() = default;

void AudioModUI::fillSourceBox()
{
    sourceBox.clear();

    auto choices = audioMod->getAudioSourceChoices();
    if (choices.isEmpty())
    {
        choices.add ({"input", "Input", 0});
        choices.add ({"sidechain", "Sidechain", 2});
    }

    juce::DrawablePath icon;
    if (auto* sheet = styleSheet())
        icon.setPath (sheet->audioIcon.getPath());
    const auto green = juce::Colour::fromRGB (144, 238, 144);
    icon.setFill (green);
    // The cast picks the integer overload of withAlpha, and an alpha of 0 hides the outline,
    // leaving only the green fill.
    icon.setStrokeFill (green.withAlpha ((juce::uint8) 0));
    for (int i = 0; i < choices.size(); ++i)
        sourceBox.addItem (icon, i, choices.getReference (i).label);

    // A stored index beyond the list is limited for display: index 5 with three choices selects 2.
    // An entry that is already selected is not set again.
    const auto wanted = choices.size() < 2 ? 0 : juce::jlimit (0, choices.size() - 1, audioMod->getSourceIndex());
    for (int i = 0; i < sourceBox.getNumItems(); ++i)
        if (sourceBox.getItemId (i) == wanted && i != sourceBox.getSelectedIndex())
            sourceBox.setSelectedIndex (i);
}

void AudioModUI::paint (juce::Graphics&)
{
    // The colours are updated first, because the loop below copies them to the children. The
    // meters and the shape control look colours up without asking their parents, so they would
    // otherwise miss those set on this component. Colours not set here are left alone.
    updateShiftedColours();
    for (auto* child : std::initializer_list<juce::Component*>{&sourceBox, &inputMeter, &outputIndicator, &shapeControl})
        for (const auto id : {StyleSheet::trackColourId, StyleSheet::controlColourId, StyleSheet::textColourId,
                              StyleSheet::accentColourId})
            if (isColourSpecified (id))
                child->setColour (id, findColour (id));
}

void AudioModUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (w < 60 || h < 60)
        return;
    // The layout uses eight columns: one for the source and input meter, three pairs for the knobs
    // and one for the output side. At 400 by 300, u is 50, big knobs are 92 wide and small parts
    // 42, and the knob columns start at 54, 154 and 254. Fractions are cut off by i.
    const auto u = (float) w / 8.0f;
    const auto i = [] (float v) { return (int) v; };
    const auto big = i (2.0f * u - 8.0f), small = i (u - 8.0f);

    sourceBox.setBounds (4, 4, small, 24);
    inputMeter.setBounds (4, sourceBox.getBottom(), small, h - 28 - 4);
    skewSlider.setBounds (i (u + 4.0f), 4, big, big);
    transferSlider.setBounds (i (u + 4.0f), h - big - 4, big, big);
    shapeControl.setBounds (i (3.0f * u + 4.0f), 4, big, big);
    timeSlider.setBounds (i (3.0f * u + 4.0f), h - 30, big, 20);
    depthSlider.setBounds (i (5.0f * u + 4.0f), 4, big, big);
    holdSlider.setBounds (i (5.0f * u + 4.0f), h - big - 4, big, big);
    // Ends above the range knob: at 400 by 300 the indicator covers rows 4 to 254 and the knob
    // starts at 258.
    outputIndicator.setBounds (i (7.0f * u), 4, small, i ((float) h - u));
    rangeSlider.setBounds (i (7.0f * u), i ((float) h - (u - 8.0f)), small, small);
}

//==============================================================================
BlankModUI::ModTypeSelector::ModTypeSelector (const juce::String& name, const juce::DrawablePath* iconToCopy, int kind)
    : juce::TextButton (name), modType (kind)
{
    // The button draws its own copy of the icon, so it keeps no pointer to the style sheet.
    // Without a source the copy stays empty.
    icon = std::make_unique<juce::DrawablePath>();
    if (iconToCopy != nullptr)
    {
        icon->setPath (iconToCopy->getPath());
        icon->setFill (iconToCopy->getFill());
        icon->setStrokeFill (iconToCopy->getStrokeFill());
        icon->setStrokeType (iconToCopy->getStrokeType());
    }
}

void BlankModUI::ModTypeSelector::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto w = getWidth(), h = getHeight();
    if (w < 20 || h < 20)
        return;

    const auto side = [] (int v) { return v < 5 ? 0 : v; };
    g.setColour (findColour (StyleSheet::sectionColourId));
    g.fillRect (2, 2, side (w - 4), side (h - 4));

    g.setColour (findColour (StyleSheet::textColourId));
    // The upper-case caption is kept between paints and rebuilt only when the button's text has
    // changed.
    if (getButtonText() != captionOf)
    {
        captionOf = getButtonText();
        caption = captionOf.toUpperCase();
    }
    g.drawFittedText (caption, 0, 0, w, h / 3, juce::Justification::centred, 1);

    const juce::Rectangle<int> area (6, h / 3 + 6, juce::jmax (w - 12, 0), juce::jmax (h - h / 3 - 12, 0));
    g.setColour (juce::Colour::fromRGB (85, 85, 85));
    g.fillRect (area);
    if (icon != nullptr && ! area.isEmpty())
        icon->drawWithin (g, area.toFloat(), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                          1.0f);

    if (highlighted)
    {
        g.setColour (findColour (StyleSheet::accentColourId).withAlpha (0.5f));
        g.drawRect (getLocalBounds(), 3);
    }
}

BlankModUI::BlankModUI (AutoMod* modulator) : mod (modulator)
{
    auto* sheet = styleSheet();
    struct Kind
    {
        const char* name;
        const juce::DrawablePath* icon;
        int type;
    };
    // The order here is the order on screen: the first three fill the upper row, the others the
    // lower one.
    const Kind kinds[] = {
        {"adsr", sheet != nullptr ? &sheet->adsrIcon : nullptr, modTypeAdsr},
        {"lfo", sheet != nullptr ? &sheet->lfoIcon : nullptr, modTypeLfo},
        {"Audio", sheet != nullptr ? &sheet->audioIcon : nullptr, modTypeAudio},
        {"env fol", sheet != nullptr ? &sheet->envFollowerIcon : nullptr, modTypeEnv},
        {"Seq", sheet != nullptr ? &sheet->seqIcon : nullptr, modTypeSeq},
        {"Curve", sheet != nullptr ? &sheet->envFollowerIcon : nullptr, modTypeCurve},
    };
    for (const auto& kind : kinds)
    {
        auto* button = buttons.add (new ModTypeSelector (kind.name, kind.icon, kind.type));
        // The lambda keeps its own copy of the type, because the table is gone once the
        // constructor returns.
        const auto type = kind.type;
        button->onClick = [this, type] { chooseKind (type); };
        addAndMakeVisible (button);
    }
}

BlankModUI::~BlankModUI() = default;

void BlankModUI::paint (juce::Graphics&)
{
    updateShiftedColours();
}

void BlankModUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The largest square cell that fits three columns and two rows with gaps of 4, never negative.
    // At 308 by 200 the height decides: min (98, 100) = 98, so the grid starts at (3, 0) and
    // button 4, in column 1 of row 1, lands at (105, 102).
    const auto c = juce::jmax (0, juce::jmin ((h - 4) / 2, (w - 8) / 3));
    const auto x0 = (w - (3 * c + 8)) / 2, y0 = (h - (2 * c + 4)) / 2;
    for (int k = 0; k < buttons.size(); ++k)
        buttons[k]->setBounds (x0 + (k % 3) * (c + 4), y0 + (k / 3) * (c + 4), c, c);
}

void BlankModUI::chooseKind (int kind)
{
    // The row is looked up at the click, since the chooser may sit outside any row; then, or
    // without a modulator or processor, the click does nothing.
    auto* row = findParentComponentOfClass<ModRow>();
    if (row == nullptr || mod == nullptr)
        return;
    auto* processor = row->getProcessor();
    if (processor == nullptr)
        return;
    // The position is looked up by pointer each time, as the list may have changed since the
    // chooser was built. An unlisted modulator gives -1 and is left alone.
    const auto index = findModulatorIndex (processor->getModulatorHost().getModulators(), mod.get());
    if (index >= 0)
        processor->setModulatorType (index, kind);
}
