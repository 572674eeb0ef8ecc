/*
 * Turns the generator's shapes into icon paths and paints the selected one. A timer watches the
 * settings that reshape the waves, and table changes also trigger a build. makeIconPaths runs
 * either on the message thread or in a job on the one worker thread, and both ways end in
 * rebuildItems, which replaces the items. buildRunning is set before a job is queued and cleared
 * in rebuildItems; while it is set, startBackgroundBuild queues nothing.
 */
#include "modulation/WaveformComboBox.h"

#include "modulation/WaveGenerator.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"
#include "ui/WavetableManager.h"

namespace
{
// The process's one worker for icon builds of reshaped generators: a pool of one thread, stopped at shut-down
// before JUCE goes.
class IconWorker : public juce::DeletedAtShutdown
{
public:
    ~IconWorker() override
    {
        pool.removeAllJobs (true, 5000);
        // Clears the static pointer, which would otherwise dangle when JUCE deletes the object
        // itself at shut-down.
        clearSingletonInstance();
    }

    juce::ThreadPool pool { 1 };

    JUCE_DECLARE_SINGLETON (IconWorker, false)
};

JUCE_IMPLEMENT_SINGLETON (IconWorker)
} // namespace

// Builds the five icon paths of a generator and hands them to the box on the message thread, if it still exists.
class WaveformIconJob : public juce::ThreadPoolJob
{
public:
    WaveformIconJob (std::shared_ptr<WaveGenerator> generatorToDraw, int width, int height,
                     juce::WeakReference<QL_IconComboBox> target)
        : juce::ThreadPoolJob ("Waveform icons"), generator (std::move (generatorToDraw)), w (width), h (height),
          box (std::move (target))
    {
    }

    JobStatus runJob() override
    {
        auto paths = WaveformComboBox::makeIconPaths (*generator, w, h);
        // The lambda holds copies and not this: the pool deletes the finished job, possibly before
        // the message runs. The weak reference is read only on the message thread, and a deleted
        // box gives null.
        auto target = box;
        juce::MessageManager::callAsync (
            [target, paths]() mutable
            {
                if (auto* combo = dynamic_cast<WaveformComboBox*> (target.get()))
                {
                    combo->delivered = std::move (paths);
                    combo->hasDelivery = true;
                    combo->handleAsyncUpdate();
                }
            });
        return jobHasFinished;
    }

private:
    std::shared_ptr<WaveGenerator> generator;
    int w, h;
    juce::WeakReference<QL_IconComboBox> box;
};

//==============================================================================
WaveformComboBox::WaveformComboBox (const juce::String& name)
    : QL_IconComboBox (name), manager (WavetableManager::getInstance())
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    manager->startWhenSafe();
    manager->addChangeListener (this);
    startTimer (33);
}

WaveformComboBox::~WaveformComboBox()
{
    stopTimer();
    cancelPendingUpdate();
    manager->removeChangeListener (this);
}

void WaveformComboBox::shutdownIconWorker()
{
    IconWorker::deleteInstance();
}

void WaveformComboBox::requestTables()
{
    for (int type = 0; type <= numShapes; ++type)
        manager->requestWavetable (type);
}

void WaveformComboBox::setWaveGenerator (std::shared_ptr<WaveGenerator> newGenerator)
{
    if (newGenerator == generator)
        return;

    generator = std::move (newGenerator);
    requestTables();
    // For the next five ticks the icons are rebuilt even if no setting changes, so tables that
    // become ready after the first build still reach them.
    settleTicks = 5;
    rebuildIconsNow();
}

WaveformComboBox::Paths WaveformComboBox::makeIconPaths (const WaveGenerator& gen, int w, int h)
{
    Paths paths;
    if (w <= 0 || h <= 0)
        return paths;

    const auto n = juce::jmax (64, 2 * w);
    juce::AudioBuffer<float> cycle;
    for (int type = 0; type < numShapes; ++type)
    {
        gen.renderCycle (cycle, n, type);
        const auto* samples = cycle.getReadPointer (0);

        auto& path = paths[(size_t)type];
        path.startNewSubPath (0.0f, 0.0f);
        for (int i = 1; i < n; ++i)
        {
            auto v = samples[i];
            // One NaN or infinite sample would spoil the bounds of the whole path. For h = 20 a
            // sample of 1 lands at y = -9, upwards on screen.
            v = std::isfinite (v) ? juce::jlimit (-100.0f, 100.0f, v) : 0.0f;
            path.lineTo ((float)i / (float)n * (float)w, -v * 0.45f * (float)h);
        }
        path.lineTo ((float)w, 0.0f);

        const auto bounds = path.getBounds();
        // A flat line has almost no height for paint to stretch, so a vertical tick is added: for
        // a width of 30 it runs from -1.5 to 1.5.
        if (bounds.getHeight() < 0.1f)
        {
            path.startNewSubPath (0.0f, -0.05f * bounds.getWidth());
            path.lineTo (0.0f, 0.05f * bounds.getWidth());
        }
    }
    return paths;
}

