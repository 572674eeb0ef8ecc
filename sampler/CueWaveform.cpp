/*
 * Lets the user edit a sampler's cues directly on its waveform. A press either picks a cue or
 * drops a marker and seeks, so it leaves at most one of selectedCue and pendingMarker set. The two
 * buttons then act on that choice, and updateButtons enables each one only while it has something
 * to act on. Cues are stored as fractions of the clip and the marker as a pixel, so each hit test
 * and each store converts through the current view range. Cue edits do nothing until setCueControl
 * has been given a control and a player is attached.
 */
#include "sampler/CueWaveform.h"

#include "sampler/SamplePlayer.h"
#include "ui/StyleSheet.h"

#include <cmath>

CueWaveform::CueWaveform() : WaveformViewer (nullptr)
{
    setName ("Cues");
    for (auto* button : { &addButton, &removeButton })
    {
        button->setColour (juce::TextButton::buttonColourId, findColour (StyleSheet::textColourId));
        button->setColour (juce::TextButton::buttonOnColourId, findColour (StyleSheet::textColourId));
        // Added without being shown: updateButtons decides their visibility once the component has
        // a height.
        addChildComponent (button);
    }
    addButton.onClick = [this] { addCueAtMarker(); };
    removeButton.onClick = [this] { removeSelectedCue(); };
}

CueWaveform::~CueWaveform() = default;

CueControl* CueWaveform::getCueControl() const
{
    // The cues belong to the player: gone with it.
    return getSamplePlayer() != nullptr ? cueControl : nullptr;
}

int CueWaveform::cueNear (float x) const
{
    auto* cues = getCueControl();
    // A zero span would be divided by below.
    if (cues == nullptr || viewSpan <= 0.0f)
        return -1;
    int found = -1;
    for (int i = 0; i < CueControl::numCues; ++i)
    {
        const auto cue = cues->getCue (i);
        // A negative fraction marks an empty slot.
        if (cue < 0.0f)
            continue;
        // With a view from 0.25 spanning 0.5 and 400 pixels of width, a cue at 0.5 lies at x =
        // 200, so presses from 191 to 209 hit it.
        const auto cueX = (cue - viewStart) / viewSpan * (float)getWidth();
        if (std::abs (x - cueX) < 10.0f)
            found = i;
    }
    return found;
}

void CueWaveform::addCueAtMarker()
{
    auto* cues = getCueControl();
    if (pendingMarker < 0 || cues == nullptr)
        return;
    // When all slots are taken the loop falls through, and the marker stays pending.
    for (int i = 0; i < CueControl::numCues; ++i)
        if (cues->getCue (i) < 0.0f)
        {
            // The pixel becomes a clip fraction only here, through the view in force at this
            // moment.
            cues->setCue (i, (float)fractionAt ((float)pendingMarker));
            pendingMarker = -1;
            selectedCue = i;
            updateButtons();
            repaint();
            return;
        }
}

void CueWaveform::removeSelectedCue()
{
    auto* cues = getCueControl();
    if (selectedCue < 0 || cues == nullptr)
        return;
    cues->clearCue (selectedCue);
    // Dropped before updateButtons runs, so that "-" is disabled again.
    selectedCue = -1;
    refresh();
    updateButtons();
}

void CueWaveform::updateButtons()
{
    const auto w = getWidth();
    // At 30 pixels or less the buttons would cover the waveform's height, so they are hidden.
    const bool show = getHeight() > 30;
    addButton.setBounds (w - 44, 4, 20, 20);
    removeButton.setBounds (w - 24, 4, 20, 20);
    addButton.setVisible (show);
    removeButton.setVisible (show);
    addButton.setEnabled (pendingMarker >= 0);
    removeButton.setEnabled (selectedCue >= 0);
}

//==============================================================================
void CueWaveform::mouseDown (const juce::MouseEvent& e)
{
    auto* p = getSamplePlayer();
    if (p == nullptr || !hasPlayableClip())
        return;
    if (const auto cue = cueNear ((float)e.x); cue >= 0)
    {
        // Selecting a cue leaves the play position alone.
        selectedCue = cue;
        pendingMarker = -1;
    }
    else
    {
        pendingMarker = e.x;
        selectedCue = -1;
        // The seek goes through the player's own event road, never into its position directly.
        const auto target = (int)((double)p->getClipLength() * juce::jlimit (0.0, 1.0, fractionAt ((float)e.x)));
        p->scheduleJump ((float)target, 0.0f, 1.0f);
    }
    if (isReadyToPaint())
        updateButtons();
    repaint();
}

void CueWaveform::mouseDrag (const juce::MouseEvent& e)
{
    auto* cues = getCueControl();
    // Clamped because a drag can leave the component, and a negative fraction would turn the cue
    // into an empty slot. Without a selected cue the marker follows the mouse, but no further seek
    // is made.
    if (selectedCue >= 0 && cues != nullptr)
        cues->setCue (selectedCue, (float)juce::jlimit (0.0, 1.0, fractionAt ((float)e.x)));
    else
        pendingMarker = e.x;
    repaint();
}

void CueWaveform::mouseMove (const juce::MouseEvent& e)
{
    if (!hasPlayableClip())
        return;
    setMouseCursor (cueNear ((float)e.x) >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

//==============================================================================
void CueWaveform::resized()
{
    if (getSamplePlayer() == nullptr)
        return;
    loadButton.setVisible (false);
    const auto w = getWidth(), h = getHeight();
    // The navigator takes the bottom quarter: at a height of 100 it starts at 75 and is 25 high.
    if (navigator != nullptr)
        navigator->setBounds (1, 3 * h / 4, w - 2, h / 4);
    updateButtons();
}

void CueWaveform::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    if (w < 70)
        return;
    updateShiftedColours();
    if (waveformPath.isEmpty() && isShowing()) // isShowing asks the window system: only when there is a path to build
        rebuildWaveformPath();
    g.fillAll (findColour (StyleSheet::trackColourId));
    const auto control = findColour (StyleSheet::controlColourId);
    g.setColour (control.withMultipliedAlpha (0.5f));
    g.fillPath (waveformPath);
    g.setColour (control);
    g.strokePath (waveformPath, juce::PathStrokeType (1.2f));
    if (pendingMarker >= 0)
    {
        g.setColour (juce::Colours::grey);
        g.drawVerticalLine (pendingMarker, 2.0f, (float)(h - 2));
    }
    // One frame encloses both buttons. It takes "+" as its origin and doubles its width, so it
    // relies on updateButtons placing "-" directly to the right at the same size.
    const auto plus = addButton.getBounds();
    g.setColour (findColour (StyleSheet::panelColourId));
    g.drawRect (plus.getX() - 1, plus.getY() - 1, plus.getWidth() * 2 + 2, plus.getHeight() + 2);
    drawDragOverFrame (g);
}
