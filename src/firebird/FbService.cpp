#include "FbService.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QIODevice>

#include "FbStatus.h"
#include "ServiceOutput.h"
#include "common/Error.h"
#include "common/Termination.h"

namespace nrv {

namespace fb = Firebird;
using fbdetail::Status;

namespace {

using Clock = std::chrono::steady_clock;

// What the worker thread and the waiting caller share. It lives as long as
// either of them: a caller that gives up leaves the worker behind.
struct Channel {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QString> lines;
    bool done = false;
    QString error;
    long code = 0;
    // When the last query came back, and when one last brought something
    // new (in Clock ticks).
    std::atomic<Clock::rep> lastAnswer{Clock::now().time_since_epoch().count()};
    std::atomic<Clock::rep> lastNews{Clock::now().time_since_epoch().count()};
    // Held while the worker uses the caller's sink or source; the caller
    // sets abandoned under it, after which neither is touched again.
    std::mutex io;
    bool abandoned = false;

    void push(QString line) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(std::move(line));
        }
        wake.notify_one();
    }
    void finish(QString err, long errCode) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            error = std::move(err);
            code = errCode;
            done = true;
        }
        wake.notify_one();
    }
    void answered(bool news) {
        const Clock::rep now = Clock::now().time_since_epoch().count();
        lastAnswer.store(now);
        if (news) lastNews.store(now);
    }
    bool isAbandoned() {
        std::lock_guard<std::mutex> lock(io);
        return abandoned;
    }
};

