/*
 * Shows input, output and gain history as curves that scroll left while the transport plays. On
 * each paint, renderHistory moves new points from three queues into rings and draws only the new
 * columns into historyImage. Where it can, paintFromPicture then updates a kept picture of all the
 * layers under the sheen, itself a ring of columns turned by pictureOffset; otherwise paintLayers
 * draws everything directly. The two stages are linked by scrolledSincePicture and
 * pictureDrawnWith: the first says how far the history has moved, the second whether the kept
 * picture may still be used. A change to how the curves look must set fullRedraw.
 */
#include "editors/ScrollingHistoryGraph.h"

#include "framework/InternalPlugin.h"
#include "ui/ColourLightness.h"
#include "ui/OpaqueRows.h"
#include "ui/RendererTarget.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include <utility>

namespace
{
// A copy of the path closed down to the bottom, for its fill. The copy is made element by element into the
// area's own storage (the same elements and bounds), where assigning the path would allocate anew every frame.
void closeToBottom (const juce::Path& path, juce::Path& area, float firstX, float lastX, float bottom)
{
    area.clear();
    area.addPath (path);
    area.lineTo (lastX, bottom);
    area.lineTo (firstX, bottom);
    area.closeSubPath();
}

// Columns at the right edge (and leftEdgeColumns() at the left) whose overlay is not the same in every column (the scale strip, labels
// and grip on the left, the ends of the grid lines on both sides). Between them every layer under the sheen is
// alike from column to column, so moving the picture moves exactly what drawing it again would give.
constexpr int rightEdgeColumns = 8;

// Lays shown columns first .. first + count - 1 of one row of the ring `picture` (shown column x kept at
// (x + offset) % width) with the sheen row (if any) over them into `out`.
template <int outBytes>
void layRingRow (juce::uint8* out, const juce::uint8* picture, int offset, int width, const juce::uint8* sheen,
                 int first, int count) noexcept
{
    // With width 100 and offset 30, shown columns 60 to 99 start at kept column 90: 10 come from
    // the row's end and the other 30 from its beginning. The sheen is no ring, so it is indexed by
    // the shown column.
    const auto start = (first + offset) % width;
    const auto firstRun = juce::jmin (count, width - start);
    const auto* over = sheen != nullptr ? sheen + (size_t) first * 4 : nullptr;
    layOpaqueRow<outBytes> (out, picture + (size_t) start * 4, over, firstRun);
    if (firstRun < count)
        layOpaqueRow<outBytes> (out + (size_t) firstRun * outBytes, picture,
                          over != nullptr ? over + (size_t) firstRun * 4 : nullptr, count - firstRun);
}

// The colours pictureKey records. One that the layers use but that is absent here could change
// without the kept picture being drawn again.
constexpr std::array<int, 6> keyedColourIds{ StyleSheet::trackColourId, StyleSheet::sectionColourId,
                                             StyleSheet::controlColourId, StyleSheet::accentColourId,
                                             StyleSheet::panelColourId, StyleSheet::textColourId };
} // namespace

ScrollingHistoryGraph::ScrollingHistoryGraph (InternalPlugin& effect, Queues (*queuesOf) (InternalPlugin&),
                                              std::atomic<float>& rate, float ratePerPixel, float defaultSeparator,
                                              int fewestPointsToRender)
    : separator (defaultSeparator), zoomButton (rate, ratePerPixel), plugin (effect), queues (queuesOf),
      separatorDefault (defaultSeparator), fewestPoints (fewestPointsToRender)
{
    // Makes the rings usable before the first layout; resized then gives them one point per pixel
    // column.
    refillRings (historyLength);

    for (auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId })
        infoButton.setColour (id, juce::Colours::lightblue);
    for (auto id : { juce::TextButton::textColourOffId, juce::TextButton::textColourOnId })
        infoButton.setColour (id, juce::Colours::white);
    infoButton.setClickingTogglesState (true);
    infoButton.setToggleState ((bool) plugin.settings.getProperty ("infoEnabled", true), juce::dontSendNotification);
    infoButton.onClick = [this] { repaint(); };
    separator = separatorFromSetting (plugin.settings.getProperty ("graph_separator_prop", defaultSeparator), defaultSeparator);

    addAndMakeVisible (zoomButton);
    addAndMakeVisible (infoButton);
}

