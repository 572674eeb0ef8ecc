/*
 * Turns a ring of analysed frames into a persistent image and stretches that image over the
 * component. A paint runs catchUp(), which walks from lastDrawnFrame to the history's nextFrame,
 * asks featureValue() for one number per image row and writes that frame's columns. The playhead,
 * grid, sheen and bevel are then drawn over the picture without touching the image, so finished
 * columns stay and a paint computes just the new frames. The history pointer may be null, which
 * leaves the picture empty.
 */
#include "editors/Spectrogram.h"

#include "effects/dynamics/FFT_History.h"
#include "framework/CommonConstants.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
constexpr int maxRows = 720;

// Gives 0 for an index outside the container. featureValue() relies on this at the top row, where
// d is 1 and the computed index equals the size.
template <typename Values>
float valueAt (const Values& values, int index)
{
    return index >= 0 && index < (int)values.size() ? (float)values[(size_t)index] : 0.0f;
}
} // namespace

Spectrogram::Spectrogram (FFT_History* h) : history (h)
{
    setOpaque (true);
    setInterceptsMouseClicks (true, true);
    setColour (juce::TextButton::buttonColourId, juce::Colours::white);

    // Same caps as a layout: one column per frame, at most 720 rows, at least 10 x 10.
    const int rows = history != nullptr ? history->analyser.fftSize.load() / 2 : 200;
    const int w = history != nullptr ? history->getNumFrames() : 1000;
    image = juce::Image (juce::Image::ARGB, juce::jmax (w, 10), juce::jlimit (10, maxRows, rows), true);

    const char* const names[] = { "FFT Mag", "FFT Phase", "FFT Change", "Mel FFT", "Mel Change", "MFCC", "MFCC Change" };
    for (int i = 0; i < 7; ++i)
        modeSelector.addItem (names[i], i + 1);
    modeSelector.setSelectedId (1, juce::sendNotificationAsync);
    modeSelector.onChange = [] {};
    // Added hidden, but its selected id still supplies the mode for catchUp().
    addChildComponent (modeSelector);
}

void Spectrogram::resized()
{
    if (getWidth() > 20 && getHeight() > 20)
    {
        const int W = history != nullptr ? history->getNumFrames() : 1000;
        const int H = juce::jmin (getHeight(), maxRows);
        // A new image starts transparent and lastDrawnFrame is kept, so the picture refills as
        // further frames arrive.
        if (image.getWidth() != W || image.getHeight() != H)
            image = juce::Image (juce::Image::ARGB, juce::jmax (W, 10), juce::jmax (H, 10), true);
    }
    modeSelector.setBounds (4, 4, 100, 20);
}

// Maps the height d (0 at the bottom, 1 at the top) to one value of the frame. Modes 1 to 3 go
// through the mel axis to an FFT bin; the rest index their own array in proportion to d.
float Spectrogram::featureValue (const SpectralFrame& frame, int mode, float d, double sampleRate)
{
    if (mode >= 1 && mode <= 3)
    {
        // The bins of the lower half of the frame span 0 Hz to half the sample rate.
        const int count = (int)frame.bins.size() / 2;
        const double nyquist = (sampleRate > 0.0 ? sampleRate : 44100.0) / 2.0;
        const double f = melFrequencyRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, d));
        // With 1024 bins at 44100 Hz, count is 512 and nyquist 22050, so 1000 Hz gives 512 * 1000
        // / 22050 = 23.2, which is bin 23.
        const int k = (int)((double)count * f / nyquist);
        if (k < 0 || k >= count)
            return 0.0f;
        const auto& bin = frame.bins[(size_t)k];
        if (mode == 1)
            return bin.magnitude;
        // The offset of 1 puts a deviation of 0 at 1.0, which catchUp() shows at brightness 0.4.
        // Bins with next to no magnitude have no meaningful phase and give 0.
        if (mode == 2)
            return bin.magnitude > 0.01f ? bin.phaseDeviation + 1.0f : 0.0f;
        return bin.magnitudeChange;
    }
    if (mode == 5)
        return valueAt (frame.melChange, (int)((float)frame.melChange.size() * d));
    if (mode == 6)
        return valueAt (frame.mfcc, (int)((float)frame.mfcc.size() * d)) * 0.25f;
    return valueAt (frame.mel, (int)((float)frame.mel.size() * d));
}

void Spectrogram::catchUp()
{
    if (history == nullptr || !image.isValid())
        return;
    const int L = history->getNumFrames();
    const int n = history->nextFrame.load();
    // A history without frames draws nothing; an index outside the ring is waited out.
    if (L <= 0 || n < 0 || n >= L)
        return;
    // The ring may have become shorter since the last call, so a position beyond it starts over at
    // 0.
    if (lastDrawnFrame < 0 || lastDrawnFrame >= L)
        lastDrawnFrame = 0;

    const int W = image.getWidth(), H = image.getHeight();
    const int mode = modeSelector.getSelectedId();
    const double rate = history->analyser.getSampleRate();
    column.resize ((size_t)H);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    while (lastDrawnFrame != n)
    {
        const int c = lastDrawnFrame;
        {
            // The frame's arrays are read under the history's lock: a change of the analyser's length
            // resizes them.
            const juce::ScopedLock sl (history->framesLock);
            const auto* frame = history->frames[c];
            float b = 0.0f;
            for (int i = 0; i < H; ++i)
            {
                const float d = 1.0f - (float)i / (float)H;
                const float v = frame != nullptr ? featureValue (*frame, mode, d, rate) : 0.0f;
                // A negative value keeps the brightness of the row above, or 0 at the top.
                // Otherwise 2.5 is full brightness, so 1.25 gives 0.5.
                if (v >= 0.0f)
                    b = juce::jlimit (0.0f, 1.0f, v / 2.5f);
                // Buffering the column lets the slower pixel writing below run outside the lock.
                column[(size_t)i] = b;
            }
        }
        // Spreads L frames over W columns in 64 bits, so the product can't overflow. With L = 5
        // and W = 10, frame 2 covers x 4 to 6; the end is inclusive, and frame 3 then repaints
        // column 6. When L exceeds W, several frames share a column and the latest one wins.
        const int x0 = (int)((juce::int64)c * W / L), x1 = (int)((juce::int64)(c + 1) * W / L);
        for (int i = 0; i < H; ++i)
        {
            const float d = 1.0f - (float)i / (float)H;
            const auto colour = juce::Colour (0xff800080).withRotatedHue (d).withBrightness (column[(size_t)i]);
            for (int x = juce::jmax (0, x0); x <= x1 && x < W; ++x)
                pixels.setPixelColour (x, i, colour);
        }
        lastDrawnFrame = (c + 1) % L;
    }
}

