/*
 * Draws a scrolling history of input level, output level and gain into an image that is kept
 * between frames. Each paint first moves new values from the processor's three queues into three
 * rings that share one write index, shifts the image left and draws just the new columns, then
 * puts the image on screen under the scales. The rings have one slot per pixel column, and the
 * mouse readout relies on that to find the values under the cursor. Both vertical scales depend on
 * the separator, so moving it asks for a full redraw from the rings.
 */
#include "effects/dynamics/TaviskHistoryGraph.h"

#include "effects/dynamics/TaviskAP.h"
#include "effects/dynamics/TaviskCurveGraph.h"
#include "ui/ColourLightness.h"
#include "ui/StyleSheet.h"

#include <array>
#include <cmath>

namespace
{
constexpr float defaultSeparator = 0.15f;

// A vertical gradient over the image with stops at 0, U - 0.03, U, U + 0.03 and 1.
juce::ColourGradient glowGradient (float height, float u, std::array<juce::Colour, 5> colours)
{
    juce::ColourGradient gradient (colours[0], 0.0f, 0.0f, colours[4], 0.0f, height, false);
    // The stops must stay in order between 0 and 1. The caller's u runs from 0.72 to about 0.9, so
    // u - 0.03 and u + 0.03 fit.
    gradient.addColour (u - 0.03f, colours[1]);
    gradient.addColour (u, colours[2]);
    gradient.addColour (u + 0.03f, colours[3]);
    return gradient;
}

juce::Colour lightnessTimes (juce::Colour c, float factor)
{
    // Clamped because a factor above 1 can overshoot: a lightness of 0.8 times 1.5 would be 1.2
    // and becomes 1.
    return withLightnessKeepingAlpha (c, juce::jlimit (0.0f, 1.0f, c.getLightness() * factor));
}

// The path from its first point along the curve, down to the bottom and back along it.
void closeToBottom (const juce::Path& path, juce::Path& area, float firstX, float lastX, float bottom)
{
    // Works on a copy, so the path itself stays open and its stroke does not run along the bottom
    // edge.
    area = path;
    area.lineTo (lastX, bottom);
    area.lineTo (firstX, bottom);
    area.closeSubPath();
}
} // namespace

// Fills the rings to the starting historyLength, so they can be indexed before the first resized()
// fits them to the width. The button state and the separator come from the processor's settings,
// and the destructor writes them back.
HistoryGraph::HistoryGraph (TaviskAP& processorToShow)
    : sharedData (MySharedData::getInstance()), processor (&processorToShow), zoomButton (processorToShow)
{
    setOpaque (true);
    inputLevels.insertMultiple (0, -60.0f, historyLength);
    outputLevels.insertMultiple (0, -60.0f, historyLength);
    gainLevels.insertMultiple (0, 1.0f, historyLength);

    for (auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId })
        infoButton.setColour (id, juce::Colours::lightblue);
    for (auto id : { juce::TextButton::textColourOffId, juce::TextButton::textColourOnId })
        infoButton.setColour (id, juce::Colours::white);
    infoButton.setClickingTogglesState (true);
    infoButton.setToggleState ((bool) processor->settings.getProperty ("infoEnabled", true), juce::dontSendNotification);
    separator = separatorFromSetting (processor->settings.getProperty ("graph_separator_prop", defaultSeparator));
    infoButton.onClick = [this] { repaint(); };

    addAndMakeVisible (zoomButton);
    addAndMakeVisible (infoButton);
}

// Writes through the processor pointer, so the processor must outlive this component.
HistoryGraph::~HistoryGraph()
{
    processor->settings.setProperty ("infoEnabled", infoButton.getToggleState(), nullptr);
    processor->settings.setProperty ("graph_separator_prop", separator, nullptr);
}

