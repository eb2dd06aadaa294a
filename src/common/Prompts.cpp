/*
 * Provides prompts that answer at once without asking, and converts a "|" separated file filter to
 * Qt's form.
 */
#include "Prompts.h"

namespace nrv {

namespace {

class SilentPrompts final : public Prompts {
public:
    MsgResult message(const QString&, MsgKind, MsgButtons buttons) override {
        // A yes/no question gets No, so askYesNo returns false and the caller takes its declined
        // path.
        return buttons == MsgButtons::OK ? MsgResult::OK : MsgResult::No;
    }
    std::optional<QString> openFile(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<QString> saveFile(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<QString> pickFolder(const QString&, const QString&) override {
        return std::nullopt;
    }
};

}  // namespace

Prompts& silentPrompts() {
    static SilentPrompts silent;
    return silent;
}

QStringList filterToNameFilters(const QString& filter) {
    QStringList out;
    if (filter.isEmpty()) return out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Takes description and pattern in pairs; a description left without a pattern is dropped, so
    // "A|*.a|B" gives just "A (*.a)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return out;
}

}  // namespace nrv
