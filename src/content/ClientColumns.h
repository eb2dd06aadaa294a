#pragma once

#include <QString>

// Names of the client database's report tables and of the report data set's
// fields, shared by the report statements and the report load.
namespace nrv::clientdb {

inline const QString kOutputMaster = QStringLiteral("OUTPUTMASTER");
inline const QString kOutputMasterLayouts = QStringLiteral("OUTPUTMASTERLAYOUTS");

inline const QString kOutputName = QStringLiteral("OUTPUTNAME");
inline const QString kOutputLevel = QStringLiteral("OUTPUTLEVEL");
inline const QString kOutputType = QStringLiteral("OUTPUTTYPE");
inline const QString kLayoutId = QStringLiteral("LAYOUTID");
inline const QString kLayoutStorage = QStringLiteral("LAYOUTSTORAGE");
inline const QString kLayoutDescription = QStringLiteral("LAYOUTDESCRIPTION");

// The level of the reports the vendor supplies, written exactly so.
inline const QString kSystemLevel = QStringLiteral("System");

}  // namespace nrv::clientdb
