/*
 * Builds the tempo and key panel. The sliders and buttons are constructed on the player's own
 * parameters, while the two choosers pass their picks on through comboBoxChanged(). Notices from
 * the player and from its sync-lock parameter, and changes of size, parent or visibility, all end
 * in refresh(), which decides whether the tempo can be edited. The player is a raw pointer that
 * may be null; one that is not null must outlive the panel, because the destructor unregisters
 * from it.
 */
#include "sampler/SyncControl.h"

#include "sampler/SamplePlayer.h"
#include "ui/SliderPlainValues.h"
#include "ui/StyleSheet.h"

namespace
{
// Hands the controls a null parameter when there is no player, so the constructor's initialiser
// list needs no check of its own.
MidiParam* playerParam (SamplePlayer* player, int index)
{
    return player != nullptr ? &player->getParam (index) : nullptr;
}
} // namespace

SyncControl::SyncControl (SamplePlayer* p)
    : player (p),
      tempoSlider (playerParam (p, SamplePlayer::tempoParam)),
      pitchSlider (playerParam (p, SamplePlayer::pitchParam)),
      speedSlider (playerParam (p, SamplePlayer::speedParam)),
      resyncButton (playerParam (p, SamplePlayer::resyncParam)),
      syncLockButton (playerParam (p, SamplePlayer::syncLockParam))
{
    setName ("Tempo & Key");
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &tempoSlider, &pitchSlider, &speedSlider, &lengthChooser, &keyChooser, &resyncButton, &syncLockButton })
        addAndMakeVisible (c);

    speedSlider.setDisplayName ("Freq");
    pitchSlider.setDisplayName ("Pitch");
    setSliderDefaultPlain (pitchSlider, 0.0);
    setSliderDefaultPlain (tempoSlider, 1.0);

    for (auto bars : { 1, 2, 3, 4, 6, 8, 12, 16 })
        lengthChooser.addItem (juce::String (bars), bars);
    // No item is selected here: the text shows the value read at construction and gives way once
    // an item is picked.
    if (player != nullptr)
        lengthChooser.setTextWhenNothingSelected (player->getParam (SamplePlayer::measureLengthParam).getCurrentValueAsText());
    lengthChooser.addListener (this);

    // An id is the key offset plus 13, because a combo box keeps id 0 for "nothing selected". The
    // list runs from +12 (id 25) down to -12 (id 1); id 13 reads 0, without a plus sign.
    for (int id = 25; id >= 1; --id)
        keyChooser.addItem ((id > 13 ? " +" : " ") + juce::String (id - 13), id);
    if (player != nullptr)
        keyChooser.setTextWhenNothingSelected (player->getParam (SamplePlayer::pitchParam).getCurrentValueAsText());
    keyChooser.addListener (this);

    resyncButton.setSquare (2);
    resyncButton.setTooltip ("Resync to master");
    syncLockButton.setSquare (1);
    syncLockButton.setTooltip ("Always sync to master");

    if (player != nullptr)
    {
        player->addChangeListener (this);
        player->getParam (SamplePlayer::syncLockParam).addChangeListener (this);
    }

    setSize (180, 150);
    refresh();
}

SyncControl::~SyncControl()
{
    if (player != nullptr)
    {
        player->getParam (SamplePlayer::syncLockParam).removeChangeListener (this);
        player->removeChangeListener (this);
    }
    lengthChooser.removeListener (this);
    keyChooser.removeListener (this);
}

void SyncControl::refresh()
{
    // Calls that come too early simply return; the parent and visibility callbacks repeat them
    // later.
    if (player == nullptr || ! isReadyToPaint() || getWidth() <= 0 || getHeight() <= 0)
        return;
    // A knob takes its enabled state from its parameter's flag at every paint: the flag greys the tempo out.
    const auto free = player->getParam (SamplePlayer::syncLockParam).getPlainValue() < 0.5f;
    player->getParam (SamplePlayer::tempoParam).setEnabled (free);
    tempoSlider.setEnabled (free);
}

juce::String SyncControl::getTooltip()
{
    return "Speed & Pitch \nChange the tempo and pitch properties of the object here. You can also sync to master "
           "tempo and key";
}

void SyncControl::paint (juce::Graphics& g)
{
    updateShiftedColours();
    g.setColour (findColour (StyleSheet::controlColourId));
    g.setFont (juce::Font (13.0f, juce::Font::italic));
    // The captions are 15 px high and fit in the 20 px gap that resized() leaves above each
    // chooser.
    const auto above = [] (juce::Rectangle<int> r) { return r.withY (r.getY() - 15).withHeight (15); };
    g.drawText ("measures", above (lengthChooser.getBounds()), juce::Justification::centred, true);
    g.drawText ("key", above (keyChooser.getBounds()), juce::Justification::centred, true);
}

void SyncControl::resized()
{
    const int w = getWidth(), h = getHeight();
    // The 62 px are the top 22, the caption gap of 20 and the chooser's 20. At 180 by 150 each
    // slider is 60 by 88, and the choosers run from 130 to the bottom edge.
    const int a = w / 2, e = w / 3, d = h - 62;
    resyncButton.setBounds (0, 0, (int) (0.7f * (float) a), 20);
    syncLockButton.setBounds (resyncButton.getRight(), 0, (int) (0.3f * (float) a), 20);
    tempoSlider.setBounds (0, 22, e, d);
    lengthChooser.setBounds (0, 22 + d + 20, e, 20);
    pitchSlider.setBounds (e, 22, e, d);
    keyChooser.setBounds (e, 22 + d + 20, e, 20);
    speedSlider.setBounds (2 * e, 22, e, d);
    refresh();
}

void SyncControl::comboBoxChanged (juce::ComboBox* box)
{
    if (player == nullptr)
        return;
    const int id = box->getSelectedId();
    // Without this check, an empty selection would set a length of 0 or a key of -13.
    if (id == 0)
        return;
    if (box == &lengthChooser)
        player->setMeasureLength ((float) id);
    else if (box == &keyChooser)
        player->getParam (SamplePlayer::pitchParam).setPlainValue ((float) (id - 13));
}
