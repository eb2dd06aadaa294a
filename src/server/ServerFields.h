#pragma once

#include <QLatin1String>

namespace nrv::serverfield {

// Server settings (kept in memory only).
inline constexpr QLatin1String Host{"Host"};
inline constexpr QLatin1String FBUsername{"FBUsername"};
inline constexpr QLatin1String FBPassword{"FBPassword"};
inline constexpr QLatin1String Https{"Https"};
inline constexpr QLatin1String HttpPort{"HttpPort"};
inline constexpr QLatin1String ArchiveDirectory{"ArchiveDirectory"};
inline constexpr QLatin1String DocsDirectory{"DocsDirectory"};
inline constexpr QLatin1String PublicDirectory{"PublicDirectory"};
inline constexpr QLatin1String RecID{"RecID"};
inline constexpr QLatin1String AdminPassword{"AdminPassword"};
// "Defaut": the stored name the service reads; a corrected spelling would be
// another field.
inline constexpr QLatin1String DefautDBDirectory{"DefautDBDirectory"};

// Database configurations ("DBCONFIG"); FBUsername, FBPassword and RecID as above.
inline constexpr QLatin1String RecordActive{"RecordActive"};
inline constexpr QLatin1String DatabaseDescription{"DatabaseDescription"};
inline constexpr QLatin1String DatabaseURL{"DatabaseURL"};
inline constexpr QLatin1String DatabasePath{"DatabasePath"};
inline constexpr QLatin1String ConnectionKey1{"ConnectionKey1"};
inline constexpr QLatin1String ConnectionKey2{"ConnectionKey2"};
inline constexpr QLatin1String ClientPassword{"ClientPassword"};
inline constexpr QLatin1String ArchiveSubFolder{"ArchiveSubFolder"};
inline constexpr QLatin1String DocsSubFolder{"DocsSubFolder"};
inline constexpr QLatin1String PublicSubFolder{"PublicSubFolder"};

// The one field a client configuration file adds to the configurations.
inline constexpr QLatin1String HostandPort{"HostandPort"};

}  // namespace nrv::serverfield
