#pragma once

#include <QString>

#include "common/Error.h"

namespace nrv {

// A failure reported by the Firebird client or server. The message is the
// client's own formatted text (lines after the first start with "-"), under
// plain words for the states a user can act on (engineStateInWords), so it
// can be shown to the user as it stands. It never holds a password: nothing
// of ours is added to it, and Firebird does not echo credentials.
// The engine's text with plain words above it when it reports a state of the
// database rather than a fault (held by another program or server, shut
// down); otherwise the text as it stands.
QString engineStateInWords(const QString& engineText);

class FbError : public Error {
public:
    explicit FbError(const QString& message, long code = 0) : Error(message), code_(code) {}
    // First error code of the status vector; 0 for failures of our own.
    long code() const { return code_; }

private:
    long code_;
};

}  // namespace nrv
