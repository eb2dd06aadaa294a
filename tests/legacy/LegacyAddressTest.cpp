/*
 * Checks how old address texts are taken apart: remoteUrlHost and remoteUrlPath each get the same
 * URL and give one half of it, while splitDefaultDatabase gives computer and path together.
 */
#include <gtest/gtest.h>

#include "legacy/LegacyAddress.h"

using namespace nrv;

TEST(LegacyAddress, RemoteAddressSplitsIntoServerAndPath) {
    struct Case {
        const char* address;
        const char* host;
        const char* path;
    };
    // A query and fragment stay with the server part, %20 is decoded in the path, and an address
    // with no path gives a single slash.
    const Case cases[] = {
        {"https://server:8080/db/acme.fdb", "https://server:8080", "/db/acme.fdb"},
        // The path's text also in the server part: only the path goes.
        {"https://db/db", "https://db", "/db"},
        {"https://Server/My%20Data/a.fdb?x=/a#f", "https://Server?x=/a#f", "/My Data/a.fdb"},
        {"https://server:8080", "https://server:8080", "/"},
        {"http://user:pw@host:1/x", "http://user:pw@host:1", "/x"},
        {"//host/path", "//host", "/path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(remoteUrlHost(QString::fromLatin1(c.address)), QString::fromLatin1(c.host));
        EXPECT_EQ(remoteUrlPath(QString::fromLatin1(c.address)), QString::fromLatin1(c.path));
    }
}

TEST(LegacyAddress, DefaultDatabaseSplitsOnlyWithComputerAndDrive) {
    struct Case {
        const char* text;
        const char* computer;
        const char* path;
    };
    // Two colons split at the first, even where the computer is one letter, as in c:c:\x. With
    // none, one or three colons the whole text stays the path and the computer is empty.
    const Case cases[] = {
        {"server1:C:\\Data\\MAIN.FDB", "server1", "C:\\Data\\MAIN.FDB"},
        {"C:\\Data\\MAIN.FDB", "", "C:\\Data\\MAIN.FDB"},
        {"", "", ""},
        {"a:b:c:d", "", "a:b:c:d"},
        {"c:c:\\x", "c", "c:\\x"},
        {"server1/3050:D:\\db.fdb", "server1/3050", "D:\\db.fdb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ComputerAndPath split = splitDefaultDatabase(QString::fromLatin1(c.text));
        EXPECT_EQ(split.computerName, QString::fromLatin1(c.computer));
        EXPECT_EQ(split.databasePath, QString::fromLatin1(c.path));
    }
}
