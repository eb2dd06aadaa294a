#pragma once

#include <gtest/gtest.h>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>

#include "ClientSchema.h"
#include "RunFolder.h"
#include "StandInServer.h"
#include "common/RunContext.h"
#include "content/ContentSession.h"
#include "firebird/Credentials.h"
#include "firebird/DbConnection.h"
#include "firebird/FbAttachment.h"

// Readable QString output in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline std::ostream& operator<<(std::ostream& os, const QString& s) {
    return os << s.toStdString();
}

namespace nrv::test {

inline const QString kUser = QStringLiteral("SYSDBA");
inline const QString kPassword = QStringLiteral("masterkey");

// An empty client database, made once per test run and copied for each
// test: creating one costs the engine far more than copying the file.
inline QString clientTemplate() {
    static const QString path = [] {
        const QString p = runFolder() + QStringLiteral("/TEMPLATE.FDB");
        FbAttachment att;
        att.createDatabase(p, kUser, kPassword);
        createClientSchema(att);
        return p;
    }();
    return path;
}

// A client database with its installation row and company name.
inline void createClientDatabase(const QString& path, const QVariant& dbVersion,
                                 const QVariant& patchNo, const QVariant& companyName) {
    ASSERT_TRUE(QFile::copy(clientTemplate(), path));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    FbAttachment att;
    att.attach(path, kUser, kPassword);
    att.execute(QStringLiteral("insert into DATABASEINFO (DBVERSION, PATCHNO) values (:V, :P)"),
                {{"V", dbVersion}, {"P", patchNo}});
    att.execute(QStringLiteral("insert into SYSTEMMASTER (COMPANYNAME) values (:C)"),
                {{"C", companyName}});
}

inline SqlResult query(const QString& database, const QString& sql, const SqlParams& params = {}) {
    FbAttachment att;
    att.attach(database, kUser, kPassword);
    return att.execute(sql, params);
}

// Runs isql-fb on a script file whose bytes are in the code page charset
// names, as the Windows side's tools hand it text; its output, in the same
// code page.
inline QByteArray isql(const QString& folder, const QString& charset, const QByteArray& script,
                       const QString& database = {}) {
    const QString file = folder + QStringLiteral("/script.sql");
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(script);
    f.close();
    QStringList args{"-q", "-user", kUser, "-password", kPassword, "-ch", charset};
    if (!database.isEmpty()) args << database;
    args << "-i" << file;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("isql-fb"), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    const QByteArray out = p.readAll();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    return out;
}

// Every row of a table as text, in the order given, for before/after checks.
inline QStringList snapshot(const QString& database, const QString& sqlOrdered) {
    const SqlResult r = query(database, sqlOrdered);
    QStringList out;
    for (const QVariantList& row : r.rows) {
        QStringList cells;
        for (const QVariant& v : row)
            cells << (v.isValid() ? (v.typeId() == QMetaType::QByteArray
                                         ? QString::fromLatin1(v.toByteArray().toHex())
                                         : v.toString())
                                  : QStringLiteral("<null>"));
        out << cells.join(u'|');
    }
    return out;
}

// Records what a load shows, in order.
class RecordingProgress : public Progress {
public:
    struct Event {
        QString what;  // "bar", "waiting", "end"
        QString caption;
        int max = 0;
        bool allowCancel = false;
    };

    void show(const QString& caption, std::uint16_t max, bool allowCancel) override {
        events.append({QStringLiteral("bar"), caption, max, allowCancel});
        shown = true;
        values.clear();
    }
    bool update(std::uint16_t value) override {
        values << value;
        return keepGoing ? keepGoing() : true;
    }
    void waiting(const QString& caption) override {
        events.append({QStringLiteral("waiting"), caption});
        shown = true;
    }
    void end() override {
        events.append({QStringLiteral("end"), {}});
        shown = false;
    }

    QStringList trail() const {
        QStringList out;
        for (const Event& e : events)
            out << (e.caption.isEmpty() ? e.what : e.what + QLatin1Char(':') + e.caption);
        return out;
    }

    QList<Event> events;
    QList<int> values;
    bool shown = false;
    // What each update answers; false is the user's Esc. Unset: go on.
    std::function<bool()> keepGoing;
};

// A folder of test databases, the stand-in content server and a session on
// the shared connection, as the main window holds them.
class ContentTest : public ::testing::Test {
protected:
    QString db(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    StandInServer server_;
    DbConnection connection_;
    Credentials credentials_{nullptr, [] { return kPassword; }};
    ContentSession session_{connection_, credentials_, ContentServer(server_.baseUrl())};
    RecordingProgress progress_;

    // A load's context: its progress recorded, questions and notices to
    // prompts.
    RunContext run(Prompts& prompts = silentPrompts()) {
        return RunContext(prompts, nullActivityLog(), progress_);
    }
};

}  // namespace nrv::test
