/*
 * Turns the SDK's failures into text. refusal() builds a StatusError from an HTTP reply, picking
 * the most useful message the body offers. Error and ServerError each hold one of several cases in
 * a variant, and their methods visit it: display() gives a sentence for people, debug() a
 * structured dump with quoted fields, and cause() the underlying error's text where there is one.
 * An Error that wraps a StatusError or ServerError hands display() and debug() on to it.
 */
#include <sdk/error.hpp>

#include <base/json/value.hpp>
#include <base/text.hpp>

namespace velquin::error {

namespace {

    // Joins several lambdas into one visitor, and std::visit picks the one that takes the current
    // case. Without a catch-all lambda, adding a case to the variant stops the code from compiling
    // until it is handled.
    template<class... F> struct overloaded : F... {
        using F::operator()...;
    };

    std::string path_text(std::filesystem::path const& p)
    {
        return base::text::lossy_utf8(p.native());
    }

    // Brings its own leading newline and heading, or nothing at all for blank output, so callers
    // can append it without a check. Despite the name, the whole trimmed output is kept.
    std::string output_tail(std::string const& output)
    {
        auto trimmed = base::text::trim(output);
        if (trimmed.empty())
            return {};
        return "\nserver output:\n" + std::string(trimmed);
    }

    // The first non-blank string among the places an engine puts its message.
    std::optional<std::string> message_of(boost::json::value const& json)
    {
        // Anything absent, not a string or blank counts as no message, so the search moves on to
        // the next place.
        auto pick = [](boost::json::value const* v) -> std::optional<std::string> {
            if (!v || !v->is_string())
                return std::nullopt;
            auto t = base::text::trim(std::string_view(v->get_string()));
            if (t.empty())
                return std::nullopt;
            return std::string(t);
        };
        auto pointer = [&](char const* p) -> boost::json::value const* {
            // With an error code, a path that does not resolve yields a null pointer instead of an
            // exception, and pick() accepts null.
            boost::system::error_code ec;
            return json.find_pointer(p, ec);
        };
        auto member = [&](char const* k) -> boost::json::value const* {
            return json.is_object() ? json.get_object().if_contains(k) : nullptr;
        };
        if (auto m = pick(pointer("/data/message")))
            return m;
        // "error" may be a string or an object. For {"error": {"message": "x"}} this lookup finds
        // an object and gives nothing, and the next one finds "x".
        if (auto m = pick(member("error")))
            return m;
        if (auto m = pick(pointer("/error/message")))
            return m;
        return pick(member("message"));
    }

