// One HTTP GET with a time-out, a declared length and a cap on the body: what an application asks
// of a web server (a versions list) without trusting the answer's size. Defined in the toolkit
// half (zarn_appshell), on the toolkit's network access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace zarn::kit {

struct HttpResponse {
    enum class Outcome {
        Ok,            // status 2xx, the whole declared body received
        BadUrl,        // not an http or https URL
        NetworkError,  // no connection, refused, reset, a TLS failure, too many redirects
        TimedOut,      // no complete answer within the time-out
        HttpError,     // an answer whose status is not 2xx
        NoLength,      // an answer without a Content-Length (chunked, or read until closed)
        TooLarge,      // a declared or received body above the cap
        Truncated,     // the connection ended before the declared length arrived
        Cancelled,     // the caller's stop token asked to stop
    };
    Outcome outcome = Outcome::NetworkError;
    int status = 0;             // the HTTP status, 0 when none arrived
    std::string contentType;    // the Content-Type header as sent (may be empty)
    std::string body;           // only with Ok
    std::string error;          // what went wrong, for a log line (empty with Ok)

    bool ok() const { return outcome == Outcome::Ok; }
};

class HttpRequest {
public:
    struct Options {
        double timeoutSeconds = 20.0;       // for the whole exchange, connection included
        size_t maxBodyBytes = 1u << 20;     // a larger body is refused, declared or received
        int maxRedirects = 5;               // redirects followed; one more fails the request
    };

    // A blocking GET of `url` ("http://" or "https://"), on any thread but the main one (the
    // main thread would run a nested loop): the calling thread runs its own loop until the
    // answer is complete, the time-out passes or `stop` is requested. Needs the toolkit's
    // application object. Never throws.
    static HttpResponse get(const std::string& url, const Options& options, std::stop_token stop = {});
    static HttpResponse get(const std::string& url) { return get(url, Options{}); }

    // The length an answer declares, from its Content-Length as the toolkit keeps it: after a
    // redirect it joins each hop's value with ", ", the final answer's last. One answer may repeat
    // one value; anything else is no length (nullopt).
    static std::optional<uint64_t> declaredLength(std::string_view header, bool redirected);

    // The outcome's name, for logs and test messages.
    static const char* outcomeName(HttpResponse::Outcome outcome);
};

}  // namespace zarn::kit
