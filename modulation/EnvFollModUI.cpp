/*
 * Shows the envelope follower at work and lets its window and times be set. RangeTrigger and
 * HistGraph both read the follower's current state when they paint; the trigger also writes the
 * window's bounds, which the follower picks up at its next block. HistGraph keeps its history as
 * pixels in an image, so old values exist only there and are lost when the image is cleared. The
 * editor and both parts keep a pointer or reference to the follower, which must not be null and
 * has to outlive them.
 */
#include "modulation/EnvFollModUI.h"

#include "modulation/EnvFollMod.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

EnvFollModUI::RangeTrigger::RangeTrigger (EnvFollMod& follower) : envFollMod (follower)
{
    setSliderStyle (juce::Slider::TwoValueVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRange (-60.0, 0.0, 0.0);
    // This also reaches valueChanged, which ignores it because no mouse button is down on the
    // slider.
    setMinAndMaxValues (follower.envRangeMin.load(), follower.envRangeMax.load(), juce::sendNotificationAsync);
    startTimer (50);
}

EnvFollModUI::RangeTrigger::~RangeTrigger()
{
    stopTimer();
}

void EnvFollModUI::RangeTrigger::paint (juce::Graphics& g)
{
    // A counted reference for this paint: the list may drop the state meanwhile.
    const auto state = envFollMod.getCurrentState();
    paintMeterGround (g, *this, state != nullptr ? meterFractionOf (state->inputLevel) : 0.0f);
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (findColour (StyleSheet::textColourId, true));
    for (const auto value : {getMinValue(), getMaxValue()})
    {
        // The 2 px inset keeps the lines inside the meter: at a height of 104 the value -30 lies
        // at 0.5 and is drawn at y 52.
        const auto y = (1.0f - (float) valueToProportionOfLength (value)) * (h - 4.0f) + 2.0f;
        g.drawLine (2.0f, y, w - 2.0f, y, 2.5f);
    }
    drawAmbientShading (g, *this);
}

void EnvFollModUI::RangeTrigger::valueChanged()
{
    // Only the user's press may write the window. Stored bounds can lie outside the slider's
    // -60..0 range, and writing back the limited thumb values would change them.
    if (! isMouseButtonDown())
        return;
    auto lo = (float) getMinValue();
    auto hi = juce::jmax (lo, (float) getMaxValue());
    // Two thumbs at -20 store -20..-19, at 0 they store -1..0 and at -60 they store -60..-59, so
    // the window stays inside the range and the follower does not turn into a step.
    if (lo == hi)
    {
        if (lo >= 0.0f)
            lo = -1.0f;
        else if (lo <= -60.0f)
            hi = -59.0f;
        else
            hi = lo + 1.0f;
    }
    // The bounds are two separate atomics, so a block may start between the stores and see one old
    // and one new; the follower's windowPosition copes with a window that is crossed for that
    // moment.
    envFollMod.envRangeMin = lo;
    envFollMod.envRangeMax = hi;
    repaint();
}

//==============================================================================
EnvFollModUI::HistGraph::HistGraph (EnvFollMod& follower) : envFollMod (follower)
{
    setOpaque (false);
}

EnvFollModUI::HistGraph::~HistGraph() = default;

float EnvFollModUI::HistGraph::rowOf (float value) const noexcept
{
    // Rows count in image pixels, not component pixels, with 4 px of margin: in a picture 58 high,
    // 1 is at row 4 and 0 at row 54.
    return (1.0f - value) * (float) (image.getHeight() - 8) + 4.0f;
}

void EnvFollModUI::HistGraph::resized()
{
    // Below this size the picture keeps its old dimensions and is stretched into the component
    // when drawn.
    if (getWidth() < 100 || getHeight() < 50)
        return;
    // The picture is capped at 1280 x 720 however large the component is. The clear that follows
    // wipes the scaled content, so the history starts again and the low resampling quality is not
    // seen.
    image = image.rescaled (juce::jmin (getWidth(), 1280), juce::jmin (getHeight(), 720), juce::Graphics::lowResamplingQuality);
    image.clear (image.getBounds(), findColour (StyleSheet::trackColourId));
}

juce::Graphics& EnvFollModUI::HistGraph::pictureContext()
{
    // Image equality means the same pixel data, so this notices when resized has put another image
    // in place.
    if (imageContext == nullptr || ! (contextImage == image))
    {
        // The old context goes first, while contextImage still holds the pixels it draws on. The
        // new one draws into pixels shared with image, so its lines show up there.
        imageContext.reset();
        contextImage = image;
        imageContext = std::make_unique<juce::Graphics> (contextImage);
    }
    return *imageContext;
}

void EnvFollModUI::HistGraph::paint (juce::Graphics& g)
{
    edgeFade.paintFaded (g, getWidth(), getHeight(), [this] (juce::Graphics& layer) { paintPicture (layer); });
}

void EnvFollModUI::HistGraph::paintPicture (juce::Graphics& g)
{
    updateShiftedColours();
    const auto iw = image.getWidth(), ih = image.getHeight();
    const auto state = envFollMod.getCurrentState();
    // Both values are what processMod left at the end of its last block; without a state the two
    // lines drop to 0.
    const auto in = state != nullptr ? state->heldLevel : 0.0f;
    const auto out = state != nullptr ? state->phase : 0.0f;

    // The end of the last segment, at iw - 1, moves to iw - 3, which is where the next one starts,
    // so the segments join. In a picture 100 wide, columns 97 to 99 are wiped and the new lines
    // run from 97 to 99.
    image.moveImageSection (0, 0, 2, 0, iw - 2, ih);
    const auto edge = juce::jmin (3, iw);
    {
        // The track colour replaces the newest columns, as Image::clear sets them (premultiplied), pixel by pixel.
        const auto track = findColour (StyleSheet::trackColourId);
        const juce::Image::BitmapData pixels (image, iw - edge, 0, edge, ih, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < ih; ++y)
            for (int x = 0; x < edge; ++x)
                pixels.setPixelColour (x, y, track);
    }
    {
        // Every drawing sets its colour first, so the kept context needs no state of its own saved.
        auto& ig = pictureContext();
        const auto x0 = (float) (iw - 3), x1 = (float) (iw - 1);
        ig.setColour (findColour (StyleSheet::controlColourId).withAlpha (0.6f));
        shapes.drawLine (ig, {x0, rowOf (previousIn), x1, rowOf (in)}, 1.0f);
        ig.setColour (findColour (StyleSheet::accentColourId));
        shapes.drawLine (ig, {x0, rowOf (previousOut), x1, rowOf (out)}, 1.6f);
    }
    // Kept for the next paint, where they are the left ends of the new segments.
    previousIn = in;
    previousOut = out;

    g.drawImage (image, getLocalBounds().toFloat());
    drawAmbientShading (g, *this);
}

//==============================================================================
EnvFollModUI::EnvFollModUI (EnvFollMod* follower)
    : AutoModUI (follower)
    , envFollMod (follower)
    , attackSlider (&follower->attackParam)
    , releaseSlider (&follower->releaseParam)
    , holdSlider (&follower->holdParam)
    , attackSlopeSlider (&follower->attackSlopeParam)
    , releaseSlopeSlider (&follower->releaseSlopeParam)
    , syncSlider (&follower->syncParam)
    , rangeTrigger (*follower)
    , histGraph (*follower)
{
    attackSlider.setTooltip ("Attack Time\nHow quickly the envelope follower responds to increasing volume");
    releaseSlider.setTooltip ("Release Time\nHow quickly the envelope follower responds to decreasing volume");
    holdSlider.setTooltip ("Smooth\nAdditional smoothing for the envelope follower output");
    for (auto* child : std::initializer_list<juce::Component*>{&attackSlider, &releaseSlider, &holdSlider, &attackSlopeSlider,
                                                               &releaseSlopeSlider, &rangeTrigger, &histGraph})
        addAndMakeVisible (child);
    addChildComponent (syncSlider);
}

EnvFollModUI::~EnvFollModUI() = default;

void EnvFollModUI::paint (juce::Graphics& g)
{
    updateShiftedColours();
    // The parent paints before its children, so the trigger has the shifted colours in the same
    // pass.
    for (const auto id : {StyleSheet::trackColourId, StyleSheet::controlColourId, StyleSheet::textColourId})
        rangeTrigger.setColour (id, findColour (id));
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.drawText ("Range", juce::Rectangle<int> (rangeTrigger.getX() - 5, 0, rangeTrigger.getWidth() + 10, 20),
                juce::Justification::centred, true);
}

void EnvFollModUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    rangeTrigger.setBounds (5, 22, 20, h - 40);
    histGraph.setBounds (45, 0, w - 45, h / 2);
    const auto y = (int) ((float) h / 2.0f + 4.0f);
    attackSlider.setBounds (35, y, 50, 50);
    releaseSlider.setBounds (attackSlider.getRight() + 4, y, 50, 50);
    holdSlider.setBounds (releaseSlider.getRight() + 4, y, 50, 50);
    // An offset of 13 centres the 24 px slope knob under the 50 px time knob.
    attackSlopeSlider.setBounds (attackSlider.getX() + 13, attackSlider.getBottom() + 4, 24, 24);
    releaseSlopeSlider.setBounds (releaseSlider.getX() + 13, releaseSlider.getBottom() + 4, 24, 24);
}
