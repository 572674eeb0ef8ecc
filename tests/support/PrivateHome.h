#pragma once

// Gives this process its own HOME and XDG folders in a fresh temporary folder, so that nothing run by the
// tests or the fuzz targets touches the real user's files. Returns the folder, or "" when it could not be made.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace ql::test
{
inline std::string makePrivateHome (const char* prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string (prefix) + "-XXXXXX")).string();
    if (mkdtemp (pattern.data()) == nullptr)
        return {};
    const auto config = pattern + "/.config";
    std::filesystem::create_directories (config);
    setenv ("HOME", pattern.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv ("XDG_DATA_HOME", (pattern + "/.local/share").c_str(), 1);
    setenv ("XDG_CACHE_HOME", (pattern + "/.cache").c_str(), 1);
    return pattern;
}
} // namespace ql::test