std::vector<std::pair<int, int>> Spectrogram::gridLines (int height)
{
    std::vector<std::pair<int, int>> lines;
    int f = 20;
    while (f < 20000)
    {
        // The step is added before the line is stored, so the list starts at 30 rather than 20. It
        // runs 30, 40 to 100, then 200 to 1000, 2000 to 10000, and 12000 to 20000, where the loop
        // ends.
        f += f >= 10000 ? 2000 : f >= 1000 ? 1000 : f >= 100 ? 100 : 10;
        const float p = juce::jlimit (0.0f, 1.0f, melFrequencyRange.convertTo0to1 ((float)f));
        lines.emplace_back (f, (int)((float)height * (1.0f - p)));
    }
    return lines;
}

void Spectrogram::drawFrequencyGrid (juce::Graphics& g)
{
    const auto h = (float)getHeight();
    g.setFont (fontWithKerning (11.0f, 0.0f));
    for (const auto& [f, y] : gridLines (getHeight()))
    {
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        // Starts at x = 30 to leave room for the labels, which occupy x 4 to 30.
        g.drawHorizontalLine (y, 30.0f, (float)getWidth() - 4.0f);
        if (f == 100 || f == 1000 || f == 10000)
        {
            const float p = juce::jlimit (0.0f, 1.0f, melFrequencyRange.convertTo0to1 ((float)f));
            g.setColour (juce::Colours::white.withAlpha (0.3f));
            g.drawText (juce::String (f), 4, (int)(h * (1.0f - p) - 10.0f), 26, 20, juce::Justification::centred);
        }
    }
}

// Shades four 2-pixel edge strips as if lit according to where the component sits on its display.
void Spectrogram::drawBevelFrame (juce::Graphics& g)
{
    const auto screen = getScreenBounds().toFloat().getCentre();
    auto monitor = screen;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        monitor = display->userArea.toFloat().getCentre();
    // The angle is 0 when the component is above the display's centre and grows clockwise,
    // matching the e of the edges: top 0, right a quarter turn, and so on. At 100 pixels to the
    // right, h is 0.25, so the right edge gets 1.25 times the base brightness, the left 0.75, and
    // top and bottom stay at 1. Without a display the distance is 0 and the frame is flat.
    const float a = std::atan2 (screen.x - monitor.x, monitor.y - screen.y);
    const float h = 0.5f * juce::jmin (screen.getDistanceFrom (monitor) / 200.0f, 1.0f);
    const auto base = findColour (StyleSheet::sectionColourId, true);
    const float w = (float)getWidth(), ht = (float)getHeight(), t = 2.0f;
    constexpr float halfPi = juce::MathConstants<float>::halfPi;
    const struct
    {
        float e;
        juce::Point<float> p[4];
    } edges[] = { { 0.0f, { { 0, 0 }, { w, 0 }, { w - t, t }, { t, t } } },
                  { halfPi, { { w, 0 }, { w, ht }, { w - t, ht - t }, { w - t, t } } },
                  { 2.0f * halfPi, { { w, ht }, { 0, ht }, { t, ht - t }, { w - t, ht - t } } },
                  { -halfPi, { { 0, ht }, { 0, 0 }, { t, t }, { t, ht - t } } } };
    for (const auto& edge : edges)
    {
        juce::Path strip;
        strip.addQuadrilateral (edge.p[0].x, edge.p[0].y, edge.p[1].x, edge.p[1].y, edge.p[2].x, edge.p[2].y,
                                edge.p[3].x, edge.p[3].y);
        g.setColour (base.withMultipliedBrightness (1.0f + h * std::cos (a - edge.e)));
        g.fillPath (strip);
    }
}

void Spectrogram::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 0.0f,
                                             findColour (StyleSheet::sectionColourId, true), 0.0f, h, false));
    g.fillAll();

    // Has to come before drawImage, or the new columns would show one paint late.
    catchUp();
    g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, 0, image.getWidth(), image.getHeight());

    const int L = history != nullptr ? history->getNumFrames() : 0;
    if (L > 0)
    {
        const float x = (float)history->nextFrame.load() / (float)L * w;
        g.setColour (juce::Colour (0xffffd700).withAlpha (0.5f));
        g.drawLine (x, 4.0f, x, h - 4.0f, 2.5f);
    }
    drawFrequencyGrid (g);
    drawSheenOverlay (g, *this);
    drawBevelFrame (g);
}