float HistoryGraph::separatorFromSetting (const juce::var& value)
{
    // Only numbers count: a text such as "abc" would otherwise read as 0.
    if (! (value.isDouble() || value.isInt() || value.isInt64()))
        return defaultSeparator;
    const auto s = (double) value;
    return std::isfinite (s) ? (float) juce::jlimit (0.1, 0.7, s) : defaultSeparator;
}

//==============================================================================
float HistoryGraph::levelToY (float db) const noexcept
{
    const auto h = (float) getHeight();
    const auto top = h * separator + 10.0f;
    const auto t = std::pow (juce::jlimit (0.0f, 1.0f, db / floorDb), 2.0f / 3.0f);
    return top + t * (h - top - 10.0f);
}

// Maps +60 dB to 4 px from the top and -60 dB to 16 px above the separator, with 0 dB halfway
// between. A 60 px strip puts 0 dB at 24. The final clamp matters for a strip below 20 px, where
// the span turns negative and y could leave the strip.
float HistoryGraph::gainToY (float db) const noexcept
{
    const auto strip = (float) getHeight() * separator;
    const auto y = (1.0f - (juce::jlimit (-60.0f, 60.0f, db) + 60.0f) / 120.0f) * (strip - 20.0f) + 4.0f;
    return juce::jlimit (0.0f, strip, y);
}

// The grip is the left 30 px of the separator, within 10 px above or below it.
bool HistoryGraph::inSeparatorZone (juce::Point<int> p) const noexcept
{
    return std::abs ((float) p.y - (float) getHeight() * separator) < 10.0f && p.x < 30;
}

//==============================================================================
void HistoryGraph::mouseMove (const juce::MouseEvent& e)
{
    if (! infoButton.getToggleState())
        return;
    setMouseCursor (inSeparatorZone (e.getPosition()) ? juce::MouseCursor::UpDownResizeCursor
                                                      : juce::MouseCursor::NormalCursor);
}

void HistoryGraph::mouseDown (const juce::MouseEvent& e)
{
    // Remembered until the button is released, so a drag goes on when the mouse leaves the grip.
    if (infoButton.getToggleState() && inSeparatorZone (e.getPosition()))
        draggingSeparator = true;
}

void HistoryGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (! infoButton.getToggleState() || ! draggingSeparator || getHeight() <= 0)
        return;
    separator = juce::jlimit (0.1f, 0.7f, e.position.y / (float) getHeight());
    // The columns already in the image were drawn for the old separator and have to be drawn
    // again. The parent's resized() is called directly because its bounds have not changed, so
    // JUCE would not call it.
    needsFullRedraw = true;
    if (auto* parent = getParentComponent())
        parent->resized();
    repaint();
}

void HistoryGraph::mouseUp (const juce::MouseEvent&)
{
    draggingSeparator = false;
}

void HistoryGraph::lookAndFeelChanged()
{
    // The colours are baked into the history image, so a new look shows up there only after a full
    // redraw.
    needsFullRedraw = true;
}

//==============================================================================
void HistoryGraph::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (w < 30 || h < 30)
        return;

    // The old picture is stretched to the new size, while the rings start again from silence.
    // Image width, historyLength and ring size must stay equal, since a column is turned into a
    // ring slot by plain arithmetic on them.
    historyImage = historyImage.rescaled (w, h);
    historyLength = w;
    inputLevels.clearQuick();
    outputLevels.clearQuick();
    gainLevels.clearQuick();
    inputLevels.insertMultiple (0, -60.0f, w);
    outputLevels.insertMultiple (0, -60.0f, w);
    gainLevels.insertMultiple (0, 0.0f, w);
    // Keeps the index inside a ring that has shrunk: 450 becomes 50 at a width of 400.
    if (writeIndex >= w)
        writeIndex %= w;
    zoomButton.setBounds (w - 25, 3, 22, 22);
    infoButton.setBounds (w - 50, 4, 22, 22);
    repaint();
}

