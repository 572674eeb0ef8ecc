/*
 * Stores one edited text field in the user data and posts it to the service in the background. The
 * editor's name picks an entry of the table, which gives the key in the user data and the key the
 * service expects. An editor with any other name changes nothing.
 */
#include "web/UserFieldEdit.h"

#include "framework/MySharedData.h"
#include "web/API_Adaptor.h"
#include "web/WebCalls.h"

juce::String applyUserFieldEdit (MySharedData& shared, const juce::TextEditor& editor)
{
    struct Field
    {
        const char* editorName;
        const char* userDataKey;
        const char* serviceKey;
    };
    static constexpr Field fields[] = { { "userName", "user_name", "name" },
                                        { "userHeadline", "userHeadline", "headline" },
                                        { "userURL", "userURL", "url" } };

    for (const auto& field : fields)
    {
        if (editor.getName() != field.editorName)
            continue;
        const auto text = editor.getText();
        // A missing property also reads as empty text, so hasProperty is needed to treat an empty
        // field as a change the first time.
        auto record = shared.getUserData();
        // Leaving a field unchanged sends nothing (and so never sends back what a late reply had put there).
        if (record.hasProperty (field.userDataKey) && record.getProperty (field.userDataKey).toString() == text)
            return {};
        record.setProperty (field.userDataKey, text, nullptr);
        shared.saveUserData();
        juce::ValueTree change ("userInfo");
        change.setProperty (field.serviceKey, text, nullptr);
        const auto request = API_Adaptor::userInfoChange (change);
        // The request is captured by value, because the task can outlast both this call and the
        // editor.
        WebCalls::run (
            [request]
            {
                API_Adaptor::post (request, API_Adaptor::postFormTimeoutMs);
                return juce::ValueTree();
            },
            [] (juce::ValueTree) {});
        return field.userDataKey;
    }
    return {};
}
