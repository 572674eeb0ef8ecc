/*
 * Looks through a graphics context to the software renderer's current saved state and hands out
 * its image, its position or transform, and its clip. Both lookups go through RendererState and
 * differ in the transforms they accept. Each gives an empty result when the context does not fit,
 * so callers need another way to draw.
 */
#include "ui/RendererTarget.h"

namespace
{
// The renderer keeps its state stack protected; a member pointer named through a derived class reaches it without
// touching the renderer object as anything but itself.
struct RendererState : juce::LowLevelGraphicsSoftwareRenderer
{
    using State = juce::RenderingHelpers::SoftwareRendererSavedState;

    static State& of (juce::LowLevelGraphicsSoftwareRenderer& renderer)
    {
        // Dereferencing the stack gives the current state, the one on top.
        auto& stack = renderer.*(&RendererState::stack);
        return *stack;
    }
};
} // namespace

std::optional<RendererTarget> rendererTargetOf (juce::Graphics& g)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr)
        return std::nullopt;
    auto& state = RendererState::of (*renderer);
    if (! state.transform.isOnlyTranslated)
        return std::nullopt;

    // Static, because the result carries a pointer to it. A null clip means that nothing is left
    // to draw, which is reported as an empty list, not as a failure.
    static const juce::RectangleList<int> nothing;
    if (state.clip == nullptr)
        return RendererTarget{ state.image, state.transform.offset, &nothing };
    using Rectangles = RendererState::State::RectangleListRegionType;
    // A clip of another shape, such as one kept as an edge table, fails this cast.
    if (auto* rectangles = dynamic_cast<Rectangles*> (state.clip.get()))
        return RendererTarget{ state.image, state.transform.offset, &rectangles->clip };
    return std::nullopt;
}

std::optional<ScaledRendererTarget> scaledRendererTargetOf (juce::Graphics& g)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr)
        return std::nullopt;
    auto& state = RendererState::of (*renderer);
    const auto transform = state.transform.getTransform();
    // Scales of 0.8 by 0.8 pass, as does plain translation; a mirrored axis, with a negative
    // scale, is refused.
    if (transform.mat01 != 0.0f || transform.mat10 != 0.0f || transform.mat00 <= 0.0f || transform.mat11 <= 0.0f)
        return std::nullopt;

    static const juce::RectangleList<int> nothing;
    if (state.clip == nullptr)
        return ScaledRendererTarget{ state.image, transform, &nothing };
    using Rectangles = RendererState::State::RectangleListRegionType;
    if (auto* rectangles = dynamic_cast<Rectangles*> (state.clip.get()))
        return ScaledRendererTarget{ state.image, transform, &rectangles->clip };
    return std::nullopt;
}
