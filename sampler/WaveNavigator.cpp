/*
 * Draws a whole clip as a thumbnail with a movable window over it, and passes dropped files to the
 * player's clip. The clip's path goes through setSource into the thumbnail, whose change messages
 * come back to changeListenerCallback as it is read. Dragging rewrites rangeStart and rangeSpan
 * and broadcasts, and a listener reads both fields back. A dropped file can fail twice:
 * filesDropped reports an immediate refusal, timerCallback a later one.
 */
#include "sampler/WaveNavigator.h"

#include "framework/AudioFormats.h"
#include "sampler/SamplePlayer.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"

WaveNavigator::WaveNavigator (SamplePlayer* p) : player (p), thumbnail (20, formats, cache)
{
    // The checked readers: a crafted header never reaches JUCE's own reader, and MP3 clips get a thumbnail.
    registerAudioFormats (formats);
    thumbnail.addChangeListener (this);
    takeSourceFromClip();
    // When setSource has taken a file it has already started the timer at its own rate, which a
    // start here would override.
    if (sourcePath.isEmpty())
        startTimer (33);
}

WaveNavigator::~WaveNavigator()
{
    thumbnail.removeChangeListener (this);
}

SamplePlayer* WaveNavigator::getPlayer() const
{
    return static_cast<SamplePlayer*> (player.get());
}

void WaveNavigator::takeSourceFromClip()
{
    if (auto* p = getPlayer(); p != nullptr && !p->getClip().loading.load() && p->getClipLength() > 0)
        setSource (p->getClipPath());
}

void WaveNavigator::setSource (const juce::String& path)
{
    // changeListenerCallback comes through here on each thumbnail message. Without the test for
    // the same path, every message would start the reading again and so cause more messages.
    if (path.isEmpty() || path == sourcePath || !juce::File (path).existsAsFile())
        return;
    sourcePath = path;
    // The thumbnail takes ownership of the input source.
    thumbnail.setSource (new juce::FileInputSource (juce::File (path)));
    startTime = 0.0;
    endTime = thumbnail.getTotalLength();
    startTimer (25);
}

void WaveNavigator::changeListenerCallback (juce::ChangeBroadcaster*)
{
    takeSourceFromClip();
    endTime = thumbnail.getTotalLength();
    repaint();
}

//==============================================================================
void WaveNavigator::mouseDown (const juce::MouseEvent&)
{
    pressStart = rangeStart;
    pressSpan = rangeSpan;
}

void WaveNavigator::mouseDrag (const juce::MouseEvent& e)
{
    const auto w = juce::jmax (1, getWidth());
    // Dragging up gives a negative distance, so 75 pixels up widen a span of 0.25 to 0.75. The
    // span never falls under 0.05.
    rangeSpan = juce::jlimit (0.05, 1.0, pressSpan - (double)e.getDistanceFromDragStartY() / 150.0);
    rangeStart = juce::jlimit (0.0, 1.0, (double)e.x / (double)w - rangeSpan / 2.0);
    // Keeps the window's right end inside the clip: at the right edge with a span of 0.5 the line
    // above gives 0.75, which becomes 0.5 here.
    rangeStart = juce::jmin (rangeStart, 1.0 - rangeSpan);
    sendChangeMessage();
    repaint();
}

//==============================================================================
bool WaveNavigator::isInterestedInFileDrag (const juce::StringArray&)
{
    return true;
}

void WaveNavigator::filesDropped (const juce::StringArray& files, int, int)
{
    auto* p = getPlayer();
    if (p == nullptr || files.isEmpty())
        return;
    // Straight into the clip: only a regular file, and a file the clip refuses leaves clip and player alone.
    const juce::File file (files[0]);
    if (!file.existsAsFile() || file.isSymbolicLink() || !p->getClip().loadFromFile (file))
        showDisplayMessage ("Load Failed: " + file.getFileName());
    else
        droppedPath = file.getFullPathName();
}

void WaveNavigator::timerCallback()
{
    // A dropped file the clip's loader refused (the clip keeps what it held) is reported once its load ends.
    if (auto* p = getPlayer(); p != nullptr && droppedPath.isNotEmpty() && !p->getClip().loading.load())
    {
        const auto result = p->getClip().getLastLoadResult();
        if (result.path == droppedPath && result.code != AudioClip::LoadCode::ok)
            showDisplayMessage ("Load Failed: " + juce::File (droppedPath).getFileName());
        // A result for another path leaves droppedPath waiting for its own.
        if (result.path == droppedPath || result.code == AudioClip::LoadCode::none)
            droppedPath.clear();
    }
    repaint();
}

//==============================================================================
void WaveNavigator::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleSheet::trackColourId));
    auto* p = getPlayer();
    if (p == nullptr)
        return;

    if (!p->getClip().loading.load() && p->getClipLength() > 0 && thumbnail.getTotalLength() > 0.0)
    {
        const auto t = findColour (StyleSheet::controlColourId).withSaturation (0.33f).withBrightness (0.66f);
        juce::ColourGradient fill (t, 0.0f, 0.0f, t, 0.0f, (float)h, false);
        fill.addColour (0.5, t.withMultipliedBrightness (0.5f));
        g.setGradientFill (fill);
        thumbnail.drawChannels (g, { 2, 2, w - 4, h - 4 }, 0.0, thumbnail.getTotalLength(), 0.96f);
    }

    const auto text = findColour (StyleSheet::textColourId);
    // The window is inset by a pixel at each side: 200 wide with start 0.25 and span 0.5, it runs
    // from 51 to 149.
    const juce::Rectangle<float> window ((float)((int)(w * rangeStart) + 1), 3.0f, (float)((int)(w * rangeSpan) - 2),
                                         (float)(h - 6));
    g.setColour (text.withAlpha (0.25f));
    g.fillRoundedRectangle (window, 4.0f);
    g.setColour (text);
    g.drawRoundedRectangle (window, 4.0f, 1.0f);
    g.setColour (findColour (StyleSheet::strongColourId));
    g.drawRect (getLocalBounds(), 1);
}
