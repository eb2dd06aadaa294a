/*
 * Creates a database and fills its table with server-side blocks, so that the client sends one
 * statement per batch instead of one per row. The rows come first, then the two indices, and the
 * attachment is closed before the file size is read. IDs run from 0 to rows - 1, and the amount is
 * derived from the ID, while the texts are random and differ between builds.
 */
#pragma once

// The benchmark database shared by the benchmarks: one table BIG of random
// text rows (about 500 MB for the default 900000 rows) with two indices.
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <cstdio>

#include "firebird/FbAttachment.h"

inline void buildBenchDatabase(const QString& db, int rows) {
    std::printf("building %s with %d rows...\n", qPrintable(db), rows);
    std::fflush(stdout);
    nrv::FbAttachment att;
    att.createDatabase(db, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), 8192);
    att.execute(
        QStringLiteral("CREATE TABLE BIG (ID INTEGER NOT NULL PRIMARY KEY, CODE VARCHAR(36), "
                       "PAYLOAD VARCHAR(400), AMOUNT NUMERIC(15,2), CREATED TIMESTAMP)"));
    // Splits the work into statements of limited size: 120000 rows become batches of 50000, 50000
    // and 20000. With zero rows the loop is skipped and the table stays empty.
    const int batch = 50000;
    for (int base = 0; base < rows; base += batch) {
        const int n = std::min(batch, rows - base);
        // Random text, so that record compression does not shrink the file.
        att.execute(
            QStringLiteral("EXECUTE BLOCK (BASE INTEGER = :BASE, N INTEGER = :N) AS "
                           "DECLARE I INTEGER = 0; "
                           "DECLARE U VARCHAR(36); "
                           "BEGIN "
                           "  WHILE (:I < :N) DO BEGIN "
                           "    U = UUID_TO_CHAR(GEN_UUID()); "
                           "    INSERT INTO BIG VALUES (:BASE + :I, :U, "
                           "      :U || UUID_TO_CHAR(GEN_UUID()) || UUID_TO_CHAR(GEN_UUID()) || "
                           "      UUID_TO_CHAR(GEN_UUID()) || UUID_TO_CHAR(GEN_UUID()) || "
                           "      UUID_TO_CHAR(GEN_UUID()) || UUID_TO_CHAR(GEN_UUID()) || "
                           "      UUID_TO_CHAR(GEN_UUID()) || UUID_TO_CHAR(GEN_UUID()) || "
                           "      UUID_TO_CHAR(GEN_UUID()), "
                           "      (:BASE + :I) * 1.25, CURRENT_TIMESTAMP); "
                           "    I = :I + 1; "
                           "  END "
                           "END"),
            {{"BASE", base}, {"N", n}});
    }
    // Built after the inserts, so each index is created in one pass instead of being updated for
    // every row.
    att.execute(QStringLiteral("CREATE INDEX IDX_BIG_CODE ON BIG (CODE)"));
    att.execute(QStringLiteral("CREATE INDEX IDX_BIG_AMOUNT ON BIG (AMOUNT)"));
    att.detach();
    std::printf("database size: %.1f MB\n", QFileInfo(db).size() / 1048576.0);
}
