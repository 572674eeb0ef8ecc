#pragma once

#include "modulation/ADSRMod.h"
#include "ui/KeptShapes.h"
#include "ui/QL_Slider.h"
#include "ui/SharedDrawing.h"
#include "ui/SyncRepaintComponent.h"

// The envelope graph: the four stages drawn as one curve, the envelope's present position as a glowing disc, and
// the hovered stage as a column. Dragging vertically on a stage bends it (attack, decay, release) or moves the
// sustain level; 100 px span the whole range. It does not own the envelope, which may be null (nothing drawn).
class ADSR_GenGraph : public SyncRepaintComponent, public juce::ChangeListener
{
public:
    explicit ADSR_GenGraph (ADSRMod* envelopeToShow);
    ~ADSR_GenGraph() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    // The path is built in pixels: a new size rebuilds it.
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // The stage (1 attack .. 4 release) whose span of the width holds x, or 0 beyond the last one.
    int stageAt (float x) const noexcept;
    // The left and right edges of a stage's hover column, in component pixels.
    juce::Range<float> columnOf (int stage) const noexcept;
    // Where the position marker sits now, and its radius; false when the envelope shows no marker.
    bool markerPoint (juce::Point<float>& centre, float& radius) const;

    ADSRMod* envelope = nullptr;

    juce::Path envelopePath, displayPath;
    juce::AffineTransform fitting;
    bool needsRebuild = true;

    // The stages' shares of the width: attack, decay, sustain, release.
    float fractions[4] = {0.0f, 0.0f, 0.2f, 0.0f};
    float attackMs = 0.0f, decayMs = 0.0f, releaseMs = 0.0f, totalMs = 0.0f;
    float sustainHeight = 0.0f;
    float attackSlope = 0.5f, decaySlope = 0.5f, releaseSlope = 0.5f;

    // The values a drag starts from: the three slopes and the sustain, normalised.
    float startAttackSlope = 0.0f, startDecaySlope = 0.0f, startSustain = 0.0f, startReleaseSlope = 0.0f;
    int dragStage = 0;
    int hoverStage = 0;
    bool hovering = false;

private:
    // What paint draws, into the edge fade's layer.
    void paintPicture (juce::Graphics&);
    // Recomputes the stage fractions and both paths from the envelope's parameters at the present size.
    void rebuildPath();
    // A stage's start, control and end points in component pixels (stage 1, 2 or 4).
    void stageCurve (int stage, juce::Point<float>& start, juce::Point<float>& control, juce::Point<float>& end) const;
    // A stage's length in ms as the envelope runs it.
    float stageTime (int stage) const;

    // What a frame draws with, kept so that a frame builds no path or gradient of its own.
    GraphCurvePainter curvePainter;
    KeptShapes shapes;
    KeptGradientFill markerFill;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_GenGraph)
};

// The "Envelope" strip: the envelope graph above four knobs "A", "D", "S" and "R" on the envelope's times and
// sustain. Used wherever the program owns an envelope: the sample players' "ADSR" panel and the glitch effect.
class ADSR_ControlUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit ADSR_ControlUI (ADSRMod& envelopeToShow);
    ~ADSR_ControlUI() override;

    ADSRMod& getEnvelope() const noexcept { return envelope; }
    ADSR_GenGraph& getGraph() noexcept { return graph; }
    QL_Slider* getKnob (int index) const noexcept { return knobs[index]; }

    void resized() override;
    // Nothing registers the strip as a listener: the graph follows the envelope itself.
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

private:
    juce::OwnedArray<QL_Slider> knobs;
    ADSR_GenGraph graph;
    ADSRMod& envelope;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_ControlUI)
};
