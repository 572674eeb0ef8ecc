#include "library/FolderListingCache.h"

namespace
{
// Listings of folders nobody lists any more are dropped all at once past this many.
constexpr size_t maxListings = 4096;

juce::int64 modificationTime (const juce::File& file)
{
    return file.getLastModificationTime().toMilliseconds(); // 0 when missing
}
} // namespace

FolderListingCache& FolderListingCache::getInstance()
{
    static FolderListingCache cache;
    return cache;
}

juce::StringArray FolderListingCache::get (const juce::String& key, const juce::Array<juce::File>& folders,
                                           const std::function<juce::StringArray()>& list)
{
    auto fullKey = key;
    for (const auto& folder : folders)
        fullKey << '\n' << folder.getFullPathName();

    // The times are read before the listing: a change made while it runs leaves a later time behind.
    const auto readAt = juce::Time::currentTimeMillis();
    std::vector<juce::int64> times;
    times.reserve ((size_t)folders.size() * 2);
    bool settled = true;
    for (const auto& folder : folders)
        for (const auto& watched : { folder, folder.getParentDirectory() })
        {
            const auto time = modificationTime (watched);
            times.push_back (time);
            settled = settled && readAt - time >= settleMs;
        }

    {
        const std::scoped_lock guard (lock);
        const auto found = listings.find (fullKey);
        if (found != listings.end() && found->second.times == times)
            return found->second.names;
    }

    auto names = list();

    const std::scoped_lock guard (lock);
    if (!settled)
    {
        listings.erase (fullKey);
        return names;
    }
    if (listings.size() >= maxListings)
        listings.clear();
    listings[fullKey] = Listing{std::move (times), names};
    return names;
}
