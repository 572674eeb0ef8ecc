// The parameter menu of a QL_Slider, the menu of its parameter's value names, and the handling of their results.
#include "ui/QL_Slider.h"

#include "deck/Screen.h"
#include "editors/QuantisationMenu.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "framework/ObjectWithParamArray.h"
#include "ui/CustomMenuItem.h"
#include "ui/DisplayWindow.h"
#include "ui/ParameterEditor.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

namespace
{
enum MenuIds
{
    modsId = 11,
    invertId = 12,
    editorId = 13,
    nameLineId = 1111,
    rangeLineId = 1112,
    unitsLineId = 1113,
    skewLineId = 1114,
    valueLineId = 1115,
    masterLineId = 1117,
    debugId = 1120,
    firstMappingId = 20000,
    lastMappingId = 29999,
    firstOwnerParamId = 30000,
    firstPitchId = 40000,
    firstSyncId = 50000,
    firstBaseKeyId = 60000
};

juce::String learnIdText (const MidiLearner& learner)
{
    const auto id = learner.getLearnId();
    return id.isEmpty() ? juce::String ("invalid") : id;
}

std::unique_ptr<juce::Drawable> iconCopy (const juce::DrawablePath* icon)
{
    return icon != nullptr ? icon->createCopy() : nullptr;
}

// The learner's entries, with its mapping entries numbered from firstMappingId so that none meets an id of this
// menu.
juce::PopupMenu buildLearnMenu (MidiLearner& learner)
{
    juce::PopupMenu own, renumbered;
    learner.addLearnItemsToMenu (own);

    bool inMappings = false;
    for (juce::PopupMenu::MenuItemIterator it (own); it.next();)
    {
        auto item = it.getItem();
        if (item.isSectionHeader)
            inMappings = item.text == "Mapped MIDI:";
        else if (inMappings && item.itemID >= MidiLearner::firstMappingItemId)
            item.itemID = firstMappingId + item.itemID - MidiLearner::firstMappingItemId;
        renumbered.addItem (std::move (item));
    }
    return renumbered;
}

void addCustomItem (juce::PopupMenu& menu, int id, const juce::DrawablePath* icon, const juce::String& text,
                    const juce::String& title, bool ticked)
{
    juce::PopupMenu::Item item;
    item.itemID = id;
    item.text = title;
    item.isTicked = ticked;
    item.customComponent = new CustomMenuItem (icon != nullptr ? *icon : juce::DrawablePath(), text, false);
    menu.addItem (std::move (item));
}
} // namespace

juce::PopupMenu QL_Slider::buildValueNameMenu (const MidiParam& p)
{
    juce::PopupMenu menu;
    for (int k = 1; k <= p.choices.size(); ++k)
        menu.addItem (k, p.choices[k - 1]);
    return menu;
}

void QL_Slider::showParameterMenu (juce::PopupMenu& menu, MidiParam* p, bool developerAccount)
{
    if (p == nullptr)
        return;

    auto* vo = p->getValueObject();
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());

    if (developerAccount)
    {
        const auto current = p->getCurrentRange();
        const auto maxRange = p->getMaxRange();
        menu.addItem (nameLineId, p->getName (10) + "(" + learnIdText (*p) + ")");
        menu.addItem (rangeLineId, "range: [" + juce::String (current.start) + " " + juce::String (current.end) + "] / ["
                                       + juce::String (maxRange.start) + " " + juce::String (maxRange.end) + "]");
        menu.addItem (unitsLineId, "units: " + p->getUnits());
        menu.addItem (skewLineId, "skew: " + juce::String (p->getNormalisableRange().skew));
        menu.addItem (valueLineId, "val: " + juce::String (p->getPlainValue()) + " Prop: " + juce::String (p->getValue()));
        if (auto* master = p->getMirrorSource())
            menu.addItem (masterLineId, "master: " + learnIdText (*master));
        menu.addItem (debugId, "DEBUG Param", true, vo != nullptr && vo->debugFlag);
        menu.addSeparator();
    }

    juce::PopupMenu learn = buildLearnMenu (*p);
    menu.addSubMenu ("Learn", learn, true, iconCopy (sheet != nullptr ? &sheet->learnIcon : nullptr));

    if (vo != nullptr)
    {
        const bool beat = vo->getModeRecord (ParameterValueObject::BEAT).configured;
        const auto& pitchRecord = vo->getModeRecord (ParameterValueObject::PITCH);
        const bool pitch = pitchRecord.configured;

        if (beat)
            menu.addSubMenu (pitch ? "Beat Quantization" : "Quantization",
                             buildQuantisationMenu (vo->getBeatQuantisation(), false), true,
                             iconCopy (sheet != nullptr ? &sheet->quantizeIcon : nullptr));
        if (pitch)
            menu.addSubMenu (beat ? "Pitch Quantization" : "Quantization", buildQuantisationMenu (vo->getPitchMask(), true),
                             true, iconCopy (sheet != nullptr ? &sheet->quantizeIcon : nullptr));

        if (pitch && pitchRecord.offersBaseKey)
        {
            static const char* const keys[] = { "C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B " };
            juce::PopupMenu baseKey;
            for (int i = 0; i < 12; ++i)
                baseKey.addColouredItem (firstBaseKeyId + i, keys[i], juce::Colours::lightblue.withRotatedHue ((float)i * 0.02f),
                                         true, pitchRecord.baseKey == i);
            menu.addSubMenu ("Base Key", baseKey);
        }
    }

    addCustomItem (menu, modsId, sheet != nullptr ? &sheet->modsIcon : nullptr, "Mix Mods", "Mods", false);

    if (p->getHostName().equalsIgnoreCase ("Crossfade"))
        menu.addItem (invertId, "Hamster Style (inverted)", true, p->isInverted());
    else
        addCustomItem (menu, invertId, sheet != nullptr ? &sheet->invertIcon : nullptr, "Invert", "Invert", p->isInverted());

    menu.addItem (editorId, "Parameter Editor");
}

