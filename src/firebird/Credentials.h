#pragma once

#include <QString>
#include <functional>

namespace nrv {

class MemTable;

// The user name and password in force for the next connect or service call
// (fbUser, fbPass). setUserPass works them out afresh every time: the
// administrator SYSDBA with the default password, unless the alternate
// database user of the FIREBIRD table is switched on, whose name and
// password are then taken as they stand (blank ones too; the server's refusal
// then tells the user). The company record's own DBUser and DBPass are for
// the client application and play no part here.
//
// Neither value is ever written to a log or shown.
class Credentials {
public:
    static constexpr const char* kAdministrator = "SYSDBA";

    // firebird: the alternate database user table (tblFirebird_), not owned;
    // a closed or empty table, or none, means "not switched on".
    // defaultPassword: where the administrator's password comes from; by
    // default the program's settings.
    explicit Credentials(const MemTable* firebird = nullptr,
                         std::function<QString()> defaultPassword = {});

    void setFirebirdTable(const MemTable* firebird) { firebird_ = firebird; }

    void setUserPass();

    const QString& fbUser() const { return user_; }
    const QString& fbPass() const { return pass_; }

private:
    const MemTable* firebird_;
    std::function<QString()> defaultPassword_;
    QString user_;
    QString pass_;
};

}  // namespace nrv
