/*
 * Decides whether a server name means this machine by resolving it and comparing the results with
 * loopback and with the addresses of the network interfaces. isThisComputer first takes port and
 * brackets off through serverMachineName; toAddress then gives both sides one 16-byte form, so a
 * plain comparison is enough.
 */
#include "ThisComputer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QByteArray>
#include <array>
#include <cstring>
#include <vector>

namespace nrv {

namespace {

// An address as 16 bytes, IPv4 in its IPv4-mapped IPv6 form, so that the
// two families compare alike.
using Address = std::array<unsigned char, 16>;

// False for a null address or another family, which callers skip: getifaddrs also lists interfaces
// without an address and link-level entries.
bool toAddress(const sockaddr* sa, Address& out) {
    if (!sa) return false;
    out.fill(0);
    if (sa->sa_family == AF_INET) {
        out[10] = 0xff;
        out[11] = 0xff;
        std::memcpy(out.data() + 12, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
        return true;
    }
    if (sa->sa_family == AF_INET6) {
        std::memcpy(out.data(), &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, 16);
        return true;
    }
    return false;
}

// For IPv4 the whole 127 block counts, tested on byte 12, the first after the mapped prefix; for
// IPv6 only ::1 does.
bool isLoopback(const Address& a) {
    static const unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(a.data(), kMappedPrefix, 12) == 0) return a[12] == 127;
    static const unsigned char kV6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(a.data(), kV6Loopback, 16) == 0;
}

std::vector<Address> interfaceAddresses() {
    std::vector<Address> out;
    ifaddrs* list = nullptr;
    // On failure the list stays empty, and isThisComputer can then match loopback addresses only.
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        Address a;
        if (toAddress(i->ifa_addr, a)) out.push_back(a);
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace

QString serverMachineName(const QString& host) {
    QString name = host.trimmed();
    if (name.startsWith(QLatin1Char('['))) {
        const qsizetype close = name.indexOf(QLatin1Char(']'));
        // In "[fe80::1]/3051" the closing bracket is at 8, so 7 characters from 1 give "fe80::1";
        // the port falls away with the rest.
        return close < 0 ? name.mid(1) : name.mid(1, close - 1);
    }
    const qsizetype slash = name.indexOf(QLatin1Char('/'));
    if (slash >= 0) name.truncate(slash);
    return name;
}

bool isThisComputer(const QString& host) {
    const QString name = serverMachineName(host);
    if (name.isEmpty() || name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from repeating each address for every type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The lookup may wait on DNS and blocks the calling thread meanwhile.
    if (::getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &found) != 0) return false;
    const std::vector<Address> own = interfaceAddresses();
    bool here = false;
    for (const addrinfo* i = found; i && !here; i = i->ai_next) {
        Address a;
        if (!toAddress(i->ai_addr, a)) continue;
        if (isLoopback(a)) here = true;
        for (const Address& o : own)
            if (o == a) here = true;
    }
    ::freeaddrinfo(found);
    return here;
}

}  // namespace nrv
