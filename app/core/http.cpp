/*
 * Runs one blocking GET on the calling thread: `get` sets up a curl handle, and curl calls the two
 * callbacks while `curl_easy_perform` runs. The header callback gathers the head in a `State` on
 * the stack of `get`; the first piece of body hands that head to the sink, and the pieces follow
 * it. `State` also remembers that the sink asked to stop, which curl's own result code could not
 * tell from a failed write.
 */
#include <app/core/http.hpp>
#include <app/core/net_calls.hpp>

#include <base/text.hpp>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace http {

namespace {

    // What a failed transfer was: no answer in time, nothing took the connection, or the
    // connection broke once the request had left.
    base::ErrorKind kind_of(CURLcode rc)
    {
        switch (rc) {
        case CURLE_OPERATION_TIMEDOUT:
            return base::ErrorKind::timed_out;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return base::ErrorKind::unreachable;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return base::ErrorKind::lost;
        // Certificate failures and too many redirects, among others, end here.
        default:
            return base::ErrorKind::other;
        }
    }

    // Both callbacks reach this through curl's user pointers, so it must outlive the transfer.
    // Once set, `headed` and `stopped` stay set.
    struct State {
        Sink* sink;
        Head head;
        bool headed = false;
        bool stopped = false;
    };

    std::string_view value_after(std::string_view line, std::size_t colon)
    {
        return base::text::trim(line.substr(colon + 1));
    }

    // Headers of every response arrive here; a new status line starts over, so what stays is the
    // last response's (after redirects).
    std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* st = static_cast<State*>(user);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            st->head = {};
            auto space = line.find(' ');
            if (space != std::string_view::npos) {
                // "HTTP/1.1 404 Not Found" has its first space at 8, so the three characters from
                // 9 give 404, and what follows the second space, at 12, is the reason. The copy
                // gives strtol the terminator that curl's buffer lacks.
                st->head.status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
                if (auto second = line.find(' ', space + 1); second != std::string_view::npos)
                    st->head.reason = std::string(base::text::trim(line.substr(second + 1)));
            }
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            auto name = base::text::ascii_lower(line.substr(0, colon));
            if (name == "content-length") {
                auto value = line.substr(colon + 1);
                while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
                    value.remove_suffix(1);
                st->head.content_length = std::string(value);
            } else if (name == "content-type") {
                st->head.content_type = std::string(value_after(line, colon));
            }
        }
        // Any other count would make curl fail the transfer, so lines of no interest are accepted
        // too.
        return size * count;
    }

    // Called before each piece of body and once more after a successful transfer. `headed` is set
    // first, so `on_head` runs once and later calls only repeat its verdict; a sink without
    // `on_head` accepts the head.
    bool give_head(State& st)
    {
        if (st.headed)
            return !st.stopped;
        st.headed = true;
        if (st.sink->on_head && !st.sink->on_head(st.head))
            st.stopped = true;
        return !st.stopped;
    }

    std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* st = static_cast<State*>(user);
        if (!give_head(*st))
            return 0;
        // Unlike `on_head`, this function must be set. Returning 0 for a piece that holds bytes
        // makes curl give up with a write error.
        if (!st->sink->on_body(std::string_view(data, size * count))) {
            st->stopped = true;
            return 0;
        }
        return size * count;
    }

    // Curl copies the strings but keeps the pointers to `headers`, `error` and `st`, so these must
    // live until the transfer is over.
    void set_options(CURL* c, Request const& request, curl_slist* headers, char* error, State& st)
    {
        curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.max_redirects);
        // Only the two schemes the address rules know, also after a redirect.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Keeps curl from using signals for its timeouts, which does not go well with several
        // threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &st);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &st);
        if (request.connect_timeout_ms > 0)
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
        if (request.total_timeout_ms > 0)
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.total_timeout_ms);
        if (request.stall_timeout_s > 0) {
            // Fails a transfer that stays below one byte a second for the whole stall time, so a
            // slow but moving download goes on.
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.stall_timeout_s);
        }
        if (request.ca_file)
            curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
    }

}

Outcome get(Request const& request, Sink& sink)
{
    Outcome out;
    if (auto missing = net_libraries_missing()) {
        out.error = "the network library is missing (" + *missing + ")";
        out.kind = base::ErrorKind::not_found;
        return out;
    }
    // Threads that call `get` at the same time share one set-up, and the late ones wait for it to
    // finish.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        out.error = "cannot start the HTTP client";
        out.kind = base::ErrorKind::io;
        return out;
    }
    out.started = true;
    State st { &sink, {}, false, false };
    // Starts zeroed, so an empty text after a failure means curl gave no detail and its general
    // text for the code is used.
    char error[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    for (auto const& h : request.headers)
        headers = curl_slist_append(headers, h.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, &curl_slist_free_all);

    CURL* c = curl.get();
    set_options(c, request, headers, error, st);
    CURLcode rc = curl_easy_perform(c);
    out.stopped = st.stopped;
    if (rc == CURLE_OK) {
        // An empty body reaches no write: the head goes to the sink here.
        out.completed = give_head(st);
        // With an empty body `on_head` has only just run, so its refusal is read again;
        // `completed` is then false with no error text.
        out.stopped = st.stopped;
    } else if (!st.stopped) {
        // Filled in only when the sink did not stop the transfer. A partial file sets both flags,
        // a receive error only `receiving`.
        out.cut_short = rc == CURLE_PARTIAL_FILE;
        out.receiving = rc == CURLE_RECV_ERROR || rc == CURLE_PARTIAL_FILE;
        out.error = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
        out.kind = kind_of(rc);
    }
    out.headed = st.headed;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    // The address belongs to the curl handle, so it is copied before the handle is freed on
    // return.
    out.effective_url = effective ? effective : request.url;
    return out;
}

}
