/*
 * Builds the page shown after the browser sign-in and supplies the two web addresses it uses. The
 * addresses come from the settings or the built-in defaults, and the caller passes them back into
 * buildSignInPage along with the run's key. Each value is escaped for the place it lands in, HTML
 * attribute or script.
 */
#include "web/SignInPage.h"

#include "framework/MySharedData.h"
#include "web/JsonText.h"
#include "web/ServiceBaseSetting.h"
#include "web/WebServiceConstants.h"

namespace
{
// An https address from the program's settings section, or the fallback when it is missing or not https.
juce::String httpsSetting (const char* key, const char* fallback)
{
    auto shared = MySharedData::getInstance();
    const auto text = shared->readSettingsProperty (MySharedData::getProgramSectionName(), key).toString().trim();
    // The scheme is tested separately because isFetchableWebAddress also accepts plain http to
    // this machine.
    if (text.startsWithIgnoreCase ("https://") && isFetchableWebAddress (text))
        return text;
    return fallback;
}

juce::String escapedForHtml (const juce::String& text)
{
    // The ampersand must be replaced first; otherwise the ampersands of the other entities would
    // be escaped again.
    return text.replace ("&", "&amp;").replace ("\"", "&quot;").replace ("<", "&lt;").replace (">", "&gt;").replace ("'", "&#39;");
}

// A JavaScript string literal that cannot end the script element it sits in.
juce::String scriptString (const juce::String& text)
{
    // In JavaScript an escaped slash is the same as a plain one, so the string's value does not
    // change.
    return jsonStringLiteral (text).replace ("</", "<\\/");
}
} // namespace

juce::String getAccountSite()
{
    const auto site = httpsSetting ("accountSite", defaultAccountSite);
    // The page appends its path directly, so the slash is added when missing.
    return site.endsWithChar ('/') ? site : site + "/";
}

juce::String getAccountStylesheet()
{
    return httpsSetting ("accountStylesheet", defaultAccountStylesheet);
}

juce::String buildSignInPage (const juce::String& pageKey, const juce::String& accountSite, const juce::String& stylesheet)
{
    juce::String page;
    // The poll address has no host, so it goes to the listener that served the page. The token is
    // encoded in the browser, as it is not known yet when this text is built.
    page << "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Quillon</title>\n"
         << "<link rel=\"stylesheet\" href=\"" << escapedForHtml (stylesheet) << "\">\n"
         << "<style>\n"
         << ".spinner { margin: 20px auto; width: 40px; height: 40px; border: 4px solid #445;"
         << " border-top: 4px solid #ff9; border-radius: 50%; animation: spin 0.8s linear infinite; }\n"
         << "@keyframes spin { to { transform: rotate(360deg); } }\n"
         << "</style>\n"
         << "<script>\n"
         << "function pollToken() {\n"
         << "  fetch(" << scriptString ("/sso-token?k=" + pageKey) << ")\n"
         << "    .then(function (r) { return r.json(); })\n"
         << "    .then(function (answer) {\n"
         << "      if (answer.token) {\n"
         << "        window.location.href = " << scriptString (accountSite + "auth/plugin-login/?token=")
         << " + encodeURIComponent(answer.token);\n"
         << "      } else {\n"
         << "        setTimeout(pollToken, 500);\n"
         << "      }\n"
         << "    })\n"
         << "    .catch(function () { setTimeout(pollToken, 1000); });\n"
         << "}\n"
         << "window.addEventListener('load', pollToken);\n"
         << "</script>\n"
         << "</head>\n"
         << "<body style=\"text-align: center\">\n<br><br>\n<h1>Login Successful!</h1>\n"
         << "<p>Your browser is now taking you to your account on the Pellowick web site.</p>\n"
         << "<div class=\"spinner\"></div>\n</body>\n</html>\n";
    return page;
}
