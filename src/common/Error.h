#pragma once

#include <QString>
#include <stdexcept>

namespace nrv {

// An error that escapes an operation and reaches the application's error box.
//
// When a routine throws Error and when it returns a result instead:
//
// - The building blocks throw. The Firebird client and its attachments
//   (FbError), the readers and writers of files, tables and the container
//   (FormatError for bytes that cannot be read), the in-memory tables, the
//   settings and the HTTP client throw Error when they cannot do what they
//   were asked; whether that ends the work is their caller's decision.
// - A maintenance operation on a database returns a MaintenanceResult and
//   never throws: backupDb and its variants, restoreDb and its variants,
//   validateDb, verifyBackup, copyThroughBackup, and createNewDb (its
//   BlankDatabaseResult carries one). Each catches what its steps throw and
//   turns it into the result's text with ok false, so that every way out is
//   logged in its order, cleans up the files of its run, and is shown by the
//   caller (logResult, reportFailure) like any failure the engine reports.
// - Work that can end half done returns a result of its own for what went
//   partly through, and throws Error only for what its header names:
//   loadBaseData and loadReportData throw when a database cannot be opened
//   or lacks what they read; installDownload does not throw (a fetch that
//   raises becomes its error text).
// - The window and the headless runs catch Error where a command starts:
//   the window shows it in the error box, the headless run prints it and
//   ends with a failure status.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

}  // namespace nrv
