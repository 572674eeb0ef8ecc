#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Three-way merge of a settings tree: an instance worked on its own copy of a shared section (`edited`, which
// started as `base`) while others may have changed the section itself (`target`). What the instance changed
// against its base goes into the target; everything it left alone keeps the target's current value, so nothing
// another writer set since is lost.
//
// Properties merge one by one: set or changed in `edited` against `base` is written, removed is removed, and one
// the target lacks is filled in. Children merge by their type: a single child on each side merges recursively
// (copied into the target when missing there); children that share a type (the entries of a MIDI map) are one
// list: a list the instance changed replaces the target's, one it left stays as the target has it (or is copied
// in when the target has none).
void mergeSettingsChanges (juce::ValueTree target, const juce::ValueTree& base, const juce::ValueTree& edited);
