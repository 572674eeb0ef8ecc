/*
 * Draws a sampler's transport controls from the player's live state: a round launch button,
 * buttons lit by playing or stopping, and a toggle that steps through the play modes. State is
 * read from the player again at each paint, so a repaint is enough to bring a control up to date.
 * The launch button runs a timer of its own while the player is armed, because its blink has to
 * move without any change in the player; the other two register with the player as change
 * listeners and unregister when destroyed.
 */
#include "sampler/TransportButtons.h"

#include "framework/MidiParam.h"
#include "sampler/SamplePlayer.h"
#include "ui/StyleSheet.h"
#include "ui/TransportButtonBackground.h"

#include <cmath>
#include <optional>

namespace
{
// Null when the component uses a look and feel of another class; the callers then leave the icon
// out.
StyleSheet* sheetOf (juce::Component& c)
{
    return dynamic_cast<StyleSheet*> (&c.getLookAndFeel());
}

// Draws a copy of an icon, so recolouring it never changes the shared one.
void drawIconCopy (juce::Graphics& g, const juce::DrawablePath& icon, juce::Rectangle<float> area,
                   juce::RectanglePlacement placement, std::optional<juce::Colour> fill = {})
{
    auto copy = icon.createCopy();
    // The copy comes back as a plain drawable, so the cast is needed to reach its fill. Without a
    // fill the icon keeps its own colours.
    if (fill.has_value())
        if (auto* path = dynamic_cast<juce::DrawablePath*> (copy.get()))
            path->setFill (*fill);
    copy->drawWithin (g, area, placement, 1.0f);
}
} // namespace

//==============================================================================
LaunchButton::LaunchButton (MidiParam* param, SamplePlayer* p)
    : QL_Button (param), player (p), shared (MySharedData::getInstance())
{
}

// The unchecked cast holds because the constructor stores nothing but a SamplePlayer. The result
// can be null, so callers test it first.
SamplePlayer* LaunchButton::getPlayer() const
{
    return static_cast<SamplePlayer*> (player.get());
}

// Keeps the blink moving while the player is armed. The first tick that finds it in another state,
// or gone, ends the timer; faceColour() starts it again at the next armed paint.
void LaunchButton::timerCallback()
{
    auto* p = getPlayer();
    if (p != nullptr && p->getTransportState() == SamplePlayer::armed)
        repaint();
    else
        stopTimer();
}

juce::Colour LaunchButton::faceColour (SamplePlayer& p)
{
    const auto base = findColour (StyleSheet::sectionColourId);
    if (p.getTransportState() != SamplePlayer::armed)
        return p.getDisplayColour();

    // Painting starts the blink, so the start time is set once per armed spell and not at each
    // repaint. The ticks only ask for repaints: whether the face is lit is worked out below.
    if (!isTimerRunning())
    {
        blinkStart = clock();
        startTimer (50);
    }
    bool lit = false;
    if (p.getPlayHead() != nullptr)
    {
        double ppq = 0.0;
        if (const auto position = shared->playHead.getPosition())
            ppq = position->getPpqPosition().orFallback (0.0);
        // Converting an infinite or NaN position to an integer is undefined, so it counts as beat
        // 0, which is unlit.
        if (!std::isfinite (ppq))
            ppq = 0.0;
        // Lit on odd quarter notes: 5.7 floors to 5 and is lit, 4.2 floors to 4 and is not.
        // Testing against 0 rather than 1 also covers positions before the start, where -0.5
        // floors to -1 and the remainder is -1.
        lit = ((juce::int64)std::floor (ppq)) % 2 != 0;
    }
    else
        lit = ((clock() - blinkStart) / 300) % 2 != 0;

    if (!lit)
        return base;
    // Red announces that the armed pass will record or stack, green that it will play.
    return p.isLiveRecording() || p.isStacking() ? juce::Colours::darkred.withAlpha (0.7f)
                                                 : juce::Colours::lightgreen.withAlpha (0.5f);
}

