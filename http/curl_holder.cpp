/*
 * Owns libcurl's one-time global setup, one easy handle, one multi handle and a header list. The
 * constructor initialises libcurl before creating the handles. Free detaches the easy handle
 * first, then cleans up the easy handle, the multi handle and finally the list. Moves hand over
 * all four members and leave the source empty, so its destructor frees nothing.
 */
#include "http/curl_holder.h"

#include <mutex>
#include <utility>

namespace ranq::inet {

void InitialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHolder::CurlHolder() {
    InitialiseCurl();
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
}

CurlHolder::~CurlHolder() {
    Free();
}

CurlHolder::CurlHolder(CurlHolder&& other) noexcept
    : easy_(std::exchange(other.easy_, nullptr)), multi_(std::exchange(other.multi_, nullptr)),
      headers_(std::exchange(other.headers_, nullptr)), attached_(std::exchange(other.attached_, false)) {}

CurlHolder& CurlHolder::operator=(CurlHolder&& other) noexcept {
    if (this != &other) {
        Free();
        easy_ = std::exchange(other.easy_, nullptr);
        multi_ = std::exchange(other.multi_, nullptr);
        headers_ = std::exchange(other.headers_, nullptr);
        attached_ = std::exchange(other.attached_, false);
    }
    return *this;
}

void CurlHolder::Free() noexcept {
    if (attached_) {
        curl_multi_remove_handle(multi_, easy_);
        attached_ = false;
    }
    if (easy_ != nullptr) {
        curl_easy_cleanup(std::exchange(easy_, nullptr));
    }
    if (multi_ != nullptr) {
        curl_multi_cleanup(std::exchange(multi_, nullptr));
    }
    if (headers_ != nullptr) {
        curl_slist_free_all(std::exchange(headers_, nullptr));
    }
}

bool CurlHolder::Attach() {
    if (attached_) {
        return true;
    }
    // Stays false when either handle is missing, so Free never removes a handle that was never
    // added.
    attached_ = valid() && curl_multi_add_handle(multi_, easy_) == CURLM_OK;
    return attached_;
}

bool CurlHolder::AppendHeader(const char* line) {
    curl_slist* const list = curl_slist_append(headers_, line);
    // headers_ is replaced only on success, so a failed append keeps the earlier lines.
    if (list == nullptr) {
        return false;
    }
    headers_ = list;
    return true;
}

} // namespace ranq::inet
