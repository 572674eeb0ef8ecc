// The flanger, chorus, tremolo, vibrato and widener panels: each reached through its effect's rack row, laid out
// at its size, with the graph or scope on the right parameters and queues, and a knob dragged through the window
// changing what the effect does to a tone.
#include "PanelInRow.h"

#include "editors/ChorusUI.h"
#include "editors/FlangerUI.h"
#include "editors/TremoloUI.h"
#include "editors/VibratoUI.h"
#include "editors/WiveloUI.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/TremoloProcessor.h"
#include "effects/time/VibratoProcessor.h"
#include "effects/time/WiveloProcessor.h"
#include "modulation/WaveGeneratorGraph.h"
#include "ui/QL_Slider.h"
#include "ui/UiTestSupport.h"

using namespace ql::test;
using namespace edtest;

namespace
{
using R = juce::Rectangle<int>;

// The panel's first knob dragged in its row moves the effect's first parameter.
template <typename Panel, typename Effect> void firstKnobDragLowersItsParameter (PanelInRow<Panel>& row)
{
    // The effect comes from the row's slot, so it is the same instance the panel edits. Panel can
    // be deduced from the row but Effect cannot, so callers name both.
    auto& effect = row.template effect<Effect>();
    expectDragLowers (row, *row.panel->sliders[0], *effect.params[0]);
}
} // namespace

TEST (ModulationPanels, FlangerGraphAndScopeBetweenTheirStrips)
{
    // Declared before the row, so the rate is set while the effect loads and is released only
    // after the row has gone.
    SharedRate rate (48000.0f);
    PanelInRow<FlangerUI> row (FlangerProcessor::typeId, 500, 200);
    // The panel is the result of a dynamic_cast and is null when no editor of this type appeared.
    // The assertion ends the test before the dereference below.
    ASSERT_NE (row.panel, nullptr);
    auto& ui = *row.panel;
    auto& flanger = row.effect<FlangerProcessor>();
    const auto knob = [&ui] (int i) { return ui.sliders[(size_t) i]->getBounds(); };
    EXPECT_EQ (ui.waveGraph.getBounds(), R (15, 0, 230, 110));
    EXPECT_EQ (knob (3), R (15, 110, 230, 15));
    EXPECT_EQ (knob (1), R (0, 0, 15, 110));
    const int row0[] = { 0, 4, 5, 6 };
    // Four knobs share the graph's 230 px, 230 / 4 truncated to 57, so the last one spans x = 186
    // to 243. They start 4 px under the strip that ends at y = 125.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (knob (row0[k]), R (15 + 57 * k, 129, 57, 57)) << row0[k];
    EXPECT_EQ (ui.scope.getBounds(), R (270, 0, 230, 185));
    EXPECT_EQ (knob (7), R (255, 0, 15, 185));
    EXPECT_EQ (knob (2), R (270, 185, 230, 15));

    // Identity is checked, not content: the scope must read the effect's own queues, one for each
    // channel. The x and y parameters carry the same indices as the strips under and beside each
    // display: 2 and 7 for the scope, 3 and 1 for the graph.
    EXPECT_EQ (ui.scope.left.get(), flanger.getScopeQueue (0));
    EXPECT_EQ (ui.scope.right.get(), flanger.getScopeQueue (1));
    EXPECT_EQ (ui.scope.xParam.get(), flanger.params[2]);
    EXPECT_EQ (ui.scope.yParam.get(), flanger.params[7]);
    EXPECT_EQ (ui.waveGraph.xParam.get(), flanger.params[3]);
    EXPECT_EQ (ui.waveGraph.yParam.get(), flanger.params[1]);
    EXPECT_EQ (ui.waveGraph.generator, flanger.lfo.generator);
    EXPECT_EQ (ui.getTooltip(), "Flanger\nA flanger creates a subtle audio doubling effect.  We use stereo spreading and "
                                "feedback to heighten the effect.");

    firstKnobDragLowersItsParameter<FlangerUI, FlangerProcessor> (row);
}

