#pragma once

#include <QString>

#include "common/Prompts.h"

namespace nrv {

// A caption as the user reads it: the mnemonic marker gone, "&&" one "&".
inline QString plainCaption(const QString& caption) {
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
        out += caption[i];
    }
    return out;
}

// What a control says while the work behind it is not part of this version.
inline void reportNotAvailable(const QString& caption) {
    prompts().error(
        QStringLiteral("\"%1\" is not available in this version.").arg(plainCaption(caption)));
}

}  // namespace nrv
