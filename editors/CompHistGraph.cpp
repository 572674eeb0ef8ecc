#include "editors/CompHistGraph.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/TaviskCurveGraph.h"
#include "framework/MidiParam.h"
#include "ui/ColourLightness.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <array>
#include <cmath>

namespace
{
// A vertical gradient over the image with stops at 0, s - 0.03, s, s + 0.03 and 1.
juce::ColourGradient thresholdGradient (float height, float s, const std::array<juce::Colour, 5>& colours)
{
    juce::ColourGradient gradient (colours[0], 0.0f, 0.0f, colours[4], 0.0f, height, false);
    gradient.addColour (s - 0.03f, colours[1]);
    gradient.addColour (s, colours[2]);
    gradient.addColour (s + 0.03f, colours[3]);
    return gradient;
}

// A copy of the path closed down to the bottom, for its fill.
void closeToBottom (const juce::Path& path, juce::Path& area, float firstX, float lastX, float bottom)
{
    area = path;
    area.lineTo (lastX, bottom);
    area.lineTo (firstX, bottom);
    area.closeSubPath();
}

bool isUpwardMode (int mode) noexcept
{
    return mode == 1 || mode == 3;
}

float linearOf (float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

// Labels of a scale: the number in a 20 x 20 box, only when more than 10 pixels below the last one drawn.
template <typename ToY>
void drawScaleLabels (juce::Graphics& g, std::initializer_list<int> levels, float maxLevel, ToY toY)
{
    bool drawnOne = false;
    float last = 0.0f;
    for (const auto level : levels)
    {
        if ((float) level >= maxLevel)
            break;
        const auto y = toY ((float) -level) - 10.0f;
        if (drawnOne && ! (y > last + 10.0f))
            continue;
        g.drawText (juce::String ((float) level), juce::Rectangle<float> (0.0f, y, 20.0f, 20.0f),
                    juce::Justification::centred);
        last = y;
        drawnOne = true;
    }
}
} // namespace

CompHistGraph::CompHistGraph (CompressorProcessor* processorToShow) : processor (processorToShow), zoomButton (processorToShow)
{
    refillRings (historyLength);
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setComponentEffect (&edgeFade);

    for (auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId })
        infoButton.setColour (id, juce::Colours::lightblue);
    for (auto id : { juce::TextButton::textColourOffId, juce::TextButton::textColourOnId })
        infoButton.setColour (id, juce::Colours::white);
    infoButton.setClickingTogglesState (true);
    infoButton.setToggleState ((bool) processor->settings.getProperty ("infoEnabled", true), juce::dontSendNotification);
    infoButton.onClick = [this] { repaint(); };
    separatorProportion = separatorFromSetting (processor->settings.getProperty ("graph_separator_prop", defaultSeparator));

    addAndMakeVisible (zoomButton);
    addAndMakeVisible (infoButton);
}

CompHistGraph::~CompHistGraph()
{
    setComponentEffect (nullptr);
    processor->settings.setProperty ("infoEnabled", infoButton.getToggleState(), nullptr);
    processor->settings.setProperty ("graph_separator_prop", separatorProportion, nullptr);
}

float CompHistGraph::separatorFromSetting (const juce::var& value)
{
    // Only numbers count: a text such as "abc" would otherwise read as 0.
    if (! (value.isDouble() || value.isInt() || value.isInt64()))
        return defaultSeparator;
    const auto s = (double) value;
    return std::isfinite (s) ? (float) juce::jlimit (0.1, 0.7, s) : defaultSeparator;
}

void CompHistGraph::refillRings (int length)
{
    historyLength = length;
    for (auto* ring : { &inputHistory, &outputHistory, &gainReductionHistory })
    {
        ring->clearQuick();
        ring->insertMultiple (0, ring == &gainReductionHistory ? 0.0f : -60.0f, length);
    }
    writePosition = 0;
}

float CompHistGraph::threshold() const
{
    return processor->params[CompressorProcessor::thresholdIndex]->getPlainValue();
}

