/*
 * Maps each effect class to the function that makes its panel, behind one mutex shared by
 * registration and look-up.
 */
#include "framework/EffectEditorRegistry.h"

#include <map>
#include <mutex>

namespace
{
struct Registry
{
    std::mutex lock;
    std::map<std::type_index, EffectEditorRegistry::PanelMaker> makers;
};

Registry& registry()
{
    // Built on first use, so a registration made during static initialisation already finds the
    // map.
    static Registry instance;
    return instance;
}

EffectEditorRegistry::PanelMaker findMaker (std::type_index effectClass)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    const auto found = r.makers.find (effectClass);
    return found != r.makers.end() ? found->second : EffectEditorRegistry::PanelMaker{};
}
} // namespace

void EffectEditorRegistry::add (std::type_index effectClass, PanelMaker make)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    r.makers[effectClass] = std::move (make);
}

ColorShiftingComponent* EffectEditorRegistry::createPanel (std::type_index effectClass, InternalPlugin& effect)
{
    // The maker is a copy called after the lock is released, so it may itself register or create
    // panels.
    const auto make = findMaker (effectClass);
    return make ? make (effect) : nullptr;
}
