#pragma once

#include <curl/curl.h>

namespace tavrin {

// The descriptors libcurl opens for our requests (its connections to the daemon, the multi
// handle's own wake-up pair) are closed on exec: no program tavrin starts inherits them.
class CurlDescriptors {
public:
    // A multi handle whose own descriptors are closed on exec.
    static CURLM* NewMulti();
    // Makes every connection of the handle's closed on exec from its making.
    static void Apply(CURL* handle);
};

} // namespace tavrin
