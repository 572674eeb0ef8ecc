#pragma once

#include <juce_core/juce_core.h>

class InternalPlugin;

// The built-in effects by type id. The id is the unique id of the effect's entry in the known plug-in list
// (format "custom", category "Native") and of the effect's own description, so it ties a list entry, a slot
// and a saved chain to one effect class.

// A new effect for the id with its parameters registered, owned by the caller; null for an id without an
// effect class (unknown ids, and effects whose class has not been built).
InternalPlugin* createInternalEffect (int typeId);

// The ids of the factory's table, in ascending order, whether or not their class builds yet.
juce::Array<int> getInternalEffectTypeIds();

// The class named by the table for the id; empty for an id outside the table.
juce::String getInternalEffectClassName (int typeId);

// Whether createInternalEffect makes an effect for the id.
bool canCreateInternalEffect (int typeId);
