#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Listings of folders kept between calls, for callers that list the same folders again and again (the preset
// selector lists every pack of its processor at each rebuild, and rebuilds on every change of its processor).
//
// A listing is reused while each folder it read, and the folder above each, still has the modification time it
// had when the listing was read. Creating, deleting or renaming an entry changes the time of the folder holding
// it, whoever does it (our own saves, downloads and installs, or another program); a folder renamed into place
// keeps its own time but changes the time of the folder above. A listing is kept only when every one of those
// times lay at least settleMs before it was read, so that no later change can carry the same time: JUCE reads
// the times in whole seconds on Linux, and some file systems store them in steps of two. A folder changed
// within that span is listed again at every call until it has settled.
class FolderListingCache
{
public:
    static constexpr juce::int64 settleMs = 3000;

    // What list gives for these folders; key names the listing (kind, pattern), the folders complete it.
    juce::StringArray get (const juce::String& key, const juce::Array<juce::File>& folders,
                           const std::function<juce::StringArray()>& list);

    // A listing that finds the folders it reads as it goes: list calls watch with each folder before reading it
    // (and with each folder above one, once), and returns what it read. Reused while every watched folder keeps
    // its time, under the same settling rule; a folder that does not exist is watched as well, through its time 0.
    using Watch = std::function<void (const juce::File&)>;
    template <typename Value>
    std::shared_ptr<const Value> getWatched (const juce::String& key, const std::function<Value (const Watch&)>& list)
    {
        return std::static_pointer_cast<const Value> (getWatchedListing (
            key, [&list] (const Watch& watch) { return std::make_shared<const Value> (list (watch)); }));
    }

    // The one cache of the process.
    static FolderListingCache& getInstance();

private:
    std::shared_ptr<const void> getWatchedListing (
        const juce::String& key, const std::function<std::shared_ptr<const void> (const Watch&)>& list);

    struct WatchedListing
    {
        std::vector<juce::File> folders;
        std::vector<juce::int64> times;
        std::shared_ptr<const void> value;
    };
    std::map<juce::String, std::shared_ptr<const WatchedListing>> watchedListings;

    struct Listing
    {
        std::vector<juce::int64> times;
        juce::StringArray names;
    };

    std::mutex lock;
    std::map<juce::String, Listing> listings;
};
