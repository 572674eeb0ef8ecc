/*
 * Shows a sampler's waveform above its pairs of cue and clear buttons and follows the focused
 * sampler. A 100 ms timer looks for that sampler and calls setSampler, which moves the change
 * listener, rebuilds the buttons on the new player's parameters and lays them out.
 */
#include "sampler/CueControlUI.h"

#include "sampler/SamplePlayer.h"

CueControlUI::CueControlUI (SamplePlayer* player)
{
    setName ("Sampler Cues");
    addAndMakeVisible (waveform);
    setSampler (player);
    setSize (400, 150);
    startTimer (100);
}

CueControlUI::~CueControlUI()
{
    stopTimer();
    if (auto* p = getSampler())
        p->removeChangeListener (this);
}

SamplePlayer* CueControlUI::getSampler() const
{
    return static_cast<SamplePlayer*> (sampler.get());
}

void CueControlUI::setSampler (SamplePlayer* p)
{
    if (p == nullptr)
        return;
    if (auto* old = getSampler())
        old->removeChangeListener (this);
    cueButtons.clear();
    clearButtons.clear();

    sampler = p;
    p->addChangeListener (this);
    waveform.setCueControl (&p->getCueControl());
    waveform.setSamplePlayer (p);
    for (int i = 0; i < CueControl::numCues; ++i)
    {
        for (auto [array, index] : { std::pair (&cueButtons, SamplePlayer::firstCueParam + i),
                                     std::pair (&clearButtons, SamplePlayer::firstClearCueParam + i) })
        {
            auto* button = array->add (new QL_Button (&p->getParam (index)));
            button->setSquare (3);
            addAndMakeVisible (button);
        }
    }
    // The new buttons have no bounds yet, and an unchanged component size would not trigger a
    // layout.
    resized();
}

void CueControlUI::timerCallback()
{
    // Re-attaches only to another sampler: rebuilding the buttons under a held cue pad would leave it pressed.
    auto* focused = getFocusedSamplePlayer();
    auto* attached = getSampler();
    if (focused == nullptr || focused == attached)
        return;
    // An attached sampler that still has focus is kept, even when the lookup returns another one.
    if (attached == nullptr || !attached->isFocused())
        setSampler (focused);
}

void CueControlUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    waveform.setBounds (0, 0, w, 2 * h / 3);
    // Each column is an eighth of the width, shared by a cue and its clear button: at 400 x 150
    // the second cue starts at 50 and its clear button at 75, both 25 wide and 46 high.
    const auto x = (float)w * 0.125f;
    const auto y = 2 * h / 3 + 4;
    const auto size = (int)(x * 0.5f);
    const auto height = (int)((float)h / 3.0f - 4.0f);
    for (int i = 0; i < cueButtons.size(); ++i)
    {
        cueButtons[i]->setBounds ((int)((float)i * x), y, size, height);
        clearButtons[i]->setBounds ((int)(x * 0.5f + (float)i * x), y, size, height);
    }
}
