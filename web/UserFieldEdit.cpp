#include "web/UserFieldEdit.h"

#include "framework/MySharedData.h"
#include "web/API_Adaptor.h"

bool applyUserFieldEdit (MySharedData& shared, API_Adaptor& adaptor, const juce::TextEditor& editor)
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
        shared.getUserData().setProperty (field.userDataKey, text, nullptr);
        shared.saveUserData();
        juce::ValueTree change ("userInfo");
        change.setProperty (field.serviceKey, text, nullptr);
        adaptor.setUserInfo (change);
        return true;
    }
    return false;
}
