/*
 * Keeps an owner's parameter list usable by index: it grows on demand, binds to another object's
 * parameters, fills a menu and saves or loads state. Placeholders made by getParam or
 * syncWithProcessor become useful once wrapHostParameter ties them to a source. Groups are index
 * ranges kept beside the array, so they label whatever parameter sits at that index when a menu is
 * built.
 */
#include "framework/ObjectWithParamArray.h"

#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "framework/ProgramColourIds.h"

namespace
{
// Asks first because findColour asserts on an id the look and feel was never given.
juce::Colour groupBaseColour()
{
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    if (lookAndFeel.isColourSpecified (ProgramColourIds::text))
        return lookAndFeel.findColour (ProgramColourIds::text);
    return juce::Colours::white;
}
} // namespace

ObjectWithParamArray::~ObjectWithParamArray()
{
    // Going from the end keeps the indices of the parameters still present unchanged while each
    // one is deleted.
    for (int i = params.size(); --i >= 0;)
        params.remove (i);
}

ParameterValueObject* ObjectWithParamArray::getParamValueObject (int i)
{
    auto* param = params[i];
    return param != nullptr ? param->getValueObject() : nullptr;
}

MidiParam* ObjectWithParamArray::getParam (int i)
{
    if (i < 0)
        return nullptr;

    // The name takes the size before the append, so getParam (2) on an empty array adds
    // Parameter0, Parameter1 and Parameter2.
    while (i >= params.size())
        params.add (new MidiParam ("Parameter" + juce::String (params.size()), {0.0f, 1.0f}));

    return params[i];
}

void ObjectWithParamArray::syncWithProcessor (ObjectWithParamArray* other)
{
    if (other == nullptr)
    {
        for (auto* param : params)
            param->wrapHostParameter (nullptr, false);
        return;
    }

    // The array only grows here, and these placeholder names count from 1.
    while (params.size() < other->params.size())
        params.add (new MidiParam ("Parameter" + juce::String (params.size() + 1), {0.0f, 1.0f}));

    // i is the next target and j the source; i falls behind by one for each "Enabled" skipped.
    // Sources A, Enabled, B bind targets 0 and 1 to A and B.
    int i = 0;
    for (int j = 0; j < params.size(); ++j)
    {
        if (j < other->params.size())
        {
            auto* source = other->params[j];
            if (source->getParamName() != "Enabled")
                params[i++]->wrapHostParameter (source, true);
        }
        else
        {
            params[j]->wrapHostParameter (nullptr, false);
        }
    }
}

void ObjectWithParamArray::addParamGroup (int first, int last, const juce::String& name)
{
    groups.add ({first, last, name});
}

juce::String ObjectWithParamArray::getGroupName (int i) const
{
    // Both bounds are inclusive and the group added last wins: with 0..7 "Osc" and then 4..5
    // "Env", index 4 gives "Env".
    for (int g = groups.size(); --g >= 0;)
    {
        const auto& group = groups.getReference (g);
        if (group.first <= i && i <= group.last)
            return group.name;
    }
    return {};
}

void ObjectWithParamArray::addParamsToMenu (ObjectWithParamArray* owner, juce::PopupMenu& menu, MidiParam* current)
{
    menu.clear();
    if (owner == nullptr)
        return;

    const auto isProcessor = dynamic_cast<InternalPlugin*> (owner) != nullptr;
    const auto baseColour = groupBaseColour();
    juce::String previousGroup;
    int headers = 0;

    for (int i = 0; i < owner->getNumParams(); ++i)
    {
        // getNumParams is virtual and may exceed the array; operator[] then yields null and the
        // entry is skipped.
        auto* param = owner->params[i];
        if (param == nullptr)
            continue;

        // Comparing value objects also ticks a different MidiParam that shares the current one's
        // value.
        const auto ticked = current != nullptr && param->getValueObject() == current->getValueObject();
        // Skipped parameters still use up their id, so id minus firstMenuItemId is the array
        // index: 30003 is parameter 3.
        const auto id = firstMenuItemId + i;

        if (!isProcessor)
        {
            const auto text = param->getName (10);
            if (text.isNotEmpty())
                menu.addItem (id, text, true, ticked);
            continue;
        }

        const auto text = param->getParamName();
        if (text.isEmpty())
            continue;

        const auto group = owner->getGroupName (i);
        if (group.isEmpty())
        {
            menu.addItem (id, text, true, ticked);
        }
        else
        {
            // An ungrouped item resets previousGroup, so a group that resumes after it gets a
            // second header and a new hue.
            if (group != previousGroup)
            {
                menu.addSectionHeader (group);
                ++headers;
            }
            // Saturation is set first because rotating the hue of white or grey changes nothing;
            // each header turns the hue a further tenth of the circle.
            menu.addColouredItem (id, text, baseColour.withSaturation (0.5f).withRotatedHue ((float)headers / 10.0f),
                                  true, ticked);
        }
        previousGroup = group;
    }
}

void ObjectWithParamArray::saveParamStates (juce::ValueTree tree)
{
    // A ValueTree copy refers to the same node, so the parameters write into the caller's tree.
    for (auto* param : params)
        param->saveState (tree);
}

void ObjectWithParamArray::loadParamStates (juce::ValueTree tree)
{
    for (auto* param : params)
        param->loadState (tree);
}

void ObjectWithParamArray::saveParamStatesAndInverted (juce::ValueTree settings)
{
    for (auto* param : params)
        param->saveStateAndInverted (settings);
}

void ObjectWithParamArray::loadParamStatesAndMidiMaps (juce::ValueTree settings)
{
    for (auto* param : params)
        param->loadStateAndMidiMap (settings);
}
