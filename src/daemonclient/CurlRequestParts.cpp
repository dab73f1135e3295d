#include "daemonclient/CurlRequestParts.h"

#include <curl/curl.h>

#include <algorithm>
#include <utility>

namespace tavrin {

namespace {
// Parsed addresses kept; the pollers use far fewer.
constexpr qsizetype kKeptUrls = 64;
// Header lists kept, one for each set of header lines (a new key makes a new one).
constexpr qsizetype kKeptHeaderLists = 8;
} // namespace

CurlRequestParts::~CurlRequestParts()
{
    for (CURLU* parsed : std::as_const(mUrls))
        curl_url_cleanup(parsed);
    Release();
    for (const HeaderListEntry& kept : std::as_const(mHeaderLists))
        curl_slist_free_all(kept.list);
}

CURLU* CurlRequestParts::ParsedUrl(const QUrl& url)
{
    if (CURLU* kept = mUrls.value(url))
        return kept;
    CURLU* parsed = curl_url();
    if (!parsed || curl_url_set(parsed, CURLUPART_URL, url.toEncoded().constData(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        curl_url_cleanup(parsed);
        return nullptr;
    }
    // Addresses that carry changing queries do not fill the store for good. A transfer reads its
    // address only when it starts, so the old ones are put aside until no transfer is left.
    if (mUrls.size() >= kKeptUrls) {
        for (CURLU* old : std::as_const(mUrls))
            mRetiredUrls.push_back(old);
        mUrls.clear();
    }
    mUrls.insert(url, parsed);
    return parsed;
}

void CurlRequestParts::Release()
{
    for (CURLU* old : mRetiredUrls)
        curl_url_cleanup(old);
    mRetiredUrls.clear();
}

curl_slist* CurlRequestParts::HeaderList(const QList<QPair<QByteArray, QByteArray>>& headers)
{
    for (const HeaderListEntry& kept : std::as_const(mHeaderLists)) {
        if (kept.headers == headers)
            return kept.list;
    }
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers)
        list = curl_slist_append(list, (name + ": " + value).constData());
    list = curl_slist_append(list, "Expect:");
    if (mHeaderLists.size() < kKeptHeaderLists)
        mHeaderLists.append({headers, list});
    return list;
}

void CurlRequestParts::Free(curl_slist* list)
{
    if (std::none_of(mHeaderLists.cbegin(), mHeaderLists.cend(), [list](const HeaderListEntry& kept) { return kept.list == list; }))
        curl_slist_free_all(list);
}

} // namespace tavrin
