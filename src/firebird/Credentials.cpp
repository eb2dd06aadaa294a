/*
 * Writes the administrator's login first and then overwrites both halves from the table's current
 * row, so a name from one source never meets a password from the other.
 */
#include "Credentials.h"

#include "common/Settings.h"
#include "config/CompanyFields.h"
#include "config/MemTable.h"

namespace nrv {

Credentials::Credentials(const MemTable* firebird, std::function<QString()> defaultPassword)
    : firebird_(firebird), defaultPassword_(std::move(defaultPassword)) {
    // An empty std::function throws when called, hence the replacement.
    if (!defaultPassword_) defaultPassword_ = [] { return Settings().defaultDbPassword(); };
}

void Credentials::setUserPass() {
    user_ = QString::fromLatin1(kAdministrator);
    pass_ = defaultPassword_();
    const MemTable* t = firebird_;
    if (t && t->isActive() && t->hasCurrentRow() && t->hasField(field::UseAlternate) &&
        t->asBool(field::UseAlternate)) {
        user_ = t->asString(field::DBUser);
        pass_ = t->asString(field::DBPass);
    }
}

}  // namespace nrv