//==============================================================================
float CompHistGraph::dbToY (float db) const noexcept
{
    const auto h = (float) getHeight();
    const auto top = separatorY() + 10.0f;
    const auto span = h - top - 4.0f;
    return top + span * std::pow (juce::jlimit (0.0f, 1.0f, db / floorDb), 2.0f / 3.0f);
}

float CompHistGraph::yToDb (float y) const noexcept
{
    const auto h = (float) getHeight();
    const auto top = separatorY() + 10.0f;
    const auto span = h - top - 4.0f;
    if (span <= 0.0f)
        return 0.0f;
    const auto c = (float) (int) juce::jlimit (top, top + span, y);
    return floorDb * std::pow (juce::jlimit (0.0f, 1.0f, (c - top) / span), 1.5f);
}

float CompHistGraph::gainReductionToY (float db) const noexcept
{
    const auto strip = separatorY();
    const auto c = juce::jmin (1.5f * threshold(), -3.0f);
    const auto r = juce::jlimit (c, 0.0f, db) / c;
    return juce::jlimit (0.0f, juce::jmax (0.0f, strip), (strip - 20.0f) * std::pow (r, 2.0f / 3.0f) + 4.0f);
}

bool CompHistGraph::isPaused() const
{
    if (isMouseButtonDown())
        return true;
    if (sharedData == nullptr)
        return true;
    const auto position = sharedData->playHead.getPosition();
    return ! (position.hasValue() && position->getIsPlaying());
}

bool CompHistGraph::nearThresholdLine (juce::Point<float> p) const
{
    return std::abs (p.y - dbToY (threshold())) < 10.0f;
}

bool CompHistGraph::inSeparatorGrip (juce::Point<float> p) const
{
    return infoButton.getToggleState() && std::abs (p.y - separatorY()) < 10.0f && p.x < 30.0f;
}

//==============================================================================
void CompHistGraph::mouseMove (const juce::MouseEvent& e)
{
    const auto resize = nearThresholdLine (e.position) || inSeparatorGrip (e.position);
    setMouseCursor (resize ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void CompHistGraph::mouseDown (const juce::MouseEvent& e)
{
    if (nearThresholdLine (e.position))
        thresholdDragStart = threshold();
    else if (inSeparatorGrip (e.position))
        draggingSeparator = true;
}

void CompHistGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (draggingSeparator && getHeight() > 0)
    {
        separatorProportion = juce::jlimit (0.1f, 0.7f, e.position.y / (float) getHeight());
        fullRedraw = true;
        if (auto* parent = getParentComponent())
            parent->resized();
        repaint();
    }
    else if (thresholdDragStart != -1.0f)
    {
        processor->params[CompressorProcessor::thresholdIndex]->setPlainValue (yToDb (e.position.y));
    }
}

void CompHistGraph::mouseUp (const juce::MouseEvent&)
{
    draggingSeparator = false;
    thresholdDragStart = -1.0f;
}

void CompHistGraph::lookAndFeelChanged()
{
    fullRedraw = true;
}

void CompHistGraph::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (w < 30 || h < 30)
        return;
    if (historyImage.getWidth() != w || historyImage.getHeight() != h)
        historyImage = historyImage.rescaled (w, h);
    // A new width starts the history afresh; the old points no longer map onto columns.
    if (w != historyLength || inputHistory.size() != w)
        refillRings (w);
    zoomButton.setBounds (w - 25, 3, 22, 22);
    infoButton.setBounds (w - 50, 4, 22, 22);
    repaint();
}

//==============================================================================
void CompHistGraph::renderHistory()
{
    if (! isReadyToPaint())
        return;
    const auto paused = isPaused();
    if (paused && ! fullRedraw)
        return;

    const LockFreeQueue::Ptr inputQueue = processor->inputHistoryQueue;
    const LockFreeQueue::Ptr outputQueue = processor->outputHistoryQueue;
    const LockFreeQueue::Ptr reductionQueue = processor->gainHistoryQueue;
    if (inputQueue == nullptr || outputQueue == nullptr || reductionQueue == nullptr)
        return;
    if (inputQueue->getNumReady() <= 3 && ! fullRedraw)
        return;

    int n = 0;
    if (! paused)
    {
        n = LockFreeQueue::readInStep ({ { inputQueue.get(), &inputHistory },
                                         { outputQueue.get(), &outputHistory },
                                         { reductionQueue.get(), &gainReductionHistory } },
                                       writePosition);
        if (historyLength > 0)
            writePosition = (writePosition + n) % historyLength;
    }

    auto columns = n;
    if (fullRedraw)
    {
        columns = historyImage.getWidth();
        fullRedraw = false;
    }
    drawHistoryPaths (columns);
}

