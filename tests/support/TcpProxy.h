#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <thread>
#include <vector>

namespace nrv::test {

// A TCP relay on a loopback port of its own to a server (the Firebird server
// on 127.0.0.1), which cuts every connection once the server has sent a
// given number of bytes through it: the server dying half-way, as the
// client sees it, without touching the server shared with other tests.
class TcpProxy {
public:
    explicit TcpProxy(quint16 serverPort) : serverPort_(serverPort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 16);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~TcpProxy() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    quint16 port() const { return port_; }
    // Cuts the connections once this many more bytes came from the server;
    // negative: never.
    void cutAfter(qint64 bytes) {
        sent_ = 0;
        cut_ = false;
        cutAfter_ = bytes;
    }
    bool cut() const { return cut_; }

private:
    struct Pair {
        int client;
        int server;
    };

    void loop() {
        std::vector<Pair> pairs;
        char buffer[65536];
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const Pair& p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            // Only the pairs that were polled have an entry in fds; one
            // accepted below is read from on the next round.
            const size_t polled = pairs.size();
            if (fds[0].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(serverPort_);
                if (client >= 0 &&
                    ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                    pairs.push_back({client, server});
                } else {
                    if (client >= 0) ::close(client);
                    ::close(server);
                }
            }
            std::vector<Pair> open;
            for (size_t i = 0; i < pairs.size(); ++i) {
                const Pair p = pairs[i];
                if (i >= polled) {
                    open.push_back(p);
                    continue;
                }
                bool closed = false;
                for (const auto& [from, to, fromServer] : {std::tuple{p.client, p.server, false},
                                                           std::tuple{p.server, p.client, true}}) {
                    const pollfd& f = fds[1 + 2 * i + (fromServer ? 1 : 0)];
                    if (closed || !(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    const ssize_t n = ::read(from, buffer, sizeof buffer);
                    if (n <= 0 || ::send(to, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
                        closed = true;
                        continue;
                    }
                    if (fromServer) sent_ += n;
                }
                if (cutAfter_ >= 0 && sent_ >= cutAfter_) {
                    cut_ = true;
                    closed = true;
                }
                if (closed) {
                    ::close(p.client);
                    ::close(p.server);
                } else {
                    open.push_back(p);
                }
            }
            pairs = open;
        }
        for (const Pair& p : pairs) {
            ::close(p.client);
            ::close(p.server);
        }
    }

    quint16 serverPort_;
    quint16 port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> sent_{0};
    std::atomic<qint64> cutAfter_{-1};
    std::atomic<bool> cut_{false};
    std::thread thread_;
};

}  // namespace nrv::test