void HistoryGraph::updateHistoryImage()
{
    if (! isReadyToPaint())
        return;

    const auto position = sharedData->playHead.getPosition();
    // The picture stands still while the transport is stopped or the mouse is held down, so values
    // can be read off it. A pending full redraw still goes ahead, but from the rings alone,
    // without taking anything from the queues.
    const auto frozen = isMouseButtonDown() || ! (position.hasValue() && position->getIsPlaying());
    if (frozen && ! needsFullRedraw)
        return;

    const LockFreeQueue::Ptr inputQueue = processor->inputHistory;
    const LockFreeQueue::Ptr outputQueue = processor->outputHistory;
    const LockFreeQueue::Ptr gainQueue = processor->gainHistory;
    // Waits until at least ten steps have gathered, so that columns are drawn in batches rather
    // than one at a time.
    if (inputQueue->getNumReady() < 10 && ! needsFullRedraw)
        return;

    int n = 0;
    if (! frozen)
    {
        const auto a = inputQueue->readIntoRing (inputLevels, writeIndex);
        const auto b = gainQueue->readIntoRing (gainLevels, writeIndex);
        const auto c = outputQueue->readIntoRing (outputLevels, writeIndex);
        // All three reads start at the same slot. The index advances by the smallest count, so it
        // passes just the slots that every queue has filled.
        n = juce::jmin (a, b, c);
        if (historyLength > 0)
            writeIndex = (writeIndex + n) % historyLength;
    }

    const auto width = historyImage.getWidth();
    const auto height = (float) historyImage.getHeight();
    auto g = n;
    if (needsFullRedraw)
    {
        g = width;
        needsFullRedraw = false;
    }
    if (g <= 0)
        return;

    if (g >= width)
        historyImage.clear (historyImage.getBounds());
    else
    {
        // With a width of 400 and 12 new steps, columns 12 to 399 move to 0 to 387 and columns 388
        // to 399 are cleared. Without the clearing, the translucent fills would blend with the old
        // pixels left there.
        historyImage.moveImageSection (0, 0, g, 0, width - g, historyImage.getHeight());
        historyImage.clear ({ width - g, 0, g, historyImage.getHeight() });
    }

    // The paths begin in the last column already drawn, at the heights kept from the previous
    // pass, so the new piece joins the old trace without a gap. With a width of 400 and 12 new
    // steps that is column 387.
    const auto startX = (float) (width - g - 1);
    inputPath.clear();
    outputPath.clear();
    gainPath.clear();
    inputPath.startNewSubPath (startX, lastInputY);
    outputPath.startNewSubPath (startX, lastOutputY);
    gainPath.startNewSubPath (startX, lastGainY);
    for (int k = 0; k < g; ++k)
    {
        // The index has already moved past the new steps, so stepping back by n finds the first of
        // them. With 400 slots, an index of 5 and 12 new steps, r runs from 393 to 399 and then
        // from 0 to 4. In a frozen redraw n is 0 and the walk starts at the index itself, the
        // oldest slot.
        const auto r = ((writeIndex + k + historyLength - n) % historyLength + historyLength) % historyLength;
        const auto x = (float) (width - g + k);
        lastInputY = levelToY (inputLevels[r]);
        lastOutputY = levelToY (outputLevels[r]);
        lastGainY = gainToY (gainLevels[r]);
        inputPath.lineTo (x, lastInputY);
        outputPath.lineTo (x, lastOutputY);
        gainPath.lineTo (x, lastGainY);
    }
    const auto lastX = (float) (width - 1);
    closeToBottom (inputPath, inputArea, startX, lastX, height);
    closeToBottom (outputPath, outputArea, startX, lastX, height);

    // The brightest band of the gradients moves with the trace level: -30 dB gives q = 0.5 and u =
    // 0.8. It is read once per pass, so columns drawn earlier keep the glow they were given then.
    const auto q = juce::jlimit (0.1f, 0.99f, (processor->lastTraceLevelDb.load() + 60.0f) / 60.0f);
    const auto u = 0.7f + 0.2f * q;
    const auto track = findColour (StyleSheet::trackColourId);
    const auto control = findColour (StyleSheet::controlColourId);
    const auto accent = findColour (StyleSheet::accentColourId);
    const auto b1 = findColour (StyleSheet::sectionColourId).withRotatedHue (-0.07f).withMultipliedSaturation (0.8f);
    const auto b2 = control.withRotatedHue (0.02f).withAlpha (0.5f);
    const auto b3 = withLightnessKeepingAlpha (control.withRotatedHue (0.06f), 0.6f);
    const juce::PathStrokeType line (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    // Layers go from back to front: input fill and line, output fill and line, then the gain trace
    // on top.
    juce::Graphics graphics (historyImage);
    graphics.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    graphics.setGradientFill (glowGradient (height, u,
                                            { b1.withMultipliedBrightness (0.4f), b1.withMultipliedBrightness (0.3f),
                                              b1.withMultipliedBrightness (0.1f), b1.withMultipliedBrightness (0.0f),
                                              track.withAlpha (0.0f) }));
    graphics.fillPath (inputArea);

    graphics.setGradientFill (glowGradient (
        height, u,
        { withLightnessKeepingAlpha (b1.withMultipliedBrightness (0.5f).withRotatedHue (0.1f), 0.8f),
          b1.withMultipliedBrightness (0.9f).withRotatedHue (0.05f), b1.withMultipliedBrightness (1.3f), b1,
          b1.withMultipliedBrightness (0.0f) }));
    graphics.strokePath (inputPath, line);

    graphics.setGradientFill (glowGradient (height, u,
                                            { b2.withRotatedHue (-0.02f),
                                              b2.withRotatedHue (-0.02f).withMultipliedBrightness (1.2f), b2,
                                              b2.withRotatedHue (0.07f).withMultipliedBrightness (0.4f).withAlpha (0.25f),
                                              track.withAlpha (0.25f) }));
    graphics.fillPath (outputArea);

    graphics.setGradientFill (glowGradient (height, u,
                                            { b3.withBrightness (0.8f).withRotatedHue (0.07f),
                                              b3.withBrightness (0.8f).withRotatedHue (0.03f), b3.withBrightness (1.0f),
                                              b3.withBrightness (0.6f).withRotatedHue (-0.1f), track.withAlpha (0.0f) }));
    graphics.strokePath (outputPath, line);

    graphics.setGradientFill (juce::ColourGradient::vertical (
        accent, 0.0f, lightnessTimes (accent.withRotatedHue (0.1f), 1.5f), height * separator));
    graphics.strokePath (gainPath, juce::PathStrokeType (0.7f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

//==============================================================================
void HistoryGraph::paint (juce::Graphics& g)
{
    // Runs before the image is drawn below, so that this frame already shows the newest columns.
    updateHistoryImage();
    updateShiftedColours();
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::trackColourId));

    auto& strip = processor->getOutputStrip();
    const auto level = 0.5f * (strip.getLevel (0) + strip.getLevel (1));
    // A silent strip is given -100 dB, since the logarithm of 0 is not finite. A mean level of 0.1
    // is -20 dB and gives k of about 0.67, which turns the hue and raises the lightness of the
    // glow.
    const auto db = level > 0.0f ? 20.0f * std::log10 (level) : -100.0f;
    const auto k = juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
    const auto glow = lightnessTimes (findColour (StyleSheet::sectionColourId)
                                          .withBrightness (0.6f)
                                          .withSaturation (0.7f)
                                          .withRotatedHue (0.1f * k),
                                      1.0f + 0.3f * k)
                          .withAlpha (0.66f);
    juce::ColourGradient light (juce::Colours::transparentBlack, 0.0f, h * separator, juce::Colours::transparentBlack,
                                0.0f, h, false);
    // The glow fades to nothing at the separator and at the bottom edge and is strongest halfway
    // between them.
    light.addColour (0.5, glow);
    g.setGradientFill (light);
    g.fillAll();

    // Images are drawn with the context's current opacity, so it is set to full first.
    g.setOpacity (1.0f);
    g.drawImageAt (historyImage, 0, 0);
    drawInfoAndScales (g);
    drawPanelSheen (g, *this);
    juce::ignoreUnused (w);
}

void HistoryGraph::drawReadout (juce::Graphics& g)
{
    const auto mouse = getMouseXYRelative();
    const auto w = getWidth();
    if (mouse.x <= 0 || historyLength <= 0)
        return;
    // The rightmost column holds the newest step, the slot just before the write index. With a
    // width and length of 400 and an index of 5, column 399 reads slot 4 and column 390 reads slot
    // 395. The second modulo brings a negative remainder back into the ring.
    const auto r = ((historyLength + writeIndex + mouse.x - w) % historyLength + historyLength) % historyLength;
    const auto text = findColour (StyleSheet::textColourId).withMultipliedBrightness (1.2f);
    const auto accent = findColour (StyleSheet::accentColourId).withMultipliedBrightness (1.2f);
    const auto panel = findColour (StyleSheet::panelColourId).withAlpha (0.6f);
    g.setFont (juce::Font (12.0f));

    struct Row
    {
        const char* name;
        float value, y;
        juce::Colour colour;
    };
    const auto in = inputLevels[r], out = outputLevels[r], gain = gainLevels[r];
    // The rows use the same mappings as the traces, so each dot sits on its line.
    for (const auto& row : { Row{ "IN ", in, levelToY (in), text }, Row{ "OUT ", out, levelToY (out), text },
                             Row{ "GR ", gain, gainToY (gain), accent } })
    {
        const juce::Rectangle<float> box ((float) mouse.x + 3.0f, row.y, 80.0f, 20.0f);
        g.setColour (panel);
        g.fillRoundedRectangle (box, 6.0f);
        g.setColour (row.colour);
        g.fillEllipse ((float) mouse.x - 2.0f, row.y - 2.0f, 4.0f, 4.0f);
        g.drawText (juce::String (row.name) + juce::String (row.value, 1) + " dB", box, juce::Justification::centred);
    }
}

void HistoryGraph::drawInfoAndScales (juce::Graphics& g)
{
    const auto buttonDown = isMouseButtonDown();
    if (! infoButton.getToggleState() && ! buttonDown)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto position = sharedData->playHead.getPosition();
    const auto stopped = ! (position.hasValue() && position->getIsPlaying());
    // In both cases updateHistoryImage holds the picture still, so the values do not slide away
    // under the cursor.
    if (buttonDown || (stopped && isMouseOver()))
        drawReadout (g);

    g.setColour (findColour (StyleSheet::panelColourId).withAlpha (0.8f));
    g.fillRect (0.0f, 0.0f, 22.0f, h);
    g.setFont (juce::Font (10.0f));

    const auto y = h * separator;
    g.setColour (findColour (StyleSheet::trackColourId));
    g.drawLine (0.0f, y, w, y, 6.0f);
    g.setColour (juce::Colours::lightblue.withAlpha (0.7f));
    // These strokes mark the grip and lie inside the 30 px where inSeparatorZone accepts the
    // mouse.
    g.drawLine (2.0f, y - 2.0f, 10.0f, y - 3.0f);
    g.drawLine (2.0f, y + 2.0f, 10.0f, y + 3.0f);
    g.drawLine (2.0f, y, 18.0f, y);
    g.drawLine (10.0f, y - 3.0f, 18.0f, y - 2.0f);
    g.drawLine (10.0f, y + 3.0f, 18.0f, y + 2.0f);

    // The grid is given this graph's own mapping, so its lines agree with the traces and labels.
    drawLevelGrid (g, *this, w, [this] (float db) { return levelToY (db); });

    g.setColour (findColour (StyleSheet::textColourId));
    float previous = 0.0f;
    bool drawnOne = false;
    for (const auto value : { 0, 1, 3, 6, 12, 24, 48, 60 })
    {
        const auto labelY = levelToY ((float) -value) - 10.0f;
        // A label is skipped unless it sits more than 10 px below the last one drawn. At height
        // 150 and separator 0.15, the label for 1 is about 7 px below 0 and is dropped, while 3 is
        // about 15 px below and is drawn.
        if (drawnOne && ! (labelY > previous + 10.0f))
            continue;
        g.drawText (juce::String (value), juce::Rectangle<float> (0.0f, labelY, 20.0f, 20.0f), juce::Justification::centred);
        previous = labelY;
        drawnOne = true;
    }

    const auto control = findColour (StyleSheet::controlColourId);
    for (const auto value : { 3, 6, 9, 12, 18, 24, 36, 48, 60 })
    {
        g.setColour (control.withAlpha (value == 3 ? 0.2f : 0.1f));
        for (const auto sign : { -1.0f, 1.0f })
        {
            const auto lineY = gainToY (sign * (float) value);
            g.drawLine (4.0f, lineY, w - 4.0f, lineY);
        }
    }

    g.setColour (findColour (StyleSheet::accentColourId).withMultipliedBrightness (1.2f));
    // Labels are placed outwards from the 0 dB line, and those too close to the last one drawn are
    // left out. A 140 px strip has one pixel per dB and 0 dB at 64: below it 24, 48 and 60 are
    // drawn, above it 1, 12, 24 and 48. The upper 60 would begin above the top edge.
    auto lastNegative = gainToY (0.0f), lastPositive = lastNegative;
    for (const auto value : { 1, 3, 6, 12, 24, 48, 60 })
    {
        const auto yn = gainToY ((float) -value) - 10.0f;
        if (yn > lastNegative + 10.0f || lastNegative == 0.0f)
        {
            g.drawText ("-" + juce::String (value), juce::Rectangle<float> (0.0f, yn, 20.0f, 20.0f),
                        juce::Justification::centred);
            lastNegative = yn;
        }
        const auto yp = gainToY ((float) value) - 10.0f;
        if (lastPositive - 10.0f > yp && yp > 0.0f)
        {
            g.drawText (juce::String (value), juce::Rectangle<float> (0.0f, yp, 20.0f, 20.0f), juce::Justification::centred);
            lastPositive = yp;
        }
    }
}

//==============================================================================
void HistoryGraph::ZoomButton::mouseDown (const juce::MouseEvent&)
{
    // Drag distances count from the press, so the rate at that moment is kept as their base.
    // Adding them to the live rate would count the same movement again on each drag event.
    rateAtMouseDown = processor->historyRate.load();
}

void HistoryGraph::ZoomButton::mouseDrag (const juce::MouseEvent& e)
{
    const auto dx = (float) e.getDistanceFromDragStartX(), dy = (float) e.getDistanceFromDragStartY();
    // Each pixel is worth 50, and y grows downwards, so moving up raises the rate: 10 px right and
    // 4 px up add 700.
    processor->historyRate.store (juce::jlimit (20.0f, 2000.0f, rateAtMouseDown + 50.0f * dx - 50.0f * dy));
    repaint();
}

void HistoryGraph::ZoomButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    // The icon's radius shows the rate. In a 22 px button it is 5.5 px at a rate of 100 and about
    // 10.3 px at 2000, so it stays inside the button over the whole range of the drag.
    const auto r = (processor->historyRate.load() - 100.0f) / 2000.0f * 0.23f * w + 0.25f * w;
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()); sheet != nullptr && r > 0.0f)
        sheet->zoomIcon.drawWithin (g, { w * 0.5f - r, w * 0.5f - r, 2.0f * r, 2.0f * r },
                                    juce::RectanglePlacement::stretchToFit, 1.0f);
}
