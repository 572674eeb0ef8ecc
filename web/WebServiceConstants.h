#pragma once

// The maker's production web service. Release configuration: the setting "webServiceBase" of the program's
// settings section overrides it (API_Adaptor::getServiceBase).
inline constexpr const char* defaultWebServiceBase = "https://api.pellowick.com/";

// The product name sent as "searchPlatform" by pack searches; plug-ins and tests have no application object.
inline constexpr const char* webProductName = "Quillon";

// The maker's account web site and the theme stylesheet that the browser sign-in page links. Release
// configuration: the https settings "accountSite" and "accountStylesheet" of the program's settings section
// override them.
inline constexpr const char* defaultAccountSite = "https://www.pellowick.com/";
inline constexpr const char* defaultAccountStylesheet = "https://www.pellowick.com/static/css/theme.css";

// Google's OAuth 2.0 authorisation endpoint, where the browser sign-in starts.
inline constexpr const char* googleAuthorisationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";

// The public OAuth 2.0 client identifier of the program's desktop client at Google (release configuration,
// filled in by the release build's registration).
inline constexpr const char* googleClientId = "00000000000-00000000000000000000000000000000.apps.googleusercontent.com";
