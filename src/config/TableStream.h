#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>

class QIODevice;

namespace nrv {

class MemTable;

// Reader of the binary table stream of the old memory data set: the company
// files of the previous client generation and the report data sets of the
// content server. We only ever read this form, never write it.
//
// Layout (little-endian throughout):
//   ["Ver" + 8-byte double version]   absent: version 0
//   int32 field count N
//   N x { uint32 size, uint16 type number, uint16 name length L (<= 255,
//         zero byte included), L bytes of name }
//   records up to the end: one value per descriptor, in descriptor order.
//
// Loading replaces the rows of the receiving table. A table that has fields
// keeps them: descriptors are matched to them by name without regard to case,
// values of descriptors it lacks are read and dropped, its fields the stream
// does not carry stay null, text is cut to the field's size. A table without
// fields gets one field per descriptor (name, kind and size from the stream).
//
// A descriptor name longer than 255 bytes, a stream that ends before its
// descriptors are complete, a negative field count or an unknown code page
// throws Error("Invalid stream format" for the stream faults) and leaves the
// table untouched. A stream that ends inside a record keeps the complete
// records before it and raises nothing. No count or length in the stream
// makes the reader allocate more than the bytes that remain.
//
// Every value the old writer stores takes at least one byte, so a record
// that takes fewer bytes than it has descriptors (empty fixed-size values in
// a stream without has-value flags) cannot be one of its records: it ends the
// reading like a record cut short. The values read therefore never outnumber
// the stream's bytes, and the rows a stream makes cost memory in proportion to
// its size, however many fields it declares.
//
// Single-byte text (string and GUID kinds, memos, field names) is in the
// Windows ANSI code page of the machine that wrote it. There is no such thing
// on Linux, so the code page is a setting: Windows-1252 unless configured
// otherwise.
//
// Values whose byte layout the old writer never pinned down for our files are
// read in the platform's native record layout: date as int32 days with
// 1 = 0001-01-01, time as int32 milliseconds since midnight, date-time as a
// double of milliseconds on the same day count, time stamp as the 16-byte
// year/month/day/hour/minute/second/milliseconds record, BCD and FMT BCD as
// the 34-byte packed decimal (an 8-byte BCD as a currency), currency as a
// double, extended float as the 10-byte x87 form. A value of one of these
// kinds that does not fit that layout loads as null. An unknown type number
// is read as a fixed-size value and kept as raw bytes.

// The code page used for single-byte text when a load names none.
inline constexpr const char* kDefaultTableStreamCodePage = "windows-1252";
QString tableStreamCodePage();
// Throws Error when the name is not a code page we can decode.
void setTableStreamCodePage(const QString& name);

// Single-byte text of the same origin (other files of the previous client
// generation). codePage: empty means tableStreamCodePage().
QString decodeAnsiText(QByteArrayView bytes, const QString& codePage = {});

// codePage: empty means tableStreamCodePage().
void readTableStream(QByteArrayView stream, MemTable& table, const QString& codePage = {});
// The same, but the records are not kept: table gets the fields (and stays
// empty), and each record goes to onRecord as it is read, its values in the
// table's field order. Memory then follows the stream and one record, never
// every value of the set at once.
void readTableStreamRecords(QByteArrayView stream, MemTable& table,
                            const std::function<void(QVector<QVariant>&&)>& onRecord,
                            const QString& codePage = {});
// Reads from the device's current position to its end.
void readTableStream(QIODevice& device, MemTable& table, const QString& codePage = {});
void readTableStreamFile(const QString& path, MemTable& table, const QString& codePage = {});

}  // namespace nrv
