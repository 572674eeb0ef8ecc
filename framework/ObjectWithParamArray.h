#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;
class ParameterValueObject;

// An owner's ordered, owning array of parameters with named index groups. A parameter's index in the array is
// its identity wherever parameters are counted (modulator links, the host's parameter order, menus).
class ObjectWithParamArray
{
public:
    static constexpr int firstMenuItemId = 30000;

    struct Group
    {
        int first = 0, last = 0;
        juce::String name;
    };

    ObjectWithParamArray() = default;
    // Deletes the parameters from the last to the first.
    virtual ~ObjectWithParamArray();

    virtual int getNumParams() const { return params.size(); }
    // The value object of parameter i, or null outside the array.
    virtual ParameterValueObject* getParamValueObject (int i);

    // Parameter i, first appending placeholders "Parameter" + n (range 0..1) up to it; null for a negative i.
    MidiParam* getParam (int i);
    // Mirrors other's parameters (except those shown as "Enabled") in order; unbinds the rest.
    void syncWithProcessor (ObjectWithParamArray* other);

    void addParamGroup (int first, int last, const juce::String& name);
    juce::String getGroupName (int i) const;

    static void addParamsToMenu (ObjectWithParamArray* owner, juce::PopupMenu& menu, MidiParam* current);

    void saveParamStates (juce::ValueTree tree);
    void loadParamStates (juce::ValueTree tree);
    void saveParamStatesAndInverted (juce::ValueTree settings);
    void loadParamStatesAndMidiMaps (juce::ValueTree settings);

    juce::Array<Group> groups;
    juce::OwnedArray<MidiParam> params;

private:
    JUCE_DECLARE_NON_COPYABLE (ObjectWithParamArray)
};