    std::string debug_string(std::string_view s)
    {
        return base::text::quoted(s);
    }

}

// Uses the largest unit that fits at least once and keeps the exact remainder as a decimal
// fraction. 1,500,000 ns becomes "1.5ms" and 2,000 ms becomes "2s".
std::string format_duration(std::chrono::nanoseconds d)
{
    struct Unit {
        std::int64_t ns;
        char const* symbol;
    };
    static constexpr Unit units[]
        = { { 1'000'000'000, "s" }, { 1'000'000, "ms" }, { 1'000, "\xC2\xB5s" }, { 1, "ns" } };
    std::int64_t n = d.count();
    for (auto const& u : units) {
        // Nanoseconds accept whatever is left, so zero comes out as "0ns" and a negative duration
        // as a plain count of nanoseconds.
        if (n < u.ns && u.ns != 1)
            continue;
        std::string out = std::to_string(n / u.ns);
        if (std::int64_t rest = n % u.ns; rest != 0) {
            std::string digits = std::to_string(rest);
            // Pads the remainder with zeros to the unit's full width. For 1,050,000,000 ns the
            // rest is 50000000, eight digits where seconds need nine, so it becomes "050000000"
            // and the result is "1.05s"; without the padding it would read "1.5s".
            std::string fraction = std::string(std::to_string(u.ns).size() - 1 - digits.size(), '0') + digits;
            // The remainder is not zero here, so a non-zero digit stops the loop before the string
            // runs empty.
            while (fraction.back() == '0')
                fraction.pop_back();
            out += "." + fraction;
        }
        return out + u.symbol;
    }
    return "0ns";
}

// Builds the error for a reply the server refused. The message comes from the JSON body if it has
// one, else from the raw text if the body is not JSON, else from the status number.
Error refusal(std::uint16_t status, std::string url, std::string_view body)
{
    StatusError e;
    e.status = status;
    e.url = std::move(url);
    e.text = base::text::lossy_utf8(body);
    // Text that does not parse is not an error here; body simply keeps its initial value.
    if (auto parsed = base::json::parse(e.text))
        e.body = std::move(*parsed);
    if (auto m = message_of(e.body)) {
        // Raw text is used only while body is null, and at most its first 300 characters. A JSON
        // body with no usable message, such as {}, gives "HTTP 500" rather than the JSON itself.
        // The full text stays in e.text either way.
        e.message = std::move(*m);
    } else if (auto trimmed = base::text::trim(e.text); e.body.is_null() && !trimmed.empty()) {
        e.message = std::string(base::text::first_chars(trimmed, 300));
    } else {
        e.message = "HTTP " + std::to_string(status);
    }
    if (e.body.is_object()) {
        // A missing, blank or non-string name leaves the field unset, which debug() prints as
        // None.
        if (auto const* n = e.body.get_object().if_contains("name"); n && n->is_string()) {
            auto t = base::text::trim(std::string_view(n->get_string()));
            if (!t.empty())
                e.name = std::string(t);
        }
    }
    return Error { Error::Status { std::move(e) } };
}

// When refusal() found no message, the status appears twice: "HTTP 500 (HTTP 500 from ...)".
std::string StatusError::display() const
{
    return message + " (HTTP " + std::to_string(status) + " from " + url + ")";
}

// Strings are quoted, but body is written as JSON directly, so it appears as a value and not as an
// escaped string.
std::string StatusError::debug() const
{
    return "StatusError { status: " + std::to_string(status) + ", url: " + debug_string(url)
        + ", name: " + (name ? "Some(" + debug_string(*name) + ")" : std::string("None"))
        + ", message: " + debug_string(message) + ", body: " + base::json::write(body)
        + ", text: " + debug_string(text) + " }";
}

// Every lambda must return std::string, because std::visit needs one common result type.
std::string ServerError::display() const
{
    return std::visit(
        overloaded {
            [](NotFound const& e) {
                std::string looked;
                // The separator goes in front of each path after the first, so none trails at the
                // end.
                for (auto const& p : e.searched)
                    looked += (looked.empty() ? "" : ", ") + path_text(p);
                return "cannot find the velquin CLI (looked in: " + looked + "); install it with `curl -fsSL "
                    + std::string(install_script_url) + " | bash`, or pass its path";
            },
            [](Spawn const& e) { return "cannot start " + path_text(e.bin) + ": " + e.source.text(); },
            [](Exited const& e) {
                // The status is already text here and goes in as it is. The server's output
                // follows on its own lines, if it printed any.
                return "`" + path_text(e.bin) + " serve` exited (" + e.status + ") before it was listening"
                    + output_tail(e.output);
            },
            [](Timeout const& e) {
                // The limit is printed through format_duration(), so a timeout of 10 seconds reads
                // "within 10s".
                return "`" + path_text(e.bin) + " serve` did not say where it is listening within "
                    + format_duration(e.timeout) + output_tail(e.output);
            },
            [](Address const& e) {
                return "cannot read the server's address from " + base::text::quoted(e.line);
            },
            [](Engine const& e) { return "cannot install the velquin engine: " + e.reason; },
            [](NotLoopback const& e) {
                return "the engine announced " + base::text::quoted(e.url)
                    + ", which is not a loopback address; it is not used";
            },
        },
        value);
}

// Paths pass through path_text() before they are quoted, because quoting works on text and not on
// paths. The captured output is printed in full and untrimmed, unlike in display().
std::string ServerError::debug() const
{
    return std::visit(
        overloaded {
            [](NotFound const& e) {
                std::string list;
                for (auto const& p : e.searched)
                    list += (list.empty() ? "" : ", ") + debug_string(path_text(p));
                return "NotFound { searched: [" + list + "] }";
            },
            [](Spawn const& e) {
                return "Spawn { bin: " + debug_string(path_text(e.bin))
                    + ", source: " + debug_string(e.source.text()) + " }";
            },
            [](Exited const& e) {
                return "Exited { bin: " + debug_string(path_text(e.bin))
                    + ", status: " + debug_string(e.status) + ", output: " + debug_string(e.output) + " }";
            },
            [](Timeout const& e) {
                return "Timeout { bin: " + debug_string(path_text(e.bin)) + ", timeout: "
                    + format_duration(e.timeout) + ", output: " + debug_string(e.output) + " }";
            },
            [](Address const& e) { return "Address { line: " + debug_string(e.line) + " }"; },
            [](Engine const& e) { return "Engine { reason: " + debug_string(e.reason) + " }"; },
            [](NotLoopback const& e) { return "NotLoopback { url: " + debug_string(e.url) + " }"; },
        },
        value);
}

// Truncated, Decode and StreamRejected name the HTTP status because a reply had already begun;
// Transport has none to name.
std::string Error::display() const
{
    return std::visit(overloaded {
                          [](Status const& e) { return e.error.display(); },
                          [](Transport const& e) {
                              // Comparing with std::errc tests the portable condition and not a
                              // raw number, so a system code that maps to a timeout matches too.
                              // The system's own message is dropped from this sentence but still
                              // available from cause().
                              if (e.source == std::errc::timed_out)
                                  return "the server at " + e.url + " did not answer in time";
                              return "cannot reach the server at " + e.url + ": " + e.source.message();
                          },
                          [](Truncated const& e) {
                              return "the response body from " + e.url + " (status "
                                  + std::to_string(e.status) + ") was cut off: " + e.source.message();
                          },
                          [](Decode const& e) {
                              return "cannot read the response from " + e.url + " (status "
                                  + std::to_string(e.status) + "): " + e.source.text();
                          },
                          [](StreamRejected const& e) {
                              return "the server refused the event stream from " + e.url + " (status "
                                  + std::to_string(e.status) + "); not reconnecting";
                          },
                          [](Server const& e) { return e.error.display(); },
                          [](Request const& e) { return "cannot build the request: " + e.text; },
                      },
        value);
}

// Gives the text of the lower-level error behind this one. The generic lambda at the end catches
// the cases without a source, so a newly added case silently has no cause until it gets its own
// lambda. The return types are spelled out because a string and nullopt would otherwise be deduced
// as different types.
std::optional<std::string> Error::cause() const
{
    return std::visit(overloaded {
                          [](Transport const& e) -> std::optional<std::string> { return e.source.message(); },
                          [](Truncated const& e) -> std::optional<std::string> { return e.source.message(); },
                          [](Decode const& e) -> std::optional<std::string> { return e.source.text(); },
                          [](Server const& e) -> std::optional<std::string> {
                              // Of the server failures, only a failed start has its cause passed
                              // on; the others give nothing.
                              if (auto const* spawn = std::get_if<ServerError::Spawn>(&e.error.value))
                                  return spawn->source.text();
                              return std::nullopt;
                          },
                          [](auto const&) -> std::optional<std::string> { return std::nullopt; },
                      },
        value);
}

// Nested errors are wrapped by name, as in Server(NotFound { ... }), so the dump shows each level.
std::string Error::debug() const
{
    return std::visit(
        overloaded {
            [](Status const& e) { return "Status(" + e.error.debug() + ")"; },
            [](Transport const& e) {
                return "Transport { url: " + debug_string(e.url)
                    + ", source: " + debug_string(e.source.message()) + " }";
            },
            [](Truncated const& e) {
                return "Truncated { url: " + debug_string(e.url) + ", status: " + std::to_string(e.status)
                    + ", source: " + debug_string(e.source.message()) + " }";
            },
            [](Decode const& e) {
                // The reply's body appears here but not in display(), so this is the output to use
                // when finding out why decoding failed.
                return "Decode { url: " + debug_string(e.url) + ", status: " + std::to_string(e.status)
                    + ", body: " + debug_string(e.body) + ", source: " + debug_string(e.source.text()) + " }";
            },
            [](StreamRejected const& e) {
                return "StreamRejected { url: " + debug_string(e.url)
                    + ", status: " + std::to_string(e.status) + " }";
            },
            [](Server const& e) { return "Server(" + e.error.debug() + ")"; },
            [](Request const& e) { return "Request(" + debug_string(e.text) + ")"; },
        },
        value);
}

}
