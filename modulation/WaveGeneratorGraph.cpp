/*
 * Keeps an LFO's graph in step with its generator and draws the curve. The wave type can change on
 * either side: the selector's callback stores it into the generator, and a change message or timer
 * poll puts the generator's type into the selector, with comparisons and the updating flag ending
 * the loop. To draw, the ring is filled from the scope queue or by sampling the generator, then
 * stroked as a path into one of two images used in turn.
 */
#include "modulation/WaveGeneratorGraph.h"

#include "modulation/WaveGenerator.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>

WaveGeneratorGraph::WaveGeneratorGraph (std::shared_ptr<WaveGenerator> generatorToShow)
    : XY_Graph (nullptr, -1, -1)
    , generator (std::move (generatorToShow))
{
    if (generator != nullptr)
    {
        generator->removeChangeListener (this);
        generator->addChangeListener (this);
        showGeneratorShape();
        waveSelector.setWavetableGrid (generator);
    }

    waveSelector.onChange = [this]
    {
        if (! updating)
            takeSelectorShape();
    };
    addAndMakeVisible (waveSelector);
    waveSelector.addChangeListener (this);
    if (isReadyToPaint())
        showGeneratorShape();

    waveSelector.setVisible (false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

WaveGeneratorGraph::~WaveGeneratorGraph()
{
    // The callback captures this, and the listeners must be gone before generator is reset, since
    // that may destroy the generator.
    waveSelector.onChange = nullptr;
    waveSelector.removeChangeListener (this);
    if (generator != nullptr)
        generator->removeChangeListener (this);
    scopeQueue = nullptr;
    generator.reset();
}

void WaveGeneratorGraph::showGeneratorShape()
{
    if (generator == nullptr)
        return;
    const auto type = generator->waveType.load();
    // Compared first because the editors' timers come through here: without the test every tick
    // would run the callback and repaint.
    if (type != waveSelector.getSelectedIndex())
        waveSelector.setSelectedIndex (type); // runs the callback, broadcasts and repaints
}

void WaveGeneratorGraph::takeSelectorShape()
{
    if (generator != nullptr && generator->waveType.load() != waveSelector.getSelectedIndex())
        generator->waveType.store (waveSelector.getSelectedIndex());
}

void WaveGeneratorGraph::refreshIfShapeChanged()
{
    if (isReadyToPaint() && generator != nullptr)
        showGeneratorShape();
}

void WaveGeneratorGraph::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (updating)
        return;

    if (source == &waveSelector)
    {
        takeSelectorShape();
        return;
    }

    if (generator != nullptr && source == generator.get())
    {
        // setSelectedIndex runs onChange, and the flag keeps the generator's own value from being
        // taken back as a user's choice.
        updating = true;
        if (waveSelector.getSelectedIndex() != generator->waveType.load())
            waveSelector.setSelectedIndex (generator->waveType.load());
        repaint();
        updating = false;
    }
}

void WaveGeneratorGraph::mouseEnter (const juce::MouseEvent&)
{
    animator.fadeIn (&waveSelector, 250);
}

void WaveGeneratorGraph::mouseExit (const juce::MouseEvent&)
{
    // Passing true counts the children, so moving from the graph onto the selector does not fade
    // it out under the pointer.
    if (! isMouseOverOrDragging (true))
        animator.fadeOut (&waveSelector, 1000);
}

void WaveGeneratorGraph::resized()
{
    if (getWidth() <= 10 || getHeight() <= 10)
        return;
    XY_Graph::resized();
    ringLength = getWidth();
    ring.resize (getWidth());
    ring.fill (0.0f);
    waveSelector.setBounds (getWidth() - 32, 2, 30, 17);
}

// Without a queue the generator is used unchecked, so drawGraph rules out null first.
void WaveGeneratorGraph::fillRing()
{
    const auto size = ring.size();
    if (scopeQueue != nullptr)
    {
        if (writeIndex < 0 || size == 0)
            return;
        auto n = scopeQueue->getNumReady();
        if (n > size)
        {
            // The oldest samples go unread: only the newest fit.
            float discard[64];
            for (auto toDrop = n - size; toDrop > 0;)
                toDrop -= scopeQueue->read (discard, juce::jmin (toDrop, 64));
            n = size;
        }
        for (int i = 0; i < n; ++i)
        {
            float v = 0.0f;
            if (scopeQueue->read (&v, 1) != 1)
                break;
            ring.set ((writeIndex + i) % size, v);
        }
        // Now writeIndex is the oldest slot, where drawGraph starts. With 300 slots, writeIndex
        // 250 and 100 new samples, slots 250 to 299 and 0 to 49 are filled and writeIndex becomes
        // 50.
        writeIndex = (writeIndex + n) % juce::jmax (1, ringLength);
        return;
    }

    if (size < 2)
        return;
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;
    // The window is centred on the phase: an increment of 0.0002 and 300 slots give a span of 6
    // radians, so phase 1 shows -2 to 4.
    const auto span = generator->displayIncrement.load() * 100.0f * (float) size;
    const auto start = generator->phase.load() - span / 2.0f;
    for (int i = 0; i < size; ++i)
    {
        auto phi = std::fmod (start + span * (float) i / (float) (size - 1), twoPi);
        if (phi < 0.0f)
            phi += twoPi;
        ring.set (i, -generator->getValueAtPhase (phi, 1.0f));
    }
}

void WaveGeneratorGraph::drawGraph()
{
    if (! isReadyToPaint())
        return;
    updateShiftedColours();
    if (generator == nullptr)
        return;

    fillRing();

    auto& target = images[bufferFlag ? 0 : 1];
    if (! target.isValid())
        return;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto size = ring.size();
    const auto yScale = yParam != nullptr ? yParam->getNormalisedValue() : 1.0f;

    juce::Path path;
    for (int i = 0; i < size; ++i)
    {
        const auto index = (i + writeIndex) % juce::jmax (1, ringLength);
        auto v = index < size ? ring[index] : 0.0f;
        if (yParam != nullptr)
            v *= yScale;
        // Maps -1.2 to 1.2 onto 8 to h - 8: for h = 100, v = -1 gives 15, 0 gives 50 and 1 gives
        // 85.
        const auto y = (v + 1.2f) / 2.4f * (h - 16.0f) + 8.0f;
        if (i == 0)
            path.startNewSubPath ((float) i, y);
        else
            path.lineTo ((float) i, y);
    }
    path.startNewSubPath (0.0f, 1.0f);
    path.startNewSubPath (0.0f, -1.0f);

    target.clear (target.getBounds());
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale ((float) target.getWidth() / w, (float) target.getHeight() / h));
        drawGraphCurve (g, *this, path, h / 2.0f);

        juce::ColourGradient gradient (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, w, 0.0f,
                                       false);
        // Two stops almost at one point make a hard colour edge at mid-width, which without a
        // queue is the generator's phase.
        gradient.addColour (0.5, findColour (StyleSheet::accentColourId));
        gradient.addColour (0.501, findColour (StyleSheet::trackColourId).withAlpha (0.75f));
        g.setGradientFill (gradient);
        g.strokePath (path, juce::PathStrokeType (1.75f));
    }
    // Flipped only once the curve is finished, so the next call draws into the other image.
    bufferFlag = ! bufferFlag;
}
