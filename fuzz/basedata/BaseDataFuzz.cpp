// Feeds arbitrary bytes to the base-data script reader the way the load
// does: decode, split into lines, collect statements. Nothing may escape,
// and what comes out must keep the reader's promises.
#include <QByteArrayView>
#include <cstddef>
#include <cstdint>

#include "content/BaseDataScript.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Blank as the reader sees it: control characters and spaces only.
bool blank(const QString& s) {
    for (QChar c : s)
        if (c.unicode() > 0x20) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = nrv::decodeScriptText(bytes);
    const QStringList lines = nrv::splitScriptLines(text);

    qsizetype lineChars = 0;
    for (const QString& line : lines) {
        check(!line.contains(u'\r') && !line.contains(u'\n'));
        lineChars += line.size();
    }
    check(lineChars <= text.size());

    nrv::ScriptStatementReader reader;
    for (const QString& line : lines) {
        const std::optional<QString> statement = reader.addLine(line);
        if (!statement) continue;
        // Only what the lines held is sent, and never a statement of blanks.
        check(!blank(*statement));
        check(statement->size() <= lineChars + lines.size());
    }
    return 0;
}