void CompHistGraph::drawHistoryPaths (int columns)
{
    const auto width = historyImage.getWidth();
    const auto height = (float) historyImage.getHeight();
    if (columns <= 0 || historyLength <= 0)
        return;

    if (columns < width)
        historyImage.moveImageSection (0, 0, columns, 0, width - columns, historyImage.getHeight());
    const auto cleared = juce::jmin (columns, width);
    historyImage.clear ({ width - cleared, 0, cleared, historyImage.getHeight() });

    const auto startX = (float) (width - columns - 1);
    inputPath.clear();
    outputPath.clear();
    reductionPath.clear();
    inputPath.startNewSubPath (startX, lastInputY);
    outputPath.startNewSubPath (startX, lastOutputY);
    reductionPath.startNewSubPath (startX, lastReductionY);
    for (int k = 0; k < columns; ++k)
    {
        const auto r = (((writePosition - columns + k) % historyLength) + historyLength) % historyLength;
        const auto x = (float) (width - columns + k);
        lastInputY = dbToY (inputHistory[r]);
        lastOutputY = dbToY (outputHistory[r]);
        lastReductionY = gainReductionToY (gainReductionHistory[r]);
        inputPath.lineTo (x, lastInputY);
        outputPath.lineTo (x, lastOutputY);
        reductionPath.lineTo (x, lastReductionY);
    }
    const auto lastX = (float) (width - 1);
    closeToBottom (inputPath, inputArea, startX, lastX, height);
    closeToBottom (outputPath, outputArea, startX, lastX, height);

    const auto s = juce::jlimit (0.1f, 0.9f, dbToY (threshold()) / (float) getHeight());
    const auto track = findColour (StyleSheet::trackColourId);
    const auto accent = findColour (StyleSheet::accentColourId);
    const auto b = findColour (StyleSheet::sectionColourId).withRotatedHue (-0.07f).withMultipliedSaturation (0.8f);
    const auto o = findColour (StyleSheet::controlColourId).withRotatedHue (0.02f).withAlpha (1.0f);
    const juce::PathStrokeType line (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    juce::Graphics g (historyImage);
    g.setGradientFill (thresholdGradient (height, s,
                                          { b.withMultipliedBrightness (0.4f), b.withMultipliedBrightness (0.3f),
                                            b.withMultipliedBrightness (0.1f), b.withMultipliedBrightness (0.0f),
                                            track.withAlpha (0.0f) }));
    g.fillPath (inputArea);

    g.setGradientFill (thresholdGradient (height, s,
                                          { b.withMultipliedBrightness (0.5f), b.withMultipliedBrightness (0.9f),
                                            b.withMultipliedBrightness (1.2f), b, b.withMultipliedBrightness (0.0f) }));
    g.strokePath (inputPath, line);

    if (isUpwardMode (processor->compressorMode.load()))
        g.setGradientFill (thresholdGradient (
            height, s,
            { o.interpolatedWith (juce::Colours::white, 0.75f).withAlpha (0.6f),
              o.withMultipliedBrightness (1.1f).withAlpha (0.5f), o.withMultipliedBrightness (0.9f).withAlpha (0.3f),
              findColour (StyleSheet::sectionColourId).withAlpha (0.4f), track.withAlpha (0.0f) }));
    else
        g.setGradientFill (thresholdGradient (
            height, s,
            { o.withRotatedHue (-0.02f), o.withRotatedHue (-0.02f).withMultipliedBrightness (1.2f), o,
              o.withRotatedHue (0.07f).withMultipliedBrightness (0.33f).withAlpha (0.5f), track.withAlpha (0.5f) }));
    g.fillPath (outputArea);

    g.setGradientFill (thresholdGradient (height, s,
                                          { o.withBrightness (0.8f).withRotatedHue (0.07f),
                                            o.withBrightness (0.8f).withRotatedHue (0.03f), o.withBrightness (1.0f),
                                            o.withBrightness (0.5f).withRotatedHue (-0.1f), track.withAlpha (0.0f) }));
    g.strokePath (outputPath, line);

    const auto lighter = withLightnessKeepingAlpha (accent.withRotatedHue (0.1f),
                                                    juce::jlimit (0.0f, 1.0f, accent.withRotatedHue (0.1f).getLightness() * 1.5f));
    g.setGradientFill (juce::ColourGradient::vertical (accent, 0.0f, lighter, juce::jmax (1.0f, separatorY())));
    g.strokePath (reductionPath, juce::PathStrokeType (0.7f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

//==============================================================================
void CompHistGraph::paint (juce::Graphics& g)
{
    renderHistory();
    updateShiftedColours();
    g.fillAll (findColour (StyleSheet::trackColourId));
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    paintBackground (g);
    g.setOpacity (1.0f);
    g.drawImageAt (historyImage, 0, 0);
    paintOverlay (g);
    drawSheenOverlay (g, *this);
}

void CompHistGraph::paintBackground (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    const auto top = separatorY();
    if (h - top <= 0.0f)
        return;
    const auto T = threshold();
    const auto mode = processor->compressorMode.load();
    const auto upward = isUpwardMode (mode);
    const auto gThreshold = juce::jlimit (1.0f, 6.0f, std::abs (processor->getTransferCurveLevel (linearOf (T))));
    const auto l = processor->getTransferCurveLevel (upward ? 0.001f : 1.0f);
    const auto t = juce::jlimit (1.0f, 60.0f, std::abs (l));
    const auto accent = findColour (StyleSheet::accentColourId);
    const auto clear = findColour (StyleSheet::trackColourId).withAlpha (0.0f);

    juce::ColourGradient gradient (clear, 0.0f, top, clear, 0.0f, h, false);
    for (auto y = top; y < h; y += 5.0f)
    {
        const auto B = yToDb (y);
        const auto D = processor->getTransferCurveLevel (linearOf (B));
        const auto E = T == 0.0f ? 0.001f : juce::jlimit (0.0f, 1.0f, std::abs (D / T));
        const auto G = juce::jlimit (0.0f, 1.0f, std::abs (D / t));
        const auto D2 = 1.0f - juce::jlimit (0.0f, 1.0f, std::abs (D - gThreshold) / gThreshold);
        const auto L = juce::jmin (2.0f * E, 1.0f);
        const auto active = upward ? T < B : T > B;
        const auto colour = active ? accent.withRotatedHue (-0.2f * G).withMultipliedAlpha (D2).withMultipliedBrightness (0.8f)
                                   : accent.withRotatedHue (-0.5f * E)
                                         .withMultipliedAlpha (1.0f - G)
                                         .withMultipliedAlpha (1.0f - L);
        gradient.addColour (juce::jlimit (0.01, 0.99, (double) ((y - top) / (h - top))), colour);
    }
    g.setGradientFill (gradient);
    g.fillAll();
}

void CompHistGraph::paintReadout (juce::Graphics& g)
{
    const auto mouse = getMouseXYRelative().toFloat();
    if (! (mouse.x > 0.1f) || historyLength <= 0)
        return;
    const auto index = ((writePosition + historyLength + (int) mouse.x - getWidth()) % historyLength + historyLength)
                       % historyLength;
    const auto text = findColour (StyleSheet::textColourId).withMultipliedBrightness (1.2f);
    const auto accent = findColour (StyleSheet::accentColourId).withMultipliedBrightness (1.2f);
    const auto box = findColour (StyleSheet::panelColourId).withAlpha (0.6f);
    g.setFont (juce::Font (12.0f));

    struct Row
    {
        const char* name;
        float value, y;
        juce::Colour colour;
    };
    const auto in = inputHistory[index], out = outputHistory[index], reduction = gainReductionHistory[index];
    for (const auto& row : { Row{ "IN ", in, dbToY (in), text }, Row{ "OUT ", out, dbToY (out), text },
                             Row{ "GR ", reduction, gainReductionToY (reduction), accent } })
    {
        const juce::Rectangle<float> area (mouse.x + 3.0f, row.y, 80.0f, 20.0f);
        g.setColour (box);
        g.fillRoundedRectangle (area, 6.0f);
        g.setColour (row.colour);
        g.fillEllipse (mouse.x - 2.0f, row.y - 2.0f, 4.0f, 4.0f);
        g.drawText (juce::String (row.name) + juce::String (row.value, 1) + " dB", area, juce::Justification::centred);
    }
}

void CompHistGraph::paintOverlay (juce::Graphics& g)
{
    const auto buttonDown = isMouseButtonDown();
    if (! infoButton.getToggleState() && ! buttonDown)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto T = threshold();
    if (isPaused())
        paintReadout (g);

    const auto thresholdY = dbToY (T);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.66f));
    g.drawLine (4.0f, thresholdY, w - 4.0f, thresholdY);

    g.setColour (findColour (StyleSheet::panelColourId).withAlpha (0.8f));
    g.fillRect (0.0f, 0.0f, 22.0f, h);

    const auto y = separatorY();
    g.setColour (findColour (StyleSheet::trackColourId));
    g.drawLine (0.0f, y, w, y, 6.0f);
    g.setColour (juce::Colours::lightblue.withAlpha (0.7f));
    g.drawLine (2.0f, y - 2.0f, 10.0f, y - 3.0f);
    g.drawLine (2.0f, y + 2.0f, 10.0f, y + 3.0f);
    g.drawLine (2.0f, y, 18.0f, y);
    g.drawLine (10.0f, y - 3.0f, 18.0f, y - 2.0f);
    g.drawLine (10.0f, y + 3.0f, 18.0f, y + 2.0f);

    drawLevelGrid (g, *this, w, [this] (float db) { return dbToY (db); });
    g.setFont (juce::Font (10.0f));
    g.setColour (findColour (StyleSheet::textColourId));
    drawScaleLabels (g, { 0, 1, 3, 6, 12, 24, 48, 60 }, 61.0f, [this] (float db) { return dbToY (db); });

    const auto maxReduction = juce::jlimit (6.0f, 60.0f, -1.5f * T);
    drawLevelGrid (g, *this, w, [this] (float db) { return gainReductionToY (db); }, maxReduction);
    g.setColour (findColour (StyleSheet::accentColourId).withMultipliedBrightness (1.2f));
    drawScaleLabels (g, { 1, 3, 6, 12, 24, 48, 60 }, maxReduction, [this] (float db) { return gainReductionToY (db); });

    if (buttonDown)
    {
        g.setColour (findColour (StyleSheet::textColourId));
        g.drawText (juce::String (T, 1), juce::Rectangle<float> (0.0f, thresholdY, 20.0f, 20.0f),
                    juce::Justification::centred);
    }
}

//==============================================================================
void CompHistGraph::ZoomButton::mouseDown (const juce::MouseEvent&)
{
    rateAtMouseDown = processor->historyRate.load();
}

void CompHistGraph::ZoomButton::mouseDrag (const juce::MouseEvent& e)
{
    const auto dx = (float) e.getDistanceFromDragStartX(), dy = (float) e.getDistanceFromDragStartY();
    processor->historyRate.store (juce::jlimit (20.0f, 2000.0f, rateAtMouseDown + 200.0f * dx - 200.0f * dy));
    repaint();
}

void CompHistGraph::ZoomButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto a = (processor->historyRate.load() - 100.0f) / 2000.0f * 0.23f * w + 0.25f * w;
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()); sheet != nullptr && a > 0.0f)
        sheet->zoomIcon.drawWithin (g, { w * 0.5f - a, w * 0.5f - a, 2.0f * a, 2.0f * a },
                                    juce::RectanglePlacement::stretchToFit, 1.0f);
}
