// Runs fuzz targets over files, for the test suite and for replaying findings:
//   quillon_fuzz_corpus <target> <file or folder>...    every file (folders: every file inside, recursively)
//   quillon_fuzz_corpus --write-seeds <corpus folder>   writes each target's seed files into <folder>/<target>
#include "FuzzTarget.h"

#include <cstdio>

// Turns the command line into either seed files or replays, both looked up in the registries that
// the targets fill. A replay calls the target in this process, so a check that aborts ends the
// whole run at that file. The exit code is 2 for bad usage or an unknown target, 1 when a file
// cannot be read or nothing ran, and otherwise 0.
int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s <target> <file or folder>... | --write-seeds <folder>\n", argv[0]);
        return 2;
    }

    ql::fuzz::initialiseOnce();
    int result = 0;
    const juce::String first (argv[1]);

    if (first == "--write-seeds")
    {
        // getChildFile returns an absolute path as it is, so relative and absolute arguments both
        // work.
        const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
        for (auto& [name, writer] : ql::fuzz::seedWriters())
        {
            const auto folder = root.getChildFile (name);
            folder.createDirectory();
            writer (folder);
            std::printf ("%s: %d seed files\n", name.c_str(), folder.getNumberOfChildFiles (juce::File::findFiles));
        }
    }
    else if (const auto found = ql::fuzz::targets().find (first.toStdString()); found == ql::fuzz::targets().end())
    {
        std::fprintf (stderr, "no fuzz target named %s\n", argv[1]);
        result = 2;
    }
    else
    {
        int runs = 0;
        for (int i = 2; i < argc; ++i)
        {
            const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]);
            juce::Array<juce::File> files;
            if (path.isDirectory())
                files = path.findChildFiles (juce::File::findFiles, true);
            else
                files.add (path);
            // Directory listings have no promised order; sorting makes replays repeatable.
            files.sort();
            for (const auto& file : files)
            {
                juce::MemoryBlock bytes;
                if (! file.loadFileAsData (bytes))
                {
                    std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
                    result = 1;
                    continue;
                }
                // Printed before the call, so if the target aborts, the last name shown is the
                // input that caused it.
                std::fprintf (stderr, "%s\n", file.getFileName().toRawUTF8());
                found->second (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
                ++runs;
            }
        }
        std::printf ("%s: %d inputs ran\n", argv[1], runs);
        // An empty folder must not pass as a successful replay.
        if (runs == 0)
            result = 1;
    }

    // Errors after initialiseOnce set result instead of returning, so that they still reach this
    // teardown.
    ql::fuzz::shutdown();
    return result;
}