// The worker leaves a request its caller gave up.
struct Abandoned {};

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
                 const unsigned char* send, unsigned sendSize, Channel& ch) {
    const unsigned char receive[] = {isc_info_svc_to_eof};
    // The item's length is two bytes; the rest of the buffer is room for
    // the flags after it.
    std::vector<unsigned char> buffer(65535);
    for (;;) {
        svc->query(st.get(), sendSize, send, sizeof receive, receive,
                   static_cast<unsigned>(buffer.size()), buffer.data());
        const ServiceAnswer a = parseServiceAnswer(QByteArrayView(
            reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(buffer.size())));
        ch.answered(!a.data.isEmpty());
        // A cut answer would leave a hole in the backup that nothing reports.
        if (a.damaged) throw Error(QStringLiteral("The server's backup data is damaged"));
        if (a.data.isEmpty() && !a.waiting()) return {};
        if (!a.data.isEmpty()) {
            std::lock_guard<std::mutex> lock(ch.io);
            if (ch.abandoned) throw Abandoned{};
            QString complaint = request.dataSink(a.data.data(), a.data.size());
            if (!complaint.isEmpty()) return complaint;
        } else {
            if (ch.isAbandoned()) throw Abandoned{};
            // Not ready and not waited for: do not spin on the server.
            if (a.notReady && !a.timedOut)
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
        QStringList lines = reader.takeLines();
        ch.answered(reader.carriedText());
        for (QString& line : lines) ch.push(std::move(line));
        if (!more) break;
        if (ch.isAbandoned()) throw Abandoned{};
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
    bool sentBytes = false;
    for (;;) {
        send.assign(std::begin(kTimeoutItem), std::end(kTimeoutItem));
        sentBytes = false;
        if (wanted > 0) {
            const unsigned n = std::min(wanted, kChunk);
            QByteArray chunk;
            {
                std::lock_guard<std::mutex> lock(ch.io);
                if (ch.abandoned) throw Abandoned{};
                chunk = source.read(n);
                // An empty chunk tells the server that the backup has ended,
                // so one that comes from a failed read must not be sent.
                if (chunk.isEmpty() && !source.atEnd())
                    throw Error(QStringLiteral("The backup cannot be read on this computer: %1")
                                    .arg(source.errorString()));
            }
            sentBytes = !chunk.isEmpty();
            send.push_back(isc_info_svc_line);
            send.push_back(static_cast<unsigned char>(chunk.size() & 0xff));
            send.push_back(static_cast<unsigned char>((chunk.size() >> 8) & 0xff));
            send.insert(send.end(), chunk.begin(), chunk.end());
        } else if (ch.isAbandoned()) {
            throw Abandoned{};
        }
        svc->query(st.get(), static_cast<unsigned>(send.size()), send.data(), sizeof receive,
                   receive, static_cast<unsigned>(buffer.size()), buffer.data());
        const ServiceAnswer a = parseServiceAnswer(QByteArrayView(
            reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(buffer.size())));
        // Asking for more after the backup has ended is nothing new.
        ch.answered(sentBytes || !a.line.isEmpty());
        if (a.damaged) throw Error(QStringLiteral("Damaged answer from the server"));
        wanted = a.stdinWanted.value_or(0);
        if (!a.line.isEmpty()) ch.push(QString::fromUtf8(a.line));
        if (wanted == 0 && a.line.isEmpty() && !a.waiting()) return;
        if (wanted == 0 && a.line.isEmpty() && a.notReady && !a.timedOut)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

QByteArray attachBlock(Status& st, FbClient& client, const ServiceLogin& login) {
    fb::IXpbBuilder* spb =
        client.util()->getXpbBuilder(st.get(), fb::IXpbBuilder::SPB_ATTACH, nullptr, 0);
    struct Dispose {
        fb::IXpbBuilder* b;
        ~Dispose() { b->dispose(); }
    } guard{spb};
    spb->insertString(st.get(), isc_spb_user_name, login.user.toUtf8().constData());
    spb->insertString(st.get(), isc_spb_password, login.password.toUtf8().constData());
    // The providers in force for this attachment alone, over the client's
    // configuration: the engine plugin, never a network route to a server.
    if (login.embeddedOnly) spb->insertString(st.get(), isc_spb_config, "Providers=Engine12");
    return QByteArray(reinterpret_cast<const char*>(spb->getBuffer(st.get())),
                      static_cast<qsizetype>(spb->getBufferLength(st.get())));
}

void work(FbClient& client, const ServiceLogin& login, const ServiceRequest& request,
          const std::shared_ptr<Channel>& channel) {
    Channel& ch = *channel;
    QString error;
    long code = 0;
    fb::IService* svc = nullptr;
    try {
        Status st(client);
        const auto letGo = [&] {
            if (!svc) return;
            try {
                svc->detach(st.get());
            } catch (const fb::FbException&) {
                svc->release();
            }
            svc = nullptr;
        };
        try {
            const QByteArray attach = attachBlock(st, client, login);
            const QByteArray name = login.managerName.toUtf8();
            svc = client.provider()->attachServiceManager(
                st.get(), name.constData(), static_cast<unsigned>(attach.size()),
                reinterpret_cast<const unsigned char*>(attach.constData()));
            ch.answered(true);

            const QByteArray start = startBlock(st, client, request);
            svc->start(st.get(), static_cast<unsigned>(start.size()),
                       reinterpret_cast<const unsigned char*>(start.constData()));
            ch.answered(true);
            FbClient::closeDescriptorsOnExec();

            if (request.restoreSource) {
                sendBackup(st, svc, *request.restoreSource, ch);
            } else if (request.dataSink) {
                // A sink that gave up leaves the server to finish on its own.
                error = readData(st, svc, request, kTimeoutItem, sizeof kTimeoutItem, ch);
            } else {
                readLines(st, svc, kTimeoutItem, sizeof kTimeoutItem, ch);
            }
            svc->detach(st.get());
            svc = nullptr;
        } catch (const Abandoned&) {
            letGo();
        } catch (const Error& e) {
            // Our side failed (a full disk here, a damaged answer): the
            // service is let go.
            error = e.message();
            letGo();
        } catch (const fb::FbException& e) {
            const FbError failure = st.error(e);
            error = failure.message();
            code = failure.code();
            letGo();
        }
    } catch (const FbError& e) {
        // The client library itself is missing.
        error = e.message();
    }
    ch.finish(error, code);
}

QString durationWords(std::chrono::milliseconds d) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(d).count();
    if (minutes >= 120 && minutes % 60 == 0) return QStringLiteral("%1 hours").arg(minutes / 60);
    if (minutes >= 1) return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 s").arg(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// Where a request is served, for the messages: "the server HOST" or "the
// engine in this program".
QString servedBy(const ServiceLogin& login) {
    const QString name = login.managerName;
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return QStringLiteral("the database engine in this program");
    return QStringLiteral("the server %1").arg(name.left(colon));
}

}  // namespace

bool ServiceOutcome::connectionLost() const {
    return code == isc_network_error || code == isc_net_read_err || code == isc_net_write_err ||
           code == isc_conn_lost || code == isc_lost_db_connection;
}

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

    const ServiceLimits& limits = request.limits;
    const std::function<bool()> stop =
        limits.stop ? limits.stop : std::function<bool()>(&terminationRequested);
    auto channel = std::make_shared<Channel>();
    Channel& ch = *channel;
    std::thread worker(work, std::ref(client_), login, request, channel);
    const Clock::time_point began = Clock::now();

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

        // Gives the request up: the worker may be inside a call that never
        // returns, so it is left behind, cut off from the caller's data.
        const auto giveUp = [&](const QString& why) {
            {
                std::lock_guard<std::mutex> lock(ch.io);
                ch.abandoned = true;
            }
            worker.detach();
            outcome.ok = false;
            outcome.error = why;
            return outcome;
        };
        const Clock::time_point now = Clock::now();
        const auto since = [&](const std::atomic<Clock::rep>& at) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                now - Clock::time_point(Clock::duration(at.load())));
        };
        if (stop()) {
            outcome.stopped = true;
            return giveUp(
                QStringLiteral("Stopped before the end: the program was asked to stop while %1 "
                               "was at work")
                    .arg(servedBy(login)));
        }
        if (since(ch.lastAnswer) > limits.silence) {
            outcome.timedOut = true;
            return giveUp(QStringLiteral("Given up: %1 has not answered for %2")
                              .arg(servedBy(login), durationWords(limits.silence)));
        }
        if (since(ch.lastNews) > limits.idle) {
            outcome.timedOut = true;
            return giveUp(QStringLiteral("Given up: %1 has reported no progress for %2")
                              .arg(servedBy(login), durationWords(limits.idle)));
        }
        if (now - began > limits.overall) {
            outcome.timedOut = true;
            return giveUp(QStringLiteral("Given up: %1 has not finished within %2")
                              .arg(servedBy(login), durationWords(limits.overall)));
        }
        if (onWait) onWait();
    }
    worker.join();
    FbClient::closeDescriptorsOnExec();

    outcome.error = ch.error;
    outcome.code = ch.code;
    outcome.ok = outcome.error.isEmpty();
    return outcome;
}

}  // namespace nrv
