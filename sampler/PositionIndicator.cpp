/*
 * A marker that shows one cue of a player and lets the user move it. The cue itself lives in the
 * player: updatePosition reads it to place the marker, and mouseDrag writes it back. The view
 * handed to updatePosition is kept, because mouseDrag needs it to turn a pixel into a clip
 * fraction.
 */
#include "sampler/PositionIndicator.h"

#include "sampler/SamplePlayer.h"
#include "ui/StyleSheet.h"

PositionIndicator::PositionIndicator (SamplePlayer* p, int cueIndex) : player (p), index (cueIndex)
{
    setWantsKeyboardFocus (true);
    // The marker listens to its own keys, so they arrive at the two-argument keyPressed.
    addKeyListener (this);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

PositionIndicator::~PositionIndicator()
{
    removeKeyListener (this);
}

SamplePlayer* PositionIndicator::getPlayer() const
{
    // The cast holds because only SamplePlayer pointers are ever stored here.
    return static_cast<SamplePlayer*> (player.get());
}

void PositionIndicator::setPlayer (SamplePlayer* p)
{
    player = p;
}

void PositionIndicator::setSelected (bool shouldBeSelected)
{
    if (selected != shouldBeSelected)
    {
        selected = shouldBeSelected;
        repaint();
    }
}

void PositionIndicator::updatePosition (float start, float span)
{
    auto* p = getPlayer();
    if (p == nullptr || index >= CueControl::numCues)
        return;
    viewStart = start;
    viewSpan = span;
    const auto f = p->getCueControl().getCue (index);
    auto* parent = getParentComponent();
    // An empty cue is negative. The span test also protects the division below.
    if (f < 0.0f || parent == nullptr || f < start || f > start + span || span <= 0.0f)
    {
        setVisible (false);
        return;
    }
    // Four pixels stay free at either side: in a parent 408 wide showing the whole clip, a cue at
    // 0.5 gets x = 204, and the mark spans 194 to 214.
    const auto x = (float)(parent->getWidth() - 8) * (f - start) / span + 4.0f;
    setBounds ((int)(x - 10.0f), 1, 20, parent->getHeight() - 2);
    setVisible (true);
    repaint();
}

void PositionIndicator::mouseDown (const juce::MouseEvent&)
{
    if (onSelect)
        onSelect (index);
}

void PositionIndicator::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = getPlayer();
    auto* parent = getParentComponent();
    if (p == nullptr || parent == nullptr || parent->getWidth() <= 0)
        return;
    // Measured against the parent on screen, because the marker moves under the mouse and its own
    // coordinates shift with it.
    const auto screenX = e.getScreenPosition().x - parent->getScreenX();
    const auto fraction = juce::jlimit (0.0f, 1.0f, (float)screenX / (float)parent->getWidth());
    // A quarter of the way across a view from 0.25 spanning 0.5 gives 0.25 * 0.5 + 0.25 = 0.375.
    p->setCue (index, fraction * viewSpan + viewStart);
    p->sendChangeMessage();
    updatePosition (viewStart, viewSpan);
}

bool PositionIndicator::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey)
        if (auto* p = getPlayer())
            p->setCue (index, -1.0f);
    // The key is not consumed, even after it has emptied the cue.
    return false;
}

void PositionIndicator::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    auto colour = findColour (StyleSheet::accentColourId).withRotatedHue ((float)index * 0.03f).withBrightness (0.6f);
    if (selected)
        colour = colour.withBrightness (1.0f).withMultipliedLightness (1.3f);
    else if (isMouseOver())
        colour = colour.withMultipliedBrightness (1.2f);
    g.setColour (colour);
    auto top = 0.0f;
    // The cue number needs height; when it is drawn, the line starts below it.
    if (h > 30)
    {
        g.setFont (juce::Font (12.0f));
        g.drawFittedText (juce::String (index + 1), 0, 0, w, 15, juce::Justification::centred, 1);
        top = 15.0f;
    }
    g.drawLine ((float)w / 2.0f, top, (float)w / 2.0f, (float)h);
}
