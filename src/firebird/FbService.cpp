#include "FbService.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <QIODevice>

#include "FbStatus.h"
#include "ServiceOutput.h"
#include "common/Error.h"

namespace nrv {

namespace fb = Firebird;
using fbdetail::Status;

namespace {

// What the worker thread and the waiting caller share.
struct Channel {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QString> lines;
    bool done = false;
    QString error;

    void push(QString line) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(std::move(line));
        }
        wake.notify_one();
    }
    void finish(QString err) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            error = std::move(err);
            done = true;
        }
        wake.notify_one();
    }
};

QByteArray startBlock(Status& st, FbClient& client, const ServiceRequest& r) {
    fb::IXpbBuilder* spb =
        client.util()->getXpbBuilder(st.get(), fb::IXpbBuilder::SPB_START, nullptr, 0);
    struct Dispose {
        fb::IXpbBuilder* b;
        ~Dispose() { b->dispose(); }
    } guard{spb};
    switch (r.action) {
        case ServiceRequest::Action::Backup:
            spb->insertTag(st.get(), isc_action_svc_backup);
            spb->insertString(st.get(), isc_spb_dbname, r.database.toUtf8().constData());
            spb->insertString(st.get(), isc_spb_bkp_file,
                              r.dataSink ? "stdout" : r.backupFile.toUtf8().constData());
            break;
        case ServiceRequest::Action::Restore:
            spb->insertTag(st.get(), isc_action_svc_restore);
            spb->insertString(st.get(), isc_spb_bkp_file,
                              r.restoreSource ? "stdin" : r.backupFile.toUtf8().constData());
            spb->insertString(st.get(), isc_spb_dbname, r.database.toUtf8().constData());
            break;
        case ServiceRequest::Action::Repair:
            spb->insertTag(st.get(), isc_action_svc_repair);
            spb->insertString(st.get(), isc_spb_dbname, r.database.toUtf8().constData());
            break;
    }
    if (r.verbose) spb->insertTag(st.get(), isc_spb_verbose);
    if (r.options) spb->insertInt(st.get(), isc_spb_options, static_cast<int>(*r.options));
    return QByteArray(reinterpret_cast<const char*>(spb->getBuffer(st.get())),
                      static_cast<qsizetype>(spb->getBufferLength(st.get())));
}

// Each query lets the server wait this long for output before it answers.
const unsigned char kTimeoutItem[] = {isc_info_svc_timeout,
                                      4,
                                      0,
                                      static_cast<unsigned char>(FbService::kReadTimeoutSeconds),
                                      0,
                                      0,
                                      0};

