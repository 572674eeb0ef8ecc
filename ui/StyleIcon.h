#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// One vector icon of a look: a DrawablePath that strokes each outline once per process. Stroking is the costly
// part of making an icon, a look holds about ninety, and every modulator slot makes a look of its own, so the
// stroke of an outline is kept (keyed by the outline and the stroke type) and a later icon with that outline and
// stroke, a copy handed to a button or a reseeded look take it from there. An icon draws, bounds and hit-tests as
// a DrawablePath given the same outline, stroke type and fills.
class StyleIcon : public juce::DrawablePath
{
public:
    StyleIcon() = default;
    // A copy takes the other's stroke as it is (an icon carries no clip path).
    StyleIcon (const StyleIcon& other);
    StyleIcon& operator= (const StyleIcon&) = delete;

    // Gives the icon its outline and its stroke type; nothing happens when both are what it has.
    void setOutline (const juce::Path& outline, const juce::PathStrokeType& type);

    std::unique_ptr<juce::Drawable> createCopy() const override;
};