// Picks the icon by priority: idle first, then the looping mode, then recording, stacking and
// playing. The pointer refers to the style sheet's own icon, so it must not be kept or recoloured;
// darkRedFill asks the caller to tint a copy instead.
const juce::DrawablePath* LaunchButton::stateIcon (SamplePlayer& p, bool& darkRedFill) const
{
    darkRedFill = false;
    auto* sheet = sheetOf (const_cast<LaunchButton&> (*this));
    if (sheet == nullptr)
        return nullptr;
    const bool recording = p.isLiveRecording(), stacking = p.isStacking(), playing = p.isPlaying();
    // Idle is settled before the other flags count, so here the icon depends on armToRec alone.
    if (p.getTransportState() == SamplePlayer::idle)
        return p.armToRec ? &sheet->recordIcon : &sheet->padIdleIcon;
    if (p.getPlayMode() == 0)
    {
        if (recording || stacking)
            return &sheet->recordOnIcon;
        return playing ? &sheet->loopIcon : &sheet->loopIcon;
    }
    if (recording)
        return &sheet->recordOnIcon;
    // Stacking shares the loop icon with mode 0, and the dark red fill tells the two apart.
    if (stacking)
    {
        darkRedFill = true;
        return &sheet->loopIcon;
    }
    if (playing)
        return p.isLongClip() ? &sheet->stopIcon : &sheet->playOnIcon;
    return &sheet->playIcon;
}

void LaunchButton::paint (juce::Graphics& g)
{
    auto* p = getPlayer();
    if (p == nullptr)
        return;
    updateShiftedColours();
    const auto w = (float)getWidth(), h = (float)getHeight();

    juce::Path shape;
    // The radius is limited to half of each side, so a square button becomes a circle. The 1 px
    // inset leaves room for the outer half of the 1.5 px outline.
    shape.addRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, w / 2.0f);

    const auto base = findColour (StyleSheet::sectionColourId);
    const auto dark = base.darker (0.4f);
    auto face = faceColour (*p);
    if (isMouseOverOrDragging())
        face = face.withMultipliedBrightness (1.2f);
    // Stored after the hover brightening, so it is the colour really drawn.
    lastFace = face;

    g.setGradientFill (juce::ColourGradient (face, 0.0f, 0.0f, dark, w, h, false));
    g.fillPath (shape);
    g.setGradientFill (juce::ColourGradient (face.darker (0.4f), 0.0f, 0.0f, dark.darker (0.4f), w, h, false));
    g.strokePath (shape, juce::PathStrokeType (1.5f));

    bool darkRed = false;
    // The icon fills the middle three fifths: in a 50 px wide button it spans 10 to 40.
    if (const auto* icon = stateIcon (*p, darkRed))
        drawIconCopy (g, *icon, { w / 5.0f, h / 5.0f, 3.0f * w / 5.0f, 3.0f * h / 5.0f },
                      juce::RectanglePlacement::stretchToFit,
                      darkRed ? std::optional<juce::Colour> (juce::Colours::darkred) : std::nullopt);
}

//==============================================================================
PlayerStateButton::PlayerStateButton (MidiParam* param, SamplePlayer& p, bool litPlaying)
    : QL_Button (param), player (&p), litWhilePlaying (litPlaying)
{
    p.addChangeListener (this);
}

PlayerStateButton::~PlayerStateButton()
{
    // The player may be gone before the button, and then there is nothing to unregister from.
    if (auto* p = getPlayer())
        p->removeChangeListener (this);
}

SamplePlayer* PlayerStateButton::getPlayer() const
{
    return static_cast<SamplePlayer*> (player.get());
}

bool PlayerStateButton::isLit() const
{
    auto* p = getPlayer();
    if (p == nullptr)
        return false;
    // Two buttons built with opposite flags are never lit together: one follows playing, the other
    // its absence. Without a player both stay dark.
    return litWhilePlaying ? p->isPlaying() : !p->isPlaying();
}

