#pragma once

#include <QByteArray>
#include <QtEndian>
#include <cstring>

// Byte writers for the little-endian binary streams the tests build by hand.
namespace nrv::test::bytes {

template <typename T>
QByteArray le(T v) {
    QByteArray b(sizeof(T), Qt::Uninitialized);
    qToLittleEndian<T>(v, b.data());
    return b;
}
inline QByteArray i16(qint16 v) {
    return le<qint16>(v);
}
inline QByteArray i32(qint32 v) {
    return le<qint32>(v);
}
inline QByteArray f64(double v) {
    quint64 bits;
    std::memcpy(&bits, &v, sizeof v);
    return le<quint64>(bits);
}
inline QByteArray flag(bool has) {
    return QByteArray(1, has ? '\1' : '\0');
}

}  // namespace nrv::test::bytes