ScrollingHistoryGraph::~ScrollingHistoryGraph()
{
    // The view settings are written back as the graph closes. Without an undo manager they stay
    // out of any undo history.
    plugin.settings.setProperty ("infoEnabled", infoButton.getToggleState(), nullptr);
    plugin.settings.setProperty ("graph_separator_prop", separator, nullptr);
}

float ScrollingHistoryGraph::separatorFromSetting (const juce::var& value, float defaultSeparator)
{
    // Only numbers count: a text such as "abc" would otherwise read as 0.
    if (! (value.isDouble() || value.isInt() || value.isInt64()))
        return defaultSeparator;
    const auto s = (double) value;
    // The finite test must come first: NaN fails every comparison and would pass through jlimit
    // unchanged. A stored 0.9 becomes 0.7.
    return std::isfinite (s) ? (float) juce::jlimit (0.1, 0.7, s) : defaultSeparator;
}

void ScrollingHistoryGraph::refillRings (int length)
{
    // Fills the rings with a resting history, -60 for the levels and 0 for the gain, so the
    // drawing code never meets a partly filled ring. clearQuick keeps the storage for the refill.
    historyLength = length;
    for (auto* ring : { &inputHistory, &outputHistory, &gainHistory })
    {
        ring->clearQuick();
        ring->insertMultiple (0, ring == &gainHistory ? 0.0f : -60.0f, length);
    }
    writePosition = 0;
}

bool ScrollingHistoryGraph::isPaused() const
{
    // Holding the mouse button on the graph freezes the history. A transport that gives no
    // position counts as stopped.
    if (isMouseButtonDown() || sharedData == nullptr)
        return true;
    const auto position = sharedData->playHead.getPosition();
    return ! (position.hasValue() && position->getIsPlaying());
}

bool ScrollingHistoryGraph::inSeparatorGrip (juce::Point<float> p) const
{
    // The grip reaches 10 pixels above and below the separator in the leftmost 30 pixels, and
    // exists only while the info button is on.
    return infoButton.getToggleState() && std::abs (p.y - separatorY()) < 10.0f && p.x < 30.0f;
}

//==============================================================================
void ScrollingHistoryGraph::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (inSeparatorGrip (e.position) ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void ScrollingHistoryGraph::mouseDown (const juce::MouseEvent& e)
{
    if (inSeparatorGrip (e.position))
        draggingSeparator = true;
}

void ScrollingHistoryGraph::mouseDrag (const juce::MouseEvent& e)
{
    // The height test also guards the division below.
    if (! draggingSeparator || ! infoButton.getToggleState() || getHeight() <= 0)
        return;
    separator = juce::jlimit (0.1f, 0.7f, e.position.y / (float) getHeight());
    // The held button counts as a pause, and fullRedraw is what takes renderHistory past that. All
    // columns must be drawn again because the old ones were made for the old separator. The parent
    // is then laid out for the new position.
    fullRedraw = true;
    if (auto* parent = getParentComponent())
        parent->resized();
    repaint();
}

void ScrollingHistoryGraph::mouseUp (const juce::MouseEvent&)
{
    draggingSeparator = false;
}

void ScrollingHistoryGraph::lookAndFeelChanged()
{
    // The curves' colours are already in historyImage's pixels, so new ones need every column
    // drawn again.
    fullRedraw = true;
}

void ScrollingHistoryGraph::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Below 30 pixels the images and rings keep their former size. paintFromPicture then finds
    // that the sizes differ and leaves the frame to paintLayers.
    if (w < 30 || h < 30)
        return;
    // The old picture is stretched to the new size and stays until new columns push it out.
    if (historyImage.getWidth() != w || historyImage.getHeight() != h)
        historyImage = historyImage.rescaled (w, h);
    // A new width starts the history afresh; the old points no longer map onto columns.
    if (w != historyLength || inputHistory.size() != w)
        refillRings (w);
    // The kept picture no longer fits, so the next one is drawn whole.
    pictureDrawnWith.reset();
    zoomButton.setBounds (w - 25, 3, 22, 22);
    infoButton.setBounds (w - 50, 4, 22, 22);
    repaint();
}

