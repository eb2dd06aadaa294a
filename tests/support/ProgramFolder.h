#pragma once

// A program folder as an installation has it: the program and, beside it,
// its nrvconfig.cfg. Shared by the tests and the benchmarks that run the
// built program as a process.
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

#include "config/ClientConfig.h"
#include "config/CompanyFields.h"
#include "config/Container.h"

namespace nrv::test {

// Copies the built program into folder as "norvaneconfig", executable by its
// owner, over an earlier copy. Returns its path, or an empty string when it
// could not be copied.
inline QString copyProgram(const QString& builtProgram, const QString& folder) {
    const QString program = folder + QStringLiteral("/norvaneconfig");
    QFile::remove(program);
    if (!QFile::copy(builtProgram, program)) return {};
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    return program;
}

// Writes a configuration file holding the tables under their keys.
inline void writeConfigFile(const QString& file,
                            const QList<QPair<QString, const MemTable*>>& tables) {
    ConfigContainer c;
    c.clear();
    for (const auto& [key, table] : tables) {
        c.table().append();
        c.table().setValue(QStringLiteral("TableName"), key);
        c.table().setValue(QStringLiteral("TableData"), writeTableDocument(*table));
        c.table().post();
    }
    c.writeFile(file);
}

// Writes the configuration file of folder with one local company a row:
// its name and its database.
inline void writeLocalCompanies(const QString& folder,
                                const QList<QPair<QString, QString>>& nameAndDatabase) {
    MemTable companies;
    companies.setFieldDefs(ClientConfig::companiesLayout());
    companies.open();
    for (const auto& [name, database] : nameAndDatabase) {
        companies.append();
        companies.setValue(field::CompanyName, name);
        companies.setValue(field::DatabasePath, database);
        companies.setValue(field::RemoteDatabase, false);
        companies.post();
    }
    writeConfigFile(folder + QLatin1Char('/') + QLatin1String(ClientConfig::kConfigFileName),
                    {{QString::fromLatin1(ClientConfig::kCompaniesKey), &companies}});
}

}  // namespace nrv::test