// Reads the bytes a backup sends as its output into the request's sink.
// Returns the sink's complaint, or an empty text when the output ended.
QString readData(Status& st, fb::IService* svc, const ServiceRequest& request,
                 const unsigned char* send, unsigned sendSize) {
    const unsigned char receive[] = {isc_info_svc_to_eof};
    // The item's length is two bytes; the rest of the buffer is room for
    // the flags after it.
    std::vector<unsigned char> buffer(65535);
    for (;;) {
        svc->query(st.get(), sendSize, send, sizeof receive, receive,
                   static_cast<unsigned>(buffer.size()), buffer.data());
        const ServiceAnswer a = parseServiceAnswer(QByteArrayView(
            reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(buffer.size())));
        // A cut answer would leave a hole in the backup that nothing reports.
        if (a.damaged) throw Error(QStringLiteral("The server's backup data is damaged"));
        if (a.data.isEmpty() && !a.waiting()) return {};
        if (!a.data.isEmpty()) {
            QString complaint = request.dataSink(a.data.data(), a.data.size());
            if (!complaint.isEmpty()) return complaint;
        } else if (a.notReady && !a.timedOut) {
            // Not ready and not waited for: do not spin on the server.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

// Reads a request's text output, one line at a time, into the channel.
void readLines(Status& st, fb::IService* svc, const unsigned char* send, unsigned sendSize,
               Channel& ch) {
    const unsigned char receive[] = {isc_info_svc_line};
    std::vector<unsigned char> buffer(32000);
    ServiceOutputReader reader;
    for (;;) {
        svc->query(st.get(), sendSize, send, sizeof receive, receive,
                   static_cast<unsigned>(buffer.size()), buffer.data());
        const bool more = reader.take(QByteArrayView(reinterpret_cast<const char*>(buffer.data()),
                                                     static_cast<qsizetype>(buffer.size())));
        for (QString& line : reader.takeLines()) ch.push(std::move(line));
        if (!more) break;
        // Not ready and not waited for: do not spin on the server.
        if (reader.notReadyWithoutWait())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reader.finish();
    for (QString& line : reader.takeLines()) ch.push(std::move(line));
}

// A restore from "stdin": the server asks for a number of bytes, and the
// next query carries them; its output lines go to the channel.
void sendBackup(Status& st, fb::IService* svc, QIODevice& source, Channel& ch) {
    const unsigned char receive[] = {isc_info_svc_stdin, isc_info_svc_line};
    constexpr unsigned kChunk = 32000;
    std::vector<unsigned char> buffer(32000);
    std::vector<unsigned char> send;
    unsigned wanted = 0;
    for (;;) {
        send.assign(std::begin(kTimeoutItem), std::end(kTimeoutItem));
        if (wanted > 0) {
            const unsigned n = std::min(wanted, kChunk);
            QByteArray chunk = source.read(n);
            // An empty chunk tells the server that the backup has ended, so
            // one that comes from a failed read must not be sent.
            if (chunk.isEmpty() && !source.atEnd())
                throw Error(QStringLiteral("The backup cannot be read on this computer: %1")
                                .arg(source.errorString()));
            send.push_back(isc_info_svc_line);
            send.push_back(static_cast<unsigned char>(chunk.size() & 0xff));
            send.push_back(static_cast<unsigned char>((chunk.size() >> 8) & 0xff));
            send.insert(send.end(), chunk.begin(), chunk.end());
        }
        svc->query(st.get(), static_cast<unsigned>(send.size()), send.data(), sizeof receive,
                   receive, static_cast<unsigned>(buffer.size()), buffer.data());
        const ServiceAnswer a = parseServiceAnswer(QByteArrayView(
            reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(buffer.size())));
        if (a.damaged) throw Error(QStringLiteral("Damaged answer from the server"));
        wanted = a.stdinWanted.value_or(0);
        if (!a.line.isEmpty()) ch.push(QString::fromUtf8(a.line));
        if (wanted == 0 && a.line.isEmpty() && !a.waiting()) return;
        if (wanted == 0 && a.line.isEmpty() && a.notReady && !a.timedOut)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void work(FbClient& client, const ServiceLogin& login, const ServiceRequest& request, Channel& ch) {
    QString error;
    fb::IService* svc = nullptr;
    try {
        Status st(client);
        try {
            fb::IXpbBuilder* spb =
                client.util()->getXpbBuilder(st.get(), fb::IXpbBuilder::SPB_ATTACH, nullptr, 0);
            struct Dispose {
                fb::IXpbBuilder* b;
                ~Dispose() { b->dispose(); }
            } guard{spb};
            spb->insertString(st.get(), isc_spb_user_name, login.user.toUtf8().constData());
            spb->insertString(st.get(), isc_spb_password, login.password.toUtf8().constData());
            const QByteArray name = login.managerName.toUtf8();
            svc = client.provider()->attachServiceManager(st.get(), name.constData(),
                                                          spb->getBufferLength(st.get()),
                                                          spb->getBuffer(st.get()));

            const QByteArray start = startBlock(st, client, request);
            svc->start(st.get(), static_cast<unsigned>(start.size()),
                       reinterpret_cast<const unsigned char*>(start.constData()));
            FbClient::closeDescriptorsOnExec();

            if (request.restoreSource) {
                sendBackup(st, svc, *request.restoreSource, ch);
                svc->detach(st.get());
                svc = nullptr;
                ch.finish(QString());
                return;
            }

            if (request.dataSink) {
                // A sink that gave up leaves the server to finish on its own.
                error = readData(st, svc, request, kTimeoutItem, sizeof kTimeoutItem);
            } else {
                readLines(st, svc, kTimeoutItem, sizeof kTimeoutItem, ch);
            }
            svc->detach(st.get());
            svc = nullptr;
        } catch (const Error& e) {
            // Our side of a streamed backup failed (a full disk here, a
            // damaged answer): the service is let go.
            error = e.message();
            if (svc) {
                try {
                    svc->detach(st.get());
                } catch (const fb::FbException&) {
                    svc->release();
                }
                svc = nullptr;
            }
        } catch (const fb::FbException& e) {
            error = st.error(e).message();
            if (svc) {
                try {
                    svc->detach(st.get());
                    svc = nullptr;
                } catch (const fb::FbException&) {
                    svc->release();
                    svc = nullptr;
                }
            }
        }
    } catch (const FbError& e) {
        // The client library itself is missing.
        error = e.message();
    }
    ch.finish(error);
}

}  // namespace

FbService::FbService(FbClient& client) : client_(client) {}

ServiceOutcome FbService::run(const ServiceLogin& login, const ServiceRequest& request,
                              const LineHandler& onLine, const WaitHandler& onWait) {
    ServiceOutcome outcome;
    // A missing library is reported before a thread is started.
    try {
        client_.master();
    } catch (const FbError& e) {
        outcome.error = e.message();
        return outcome;
    }

    Channel ch;
    std::thread worker(work, std::ref(client_), login, request, std::ref(ch));

    for (;;) {
        std::deque<QString> lines;
        bool done = false;
        {
            std::unique_lock<std::mutex> lock(ch.mutex);
            ch.wake.wait_for(lock, std::chrono::milliseconds(50),
                             [&] { return !ch.lines.empty() || ch.done; });
            lines.swap(ch.lines);
            done = ch.done;
        }
        for (const QString& line : lines)
            if (onLine) onLine(line);
        if (done) break;
        if (onWait) onWait();
    }
    worker.join();
    FbClient::closeDescriptorsOnExec();

    outcome.error = ch.error;
    outcome.ok = outcome.error.isEmpty();
    return outcome;
}

}  // namespace nrv
