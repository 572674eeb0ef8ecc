#pragma once

#include <functional>
#include <typeindex>
#include <typeinfo>

class ColorShiftingComponent;
class InternalPlugin;

// The panels of the built-in effects, by effect class. The effects live below their editors: an effect's
// createUI asks here for its panel, and the editors fill the registry once per process
// (registerEffectEditors, called where the process-wide services are set up) before any panel is asked for.
// An effect with no panel registered gets none: its editor frame shows the top bar alone.
// Message thread (a registration and a look-up may come from different threads: both lock).
class EffectEditorRegistry
{
public:
    using PanelMaker = std::function<ColorShiftingComponent* (InternalPlugin&)>;

    // Registers the panel of one effect class; a second registration of a class replaces the first.
    template <typename Effect, typename Make>
    static void add (Make make)
    {
        add (std::type_index (typeid (Effect)),
             [make] (InternalPlugin& effect) -> ColorShiftingComponent* { return make (static_cast<Effect&> (effect)); });
    }

    static void add (std::type_index effectClass, PanelMaker make);

    // A new panel for the effect, owned by the caller, made by what the class Effect registered (the class whose
    // createUI asks, so that a subclass shows its base's panel); null when nothing is registered.
    template <typename Effect>
    static ColorShiftingComponent* createPanel (Effect& effect)
    {
        return createPanel (std::type_index (typeid (Effect)), effect);
    }

    static ColorShiftingComponent* createPanel (std::type_index effectClass, InternalPlugin& effect);
};
