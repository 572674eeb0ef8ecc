/*
 * Checks the factory's table of type ids and what it builds from them. One test compares the list
 * of ids and a few class names with fixed values. The other tries a range of ids, requires null
 * for those not listed, and checks the description and parameters of each effect it gets.
 */
#include "rack/InternalEffectFactory.h"

#include "RackTestSupport.h"

#include <set>

using namespace ql::test::rack;

TEST (InternalEffectFactory, ListsTheTwentyEightIdsOfItsTable)
{
    const juce::Array<int> expected{1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 15, 16, 17, 18, 19, 21, 31, 32, 35, 37, 38, 39,
                                    40, 41, 42, 43, 52, 54};
    EXPECT_EQ (getInternalEffectTypeIds(), expected);
    EXPECT_EQ (getInternalEffectClassName (43), "GainProcessor");
    EXPECT_EQ (getInternalEffectClassName (12), "FFTProcessor");
    EXPECT_EQ (getInternalEffectClassName (7), "");
}

TEST (InternalEffectFactory, BuildsExactlyTheRowsWhoseClassExists)
{
    const auto listed = getInternalEffectTypeIds();

    // The range starts below the first id and ends above the last, 54, and so also covers gaps
    // such as 7.
    for (int id = -1; id <= 60; ++id)
    {
        SCOPED_TRACE ("type id " + std::to_string (id));
        std::unique_ptr<InternalPlugin> effect (createInternalEffect (id));

        if (!listed.contains (id))
        {
            EXPECT_EQ (effect, nullptr);
            continue;
        }

        if (effect == nullptr)
        {
            // A row whose effect has not landed: the class it names is still given.
            EXPECT_TRUE (getInternalEffectClassName (id).isNotEmpty());
            // A listed id that gives null passes here; the loop at the end fails it.
            continue;
        }

        juce::PluginDescription description;
        effect->fillInPluginDescription (description);
        EXPECT_EQ (description.category, "Native");
        EXPECT_EQ (description.pluginFormatName, "custom");
        EXPECT_EQ (description.uniqueId, id);
        EXPECT_FALSE (effect->isSlotEffect);

        // Every entry in params must also be registered with the JUCE processor. The reverse is
        // not checked.
        const auto registered = effect->getParameters();
        for (auto* param : effect->params)
            EXPECT_TRUE (registered.contains (param)) << param->getParamName();
    }

    // The rows that build now.
    for (int id : {1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 15, 16, 17, 18, 19, 21, 31, 32, 35, 37, 38, 39, 40, 41, 42, 43, 52, 54})
        EXPECT_NE (std::unique_ptr<InternalPlugin> (createInternalEffect (id)), nullptr) << id;
}
