/*
 * Lists the main window's pages and maps each to its fixed object name, with a test for the two
 * pages that list companies.
 */
#pragma once

#include <QString>
#include <array>

namespace nrv {

// The pages of the main window, in tab order.
enum class Page {
    CompaniesLocal,
    CompaniesRemote,
    DbServer,
    DbConfig,
    Versions,
    UtilityUpdates,
    Import,
    Firebird,
    Overrides,
};

// Repeats the enumerators in their order; a new page must be added here by hand, as the array's
// size follows from this list alone.
inline constexpr std::array kAllPages = {
    Page::CompaniesLocal, Page::CompaniesRemote, Page::DbServer, Page::DbConfig,  Page::Versions,
    Page::UtilityUpdates, Page::Import,          Page::Firebird, Page::Overrides,
};

// The page's object name, by which tests and automation find it.
inline QString pageObjectName(Page page) {
    // Has no default, so a compiler can warn when a new page lacks a name.
    switch (page) {
        case Page::CompaniesLocal:
            return QStringLiteral("tsCompaniesLoc");
        case Page::CompaniesRemote:
            return QStringLiteral("tsCompaniesRem");
        case Page::DbServer:
            return QStringLiteral("tsDBServer");
        case Page::DbConfig:
            return QStringLiteral("tsDBConfig");
        case Page::Versions:
            return QStringLiteral("tsVersions");
        case Page::UtilityUpdates:
            return QStringLiteral("tsUtilityUpdates");
        case Page::Import:
            // Differs from the enumerator's name; lookups by object name depend on this spelling.
            return QStringLiteral("tsTools");
        case Page::Firebird:
            return QStringLiteral("tsFirebird");
        case Page::Overrides:
            return QStringLiteral("tsOverrides");
    }
    // Reached only by a value outside the enumerators, which gets a null string.
    return {};
}

inline bool isCompanyPage(Page page) {
    return page == Page::CompaniesLocal || page == Page::CompaniesRemote;
}

}  // namespace nrv