void QL_Slider::showParameterMenuForMouse()
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    juce::PopupMenu menu;
    showParameterMenu (menu, p, sharedData->isDeveloperAccount());

    if (paramOwner != nullptr)
    {
        juce::PopupMenu owned;
        ObjectWithParamArray::addParamsToMenu (paramOwner, owned, p);
        if (owned.getNumItems() > 0)
        {
            auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
            menu.addSubMenu ("Parameter", owned, true, iconCopy (sheet != nullptr ? &sheet->settingsIcon : nullptr));
        }
    }

    showMenu (std::move (menu), &QL_Slider::handleParameterMenuResult);
}

void QL_Slider::handleParameterMenuResult (int result, QL_Slider* slider)
{
    if (result <= 0 || slider == nullptr)
        return;
    auto* p = slider->getParam();
    if (p == nullptr)
        return;

    if (result >= firstMappingId && result <= lastMappingId)
        return; // the learned mappings are listed for information

    if (result == MidiLearner::addMidiTriggerId)
    {
        p->startLearning();
    }
    else if (result == MidiLearner::clearTriggersId)
    {
        p->clearMidiMap();
    }
    else if (result == MidiLearner::addKeyboardTriggerId)
    {
        p->setLearning (true);
        showDisplayMessage ("Press any key to map it to this parameter");
    }
    else if (result >= firstOwnerParamId && result < firstOwnerParamId + 10000)
    {
        if (slider->paramOwner != nullptr)
            if (auto* other = slider->paramOwner->getParam (result - firstOwnerParamId))
            {
                p->wrapHostParameter (other, !p->getHostName().startsWith ("Mod"));
                slider->refreshLinkedParameter();
            }
    }
    else if (result >= firstSyncId && result < firstSyncId + 10000)
    {
        p->setSyncType (result - firstSyncId);
        slider->refreshLinkedParameter();
    }
    else if (result >= firstPitchId && result < firstPitchId + 10000)
    {
        p->setPitchQuantisation (result - firstPitchId);
        slider->refreshLinkedParameter();
    }
    else if (result >= firstBaseKeyId && result < firstBaseKeyId + 10000)
    {
        p->setBaseKey ((result - firstBaseKeyId) % 12);
    }
    else if (result == modsId)
    {
        slider->openModLinkViewer();
    }
    else if (result == invertId)
    {
        p->setInverted (!p->isInverted());
        slider->repaint();
    }
    else if (result == editorId)
    {
        slider->openParameterEditor();
    }
    else if (result == debugId)
    {
        if (auto* vo = p->getValueObject())
            vo->debugFlag = !vo->debugFlag;
    }
}

void QL_Slider::handleValueNameMenuResult (int result, QL_Slider* slider)
{
    auto* p = slider != nullptr ? slider->getParam() : nullptr;
    if (p == nullptr || p->choices.isEmpty())
        return;

    const auto n = p->choices.size();

    if (p->isChoice)
    {
        if (!juce::isPositiveAndNotGreaterThan (result, n) || result == 0)
            return;

        const auto name = p->choices[result - 1].trim();
        if (name.equalsIgnoreCase ("off"))
            p->setPlainValue (0.0f);
        else if (name.startsWith ("1/"))
        {
            const auto divisor = name.substring (2).getFloatValue();
            if (divisor != 0.0f)
                p->setPlainValue (1.0f / divisor);
        }
        else
            p->setPlainValue (name.getFloatValue());
        return;
    }

    if (result <= 0 || result > n)
        return; // dismissed

    // A single name stands for the start of the range.
    const auto b = n > 1 ? (float)(result - 1) / (float)(n - 1) : 0.0f;
    p->setNormalisedValue (b, true, 0.0);
}

void QL_Slider::openParameterEditor()
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    new Screen (new SettingsWindow ("Parameter", new ParameterEditor (p), 1.25f), {});
}
