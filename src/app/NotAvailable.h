#pragma once

#include <QString>

#include "common/Prompts.h"

namespace nrv {

// What a control says while the work behind it is not part of this version.
inline void reportNotAvailable(QString caption) {
    caption.replace(QLatin1String("&&"), QLatin1String("&"));
    prompts().error(QStringLiteral("\"%1\" is not available in this version.").arg(caption));
}

}  // namespace nrv