TEST (ModulationPanels, ChorusGraphKnobsAndDelayIndicator)
{
    SharedRate rate (48000.0f);
    PanelInRow<ChorusUI> row (ChorusProcessor::typeId, 450, 200);
    ASSERT_NE (row.panel, nullptr);
    auto& ui = *row.panel;
    EXPECT_EQ (ui.graph->getBounds(), R (0, 0, 450, 100));
    for (int k = 0; k < 4; ++k)
    {
        // 450 / 4 truncates to 112, so the four knobs cover 448 px and leave 2 px free at the
        // right.
        EXPECT_EQ (ui.sliders[(size_t) k]->getBounds(), R (112 * k, 104, 112, 92)) << k;
        EXPECT_EQ (ui.sliders[(size_t) k]->style, juce::Slider::RotaryHorizontalVerticalDrag);
    }
    // The fifth slider exists but is given no area, so it can't be seen or dragged.
    EXPECT_TRUE (ui.sliders[4]->getBounds().isEmpty());

    // Equal positions put the indicator at the centre; the current delay moves it left.
    EXPECT_EQ (ChorusUI::delayIndicatorX (100.0f, 100.0f, 1000, 450), 225);
    // The delay is the write position minus the read position, as a share of half the line: 200 -
    // 100 = 100 of 500 gives (0.5 - 0.2) * 450 = 135.
    EXPECT_EQ (ChorusUI::delayIndicatorX (200.0f, 100.0f, 1000, 450), 135);
    // With the read position ahead, the difference wraps round the line: 100 - 200 + 1000 = 900.
    // The result is about -585, off the left edge.
    EXPECT_EQ (ChorusUI::delayIndicatorX (100.0f, 200.0f, 1000, 450), (int) ((0.5f - 900.0f / 500.0f) * 450.0f));

    // An empty line: only the centre line.
    auto& chorus = row.effect<ChorusProcessor>();
    // A second panel on the same effect, painted by hand. Calling only paintOverChildren on a
    // transparent image leaves nothing in it but the indicator lines.
    ChorusUI alone (chorus);
    alone.setSize (450, 200);
    juce::Image image (juce::Image::ARGB, 450, 200, true);
    chorus.line.writePosition = 300.0f;
    chorus.line.readPosition = 100.0f;
    {
        // The block ends the Graphics before a pixel is read, so the drawing is complete by then.
        juce::Graphics g (image);
        alone.paintOverChildren (g);
    }
    const auto indicatorX = ChorusUI::delayIndicatorX (300.0f, 100.0f, chorus.line.delayRing.getNumSamples(), 450);
    EXPECT_EQ (image.getPixelAt (indicatorX, 20), juce::Colour (juce::Colours::yellowgreen));
    // With no samples there is no length to divide the delay by, so only the line at 450 / 2 = 225
    // may appear.
    chorus.line.delayRing.setSize (2, 0);
    image.clear (image.getBounds());
    {
        juce::Graphics g (image);
        alone.paintOverChildren (g);
    }
    EXPECT_EQ (image.getPixelAt (225, 20), juce::Colour (juce::Colours::white));
    int drawn = 0;
    // The image was cleared to transparent, so a pixel with any alpha in this row was drawn by the
    // overlay.
    for (int x = 0; x < 450; ++x)
        drawn += image.getPixelAt (x, 20).getAlpha() > 0 ? 1 : 0;
    EXPECT_EQ (drawn, 1);
    // The row's own panel draws from this same line, so it gets samples again before the drag runs
    // the message loop.
    chorus.line.delayRing.setSize (2, 2048);

    firstKnobDragLowersItsParameter<ChorusUI, ChorusProcessor> (row);
}

TEST (ModulationPanels, TremoloGraphFramedByItsStrips)
{
    SharedRate rate (48000.0f);
    PanelInRow<TremoloUI> row (TremoloProcessor::typeId, 450, 200);
    ASSERT_NE (row.panel, nullptr);
    auto& ui = *row.panel;
    const auto knob = [&ui] (int i) { return ui.sliders[(size_t) i]->getBounds(); };
    EXPECT_EQ (knob (3), R (20, 0, 200, 20));
    EXPECT_EQ (knob (0), R (250, 0, 200, 20));
    EXPECT_EQ (knob (1), R (0, 25, 20, 155));
    // The graph starts 5 px under the top strips and stops 5 px short of the right edge, at 445.
    // Slider 2 follows directly beneath it, at y = 180.
    EXPECT_EQ (ui.graph->getBounds(), R (20, 25, 425, 155));
    EXPECT_EQ (knob (2), R (20, 180, 425, 20));
    EXPECT_EQ (ui.getTooltip(), juce::String());

    firstKnobDragLowersItsParameter<TremoloUI, TremoloProcessor> (row);
}

TEST (ModulationPanels, VibratoKnobRowAndGraphOnFreqAndDepth)
{
    SharedRate rate (48000.0f);
    PanelInRow<VibratoUI> row (VibratoProcessor::typeId, 450, 200);
    ASSERT_NE (row.panel, nullptr);
    auto& ui = *row.panel;
    auto& vibrato = row.effect<VibratoProcessor>();
    // Each entry is the slider standing in that column: slider 3 comes second, at x = 90, ahead of
    // sliders 1 and 2.
    const int order[] = { 0, 3, 1, 2, 4 };
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (ui.sliders[(size_t) order[k]]->getBounds(), R (90 * k, 104, 90, 92)) << order[k];
    EXPECT_EQ (ui.graph->getBounds(), R (0, 0, 450, 100));
    EXPECT_EQ (ui.graph->xParam.get(), vibrato.params[3]);
    EXPECT_EQ (ui.graph->yParam.get(), vibrato.params[2]);

    firstKnobDragLowersItsParameter<VibratoUI, VibratoProcessor> (row);
}

TEST (ModulationPanels, WidenerKnobsOverItsScope)
{
    SharedRate rate (48000.0f);
    PanelInRow<WiveloUI> row (WiveloProcessor::typeId, 400, 300);
    ASSERT_NE (row.panel, nullptr);
    auto& ui = *row.panel;
    auto& widener = row.effect<WiveloProcessor>();
    // The columns are 95 px apart, an 87 px knob and an 8 px gap.
    const int xs[] = { 14, 109, 204, 299 };
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (ui.sliders[(size_t) k]->getBounds(), R (xs[k], 164, 87, 122)) << k;
    EXPECT_EQ (ui.scope.getBounds(), R (4, 4, 392, 292));
    // Child 0 is the rearmost in JUCE. The scope fills nearly the whole panel, so anywhere else in
    // the order it would cover knobs and take their mouse presses.
    EXPECT_EQ (ui.getIndexOfChildComponent (&ui.scope), 0);
    EXPECT_EQ (ui.scope.left.get(), widener.getScopeQueue (0));
    EXPECT_EQ (ui.scope.right.get(), widener.getScopeQueue (1));

    // A low panel: the scope gives up its height to a strip of a third of the panel, where the knobs stay.
    row.row->setSize (440, 200);
    // The row is 40 px wider and 30 px taller than its panel, so the panel is now 400 by 170. The
    // knobs end at 108 + 48 = 156, keeping the 14 px they have below them at full height.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (ui.sliders[(size_t) k]->getBounds(), R (xs[k], 108, 87, 48)) << k;
    row.row->setSize (440, 330);

    firstKnobDragLowersItsParameter<WiveloUI, WiveloProcessor> (row);
}
