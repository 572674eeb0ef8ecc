// The parameter menu of a QL_Slider, the menu of its parameter's value names, and the handling of their results.
#include "ui/QL_Slider.h"

#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "framework/ObjectWithParamArray.h"
#include "ui/CustomMenuItem.h"
#include "ui/DisplayWindow.h"
#include "ui/ParameterEditor.h"
#include "ui/ParameterMenu.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

namespace
{
// These entries join those of buildParameterMenu in one menu, and handleParameterMenuResult tells
// them apart by number alone. The blocks from 20000 and 30000 hold 10000 ids each, so a new id has
// to stay clear of both.
enum MenuIds
{
    editorId = 13,
    firstMappingId = 20000,
    lastMappingId = 29999,
    firstOwnerParamId = 30000
};
} // namespace

// Ids start at 1 because a popup menu returns 0 when dismissed. handleValueNameMenuResult undoes
// the shift with result - 1.
juce::PopupMenu QL_Slider::buildValueNameMenu (const MidiParam& p)
{
    juce::PopupMenu menu;
    for (int k = 1; k <= p.choices.size(); ++k)
        menu.addItem (k, p.choices[k - 1]);
    return menu;
}

// Replaces whatever the menu held; with a null parameter it is left as it was.
void QL_Slider::showParameterMenu (juce::PopupMenu& menu, MidiParam* p, bool developerAccount)
{
    if (p == nullptr)
        return;

    menu = buildParameterMenu (*p, developerAccount);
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
        // An owner with nothing to offer gets no submenu at all.
        if (owned.getNumItems() > 0)
        {
            // The look and feel may be of another class, in which case the submenu is given a null
            // icon.
            auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
            menu.addSubMenu ("Parameter", owned, true, menuIconCopy (sheet != nullptr ? &sheet->settingsIcon : nullptr));
        }
    }

    showMenu (std::move (menu), &QL_Slider::handleParameterMenuResult);
}

// Sorts the result by id range, and the final branch takes whatever the earlier ones did not
// claim, so a new id needs its test above it.
void QL_Slider::handleParameterMenuResult (int result, QL_Slider* slider)
{
    if (result <= 0 || slider == nullptr)
        return;
    auto* p = slider->getParam();
    if (p == nullptr)
        return;

    if (result >= firstMappingId && result <= lastMappingId)
        return; // the learned mappings are listed for information

    // The id carries the index into the owner's parameters: 30005 asks for getParam (5). A null
    // answer changes nothing.
    if (result >= firstOwnerParamId && result < firstOwnerParamId + 10000)
    {
        if (slider->paramOwner != nullptr)
            if (auto* other = slider->paramOwner->getParam (result - firstOwnerParamId))
            {
                p->wrapHostParameter (other, !p->getHostName().startsWith ("Mod"));
                slider->refreshLinkedParameter();
            }
    }
    else if (result == editorId)
    {
        slider->openParameterEditor();
    }
    else if (result == ParameterMenuIds::debug)
    {
        if (auto* vo = p->getValueObject())
            vo->debugFlag = !vo->debugFlag;
    }
    else
    {
        applyParameterMenuChoice (result, p, slider);
        if (result >= ParameterMenuIds::firstPitch && result < ParameterMenuIds::firstBaseKey)
            slider->refreshLinkedParameter();
        else if (result == ParameterMenuIds::invert)
            slider->repaint();
    }
}

// For an isChoice parameter the text of the name is the value; otherwise the position of the name
// in the list sets it.
void QL_Slider::handleValueNameMenuResult (int result, QL_Slider* slider)
{
    auto* p = slider != nullptr ? slider->getParam() : nullptr;
    if (p == nullptr || p->choices.isEmpty())
        return;

    const auto n = p->choices.size();

    if (p->isChoice)
    {
        // The helper accepts 0, so a dismissed menu has to be excluded separately.
        if (!juce::isPositiveAndNotGreaterThan (result, n) || result == 0)
            return;

        // "off" gives 0, "1/8" gives 1 / 8 = 0.125 and "2" gives 2. Text after "1/" that reads as
        // zero leaves the value unchanged.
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
    // With 5 names, entry 3 gives 2 / 4 = 0.5, and the last gives 1.
    p->setNormalisedValue (b, true, 0.0);
}

void QL_Slider::openParameterEditor()
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    new Screen (new SettingsWindow ("Parameter", new ParameterEditor (p), 1.25f), {});
}
