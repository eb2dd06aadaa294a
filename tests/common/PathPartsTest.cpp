/*
 * Checks on a table of paths that the split falls after the last slash, backslash or drive colon,
 * whatever system the test runs on, and that a new extension changes just the name behind that
 * split.
 */
#include <gtest/gtest.h>

#include "common/PathParts.h"

using namespace nrv;

TEST(PathParts, WindowsAndLinuxPathsSplitAlike) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* asBackup;  // changeFileExt(path, ".fbk")
    };
    // A dot in a folder name starts no extension: "/srv/v1.2/sales" has none, so ".fbk" is added
    // at its end.
    const Case cases[] = {
        {"D:\\Data\\SALES.FDB", "D:\\Data\\", "SALES.FDB", "D:\\Data\\SALES.fbk"},
        {"/srv/data/sales.fdb", "/srv/data/", "sales.fdb", "/srv/data/sales.fbk"},
        {"C:SALES.FDB", "C:", "SALES.FDB", "C:SALES.fbk"},
        {"\\\\server\\share/mixed\\x.fdb", "\\\\server\\share/mixed\\", "x.fdb",
         "\\\\server\\share/mixed\\x.fbk"},
        {"sales.fdb", "", "sales.fdb", "sales.fbk"},
        {"/srv/v1.2/sales", "/srv/v1.2/", "sales", "/srv/v1.2/sales.fbk"},
        {"D:\\Data\\", "D:\\Data\\", "", "D:\\Data\\.fbk"},
        {"", "", "", ".fbk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(folderPart(path), QString::fromUtf8(c.folder));
        EXPECT_EQ(fileNamePart(path), QString::fromUtf8(c.name));
        // The separator stays with the folder, so "C:" and "SALES.FDB" join to the input again.
        EXPECT_EQ(folderPart(path) + fileNamePart(path), path);
        EXPECT_EQ(changeFileExt(path, QStringLiteral(".fbk")), QString::fromUtf8(c.asBackup));
    }
    // A null extension takes the dot away too.
    EXPECT_EQ(changeFileExt(QStringLiteral("D:\\Data\\SALES.FDB"), QString()), "D:\\Data\\SALES");
}
