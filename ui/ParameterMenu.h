#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;

// The right-click menu of every parameter control and the handling of its choices.
namespace ParameterMenuIds
{
enum
{
    mods = 11,
    invert = 12,
    nameLine = 1111,
    rangeLine = 1112,
    unitsLine = 1113,
    skewLine = 1114,
    valueLine = 1115,
    masterLine = 1117,
    debug = 1120,
    firstPitch = 40000,
    firstSync = 50000,
    firstBaseKey = 60000,
    lastBaseKey = 69999
};
}

// The parameter's menu: with showDetails a block of information rows (1111 ... 1120) first, then "Learn", the
// offered quantisation submenus (with "Base Key" after the scales), "Mix Mods" (11) and the invert item (12).
// Learned mappings inside "Learn" are numbered from 20000.
juce::PopupMenu buildParameterMenu (MidiParam& param, bool showDetails);

// Carries out one choice of that menu on the parameter; source is the component that showed the menu. Ids 0 or
// less, a null parameter and ids this menu does not act on (the information rows among them) change nothing.
void applyParameterMenuChoice (int id, MidiParam* param, juce::Component* source);

// A copy of a look-and-feel icon for a menu entry, or nothing.
std::unique_ptr<juce::Drawable> menuIconCopy (const juce::DrawablePath* icon);
