#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// What the relaunched application learns from its command line after an update.
namespace Updater {

// The previous build's bitness, from the suffix of the version text.
enum class BitTypes { BitsUnknown = 0, Bits32 = 1, Bits64 = 2 };

// "--vanu-success" is on the command line: version becomes the previous version text (without
// its bitness suffix) and bits its bitness. On false both keep their values.
bool DidLastUpdateSucceed(QString& version, BitTypes& bits, const QStringList& arguments = QCoreApplication::arguments());
// "--vanu-fail" is on the command line.
bool DidLastUpdateFail(const QStringList& arguments = QCoreApplication::arguments());

} // namespace Updater
