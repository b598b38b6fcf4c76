/*
 * Runs one blocking HTTP GET through libcurl and hands the answer to the caller's Sink as it
 * arrives. A State on get's stack links the callbacks: on_header collects the newest response's
 * head, on_body passes that head on before the first piece of body, and either sink function can
 * end the transfer by returning false. The Outcome then tells a completed transfer from a stopped
 * or failed one. An HTTP error status is no failure here; judging it is left to the sink.
 */
#include <app/update/http.hpp>

#include <base/text.hpp>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace update::http {

namespace {

    struct State {
        Sink* sink;
        Head head;
        bool headed = false;
        bool stopped = false;
    };

    // The prefix must already be in lower case, since only s is lowered.
    bool starts_with_ci(std::string_view s, std::string_view prefix)
    {
        return s.size() >= prefix.size() && base::text::ascii_lower(s.substr(0, prefix.size())) == prefix;
    }

    // Headers of every response arrive here; a new status line starts over, so what stays is the
    // last response's (after redirects).
    std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* st = static_cast<State*>(user);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            st->head = {};
            // The three characters after the first blank are the code: "HTTP/1.1 404 Not Found"
            // gives 404.
            auto space = line.find(' ');
            if (space != std::string_view::npos)
                st->head.status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        } else if (starts_with_ci(line, "content-length:")) {
            st->head.content_length = std::string(line.substr(15));
            while (!st->head.content_length->empty()
                && (st->head.content_length->back() == '\r' || st->head.content_length->back() == '\n'))
                st->head.content_length->pop_back();
        }
        return size * count;
    }

    // Gives the head to the sink at most once, however often it is called, and returns whether the
    // transfer may go on. It waits for the first piece of body or the end of the transfer, because
    // on_header can't know whether a redirect will bring another head.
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
        if (!st->sink->on_body(std::string_view(data, size * count))) {
            // Returning 0 for a piece that holds bytes makes libcurl end with a write error;
            // stopped lets get tell this from a real failure.
            st->stopped = true;
            return 0;
        }
        return size * count;
    }

}

Outcome get(Request const& request, Sink& sink)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    Outcome out;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        out.error = "cannot start the HTTP client";
        return out;
    }
    State st { &sink, {}, false, false };
    char error[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    for (auto const& h : request.headers)
        headers = curl_slist_append(headers, h.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, &curl_slist_free_all);

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // Only the two schemes the address rule knows, also after a redirect.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which don't go together with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &st);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &st);
    if (request.connect_timeout_ms > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
    if (request.total_timeout_ms > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.total_timeout_ms);
    // Stalled means under 1 byte a second for stall_timeout_s seconds; a slow but moving transfer
    // goes on.
    if (request.stall_timeout_s > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.stall_timeout_s);
    }
    if (request.ca_file)
        curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());

    CURLcode rc = curl_easy_perform(c);
    out.stopped = st.stopped;
    if (rc == CURLE_OK) {
        // An empty body reaches no write: the head goes to the sink here.
        out.completed = give_head(st);
        out.stopped = st.stopped;
    } else if (!st.stopped) {
        out.cut_short = rc == CURLE_PARTIAL_FILE;
        out.error = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
    }
    out.headed = st.headed;
    return out;
}

}
