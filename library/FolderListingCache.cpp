/*
 * Keeps folder listings between calls and reuses them while modification times stand still. get
 * knows its folders beforehand, so their paths go into the key; getWatchedListing learns its
 * folders while listing and later re-checks the ones stored with the value. Both read times and
 * run the listing without holding the mutex, which guards only the two maps. Two threads may
 * therefore build the same listing at once, and the later one to store it wins.
 */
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
            // With settleMs at 3000, a folder changed 2000 ms before readAt is unsettled, while a
            // missing one, with time 0, is settled. A time ahead of the clock gives a negative
            // difference and so is unsettled too.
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

std::shared_ptr<const void> FolderListingCache::getWatchedListing (
    const juce::String& key, const std::function<std::shared_ptr<const void> (const Watch&)>& list)
{
    // This reference keeps the listing alive while its times are checked outside the lock, even if
    // another thread clears the map.
    std::shared_ptr<const WatchedListing> kept;
    {
        const std::scoped_lock guard (lock);
        if (const auto found = watchedListings.find (key); found != watchedListings.end())
            kept = found->second;
    }
    if (kept != nullptr)
    {
        // A listing that watched no folder has nothing to compare, so it is reused until the map
        // is cleared.
        bool unchanged = true;
        for (size_t i = 0; unchanged && i < kept->folders.size(); ++i)
            unchanged = modificationTime (kept->folders[i]) == kept->times[i];
        if (unchanged)
            return kept->value;
    }

    // Each time is read before its folder is listed: a change made while the listing runs leaves a later time.
    const auto readAt = juce::Time::currentTimeMillis();
    auto fresh = std::make_shared<WatchedListing>();
    bool settled = true;
    // The watch function refers to locals of this call, so list must not keep it after returning.
    fresh->value = list (
        [&] (const juce::File& folder)
        {
            const auto time = modificationTime (folder);
            fresh->folders.push_back (folder);
            fresh->times.push_back (time);
            settled = settled && readAt - time >= settleMs;
        });

    const std::scoped_lock guard (lock);
    if (!settled)
    {
        watchedListings.erase (key);
        return fresh->value;
    }
    if (watchedListings.size() >= maxListings)
        watchedListings.clear();
    watchedListings[key] = fresh;
    return fresh->value;
}
