#include "daemonclient/CurlDescriptors.h"

#include <QByteArray>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>

namespace tavrin {

namespace {

// The descriptors open now, but the one that lists them.
QSet<int> openDescriptors()
{
    QSet<int> open;
    DIR* listing = ::opendir("/proc/self/fd");
    if (!listing)
        return open;
    while (const dirent* entry = ::readdir(listing)) {
        bool number = false;
        const int fd = QByteArray(entry->d_name).toInt(&number);
        if (number && fd != ::dirfd(listing))
            open.insert(fd);
    }
    ::closedir(listing);
    return open;
}

curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address)
{
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

} // namespace

CURLM* CurlDescriptors::NewMulti()
{
    // curl makes its wake-up pair as it makes the handle, and offers no way to have it closed on
    // exec: what is open afterwards that was not before is.
    const QSet<int> before = openDescriptors();
    CURLM* multi = curl_multi_init();
    const QSet<int> after = openDescriptors();
    for (const int fd : after - before)
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    return multi;
}

void CurlDescriptors::Apply(CURL* handle)
{
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
}

} // namespace tavrin
