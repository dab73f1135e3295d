#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QUrl>

#include <vector>

typedef struct Curl_URL CURLU;
struct curl_slist;

namespace tavrin {

// The parts of daemon requests that repeat from one request to the next, made for curl once:
// each address parsed into curl's parts, each set of header lines made into a list. The pollers
// ask for the same few addresses with the same key again and again.
class CurlRequestParts {
public:
    CurlRequestParts() = default;
    ~CurlRequestParts();
    CurlRequestParts(const CurlRequestParts&) = delete;
    CurlRequestParts& operator=(const CurlRequestParts&) = delete;

    // The address parsed as curl parses its encoded text; null if curl refuses it. Valid until
    // Release after the transfers started before it have ended. Known addresses are found by
    // their parts, without encoding them again.
    CURLU* ParsedUrl(const QUrl& url);
    // Called when no transfer is running: addresses put aside (see ParsedUrl) go.
    void Release();

    // The header lines, with the blank "Expect:" that keeps a large post from waiting for a
    // "100 Continue" the daemon never sends. Free it with Free.
    curl_slist* HeaderList(const QList<QPair<QByteArray, QByteArray>>& headers);
    void Free(curl_slist* list);

private:
    struct HeaderListEntry {
        QList<QPair<QByteArray, QByteArray>> headers;
        curl_slist* list = nullptr;
    };
    QHash<QUrl, CURLU*> mUrls;
    std::vector<CURLU*> mRetiredUrls;
    QList<HeaderListEntry> mHeaderLists;
};

} // namespace tavrin