void PlayerStateButton::paint (juce::Graphics& g)
{
    auto* p = getPlayer();
    auto* param = getParam();
    auto* object = param != nullptr ? param->getValueObject() : nullptr;
    if (p == nullptr)
        return;
    const bool lit = isLit();
    drawTransportButtonBackground (g, *this, lit);
    // A button whose parameter has no value object still shows its background and lit state, just
    // no icon.
    if (object == nullptr)
        return;
    // An object without a second icon keeps its first one when lit.
    const auto icon = lit && !object->secondIcon.isEmpty() ? makeButtonOnIconDrawable (*object) : makeButtonIconDrawable (*object);
    // A fifth of the shorter side, equal all round: a 60 by 30 button gets 6 px and an icon area
    // of 48 by 18.
    const auto inset = juce::jmin ((float)getWidth() / 5.0f, (float)getHeight() / 5.0f);
    icon->drawWithin (g, getLocalBounds().toFloat().reduced (inset), juce::RectanglePlacement::centred, 1.0f);
}

//==============================================================================
PlayModeToggle::PlayModeToggle (SamplePlayer* p) : player (p)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setRepaintsOnMouseActivity (true);
    if (p != nullptr)
        p->addChangeListener (this);
}

PlayModeToggle::~PlayModeToggle()
{
    if (auto* p = getPlayer())
        p->removeChangeListener (this);
}

SamplePlayer* PlayModeToggle::getPlayer() const
{
    return static_cast<SamplePlayer*> (player.get());
}

void PlayModeToggle::mouseDown (const juce::MouseEvent&)
{
    if (auto* p = getPlayer())
    {
        p->stepPlayMode();
        // Shows the new mode at once, without waiting for the player's change notice.
        repaint();
    }
}

void PlayModeToggle::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (getPlayer() != nullptr)
        repaint();
}

juce::String PlayModeToggle::getModeName() const
{
    auto* p = getPlayer();
    if (p == nullptr)
        return {};
    // Loop; one-shot, as a drum pad plays; gated, as a sampler's key plays; a whole track.
    static const char* const names[] = { "Loop", "Drum", "Sample", "Track" };
    const auto mode = p->getPlayMode();
    // A mode outside the table gives an empty name, just as paint() draws no symbol for it.
    return mode >= 0 && mode < 4 ? names[mode] : "";
}

PlacedText PlayModeToggle::placeModeName() const
{
    return PlacedText{ getModeName(), juce::Font (12.0f), juce::Rectangle<int> (0, 0, getWidth(), 20).toFloat() }
        .shrunkToFit();
}

void PlayModeToggle::paint (juce::Graphics& g)
{
    auto* p = getPlayer();
    const auto w = (float)getWidth(), h = (float)getHeight();
    // The symbol takes the lower two thirds, below the name. At a height of 60 this is 40, so the
    // icon area starts at 24 and is 32 high.
    const auto b = juce::jmin (2.0f * h / 3.0f, h);
    const auto text = findColour (StyleSheet::textColourId);

    g.setColour (findColour (StyleSheet::controlColourId).withAlpha (0.5f));
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.5f);
    g.setColour (text);
    placeModeName().draw (g);
    if (p == nullptr)
        return;

    // The middle of that area, cut to a whole pixel: 40 at a height of 60. The arrow and the bar
    // are drawn along it.
    const auto y = (float)(int)(2.0f * h / 3.0f);
    // The lower limit of 0 keeps a toggle smaller than its margins from getting a negative size.
    const juce::Rectangle<float> iconArea (4.0f, h - b + 4.0f, juce::jmax (w - 8.0f, 0.0f), juce::jmax (b - 8.0f, 0.0f));
    auto* sheet = sheetOf (*this);
    switch (p->getPlayMode())
    {
        case 0:
            if (sheet != nullptr)
                drawIconCopy (g, sheet->loopIcon, iconArea, juce::RectanglePlacement::stretchToFit, text);
            break;
        case 1:
        {
            juce::Path arrow;
            arrow.addArrow ({ 5.0f, y, w - 10.0f, y }, 4.0f, 10.0f, 10.0f);
            g.fillPath (arrow);
            break;
        }
        case 2:
            g.drawLine (7.0f, y, w - 7.0f, y, 2.5f);
            g.drawLine (7.0f, y - 5.0f, 7.0f, y + 5.0f, 2.5f);
            g.drawLine (w - 7.0f, y - 5.0f, w - 7.0f, y + 5.0f, 2.5f);
            break;
        case 3:
            if (sheet != nullptr)
                drawIconCopy (g, sheet->trackIcon, iconArea, juce::RectanglePlacement::stretchToFit, text);
            break;
        default:
            break;
    }
}