void WaveformComboBox::rebuildIconsNow()
{
    if (generator == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    rebuildItems (makeIconPaths (*generator, getWidth(), getHeight()));
}

void WaveformComboBox::startBackgroundBuild()
{
    if (buildRunning.load() || getWidth() <= 0 || getHeight() <= 0)
        return;

    buildRunning = true;
    if (auto* worker = IconWorker::getInstance())
    {
        worker->pool.addJob (new WaveformIconJob (generator, getWidth(), getHeight(), juce::WeakReference<QL_IconComboBox> (this)),
                             true);
        return;
    }

    rebuildIconsNow();
}

void WaveformComboBox::handleAsyncUpdate()
{
    if (!hasDelivery)
        return;
    hasDelivery = false;
    rebuildItems (delivered);
}

void WaveformComboBox::rebuildItems (const Paths& paths)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    buildRunning = false;
    iconPaths = paths;

    // The selection is put back by direct assignment, since setSelectedIndex would run the
    // callback and broadcast as if a new shape had been picked.
    const auto keep = selectedIndex;
    clear();
    for (int i = 0; i < numShapes; ++i)
    {
        juce::DrawablePath icon;
        icon.setPath (iconPaths[(size_t)i]);
        icon.setFill (juce::Colours::transparentBlack);
        icon.setStrokeFill (juce::Colours::lightgrey.withAlpha (0.75f));
        icon.setStrokeThickness (2.0f);
        addItem (icon, i + 1, {});
    }

    juce::DrawablePath noise;
    // Under another look-and-feel the path stays empty, but the item is still added so that index
    // 5 remains the noise type.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        noise.setPath (sheet->noiseWaveIcon.getPath());
    noise.setFill (juce::Colours::transparentBlack);
    noise.setStrokeFill (juce::Colours::lightgrey);
    noise.setStrokeThickness (1.5f);
    addItem (noise, numShapes + 1, {});

    selectedIndex = keep;
    repaint();
}

void WaveformComboBox::timerCallback()
{
    if (generator == nullptr)
        return;

    if (settleTicks > 0)
    {
        --settleTicks;
        // No synchronous build while a job for a reshaped generator is running. The last values
        // stay untouched here, so a setting changed while settling is noticed afterwards.
        if (!(buildRunning.load() && !generator->isUnmodifiedShape()))
            rebuildIconsNow();
        return;
    }

    const auto depth = generator->blepOvertoneDepth.load();
    const auto skew = generator->skew.load();
    const auto tone = generator->toneOffset;
    if (depth == lastOvertoneDepth && skew == lastSkew && tone == lastToneOffset)
        return;

    lastOvertoneDepth = depth;
    lastSkew = skew;
    if (tone != lastToneOffset)
    {
        lastToneOffset = tone;
        generator->setToneOffset (tone);
    }

    if (generator->isUnmodifiedShape())
        rebuildIconsNow();
    else
        startBackgroundBuild();
}

void WaveformComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildIconsNow();
}

void WaveformComboBox::resized()
{
    const auto w = getWidth(), h = getHeight();
    // setSize calls resized again, and that nested call does the rest: 30 x 17 becomes 30 x 15,
    // which passes this test.
    if (h > w / 2)
    {
        setSize (w, w / 2);
        return;
    }

    // Once there are items a new size builds nothing here, because paint stretches the icons to
    // fit.
    if (getNumItems() == 0)
    {
        rebuildIconsNow();
        requestTables();
    }
}

void WaveformComboBox::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;

    paintComboBackground (g, *this);

    if (!juce::isPositiveAndBelow (selectedIndex, getNumItems()) || w <= 9 || h <= 5)
        return;

    auto path = getItemIcon (selectedIndex)->getPath();
    const auto bounds = path.getBounds();
    // The shape fills the same band whatever its amplitude: for h = 40 it spans y 6 to 34, centred
    // on the 20 handed to drawGraphCurve. An empty path has nothing to scale.
    if (!bounds.isEmpty())
        path.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                 .getTransformToFit (bounds, juce::Rectangle<float> (0.0f, 6.0f, (float)w, (float)h - 12.0f)));
    drawGraphCurve (g, *this, path, (float)h * 0.5f);
}
