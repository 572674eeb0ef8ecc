// The web service's replies as they arrive: JSON text through the reader, and whole replies through the
// instrument's reply handlers. The first byte of a reply input picks the request it answers.
#include "FuzzTarget.h"

#include "app/QuillonProcessor.h"
#include "web/API_Adaptor.h"
#include "web/JsonToJuceReader.h"

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace web_reply_fuzz
{

namespace
{
// A node without children counts as 1, and a node above it as 2. The recursion goes as deep as the
// tree itself.
int depthOf (const juce::ValueTree& tree)
{
    int deepest = 0;
    for (const auto& child : tree)
        deepest = juce::jmax (deepest, depthOf (child));
    return deepest + 1;
}

// The data as the web client turns a reply's bytes into text: read into a block of its own, then converted.
juce::String textOf (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryOutputStream body;
    body.write (data, size);
    return body.toString();
}

int fuzzJson (const std::uint8_t* data, std::size_t size)
{
    const auto text = textOf (data, size);
    JsonToJuceReader reader;
    // The caller supplies the root and the reader fills it. A failed parse must leave it empty, so
    // no half-read reply reaches a handler.
    juce::ValueTree tree ("response");
    if (! reader.parse (text, tree))
    {
        QL_FUZZ_CHECK (tree.getNumChildren() == 0 && tree.getNumProperties() == 0);
        return 0;
    }
    QL_FUZZ_CHECK (JsonToJuceReader::isWithinLimits (text));
    // The extra 1 is the "response" root, which exists before any text is read.
    QL_FUZZ_CHECK (depthOf (tree) <= JsonToJuceReader::maxNestingDepth + 1);
    return 0;
}

// The position is the selector that the reply seeds pass as their last argument: 0 is get_preset,
// 4 purchase, 9 get_user_info. Inserting a path anywhere but at the end shifts those seeds to
// other requests, and any change of length alters the modulo for large selectors.
const char* const replyPaths[] = {
    "presets/get_preset/",      "presets/get_presets/",     "presets/get_pack/",       "presets/list_packs/",
    "presets/purchase/",        "presets/purchase_pack/",   "presets/search_packs/",   "presets/download_preset/",
    "presets/upload_preset/",   "registration/get_user_info/", "clip/get_audio_info/", "clip/get_pack_info/",
    "clip/purchase/",           "clip/search_packs/",       "audioclip/search_audio/", "usage/start_session/",
    "updates/get_all_current_versions/", "customer/login/",
};

int fuzzWebReply (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto& p = ql::fuzz::processor();
    // The whole byte goes into the modulo, including the top bit that also picks the status. With
    // 18 paths, 0x80 is 128 % 18 = 2, so the "error" seed answers get_pack with a 404.
    const auto path = replyPaths[data[0] % (sizeof (replyPaths) / sizeof (replyPaths[0]))];
    const int status = (data[0] & 0x80) != 0 ? 404 : 200;
    API_Adaptor::from (p.getApi()).storeResponse (juce::URL (API_Adaptor::getServiceBase() + path), textOf (data + 1, size - 1), status);
    // A reply may post loads, which have to finish before the block is checked. The processor is
    // shared by all inputs, so what one reply changes is still there for the next.
    ql::fuzz::settle (p);
    QL_FUZZ_CHECK (ql::fuzz::processOneBlock (p, {}));
    return 0;
}

const ql::fuzz::Registration json ("json", fuzzJson);
const ql::fuzz::Registration reply ("webreply", fuzzWebReply);

// JSON seeds leave pathIndex at -1 and get no selector byte, because that target reads its whole
// input as text.
void writeSeed (const juce::File& folder, const juce::String& name, const juce::String& text, int pathIndex = -1)
{
    juce::MemoryBlock bytes;
    if (pathIndex >= 0)
    {
        const auto selector = (char) pathIndex;
        bytes.append (&selector, 1);
    }
    bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
}

const ql::fuzz::SeedRegistration jsonSeeds ("json", [] (const juce::File& folder) {
    writeSeed (folder, "preset.json", R"({"preset":{"name":"Bright Lead","id":5,"product_name":"Quillon","price":0}})");
    writeSeed (folder, "list.json", R"([{"id":1,"name":"a"},[1,2,[3,{"x":null}]],"text",-2.5e3,true])");
    // Balanced brackets, 70 deep, so nesting is the only thing unusual about this text.
    writeSeed (folder, "deep.json", juce::String::repeatedString ("[", 70) + juce::String::repeatedString ("]", 70));
    // Ends right after a colon, where a value has to follow.
    writeSeed (folder, "broken.json", R"({"preset":{"name":"Bright Lead","id":)");
    // The id is far too large for a 64-bit integer, and the other number is a negative zero.
    writeSeed (folder, "big-number.json", R"({"id":123456789012345678901234567890,"n":-0.0})");
});

const ql::fuzz::SeedRegistration replySeeds ("webreply", [] (const juce::File& folder) {
    writeSeed (folder, "get_preset", R"({"preset":{"name":"Bright Lead","id":5,"product_name":"Quillon","price":0}})", 0);
    writeSeed (folder, "get_pack", R"({"name":"Deep","id":3,"price":2})", 2);
    writeSeed (folder, "list_packs", R"({"packs":[{"name":"Deep","id":3},{"name":"Lite"}]})", 3);
    writeSeed (folder, "user_info", R"({"email":"a@b.c","userId":12})", 9);
    // The link points to this machine, so a handler that follows it reaches no outside host.
    writeSeed (folder, "audio_info", R"({"id":7,"name":"kick","download_link":"http://127.0.0.1:9/kick.wav"})", 10);
    writeSeed (folder, "error", R"({"error_message":"nope"})", 0x80);
    // An HTML page with status 200 as the answer to a purchase: the status alone does not promise
    // JSON.
    writeSeed (folder, "not-json", "<html>gateway timeout</html>", 4);
});
} // namespace
} // namespace web_reply_fuzz
