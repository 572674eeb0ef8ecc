// A preset file as traded between users: read through the preset loader, and when it is a preset, written
// back and read again to the same tree.
#include "FuzzTarget.h"

#include "framework/PresetFile.h"

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace preset_file_fuzz
{

namespace
{
int fuzzPresetFile (const std::uint8_t* data, std::size_t size)
{
    const auto file = ql::fuzz::writeScratchFile ("input.fx", data, size);
    const auto preset = PresetFile::loadPresetTree (file);
    if (! preset.isValid())
        return 0;

    const auto copy = ql::fuzz::writeScratchFile ("copy.fx", "", 0);
    QL_FUZZ_CHECK (PresetFile::writeXmlFile (preset, copy));
    const auto reread = PresetFile::loadPresetTree (copy);
    QL_FUZZ_CHECK (reread.isValid());
    QL_FUZZ_CHECK (reread.toXmlString() == preset.toXmlString());
    return 0;
}

const ql::fuzz::Registration registration ("preset", fuzzPresetFile);

const ql::fuzz::SeedRegistration seeds ("preset", [] (const juce::File& folder) {
    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", "Bright Lead", nullptr);
    preset.setProperty ("product_name", "Quillon", nullptr);
    juce::ValueTree session ("Quillon");
    juce::ValueTree param ("PlaySpeed");
    param.setProperty ("value", 2.0, nullptr);
    session.appendChild (param, nullptr);
    preset.appendChild (session, nullptr);
    preset.appendChild (juce::ValueTree ("asset"), nullptr);
    const auto file = folder.getChildFile ("lead.fx");
    PresetFile::writeXmlFile (preset, file);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    ql::fuzz::writeDamagedCopies (folder, "lead.fx", bytes);
    folder.getChildFile ("deep.fx").replaceWithText (juce::String::repeatedString ("<a>", 200));
});
} // namespace
} // namespace preset_file_fuzz
