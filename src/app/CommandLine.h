#pragma once

#include <QStringList>

namespace nrv {

// The command-line arguments (without the program path), one entry each.
// Entries of the form name=value are looked up by name without regard to
// case; the value is everything after the first "=".
class StartupParams {
public:
    StartupParams() = default;
    explicit StartupParams(QStringList args) : args_(std::move(args)) {}

    const QStringList& entries() const { return args_; }
    QString value(const QString& name) const;

private:
    QStringList args_;
};

// Delphi-style integer conversion: throws nrv::Error
// "'<text>' is not a valid integer value" for anything else.
int strToInt(const QString& text);

}  // namespace nrv
