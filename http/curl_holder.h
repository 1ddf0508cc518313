// The libcurl resources of one transfer, owned together.
#pragma once

#include <curl/curl.h>

namespace ranq::inet {

// Initialises libcurl once per process (later calls return at once).
void InitialiseCurl();

// Move-only owner of a transfer's easy handle, the multi handle that drives it and its header list. curl
// reads the list for as long as the easy handle lives, so the destructor frees the list after the handles.
class CurlHolder {
public:
    // Creates both handles (initialising libcurl once per process); valid() tells whether that worked.
    CurlHolder();
    ~CurlHolder();
    CurlHolder(CurlHolder&& other) noexcept;
    CurlHolder& operator=(CurlHolder&& other) noexcept;
    CurlHolder(const CurlHolder&) = delete;
    CurlHolder& operator=(const CurlHolder&) = delete;

    [[nodiscard]] bool valid() const { return easy_ != nullptr && multi_ != nullptr; }
    [[nodiscard]] CURL* easy() const { return easy_; }
    [[nodiscard]] CURLM* multi() const { return multi_; }

    // Puts the easy handle under the multi handle; true at once when it is there already.
    [[nodiscard]] bool Attach();
    [[nodiscard]] bool attached() const { return attached_; }

    // Appends a header line to the list; false (the list as it was) when curl runs out of memory.
    [[nodiscard]] bool AppendHeader(const char* line);
    // The header lines appended so far; null while there are none.
    [[nodiscard]] curl_slist* headers() const { return headers_; }

private:
    void Free() noexcept;

    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    curl_slist* headers_ = nullptr;
    bool attached_ = false;
};

} // namespace ranq::inet
