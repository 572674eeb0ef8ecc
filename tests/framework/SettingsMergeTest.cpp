// Writing back an instance's copy of a shared settings section: what the instance changed against the copy it
// started from goes in, everything else keeps the section's current value.
#include "framework/SettingsMerge.h"

#include <gtest/gtest.h>

namespace
{
juce::ValueTree parse (const char* xml)
{
    return juce::ValueTree::fromXml (xml);
}
} // namespace

TEST (SettingsMerge, WritesBackOnlyWhatTheInstanceChanged)
{
    struct Case
    {
        const char* what;
        const char* base;   // the copy the instance started from
        const char* edited; // the copy as the instance saves it
        const char* shared; // the section as others have changed it since
        const char* merged;
    };
    const Case cases[] = {
        { "a property the instance changed overwrites the section's",
          R"(<Q a="1" b="1"/>)", R"(<Q a="2" b="1"/>)", R"(<Q a="1" b="5"/>)", R"(<Q a="2" b="5"/>)" },
        { "a property the instance left keeps what another wrote",
          R"(<Q a="1"/>)", R"(<Q a="1"/>)", R"(<Q a="7" width="900"/>)", R"(<Q a="7" width="900"/>)" },
        { "a property the instance added or removed",
          R"(<Q gone="1"/>)", R"(<Q fresh="x"/>)", R"(<Q gone="1" other="y"/>)", R"(<Q other="y" fresh="x"/>)" },
        { "a single child merges property by property, a missing one is made",
          R"(<Q><Live value="0" min="0"/></Q>)", R"(<Q><Live value="1" min="0"/><Tone inverted="1"/></Q>)",
          R"(<Q><Live value="0" min="-1"/></Q>)", R"(<Q><Live value="1" min="-1"/><Tone inverted="1"/></Q>)" },
        { "children the instance left keep the section's, whatever it holds now",
          R"(<Q><Vol><midiMap><mapEntry n="1"/></midiMap></Vol></Q>)",
          R"(<Q><Vol><midiMap><mapEntry n="1"/></midiMap></Vol></Q>)",
          R"(<Q><Vol><midiMap><mapEntry n="4"/><mapEntry n="5"/></midiMap></Vol></Q>)",
          R"(<Q><Vol><midiMap><mapEntry n="4"/><mapEntry n="5"/></midiMap></Vol></Q>)" },
        { "a list the instance changed replaces the section's list in its place",
          R"(<Q><midiMap><first/><mapEntry n="1"/><last/></midiMap></Q>)",
          R"(<Q><midiMap><first/><mapEntry n="1"/><mapEntry n="2"/><last/></midiMap></Q>)",
          R"(<Q><midiMap><first/><mapEntry n="9"/><last k="1"/></midiMap></Q>)",
          R"(<Q><midiMap><first/><mapEntry n="1"/><mapEntry n="2"/><last k="1"/></midiMap></Q>)" },
        { "what the section lacks is filled in from the instance's copy, changed or not",
          R"(<Q a="1"><P x="1"><L/><L/></P></Q>)", R"(<Q a="1"><P x="1"><L/><L/></P><N/></Q>)",
          R"(<Q><P y="2"/></Q>)", R"(<Q a="1"><P y="2" x="1"><L/><L/></P><N/></Q>)" },
        { "a child the instance removed goes",
          R"(<Q><Tone inverted="1"/><Vol/></Q>)", R"(<Q><Vol/></Q>)", R"(<Q><Tone inverted="0"/><Vol x="1"/></Q>)",
          R"(<Q><Vol x="1"/></Q>)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto shared = parse (c.shared);
        mergeSettingsChanges (shared, parse (c.base), parse (c.edited));
        EXPECT_TRUE (shared.isEquivalentTo (parse (c.merged))) << shared.toXmlString();
    }
}

// Two instances that changed different keys of one section, written back one after the other in either order,
// leave both changes in it; the same key changed by both holds the later write.
TEST (SettingsMerge, TwoWriteBacksInEitherOrderKeepBothInstancesChanges)
{
    const auto base = parse (R"(<Q favorite0="" favorite1="" armToRec="0"><Live value="0"/></Q>)");
    const auto first = parse (R"(<Q favorite0="Deep Cut" favorite1="" armToRec="1"><Live value="0"/></Q>)");
    const auto second = parse (R"(<Q favorite0="" favorite1="Chirp" armToRec="0"><Live value="1"/></Q>)");

    for (const bool firstGoesFirst : { true, false })
    {
        auto shared = base.createCopy();
        mergeSettingsChanges (shared, base, firstGoesFirst ? first : second);
        mergeSettingsChanges (shared, base, firstGoesFirst ? second : first);
        EXPECT_TRUE (shared.isEquivalentTo (
            parse (R"(<Q favorite0="Deep Cut" favorite1="Chirp" armToRec="1"><Live value="1"/></Q>)")))
            << shared.toXmlString();
    }
}
