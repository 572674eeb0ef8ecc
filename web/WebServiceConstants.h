#pragma once

// The maker's production web service. Release configuration: the setting "webServiceBase" of the program's
// settings section overrides it (API_Adaptor::getServiceBase).
inline constexpr const char* defaultWebServiceBase = "https://api.pellowick.com/";

// The product name sent as "searchPlatform" by pack searches; plug-ins and tests have no application object.
inline constexpr const char* webProductName = "Quillon";