//==============================================================================
void ScrollingHistoryGraph::renderHistory()
{
    if (! isReadyToPaint())
        return;
    const auto paused = isPaused();
    // While paused nothing is read; a full redraw goes on and works from the rings as they are.
    if (paused && ! fullRedraw)
        return;

    const auto [inputQueue, outputQueue, gainQueue] = queues (plugin);
    // Returning before fullRedraw is cleared keeps the request for a later paint.
    if (inputQueue == nullptr || outputQueue == nullptr || gainQueue == nullptr)
        return;
    // A small batch waits in the queue until there are enough points. A full redraw does not wait.
    if (inputQueue->getNumReady() < fewestPoints && ! fullRedraw)
        return;

    int n = 0;
    if (! paused)
    {
        // One count serves all three rings, so the same index means the same point in each of
        // them.
        n = LockFreeQueue::readInStep ({ { inputQueue.get(), &inputHistory },
                                         { outputQueue.get(), &outputHistory },
                                         { gainQueue.get(), &gainHistory } },
                                       writePosition);
        // For example, with a length of 400, position 390 and 25 new points give 15. The position
        // is that of the next write, which is also the oldest entry.
        if (historyLength > 0)
            writePosition = (writePosition + n) % historyLength;
    }

    // Each point takes one column, so normally only the new points are drawn; a full redraw takes
    // the whole width.
    auto columns = n;
    if (fullRedraw)
    {
        columns = historyImage.getWidth();
        fullRedraw = false;
    }
    drawHistoryPaths (columns);
}

