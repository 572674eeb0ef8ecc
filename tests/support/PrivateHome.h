#pragma once

// Gives this process its own HOME and XDG folders in a fresh temporary folder, so that nothing run by the
// tests or the fuzz targets touches the real user's files. Returns the folder, or "" when it could not be made.
// useHome makes a given folder this process's home.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace ql::test
{
inline void useHome (const std::string& home)
{
    const auto config = home + "/.config";
    std::filesystem::create_directories (config);
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv ("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
}

inline std::string makePrivateHome (const char* prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string (prefix) + "-XXXXXX")).string();
    if (mkdtemp (pattern.data()) == nullptr)
        return {};
    useHome (pattern);
    return pattern;
}
} // namespace ql::test
