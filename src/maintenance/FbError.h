#pragma once

#include <QString>

#include "common/Error.h"

namespace nrv {

// A failure reported by the Firebird client or server. The message is the
// client's own formatted text (lines after the first start with "-"), so it
// can be shown to the user as it stands. It never holds a password: nothing
// of ours is added to it, and Firebird does not echo credentials.
class FbError : public Error {
public:
    explicit FbError(const QString& message, long code = 0) : Error(message), code_(code) {}
    // First error code of the status vector; 0 for failures of our own.
    long code() const { return code_; }

private:
    long code_;
};

}  // namespace nrv