// Moves the history left and draws the newest points into the freed columns. With a width of 400
// and 5 columns, the old pixels move by 5, columns 395 to 399 are cleared, and the paths start at
// x = 394 at the last heights drawn, so that the new piece joins the old curve. Those heights are
// kept in lastInputY, lastOutputY and lastGainY for the next call.
void ScrollingHistoryGraph::drawHistoryPaths (int columns)
{
    const auto width = historyImage.getWidth();
    const auto height = (float) historyImage.getHeight();
    if (columns <= 0 || historyLength <= 0)
        return;

    if (columns < width)
    {
        historyImage.moveImageSection (0, 0, columns, 0, width - columns, historyImage.getHeight());
        // Adds up until paintFromPicture takes it, so several scrolls before the next use of the
        // picture are not lost.
        scrolledSincePicture += columns;
    }
    else
    {
        // No old column survives, and no scroll distance could describe that, so the kept picture
        // is given up.
        pictureDrawnWith.reset();
    }
    const auto cleared = juce::jmin (columns, width);
    historyImage.clear ({ width - cleared, 0, cleared, historyImage.getHeight() });

    const auto startX = (float) (width - columns - 1);
    inputPath.clear();
    outputPath.clear();
    gainPath.clear();
    inputPath.startNewSubPath (startX, lastInputY);
    outputPath.startNewSubPath (startX, lastOutputY);
    gainPath.startNewSubPath (startX, lastGainY);
    for (int k = 0; k < columns; ++k)
    {
        // The last step, k = columns - 1, reaches the newest entry at writePosition - 1. Since %
        // keeps the sign, the length is added: with length 400, position 3 and 5 columns, k = 0
        // gives -2 and then 398.
        const auto r = (((writePosition - columns + k) % historyLength) + historyLength) % historyLength;
        const auto x = (float) (width - columns + k);
        lastInputY = levelToY (inputHistory[r]);
        lastOutputY = levelToY (outputHistory[r]);
        lastGainY = gainToY (gainHistory[r]);
        inputPath.lineTo (x, lastInputY);
        outputPath.lineTo (x, lastOutputY);
        gainPath.lineTo (x, lastGainY);
    }
    const auto lastX = (float) (width - 1);
    closeToBottom (inputPath, inputArea, startX, lastX, height);
    closeToBottom (outputPath, outputArea, startX, lastX, height);

    juce::Graphics g (historyImage);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    drawLevelLayers (g, height);

    const auto accent = findColour (StyleSheet::accentColourId);
    const auto bottom = juce::jmax (1.0f, separatorY());
    // The fill is rebuilt only when the accent colour or the separator's height changes. The lower
    // colour's lightness is raised by half and stops at 1, and the gradient is at least one pixel
    // high.
    if (gainFillMadeFor != std::pair (accent.getARGB(), bottom))
    {
        const auto lighter = withLightnessKeepingAlpha (accent.withRotatedHue (0.1f),
                                                        juce::jlimit (0.0f, 1.0f, accent.withRotatedHue (0.1f).getLightness() * 1.5f));
        gainFill = juce::ColourGradient::vertical (accent, 0.0f, lighter, bottom);
        gainFillMadeFor = std::pair (accent.getARGB(), bottom);
    }
    g.setFillType (gainFill);
    shapes.strokePath (g, gainPath, juce::PathStrokeType (0.7f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

//==============================================================================
bool ScrollingHistoryGraph::PictureKey::operator== (const PictureKey& o) const
{
    // Every field pictureKey fills has to be compared here; one left out could change while the
    // old picture stays on screen.
    return w == o.w && h == o.h && colours == o.colours && separator == o.separator
           && overlay == o.overlay && info == o.info;
}

// Collects what the layers under the sheen depend on, apart from two things paintFromPicture
// handles itself: the background, which it compares on its own, and the movement of the history,
// which it counts in columns.
ScrollingHistoryGraph::PictureKey ScrollingHistoryGraph::pictureKey() const
{
    PictureKey key;
    key.w = getWidth();
    key.h = getHeight();
    for (size_t i = 0; i < keyedColourIds.size(); ++i)
        key.colours[i] = findColour (keyedColourIds[i]).getARGB();
    key.separator = separator;
    key.overlay = overlayState();
    key.info = infoButton.getToggleState();
    return key;
}

void ScrollingHistoryGraph::paint (juce::Graphics& g)
{
    // Comes first because it may scroll historyImage and raise scrolledSincePicture, and both must
    // be settled before the kept picture is brought up to date.
    renderHistory();
    updateShiftedColours();
    if (getWidth() <= 0 || getHeight() <= 0)
    {
        g.fillAll (findColour (StyleSheet::trackColourId));
        return;
    }

    const auto& background = backgroundGradient();
    // True means the whole frame is done, sheen included.
    if (paintFromPicture (g, background))
        return;

    paintLayers (g, background);
    // The sheen never moves with the history, and it is laid at full strength whatever colour the overlay left.
    g.setColour (juce::Colours::black);
    // The kept sheen is used only where one unit is one device pixel; at any other scale it is
    // drawn without it.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
        drawSheen (g, *this, sheen);
    else
        drawSheenOverlay (g, *this);
}

// Draws from back to front: track colour, background gradient, history, overlay. The sheen is left
// to the callers. layColumns builds the same result row by row, so a change to the layers or their
// order belongs in both.
void ScrollingHistoryGraph::paintLayers (juce::Graphics& g, const std::optional<juce::ColourGradient>& background)
{
    g.fillAll (findColour (StyleSheet::trackColourId));
    if (background)
    {
        // Handed over as a kept fill: a gradient given as such is copied twice on its way to the context.
        if (backgroundFill.gradient == nullptr || ! (*backgroundFill.gradient == *background))
            backgroundFill = *background;
        g.setFillType (backgroundFill);
        g.fillAll();
    }
    // An image is drawn with the opacity of the current fill, so the one left by the background
    // must not carry over.
    g.setOpacity (1.0f);
    g.drawImageAt (historyImage, 0, 0);
    paintOverlay (g);
}

// Brings the kept picture up to date and shows it. False means it cannot serve this frame, nothing
// has been drawn, and the caller has to draw the layers itself.
bool ScrollingHistoryGraph::paintFromPicture (juce::Graphics& g, const std::optional<juce::ColourGradient>& background)
{
    if (! scrollPicture)
        return false;
    const auto w = getWidth(), h = getHeight();
    // The picture holds one pixel per unit, so the scale must be 1, and it is shown as opaque, so
    // the track colour under everything must be too. A held button or a readout rules it out
    // because what they show is not part of the key.
    const auto usable = g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f
                        && findColour (StyleSheet::trackColourId).isOpaque() && ! isMouseButtonDown() && ! showsReadout()
                        && historyImage.getWidth() == w && historyImage.getHeight() == h;
    if (! usable)
    {
        // Frames drawn without the picture leave it behind, so the next usable one starts with a
        // whole draw.
        pictureDrawnWith.reset();
        return false;
    }

    const auto key = pictureKey();
    // Taken and cleared in both cases: a whole draw already contains every column scrolled so far.
    const auto scrolled = scrolledSincePicture;
    scrolledSincePicture = 0;

    if (! picture.isValid() || picture.getWidth() != w || picture.getHeight() != h)
    {
        // A software image keeps its pixels in main memory, where the row code below reads and
        // writes them directly.
        picture = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        pictureDrawnWith.reset();
    }

    const auto leftEdge = leftEdgeColumns();
    // Some of the unchanging middle must be left to reuse. With a width of 400 and a left edge of
    // 32 columns, up to 359 may scroll.
    const auto canScroll = pictureDrawnWith.has_value() && *pictureDrawnWith == key && pictureBackground == background
                           && scrolled < w - leftEdge - rightEdgeColumns;
    if (canScroll)
    {
        if (scrolled > 0)
        {
            // The middle moves with the history by turning the ring; the edges and the new columns are drawn
            // again.
            pictureOffset = (pictureOffset + scrolled) % w;
            // The old right edge has moved into the middle and must be drawn as such, together
            // with the new columns. With a width of 400 and 5 columns scrolled, that is 387 to
            // 399. The left edge is redrawn because middle columns have moved under its labels.
            redrawColumns ({ { 0, leftEdge }, { w - rightEdgeColumns - scrolled, w } }, background);
        }
    }
    else
    {
        juce::Graphics pictureGraphics (picture);
        paintLayers (pictureGraphics, background);
        // A whole draw puts every column at its own place, so the ring starts unturned. The key
        // and background it was made with are stored for the next comparison, and the overlay is
        // recorded again when next needed.
        pictureOffset = 0;
        pictureDrawnWith = key;
        pictureBackground = background;
        overlayRecorded = false;
        ++wholePictureDraws;
    }

    drawPictureWithSheen (g);
    return true;
}

void ScrollingHistoryGraph::redrawColumns (std::initializer_list<std::pair<int, int>> runs,
                                           const std::optional<juce::ColourGradient>& background)
{
    // layColumns returns false before it writes anything, so the slower way below starts from an
    // untouched picture.
    if (layColumns (runs, background))
        return;

    // A path cut by a clip has the column at the cut drawn as a lone pixel, which blends with a rounding of its
    // own. The columns are drawn into a strip whose clip reaches one column further on each side of each run, and
    // only the columns asked for are copied into the picture. All runs are drawn through one context, so the
    // overlay is drawn once.
    const auto w = picture.getWidth(), h = picture.getHeight();
    // The strip is not cleared, because paintLayers first fills the clip with the opaque track
    // colour.
    if (edgeStrip.getWidth() != w || edgeStrip.getHeight() != h)
        edgeStrip = juce::Image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    // Limits a run to the picture and keeps its end from lying before its start: (-3, 5) becomes
    // (0, 5), and a run wholly outside becomes empty.
    const auto clamped = [w] (std::pair<int, int> run)
    {
        const auto first = juce::jlimit (0, w, run.first);
        return std::pair (first, juce::jlimit (first, w, run.second));
    };
    juce::RectangleList<int> areas;
    // For the run 387 to 400 in a picture 400 wide, the clip covers columns 386 to 399: one more
    // on the left, none on the right, where the picture ends.
    for (const auto& run : runs)
        if (const auto [first, end] = clamped (run); first < end)
            areas.add ({ juce::jmax (0, first - 1), 0, juce::jmin (w, end + 1) - juce::jmax (0, first - 1), h });
    if (areas.isEmpty())
        return;
    {
        juce::Graphics strip (edgeStrip);
        strip.reduceClipRegion (areas);
        paintLayers (strip, background);
    }

    // Shown columns first .. end - 1 of each run are kept from (first + pictureOffset) % w on, in at most two runs.
    const juce::Image::BitmapData source (edgeStrip, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData target (picture, juce::Image::BitmapData::readWrite);
    const auto stride = (size_t) target.pixelStride;
    for (const auto& run : runs)
    {
        const auto [first, end] = clamped (run);
        if (first == end)
            continue;
        // The strip is indexed by the shown column and the picture by the kept one, so only the
        // target wraps round.
        const auto start = (first + pictureOffset) % w;
        const auto firstRun = juce::jmin (end - first, w - start);
        for (int y = 0; y < h; ++y)
        {
            const auto* from0 = source.getPixelPointer (first, y);
            std::memcpy (target.getPixelPointer (start, y), from0, (size_t) firstRun * stride);
            if (firstRun < end - first)
                std::memcpy (target.getPixelPointer (0, y), from0 + (size_t) firstRun * stride,
                             (size_t) (end - first - firstRun) * stride);
        }
    }
}

// Redraws the given runs of shown columns without a graphics context. False means an image has an
// unsuitable format or size, or the overlay could not be recorded.
bool ScrollingHistoryGraph::layColumns (std::initializer_list<std::pair<int, int>> runs,
                                        const std::optional<juce::ColourGradient>& background)
{
    // What paintLayers gives in those columns, laid row by row straight into the picture: the opaque track colour,
    // the background's own pixels blended over it as its fill blends them (alike along each row of a vertical
    // linear gradient), the history blended over that as drawImageAt does, and the overlay from its kept layers.
    const auto w = picture.getWidth(), h = picture.getHeight();
    const auto* gradientPixels = background ? &backgroundLayer.render (*background, w, h) : nullptr;
    // Rows are read as PixelARGB and share one set of coordinates, so each image must be ARGB and
    // as large as the picture.
    if (historyImage.getFormat() != juce::Image::ARGB || picture.getFormat() != juce::Image::ARGB
        || historyImage.getBounds() != picture.getBounds()
        || (gradientPixels != nullptr && (gradientPixels->getFormat() != juce::Image::ARGB
                                          || gradientPixels->getBounds() != picture.getBounds())))
        return false;
    // The overlay depends on nothing the picture's key leaves out: its layers hold until the picture is drawn whole.
    if (! overlayRecorded)
    {
        // overlayKept holds the outcome as well, so a recording that failed is not tried again on
        // each frame but only after the next whole draw.
        overlayKept = overlayLayers.record (w, h, [this] (juce::Graphics& g) { paintOverlay (g); });
        overlayRecorded = true;
    }
    if (! overlayKept)
        return false;

    // In a vertical linear gradient one pixel gives the colour of its whole row; any other
    // gradient is read pixel by pixel.
    const auto rowsAlike = background && ! background->isRadial && background->point1.x == background->point2.x;
    const juce::PixelARGB track (findColour (StyleSheet::trackColourId).getPixelARGB());
    const juce::Image::BitmapData target (picture, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData history (historyImage, juce::Image::BitmapData::readOnly);
    std::optional<juce::Image::BitmapData> gradient;
    if (gradientPixels != nullptr)
        gradient.emplace (*gradientPixels, juce::Image::BitmapData::readOnly);
    const auto pixelsAt = [] (const juce::Image::BitmapData& data, int x, int y)
    { return reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y)); };

    for (const auto& run : runs)
    {
        const auto first = juce::jlimit (0, w, run.first), end = juce::jlimit (first, w, run.second);
        // Shown columns first .. end - 1 are kept from (first + pictureOffset) % w on, in at most two pieces.
        for (auto shown = first; shown < end;)
        {
            // With a width of 400 and an offset of 5, the run 387 to 400 goes in two pieces: 8
            // columns from kept column 392 and 5 from kept column 0.
            const auto kept = (shown + pictureOffset) % w;
            const auto count = juce::jmin (end - shown, w - kept);
            for (int y = 0; y < h; ++y)
            {
                auto* row = pixelsAt (target, kept, y);
                // The opaque colour overwrites what the ring held there, so old columns need no
                // clearing.
                std::fill (row, row + count, track);
                if (gradient && rowsAlike)
                    blendRow (row, *pixelsAt (*gradient, 0, y), count);
                else if (gradient)
                    blendRow (row, pixelsAt (*gradient, shown, y), count);
                blendRow (row, pixelsAt (history, shown, y), count);
            }
            // The overlay is taken from the shown position and laid at the kept one.
            overlayLayers.layOver (picture, { shown, 0, count, h }, { kept, 0 });
            shown += count;
        }
    }
    return true;
}

// Puts the ring back in order and lays the sheen over it, row by row, either straight into the
// renderer's pixels or into the image screen, which is then drawn in the usual way.
void ScrollingHistoryGraph::drawPictureWithSheen (juce::Graphics& g)
{
    const auto w = picture.getWidth(), h = picture.getHeight();
    const auto* sheenImage = sheenPixels (*this, sheen);
    // The rows are read with the picture's width and height, so a sheen of another size is left
    // out.
    if (sheenImage != nullptr && (sheenImage->getWidth() != w || sheenImage->getHeight() != h))
        sheenImage = nullptr;
    const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
    std::optional<juce::Image::BitmapData> light;
    if (sheenImage != nullptr)
        light.emplace (*sheenImage, juce::Image::BitmapData::readOnly);
    // layRingRow steps through both sources at 4 bytes a pixel.
    jassert (source.pixelStride == 4 && (! light || light->pixelStride == 4));
    const auto sheenRow = [&light] (int y) { return light ? light->getLinePointer (y) : nullptr; };

    // On the software renderer the frame goes straight into the pixels the context draws into, within its clip:
    // what drawing the opaque screen image there gives, one pass over the pixels sooner.
    if (const auto target = writeStraight ? rendererTargetOf (g) : std::nullopt)
    {
        // Only these two formats have a row routine; any other goes through the screen image
        // below.
        const auto format = target->image.getFormat();
        if (format == juce::Image::ARGB || format == juce::Image::RGB)
        {
            const juce::Image::BitmapData out (target->image, juce::Image::BitmapData::readWrite);
            const auto shown = juce::Rectangle<int> (w, h) + target->origin;
            for (auto area : *target->clip)
            {
                // Cut to the graph's own area and to the target image, so that no row is written
                // or read outside its bounds.
                area = area.getIntersection (shown).getIntersection (target->image.getBounds());
                for (int y = area.getY(); y < area.getBottom(); ++y)
                {
                    // Turns target coordinates back into the graph's: with an origin of (50, 20),
                    // pixel (60, 25) is column 10 of row 5.
                    const auto row = y - target->origin.y, first = area.getX() - target->origin.x;
                    auto* pixels = out.getPixelPointer (area.getX(), y);
                    if (format == juce::Image::ARGB)
                        layRingRow<4> (pixels, source.getLinePointer (row), pictureOffset, w, sheenRow (row), first,
                                       area.getWidth());
                    else
                        layRingRow<3> (pixels, source.getLinePointer (row), pictureOffset, w, sheenRow (row), first,
                                       area.getWidth());
                }
            }
            return;
        }
    }

    // Not cleared when created, since every row is written in full below.
    if (screen.getWidth() != w || screen.getHeight() != h)
        screen = juce::Image (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    {
        const juce::Image::BitmapData target (screen, juce::Image::BitmapData::writeOnly);
        jassert (target.pixelStride == 3);
        for (int y = 0; y < h; ++y)
            layRingRow<3> (target.getLinePointer (y), source.getLinePointer (y), pictureOffset, w, sheenRow (y), 0, w);
    }

    // The screen is opaque (RGB): it replaces what lies under it, as the opaque picture would.
    g.setColour (juce::Colours::black);
    g.drawImageAt (screen, 0, 0);
}

//==============================================================================
void ScrollingHistoryGraph::paintStripAndGrip (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (findColour (StyleSheet::panelColourId).withAlpha (0.8f));
    g.fillRect (0.0f, 0.0f, 22.0f, h);

    const auto y = separatorY();
    g.setColour (findColour (StyleSheet::trackColourId));
    shapes.drawLine (g, { 0.0f, y, w, y }, 6.0f);
    // The grip's lines end at x = 18, within the 30 pixels that inSeparatorGrip accepts.
    g.setColour (juce::Colours::lightblue.withAlpha (0.7f));
    for (const auto& line : { juce::Line<float> (2.0f, y - 2.0f, 10.0f, y - 3.0f), { 2.0f, y + 2.0f, 10.0f, y + 3.0f },
                              { 2.0f, y, 18.0f, y }, { 10.0f, y - 3.0f, 18.0f, y - 2.0f },
                              { 10.0f, y + 3.0f, 18.0f, y + 2.0f } })
        shapes.drawLine (g, line, 1.0f);
}

void ScrollingHistoryGraph::paintReadout (juce::Graphics& g)
{
    const auto mouse = getMouseXYRelative().toFloat();
    // Written as a negated comparison, so a NaN position is turned away too. The length test
    // guards the modulo below.
    if (! (mouse.x > 0.1f) || historyLength <= 0)
        return;
    // Finds the point drawn in the column under the mouse: with 400 columns and points, a
    // writePosition of 3 and the mouse at x = 100, it is entry 103, the one drawHistoryPaths plots
    // there. The last column gives the newest point.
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
    // Each height comes from the same function as its curve, so the dot lies at the height plotted
    // for that point.
    const auto in = inputHistory[index], out = outputHistory[index], gain = gainHistory[index];
    for (const auto& row : { Row{ "IN ", in, levelToY (in), text }, Row{ "OUT ", out, levelToY (out), text },
                             Row{ "GR ", gain, gainToY (gain), accent } })
    {
        const juce::Rectangle<float> area (mouse.x + 3.0f, row.y, 80.0f, 20.0f);
        g.setColour (box);
        g.fillRoundedRectangle (area, 6.0f);
        g.setColour (row.colour);
        g.fillEllipse (mouse.x - 2.0f, row.y - 2.0f, 4.0f, 4.0f);
        g.drawText (juce::String (row.name) + juce::String (row.value, 1) + " dB", area, juce::Justification::centred);
    }
}

//==============================================================================
void ScrollingHistoryGraph::ZoomButton::mouseDown (const juce::MouseEvent&)
{
    // The drag below starts from this value on each move, so rounding and limits do not add up
    // along the way.
    rateAtMouseDown = rate.load();
}

void ScrollingHistoryGraph::ZoomButton::mouseDrag (const juce::MouseEvent& e)
{
    const auto dx = (float) e.getDistanceFromDragStartX(), dy = (float) e.getDistanceFromDragStartY();
    // Moving right or up raises the rate, left or down lowers it: 30 pixels right and 10 up add 40
    // times ratePerPixel. The result stays between 20 and 2000.
    rate.store (juce::jlimit (20.0f, 2000.0f, rateAtMouseDown + ratePerPixel * (dx - dy)));
    repaint();
}

void ScrollingHistoryGraph::ZoomButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    // The icon grows with the rate: its radius is a quarter of the width at 100 and about 0.47 of
    // it at 2000.
    const auto r = (rate.load() - 100.0f) / 2000.0f * 0.23f * w + 0.25f * w;
    // The icon belongs to StyleSheet, so under any other look and feel the button draws nothing.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()); sheet != nullptr && r > 0.0f)
        sheet->zoomIcon.drawWithin (g, { w * 0.5f - r, w * 0.5f - r, 2.0f * r, 2.0f * r },
                                    juce::RectanglePlacement::stretchToFit, 1.0f);
}
