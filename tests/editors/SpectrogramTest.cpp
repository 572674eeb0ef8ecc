// The spectrogram: its image sizes, the brightness of a column from the frame values, the catch-up round the
// ring, an empty history, the frequency grid and the row of a real tone.
#include "EditorTestSupport.h"

#include "editors/Spectrogram.h"
#include "effects/dynamics/FFT_History.h"
#include "framework/CommonConstants.h"

#include <gtest/gtest.h>

#include <cmath>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace spectrogram_test
{

using namespace ql::test;

namespace
{
// Gives a test an analyser and a history whose frames exist but are filled by hand, so a picture
// can be checked against known magnitudes without running audio. The order is to set the
// magnitudes, move nextFrame past the frames meant as finished, and then paint.
struct HistoryFixture
{
    explicit HistoryFixture (double rate = 48000.0) : rateHeld ((float)rate)
    {
        analyser.prepareToPlay (rate, 512);
        analyser.dispatchPendingMessages();
        history = std::make_unique<FFT_History> (analyser);
        history->allocateFrames();
    }

    // Every bin of frame k through a function of its frequency.
    void setMagnitudes (int k, const std::function<float (double)>& magnitudeAt)
    {
        // The lock covers the whole write, because the frame pointer is taken out of the shared
        // list and must stay valid until the last bin is set.
        const juce::ScopedLock sl (history->framesLock);
        auto* frame = history->frames[k];
        // The bins are spread over the full sample rate, not half of it: with 4096 bins at 48 kHz,
        // bin 100 would stand for about 1172 Hz.
        const double binWidth = analyser.getSampleRate() / (double)frame->bins.size();
        for (size_t i = 0; i < frame->bins.size(); ++i)
            frame->bins[i].magnitude = magnitudeAt ((double)i * binWidth);
    }

    // Members are built in this order and destroyed in reverse: the rate is in place before the
    // analyser exists, and the history goes before the analyser it was built on.
    edtest::SharedRate rateHeld;
    FFTProcessor analyser;
    std::unique_ptr<FFT_History> history;
};

// A column counts as written as soon as one of its pixels has some alpha, so this relies on
// untouched columns being fully transparent.
bool columnWritten (const juce::Image& image, int x)
{
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (x, y).getAlpha() != 0)
            return true;
    return false;
}

// The target is thrown away. What matters is the side effect: painting makes the view bring its
// own image up to date, and the tests then read that through getImage().
void paintOnce (Spectrogram& view)
{
    juce::Image target (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (target);
    view.paint (g);
}
} // namespace

TEST (Spectrogram, ImageIsOneColumnPerFrameAndAtMost720Rows)
{
    HistoryFixture f;
    Spectrogram view (f.history.get());
    EXPECT_LE (view.getImage().getHeight(), 720) << "the first image has the layout's caps";
    EXPECT_FALSE (view.modeSelector.isVisible());
    EXPECT_EQ (view.modeSelector.getSelectedId(), 1);
    EXPECT_TRUE (view.isOpaque());

    // The width of 600 has no influence on the image, which stays at 128 columns. The height is
    // taken over up to 720 rows, so 300 stays 300 and 1000 becomes 720.
    view.setSize (600, 300);
    EXPECT_EQ (view.getImage().getBounds(), juce::Rectangle<int> (0, 0, 128, 300));
    EXPECT_EQ (view.modeSelector.getBounds(), juce::Rectangle<int> (4, 4, 100, 20));
    view.setSize (600, 1000);
    EXPECT_EQ (view.getImage().getBounds(), juce::Rectangle<int> (0, 0, 128, 720));
    // A height of 15 is too small to make a new image, so the one from the previous size remains.
    view.setSize (600, 15);
    EXPECT_EQ (view.getImage().getBounds(), juce::Rectangle<int> (0, 0, 128, 720)) << "kept";
}

TEST (Spectrogram, MagnitudeGivesBrightnessAndANegativeValueKeepsTheRowAbove)
{
    HistoryFixture f;
    Spectrogram view (f.history.get());
    view.setSize (600, 300);
    // 5 above 2 kHz, -1 between 1 and 2 kHz, 1.25 below.
    f.setMagnitudes (0, [] (double hz) { return hz > 2000.0 ? 5.0f : hz > 1000.0 ? -1.0f : 1.25f; });
    // Moving nextFrame to 1 marks frame 0 as finished, so the next paint draws the column that is
    // read below.
    f.history->nextFrame = 1;
    paintOnce (view);

    // Low frequencies lie at the bottom. 1000 Hz is at about 0.537 of the mel range, which gives
    // 300 * 0.463 = 138.9 and, cut to an integer, row 138.
    auto rowOf = [] (double hz) { return (int)(300.0f * (1.0f - melFrequencyRange.convertTo0to1 ((float)hz))); };
    const auto& image = view.getImage();
    // Brightness is the magnitude over a ceiling of 2.5: 5 would give 2 and is limited to 1, while
    // 1.25 gives 0.5. The row at 1400 Hz holds -1 and takes over the full brightness carried down
    // from above 2 kHz.
    EXPECT_NEAR (image.getPixelAt (0, rowOf (5000.0)).getBrightness(), 1.0f, 0.01f);
    EXPECT_NEAR (image.getPixelAt (0, rowOf (1400.0)).getBrightness(), 1.0f, 0.01f) << "the row above's";
    EXPECT_NEAR (image.getPixelAt (0, rowOf (500.0)).getBrightness(), 0.5f, 0.01f);
    // Hue follows the height.
    const float d = 1.0f - (float)rowOf (500.0) / 300.0f;
    EXPECT_NEAR (image.getPixelAt (0, rowOf (500.0)).getHue(), juce::Colour (0xff800080).withRotatedHue (d).getHue(), 0.01f);
}

TEST (Spectrogram, EachFrameWritesItsColumnAndTheNext)
{
    HistoryFixture f;
    Spectrogram view (f.history.get());
    view.setSize (600, 300);
    // All 128 frames get a visible value, so a column drawn by mistake would show up instead of
    // staying transparent.
    for (int k = 0; k < 128; ++k)
        f.setMagnitudes (k, [] (double) { return 2.0f; });

    // One frame is due, number 5. It fills column 5 and also column 6, which is why two columns
    // are expected from a single frame.
    view.lastDrawnFrame = 5;
    f.history->nextFrame = 6;
    paintOnce (view);
    for (int x = 0; x < 128; ++x)
        EXPECT_EQ (columnWritten (view.getImage(), x), x == 5 || x == 6) << x;
    EXPECT_EQ (view.lastDrawnFrame, 6);
}

TEST (Spectrogram, CatchUpRunsRoundTheRingWhenTheHistoryRestarts)
{
    HistoryFixture f;
    Spectrogram view (f.history.get());
    view.setSize (600, 300);
    for (int k = 0; k < 128; ++k)
        f.setMagnitudes (k, [] (double) { return 2.0f; });
    // The next frame is lower than the last drawn one, so the catch-up has to pass the end of the
    // ring: 8 frames from 120 to 127 and 5 from 0 to 4. Their 13 columns plus column 5, the
    // neighbour of the last one, make 14.
    view.lastDrawnFrame = 120;
    f.history->nextFrame = 5;
    paintOnce (view);
    int written = 0;
    for (int x = 0; x < 128; ++x)
        written += columnWritten (view.getImage(), x) ? 1 : 0;
    EXPECT_EQ (written, 14) << "frames 120..127 and 0..4, each with its next column";
    EXPECT_TRUE (columnWritten (view.getImage(), 127));
    EXPECT_TRUE (columnWritten (view.getImage(), 0));
    EXPECT_FALSE (columnWritten (view.getImage(), 119));
    EXPECT_EQ (view.lastDrawnFrame, 5);
}

TEST (Spectrogram, HistoryWithoutFramesDrawsNothing)
{
    HistoryFixture f;
    {
        // The frames are removed before the view is built, so the view meets an empty list from
        // its constructor on.
        const juce::ScopedLock sl (f.history->framesLock);
        f.history->frames.clear();
    }
    Spectrogram view (f.history.get());
    view.setSize (600, 300);
    EXPECT_EQ (view.getImage().getWidth(), 10);
    f.history->nextFrame = 0;
    paintOnce (view);
    EXPECT_TRUE (fullyTransparent (view.getImage()));

    Spectrogram none (nullptr);
    none.setSize (600, 300);
    // Without a history the image is 1000 wide, unlike the 10 of an empty history. The paint that
    // follows has no expectation; it has to get through with a null history.
    EXPECT_EQ (none.getImage().getWidth(), 1000);
    paintOnce (none);
}

TEST (Spectrogram, GridLinesAndLabels)
{
    const auto lines = Spectrogram::gridLines (300);
    ASSERT_EQ (lines.size(), 31u);
    // An entry is a pair of frequency in Hz and row, in rising frequency, so the first lies near
    // the bottom of the 300 rows.
    EXPECT_EQ (lines.front(), std::make_pair (30, 275));
    EXPECT_EQ (lines.back().first, 20000);
    for (auto [hz, y] : { std::pair { 100, 238 }, std::pair { 1000, 138 }, std::pair { 10000, 28 } })
    {
        // The init capture copies hz because a structured binding can't be captured directly in
        // C++17.
        auto it = std::find_if (lines.begin(), lines.end(), [hz = hz] (auto l) { return l.first == hz; });
        ASSERT_NE (it, lines.end()) << hz;
        EXPECT_NEAR (it->second, y, 1) << hz;
    }
    for (auto [hz, y] : lines)
        EXPECT_NE (hz, 20) << "no line at 20 Hz";
}

TEST (Spectrogram, SteadyToneLiesOnItsGridLineAtEveryRate)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        HistoryFixture f (rate);
        // The transform length is read from the analyser, since both the amplitude and the ring
        // length below depend on it.
        const int n = f.analyser.fftSize.load();
        // A tone whose windowed peak stays below the brightness ceiling of 2.5.
        const float amplitude = 2.0f / ((float)n / 4.0f);
        {
            const juce::ScopedLock sl (f.analyser.getBarRingLock());
            auto& ring = f.analyser.barRing;
            // The ring holds one bar plus one transform length, filled completely with the tone,
            // so a transform window starting anywhere in the bar finds tone throughout.
            const int length = f.rateHeld.shared->getSamplesPerBar() + n;
            ring.setSize (2, length);
            for (int i = 0; i < length; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    ring.setSample (ch, i, amplitude * (float)std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));
        }
        f.history->computeFrame (0);
        Spectrogram view (f.history.get());
        view.setSize (600, 300);
        f.history->nextFrame = 1;
        paintOnce (view);

        const auto& image = view.getImage();
        // Neighbouring rows can share the brightest value, so the search records the first and
        // last row of that plateau and the check uses its middle. The tolerance of 1e-4 keeps
        // rounding from splitting the plateau.
        float best = -1.0f;
        int first = -1, last = -1;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const float b = image.getPixelAt (0, y).getBrightness();
            if (b > best + 1e-4f)
            {
                best = b;
                first = last = y;
            }
            else if (std::abs (b - best) <= 1e-4f)
                last = y;
        }
        // Rules out a dark image, in which the position of the brightest row would mean nothing.
        ASSERT_GT (best, 0.2f);
        // The tone is at 0.537 of the mel range, so the expected row is 0.463 * 300 = 138.9 at
        // both rates. A bin width taken from the wrong rate would move it.
        EXPECT_NEAR (0.5f * (float)(first + last), (1.0f - 0.537f) * 300.0f, 3.0f);
    }
}
} // namespace spectrogram_test
