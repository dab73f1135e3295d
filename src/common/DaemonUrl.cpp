/*
 * Compares the global connection settings with the copies taken at the last build to decide
 * whether the cached URL still holds.
 */
#include "common/DaemonUrl.h"

#include "common/ConnectionSettings.h"

#include <utility>

namespace tavrin {

DaemonUrl::DaemonUrl(QString path) : mPath(std::move(path)) {}

const QUrl& DaemonUrl::Get()
{
    // Version 0 forces the first build, because settings nobody has changed yet equal the members'
    // initial values.
    if (mVersion == 0 || mMadeSSL != mSSL || mMadePort != mPort || mMadeHost != mHost) {
        mMadeSSL = mSSL;
        mMadeHost = mHost;
        mMadePort = mPort;
        mUrl = QUrl(GetConnectionString() + mPath);
        ++mVersion;
    }
    return mUrl;
}

} // namespace tavrin
