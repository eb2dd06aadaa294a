#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace nrv::test {

// A TCP relay on a loopback port of its own between the Firebird client and
// a server (the one on 127.0.0.1, shared with other tests), which a test can
// cut (as a killed server or a pulled cable would) or stall (as a hung
// server would), without touching the server itself.
class TcpRelay {
public:
    explicit TcpRelay(quint16 upstreamPort = 3050) : upstream_(upstreamPort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 16);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::pipe2(wake_, O_CLOEXEC);
        thread_ = std::thread([this] { loop(); });
    }
    ~TcpRelay() {
        quit_ = true;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
        thread_.join();
        for (const Pair& p : pairs_) closePair(p);
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    quint16 port() const { return port_; }
    // The host for the company: the loopback through this relay.
    QString host() const { return QStringLiteral("127.0.0.1/%1").arg(port_); }

    // Cuts every connection, and refuses those that come after, once this
    // many more bytes have passed either way; negative: never. Each call
    // counts afresh and lets connections through again.
    void cutAfter(qint64 bytes) {
        cutAfter_ = -1;
        passed_ = 0;
        cut_ = false;
        cutAfter_ = bytes;
    }
    // Stops passing anything on, once this many bytes have gone to the
    // client; the connections stay open.
    void stallAfter(qint64 bytes) { stallAfter_ = bytes; }
    qint64 toClient() const { return toClient_; }
    bool wasCut() const { return cut_; }
    int connections() const { return connections_; }

private:
    struct Pair {
        int client;
        int server;
    };
    static void closePair(const Pair& p) {
        ::close(p.client);
        ::close(p.server);
    }

    void loop() {
        char buffer[65536];
        while (!quit_) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            const bool stalled = stallAfter_ >= 0 && toClient_ >= stallAfter_;
            if (!stalled)
                for (const Pair& p : pairs_) {
                    fds.push_back({p.client, POLLIN, 0});
                    fds.push_back({p.server, POLLIN, 0});
                }
            if (::poll(fds.data(), fds.size(), 200) < 0) continue;
            std::vector<Pair> alive;
            for (std::size_t i = 0; i + 2 < fds.size(); i += 2) {
                const Pair p = pairs_[i / 2];
                bool open = true;
                for (int side = 0; side < 2 && open; ++side) {
                    const pollfd& f = fds[2 + i + side];
                    if (!(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
                    if (n <= 0) {
                        open = false;
                        break;
                    }
                    const int to = side == 0 ? p.server : p.client;
                    if (::send(to, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) open = false;
                    if (side == 1) toClient_ += n;
                    passed_ += n;
                }
                if (open)
                    alive.push_back(p);
                else
                    closePair(p);
            }
            if (!stalled) pairs_.swap(alive);
            if (fds[1].revents & POLLIN) {
                const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    ++connections_;
                    if (cut_) {
                        ::close(c);
                    } else {
                        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                        sockaddr_in a{};
                        a.sin_family = AF_INET;
                        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                        a.sin_port = htons(upstream_);
                        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                            pairs_.push_back({c, s});
                        } else {
                            ::close(s);
                            ::close(c);
                        }
                    }
                }
            }
            if (cutAfter_ >= 0 && passed_ >= cutAfter_ && !cut_) {
                cut_ = true;
                for (const Pair& p : pairs_) {
                    ::shutdown(p.client, SHUT_RDWR);
                    closePair(p);
                }
                pairs_.clear();
            }
            if (fds[0].revents & POLLIN) break;
        }
    }

    quint16 upstream_;
    quint16 port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::vector<Pair> pairs_;
    std::atomic<bool> quit_{false};
    std::atomic<qint64> cutAfter_{-1};
    std::atomic<qint64> stallAfter_{-1};
    std::atomic<qint64> toClient_{0};
    std::atomic<qint64> passed_{0};
    std::atomic<bool> cut_{false};
    std::atomic<int> connections_{0};
};

}  // namespace nrv::test
