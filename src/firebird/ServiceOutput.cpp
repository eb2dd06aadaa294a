/*
 * Decodes the services manager's binary answers and rebuilds lines of text from them. take()
 * parses one answer, adds its text to pending_ and, unless the line is still open, has complete()
 * move it to lines_, which takeLines() empties. After the last answer, finish() turns a leftover
 * part into a line. Text stays raw bytes until complete(), so a UTF-8 character split between two
 * answers is decoded whole.
 */
#include "ServiceOutput.h"

#include <ibase.h>

namespace nrv {

ServiceAnswer parseServiceAnswer(QByteArrayView buf) {
    ServiceAnswer a;
    const auto* p = reinterpret_cast<const unsigned char*>(buf.data());
    const qsizetype size = buf.size();
    // An item with a two-byte length, then that many bytes.
    auto counted = [&](qsizetype& i, QByteArrayView& into) {
        if (i + 2 > size) return false;
        // Low byte first: 0x05 0x01 gives 5 + 256 = 261.
        const qsizetype len = p[i] | (p[i + 1] << 8);
        i += 2;
        if (len > size - i) return false;
        into = buf.sliced(i, len);
        i += len;
        return true;
    };
    qsizetype i = 0;
    while (i < size && p[i] != isc_info_end) {
        switch (p[i++]) {
            case isc_info_svc_line:
                if (!counted(i, a.line)) a.damaged = true;
                break;
            case isc_info_svc_to_eof:
                if (!counted(i, a.data)) a.damaged = true;
                break;
            case isc_info_svc_stdin:
                if (i + 4 > size) {
                    a.damaged = true;
                    break;
                }
                a.stdinWanted = quint32(p[i]) | quint32(p[i + 1]) << 8 | quint32(p[i + 2]) << 16 |
                                quint32(p[i + 3]) << 24;
                i += 4;
                break;
            case isc_info_svc_timeout:
                a.timedOut = true;
                break;
            case isc_info_data_not_ready:
                a.notReady = true;
                break;
            case isc_info_truncated:
                a.truncated = true;
                break;
            default:
                a.damaged = true;
                break;
        }
        // The breaks above leave only the switch. This one ends the loop, because after a bad item
        // the start of the next one is unknown.
        if (a.damaged) break;
    }
    return a;
}

bool ServiceOutputReader::take(QByteArrayView answer) {
    const ServiceAnswer a = parseServiceAnswer(answer);
    notReadyWithoutWait_ = a.line.isEmpty() && a.notReady && !a.timedOut;
    carriedText_ = !a.line.isEmpty();
    if (a.line.isEmpty() && !a.timedOut && !a.notReady) return false;
    append(a.line.toByteArray());
    // A time-out or a full buffer leaves the line open; otherwise a non-empty
    // answer is a whole line.
    if (!a.timedOut && !a.truncated && !a.line.isEmpty()) complete();
    return true;
}

QStringList ServiceOutputReader::takeLines() {
    QStringList out;
    out.swap(lines_);
    return out;
}

void ServiceOutputReader::finish() {
    if (!pending_.isEmpty()) complete();
}

void ServiceOutputReader::append(const QByteArray& text) {
    // Trimming a split character can leave pending_ below the limit, so without this check later
    // text would be joined on behind the gap. complete() clears cut_ for the next line.
    if (cut_) return;
    const qsizetype room = kMaxLineBytes - pending_.size();
    if (text.size() <= room) {
        pending_ += text;
        return;
    }
    pending_ += text.left(room);
    // A character the cut went through is dropped whole.
    qsizetype start = pending_.size();
    while (start > 0 && (uchar(pending_[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0) {
        // With 65535 bytes pending, a two-byte character finds room for one: its lead 0xC3 needs
        // 2, has 1, and is removed.
        const uchar lead = uchar(pending_[start - 1]);
        const qsizetype need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (pending_.size() - (start - 1) < need) pending_.truncate(start - 1);
    }
    cut_ = true;
}

void ServiceOutputReader::complete() {
    QByteArray line;
    line.swap(pending_);
    QString text;
    if (cut_) {
        cut_ = false;
        text = QString::fromUtf8(line) + QLatin1String(kCutMarker);
    } else {
        // The blank the server put in place of the line feed.
        if (line.endsWith(' ')) line.chop(1);
        // The carriage return is last only once the blank is gone: "abc\r " becomes "abc".
        if (line.endsWith('\r')) line.chop(1);
        text = QString::fromUtf8(line);
    }
    lines_ << text;
}

}  // namespace nrv
