/*
 * Connects the LFO's parameters to knobs and to the graph of its waveform, with the graph in the
 * upper 60 percent and one row of controls under it. The sliders refer to parameters inside the
 * modulator passed in, which must outlive this editor; the graph is given the modulator's shared
 * generator.
 */
#include "modulation/WaveGenModUI.h"

#include "modulation/WaveGenMod.h"

WaveGenModUI::WaveGenModUI (WaveGenMod* lfo)
    : AutoModUI (lfo)
    , waveGenMod (lfo)
    , freqSlider (&lfo->freqParam)
    , ampSlider (&lfo->ampParam)
    , skewSlider (&lfo->skewParam)
    , phaseSlider (&lfo->phaseParam)
    , syncSlider (&lfo->syncParam)
    , rangeSlider (&lfo->rangeParam)
    , graph (lfo->generator)
{
    graph.xParam = &lfo->freqParam;
    graph.yParam = &lfo->ampParam;

    const std::pair<QL_Slider*, const char*> table[] = {
        {&freqSlider, "Frequency\nAdjust the speed of the LFO."},
        {&ampSlider, "Amplitude\nAdjust the depth of the modulation."},
        {&skewSlider, "Skew\nAdjust the symmetry of the waveform."},
        {&phaseSlider, "Phase\nAdjust the starting point of the waveform."},
        {&syncSlider, "Sync\nLock the LFO to host tempo."},
        {&rangeSlider, "Range\nAdjust the vertical range of the modulation."}};
    for (const auto& [slider, tip] : table)
    {
        slider->setDisplayName ({});
        slider->setTooltip (tip);
        addAndMakeVisible (slider);
    }
    addAndMakeVisible (graph);
}

WaveGenModUI::~WaveGenModUI() = default;

void WaveGenModUI::paint (juce::Graphics&)
{
    updateShiftedColours();
}

void WaveGenModUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    graph.setBounds (4, 0, w - 8, (int) ((float) h * 0.6f));
    // Four full columns and a half one: a width of 450 gives 100-pixel knobs, with sync and range
    // stacked in the 48 pixels from x 402.
    const auto b = (float) w / 4.5f;
    // Below 45 pixels of width the controls keep their earlier bounds.
    if (b < 10.0f)
        return;
    const auto y = graph.getBottom() + 4, rowHeight = h - y;
    QL_Slider* row[] = {&freqSlider, &ampSlider, &skewSlider, &phaseSlider};
    for (int k = 0; k < 4; ++k)
        row[k]->setBounds ((int) ((float) k * b), y, (int) b, rowHeight);
    const auto x = (int) (4.0f * b + 2.0f), width = (int) (b * 0.5f - 2.0f);
    syncSlider.setBounds (x, y, width, rowHeight / 2);
    rangeSlider.setBounds (x, y + rowHeight / 2, width, rowHeight / 2);
}
