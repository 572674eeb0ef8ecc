// Online searches of the browser and their paging.
#include "web/API_Adaptor.h"

#include "web/WebServiceConstants.h"

namespace
{
// An artist id wins over a name, and -1 stands for no id: id 12 with a name set sends artist=12,
// id -1 sends the name, and id -1 with an empty name adds nothing. withParameter returns a new URL
// and leaves its own unchanged, so callers must use the result.
juce::URL withArtist (juce::URL url, const SearchQuery& q)
{
    if (q.artistId == -1)
        return q.artistName.isNotEmpty() ? url.withParameter ("artist", q.artistName) : url;
    return url.withParameter ("artist", juce::String (q.artistId));
}

juce::URL withTypeAndGenre (juce::URL url, const SearchQuery& q)
{
    if (q.type.isNotEmpty())
        url = url.withParameter ("type", q.type);
    if (q.genre.isNotEmpty())
        url = url.withParameter ("genre", q.genre);
    return url;
}

// The parameter's name is passed in because the endpoints differ: the clip and pack searches take
// "email", the preset list of a pack takes "user_email". Without a stored email the parameter is
// left out.
juce::URL withEmailIfSet (juce::URL url, const juce::String& name)
{
    const auto email = API_Adaptor::userData.getProperty ("email").toString();
    return email.isNotEmpty() ? url.withParameter (name, email) : url;
}
} // namespace

// Kinds 0 and 2 send two requests, one for items and one for packs; kinds 1 and 3 ask for packs
// alone. An unknown kind sends nothing, but still replaces currentQuery and, with clear set, still
// empties the queue and the stored replies.
void API_Adaptor::search (SearchQuery query, bool clear)
{
    if (clear)
    {
        // A search reply still in flight is dropped when it arrives. The generation moves under the queue's lock,
        // under which the client's thread takes a request and reads it: a request of the old search taken just
        // before the queue is cleared keeps the old generation. The stored replies are cleared after it.
        {
            const juce::ScopedLock sl (requestQueue.getLock());
            ++searchGeneration;
            requestQueue.clear();
        }
        clearRequests();
    }
    currentQuery = query;
    switch (query.kind)
    {
        case 0:
            searchAudioClips (query);
            searchClipPacks (query);
            break;
        case 1:
            searchClipPacks (query);
            break;
        case 2:
            searchPresets (query);
            searchPresetPacks (query);
            break;
        case 3:
            searchPresetPacks (query);
            break;
        default:
            break;
    }
}

// Passing false for clear keeps earlier pages and waiting requests. The page moves on as soon as
// the request is made, not when its reply comes: from page 1 of 3, two quick calls ask for pages 2
// and 3 and a third does nothing.
void API_Adaptor::loadNextPage()
{
    if (currentQuery.page >= currentQuery.numPages)
        return;
    ++currentQuery.page;
    search (currentQuery, false);
}

// Builds its own request instead of using searchAudioClips, so no artist, type, genre or tempo
// filter goes along. currentQuery is pointed at the pack, with kind 0 and no text, because
// loadNextPage builds its request from it.
void API_Adaptor::showPackClips (int packId, int page)
{
    currentQuery.packId = packId;
    currentQuery.page = 0;
    currentQuery.numPages = 1;
    currentQuery.kind = 0;
    currentQuery.searchText = {};

    auto url = endpoint ("audioclip/search_audio/")
                   .withParameter ("pack", juce::String (packId))
                   .withParameter ("search", {})
                   .withParameter ("searchPlatform", webProductName)
                   .withParameter ("page", juce::String (page));
    addRequest (withEmailIfSet (url, "email"), postForm, {});
}

// The preset counterpart of showPackClips: kind 2 makes later paging go through searchPresets with
// this pack id, and the first request asks for page 1.
void API_Adaptor::showPackPresets (int packId)
{
    currentQuery.packId = packId;
    currentQuery.page = 0;
    currentQuery.numPages = 1;
    currentQuery.kind = 2;
    currentQuery.searchText = {};

    auto url = endpoint ("presets/get_presets/")
                   .withParameter ("pack_id", juce::String (packId))
                   .withParameter ("search", {})
                   .withParameter ("page", "1");
    addRequest (withEmailIfSet (url, "user_email"), postForm, {});
}

void API_Adaptor::searchAudioClips (const SearchQuery& q)
{
    currentQuery = q;
    auto url = endpoint ("audioclip/search_audio/").withParameter ("search", q.searchText);
    // The pack id goes before the name, which is used only when the id is -1.
    if (q.packId != -1)
        url = url.withParameter ("pack_id", juce::String (q.packId));
    else if (q.packName.isNotEmpty())
        url = url.withParameter ("pack_name", q.packName);
    // A query without a page count is sent without a page parameter.
    if (q.numPages > 0)
        url = url.withParameter ("page", juce::String (q.page));
    // Lower limits below 80 and upper limits below 85 count as unset here: 79.5 is dropped, 80 is
    // sent. searchClipPacks instead takes 0 as unset, so a low limit of 70 is sent there.
    if (q.bpmLow >= 80.0f)
        url = url.withParameter ("bpm_low", juce::String (q.bpmLow));
    if (q.bpmHigh >= 85.0f)
        url = url.withParameter ("bpm_high", juce::String (q.bpmHigh));
    url = withTypeAndGenre (withArtist (url, q), q);
    addRequest (withEmailIfSet (url, "email"), postForm, {});
}

void API_Adaptor::searchClipPacks (const SearchQuery& q)
{
    currentQuery = q;
    auto url = endpoint ("clip/search_packs/")
                   .withParameter ("search", q.searchText)
                   .withParameter ("searchPlatform", q.platform);
    if (q.numPages > 0)
        url = url.withParameter ("page", juce::String (q.page));
    if (q.bpmLow != 0.0f)
        url = url.withParameter ("bpm_low", juce::String (q.bpmLow));
    if (q.bpmHigh != 0.0f)
        url = url.withParameter ("bpm_high", juce::String (q.bpmHigh));
    url = withTypeAndGenre (withArtist (url, q), q);
    addRequest (withEmailIfSet (url, "email"), postForm, {});
}

// Unlike the clip searches, this one sends the email and page even when they are empty or 0, and
// leaves out an empty search text.
void API_Adaptor::searchPresets (const SearchQuery& q)
{
    currentQuery = q;
    auto url = endpoint ("presets/get_presets/")
                   .withParameter ("product_name", q.platform)
                   .withParameter ("user_email", userData.getProperty ("email").toString())
                   .withParameter ("page", juce::String (q.page));
    if (q.packId != -1)
        url = url.withParameter ("pack_id", juce::String (q.packId));
    if (q.searchText.isNotEmpty())
        url = url.withParameter ("search", q.searchText);
    // The parameter is present only when the filter is on; there is no "0" form.
    if (q.ownedOnly)
        url = url.withParameter ("owned_only", "1");
    addRequest (url, postForm, {});
}

// Only the text, platform and page of the query count here; artist, genre, type and tempo are not
// sent.
void API_Adaptor::searchPresetPacks (const SearchQuery& q)
{
    currentQuery = q;
    auto url = endpoint ("presets/search_packs/")
                   .withParameter ("search", q.searchText)
                   .withParameter ("product_name", q.platform)
                   .withParameter ("page", juce::String (q.page));
    addRequest (withEmailIfSet (url, "email"), postForm, {});
}
