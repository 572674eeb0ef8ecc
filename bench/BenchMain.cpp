#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include "app/ProcessServices.h"
#include "support/BareXServerAtoms.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    // The processors and the library read and write the user's data folder: benchmarks get a home of their own.
    std::string home = (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
    if (mkdtemp (home.data()) != nullptr)
    {
        setenv ("HOME", home.c_str(), 1);
        setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    }

    // Some benchmarks put components in windows of their own: a bare X server needs the window manager's atoms.
    ql::test::makeBareXServerAtoms();
    juce::ScopedJuceInitialiser_GUI juceInit;
    // The program's services, as every entry point of the program wires them.
    installProcessServices();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return 0;
}
