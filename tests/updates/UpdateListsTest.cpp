/*
 * Checks the caption and enabled state of the download entry, worked out from the current row of
 * an update list held in memory. Each case builds a fresh one-row list.
 */
#include <gtest/gtest.h>

#include "config/MemTable.h"
#include "updates/UpdateLists.h"

using namespace nrv;

TEST(UpdateLists, DownloadEntryFollowsTheCurrentRow) {
    struct Case {
        QString current, cloud, caption;
        bool enabled;
    };
    // The current version alone decides the caption; the entry is enabled when a cloud version
    // exists and differs from it. The doubled ampersand shows as one in Qt.
    const QList<Case> cases = {
        {"", "", "Download && Install", false},
        {"", "7.0.3.12", "Download && Install", true},
        {"7.0.3.12", "7.0.3.13", "Download && Update", true},
        {"7.0.3.12", "7.0.3.12", "Download && Update", false},
        {"7.0.3.12", "", "Download && Update", false},
    };
    for (const Case& c : cases) {
        MemTable list;
        initUpdateList(list);
        list.open();
        list.append();
        list.setValue("exename", "norvane");
        list.setValue("currentversion", c.current);
        list.setValue("cloudversion", c.cloud);
        list.post();
        const DownloadEntryState s = downloadEntryState(list);
        EXPECT_EQ(s.caption, c.caption) << c.current.toStdString() << " " << c.cloud.toStdString();
        EXPECT_EQ(s.enabled, c.enabled) << c.current.toStdString() << " " << c.cloud.toStdString();
    }
    // Never opened, so it has no current row, yet its field definitions can already be read.
    MemTable closed;
    initUpdateList(closed);
    EXPECT_FALSE(downloadEntryState(closed).enabled);
    EXPECT_EQ(closed.field(closed.fieldIndex("RequiredDBVersion")).caption, "Required DB Version");
}
