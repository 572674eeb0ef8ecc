/*
 * Makes, resets or removes the link between a modulator and a parameter. The parameter is first
 * followed to the end of its mirror chain; then the modulator's list is changed inside editLinks,
 * together with the link count in the target's value object. The shorter overload uses the
 * modifier keys held at the moment of the call.
 */
#include "modulation/AutoMod.h"

namespace
{
// The parameter a link is made to: the end of the mirror chain.
MidiParam* linkTargetOf (MidiParam* parameter)
{
    parameter->updateMirror();
    auto* target = parameter;
    // The limit of 64 steps ends the walk even if mirrors form a ring.
    for (int depth = 0; depth < 64; ++depth)
    {
        auto* source = target->getMirrorSource();
        if (source == nullptr || source == target)
            break;
        target = source;
    }
    return target;
}
} // namespace

void linkModToParam (MidiParam* parameter, AutoMod* modulator, juce::ModifierKeys modifiers)
{
    if (parameter == nullptr || modulator == nullptr)
        return;

    auto* target = linkTargetOf (parameter);
    auto* vo = target->getValueObject();
    if (vo == nullptr)
        return;

    const auto removing = modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown();

    modulator->editLinks (
        [modulator, target, vo, removing]
        {
            auto& links = modulator->links;
            int found = -1;
            // Links are matched by value object, not by parameter, and entries whose target is
            // gone are passed over.
            for (int i = 0; i < links.size() && found < 0; ++i)
                if (auto* linked = links.getReference (i).target.get();
                    linked != nullptr && linked->getValueObject() == vo)
                    found = i;

            if (found < 0)
            {
                links.add ({target, 0.5f});
                ++vo->modLinkCount;
            }
            else if (removing && links.getReference (found).amount != 0.0f)
            {
                links.remove (found);
                vo->modLinkCount = std::max (0, vo->modLinkCount - 1);
            }
            else
            {
                // Reached by a plain press on a linked parameter, and also by a press with a
                // modifier when the link's amount is 0.
                links.getReference (found).amount = 0.5f;
            }
        });
}

void linkModToParam (MidiParam* parameter, AutoMod* modulator)
{
    linkModToParam (parameter, modulator, juce::ModifierKeys::getCurrentModifiersRealtime());
}
