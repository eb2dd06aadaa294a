#pragma once

#include <QLatin1String>

namespace nrv {

// Field names of the client configuration tables as they are stored in
// "nrvconfig.cfg" and read by the client. Used wherever more than one file
// names a field, so that a misspelt name fails to compile instead of finding
// no field at run time.
namespace field {

// Company list ("COMPANIES").
inline constexpr QLatin1String CompanyName{"CompanyName"};
inline constexpr QLatin1String CompanyColour{"CompanyColour"};
inline constexpr QLatin1String ComputerName{"ComputerName"};
inline constexpr QLatin1String DatabasePath{"DatabasePath"};
inline constexpr QLatin1String RemoteDatabase{"RemoteDatabase"};
inline constexpr QLatin1String Default{"Default"};
inline constexpr QLatin1String FBClientDll{"FBClientDll"};
inline constexpr QLatin1String DBUser{"DBUser"};
inline constexpr QLatin1String DBPass{"DBPass"};
inline constexpr QLatin1String ConnectionKey1{"ConnectionKey1"};
inline constexpr QLatin1String ConnectionKey2{"ConnectionKey2"};
inline constexpr QLatin1String RecID{"RecID"};

// Alternate database user ("FIREBIRD"); DBUser and DBPass as above.
inline constexpr QLatin1String SingleUser{"SingleUser"};
inline constexpr QLatin1String UseAlternate{"UseAlternate"};

// Overrides ("OVERRIDES").
inline constexpr QLatin1String OverrideDescription{"OverrideDescription"};
inline constexpr QLatin1String OverrideName{"OverrideName"};
inline constexpr QLatin1String OverrideValue{"OverrideValue"};

// General settings ("GENERAL").
inline constexpr QLatin1String SelectCompany{"SelectCompany"};

}  // namespace field
}  // namespace nrv
