// HttpRequest of HttpRequest.h, on Qt Network: a network access manager and a loop of the calling
// thread's own, for one request.
#include "platform/appshell/HttpRequest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>

namespace zarn::kit {
namespace {

using Outcome = HttpResponse::Outcome;

HttpResponse fail(Outcome outcome, std::string error) {
    HttpResponse r;
    r.outcome = outcome;
    r.error = std::move(error);
    return r;
}

// Runs one request to its end in the calling thread's loop.
class Exchange {
public:
    // The request starts here and run() must follow on the same thread. The slots take m_loop as
    // their context, so they are disconnected when it is destroyed.
    Exchange(const QUrl& url, const HttpRequest::Options& options, std::stop_token stop)
        : m_options(options), m_stop(std::move(stop)) {
        QNetworkRequest request(url);
        // The length checked is the length received: no transparent decompression.
        request.setRawHeader("Accept-Encoding", "identity");
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
        // A server that redirects in a loop is left after a few hops, not the toolkit's fifty; a
        // redirect never goes from https to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        // Values outside 0 to 20 are pulled in: -1 becomes 0, 50 becomes 20. run() reads the
        // clamped figure back for its message.
        request.setMaximumRedirectsAllowed(std::clamp(options.maxRedirects, 0, 20));
        m_reply = m_manager.get(request);
        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, &m_loop, [this] { checkHeaders(); });
        QObject::connect(m_reply, &QNetworkReply::readyRead, &m_loop, [this] { readBody(); });
        QObject::connect(m_reply, &QNetworkReply::finished, &m_loop, [this] { m_loop.quit(); });
        QObject::connect(m_reply, &QNetworkReply::redirected, &m_loop, [this] { m_redirected = true; });

        // Zero, negative, infinite and NaN timeouts fall back to 20 seconds, and anything above an
        // hour is cut to 3600; 0.5 gives a 500 ms timer. It is started once, so redirects and body
        // share the allowance.
        const double seconds = std::isfinite(options.timeoutSeconds) && options.timeoutSeconds > 0
                                   ? std::min(options.timeoutSeconds, 3600.0)
                                   : 20.0;
        m_timeout.setSingleShot(true);
        m_timeout.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timeout, &QTimer::timeout, &m_loop, [this] { stopWith(Outcome::TimedOut, "no answer in time"); });
        m_timeout.start(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
        // The token is looked at every 50 ms from within the loop, which keeps abort() on the
        // thread that owns the reply, whichever thread asks for the stop.
        if (m_stop.stop_possible()) {
            QObject::connect(&m_stopPoll, &QTimer::timeout, &m_loop, [this] {
                if (m_stop.stop_requested()) stopWith(Outcome::Cancelled, "cancelled");
            });
            m_stopPoll.start(std::chrono::milliseconds(50));
        }
    }

    // Waits for the end, then sorts the result, the first match winning: a verdict of stopWith(),
    // the redirect limit, the HTTP status, a network error, the length. The body is handed over
    // only with Ok; status and content type are filled in for failures too.
    HttpResponse run() {
        // A finished reply emits no second finished signal, so entering the loop then would wait
        // for the timeout. User input is held back, but this thread's other events are still
        // delivered, so its code can run during the wait.
        if (!m_reply->isFinished()) m_loop.exec(QEventLoop::ExcludeUserInputEvents);
        m_timeout.stop();
        m_stopPoll.stop();
        // Picks up bytes still unread at the end. It can itself set TooLarge, so it must come
        // before the check of m_outcome.
        readBody();
        HttpResponse r;
        r.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.contentType = m_reply->header(QNetworkRequest::ContentTypeHeader).toString().toStdString();
        // abort() leaves an error on the reply as well, so the recorded reason must be used before
        // that error is looked at.
        if (m_outcome) {
            r.outcome = *m_outcome;
            r.error = m_error;
            return r;
        }
        if (m_reply->error() == QNetworkReply::TooManyRedirectsError) {
            r.outcome = Outcome::NetworkError;
            r.error = "more than " + std::to_string(m_reply->request().maximumRedirectsAllowed()) + " redirects";
            return r;
        }
        // Qt reports a 404 as a reply error too, so the status is tested first to name it. Status
        // 0 means no HTTP status was received, and is left to the checks below.
        if (r.status != 0 && (r.status < 200 || r.status > 299)) {
            r.outcome = Outcome::HttpError;
            r.error = "HTTP status " + std::to_string(r.status);
            return r;
        }
        if (m_reply->error() != QNetworkReply::NoError) {
            // A declared length that did not arrive is a cut answer, not a network failure.
            if (m_length && m_body.size() < *m_length) {
                r.outcome = Outcome::Truncated;
                r.error = "the connection ended after " + std::to_string(m_body.size()) + " of " +
                          std::to_string(*m_length) + " bytes";
                return r;
            }
            r.outcome = Outcome::NetworkError;
            r.error = m_reply->errorString().toStdString();
            return r;
        }
        if (!m_length) {
            r.outcome = Outcome::NoLength;
            r.error = "the answer has no Content-Length";
            return r;
        }
        if (m_body.size() != *m_length) {
            r.outcome = Outcome::Truncated;
            r.error = "received " + std::to_string(m_body.size()) + " bytes of " + std::to_string(*m_length);
            return r;
        }
        r.outcome = Outcome::Ok;
        r.body = std::move(m_body);
        return r;
    }

private:
    // The first reason stands: a timeout after TooLarge changes nothing. m_outcome is set before
    // abort(), because abort() emits finished at once and slots run from it must already see the
    // verdict.
    void stopWith(Outcome outcome, std::string error) {
        if (m_outcome) return;
        m_outcome = outcome;
        m_error = std::move(error);
        m_reply->abort();  // finishes the reply, which ends the loop
        m_loop.quit();
    }

    void checkHeaders() {
        if (m_outcome) return;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A redirect is followed by the manager; its headers say nothing of the final answer.
        if (status >= 300 && status < 400) return;
        // An error answer such as a 404 may lack a length; it is left to run(), which reports it
        // by its status.
        if (!m_reply->hasRawHeader("Content-Length")) {
            // Without a length the answer is refused at once (it could run on without end).
            if (status >= 200 && status < 300) stopWith(Outcome::NoLength, "the answer has no Content-Length");
            return;
        }
        const QByteArray raw = m_reply->rawHeader("Content-Length");
        const std::optional<uint64_t> declared =
            HttpRequest::declaredLength(std::string_view(raw.constData(), size_t(raw.size())), m_redirected);
        if (!declared) {
            stopWith(Outcome::NoLength, "the answer's Content-Length is not a number");
            return;
        }
        const uint64_t length = *declared;
        // Compared in 64 bits, before the narrowing to size_t below. A length equal to the limit
        // passes.
        if (length > m_options.maxBodyBytes) {
            stopWith(Outcome::TooLarge, "the answer declares " + std::to_string(length) + " bytes, more than " +
                                            std::to_string(m_options.maxBodyBytes));
            return;
        }
        m_length = size_t(length);
    }

    void readBody() {
        if (m_outcome || !m_reply) return;
        const qint64 available = m_reply->bytesAvailable();
        if (available <= 0) return;
        // Tested before reading, so m_body never grows past the limit: with a limit of 100 and 90
        // held, 20 waiting bytes end the request. This also bounds error answers that declare no
        // length.
        if (m_body.size() + size_t(available) > m_options.maxBodyBytes) {
            stopWith(Outcome::TooLarge, "the answer's body runs past " + std::to_string(m_options.maxBodyBytes) + " bytes");
            return;
        }
        const QByteArray chunk = m_reply->read(available);
        m_body.append(chunk.constData(), size_t(chunk.size()));
    }

    HttpRequest::Options m_options;
    std::stop_token m_stop;
    QEventLoop m_loop;
    QNetworkAccessManager m_manager;
    QNetworkReply* m_reply = nullptr;  // the manager's child
    QTimer m_timeout, m_stopPoll;
    std::optional<Outcome> m_outcome;
    std::string m_error;
    std::optional<size_t> m_length;
    bool m_redirected = false;
    std::string m_body;
};

}  // namespace

// Blocks the calling thread until the exchange ends. Bad URLs and stops already requested are
// turned away before any connection is made, and an exception from the exchange comes back as
// NetworkError with its text.
HttpResponse HttpRequest::get(const std::string& url, const Options& options, std::stop_token stop) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != "http" && scheme != "https"))
        return fail(Outcome::BadUrl, "not an http or https URL: " + url);
    if (!QCoreApplication::instance()) return fail(Outcome::NetworkError, "no application object");
    if (stop.stop_requested()) return fail(Outcome::Cancelled, "cancelled");
    try {
        Exchange exchange(parsed, options, std::move(stop));
        return exchange.run();
    } catch (const std::exception& e) {
        return fail(Outcome::NetworkError, e.what());
    } catch (...) {
        return fail(Outcome::NetworkError, "unknown failure");
    }
}

// Reads a Content-Length that may hold a comma-separated list. "5, 5" gives 5; "5, 7" gives
// nothing, but 7 after a redirect, where the last value counts. An empty item, as in "5,", or a
// sign refuses the whole header.
std::optional<uint64_t> HttpRequest::declaredLength(std::string_view header, bool redirected) {
    std::optional<uint64_t> first, last;
    for (;;) {
        const size_t comma = header.find(',');
        std::string_view part = header.substr(0, comma);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
        if (part.empty() || part.size() > 19) return std::nullopt;  // 19 digits stay within 64 bits
        uint64_t value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + uint64_t(c - '0');
        }
        if (!first) first = value;
        // Within one answer, differing lengths leave the body's end unknown.
        if (!redirected && value != *first) return std::nullopt;
        last = value;
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return last;
}

// There is no default case, so a compiler can warn when an outcome is added without a name.
const char* HttpRequest::outcomeName(HttpResponse::Outcome outcome) {
    switch (outcome) {
        case Outcome::Ok: return "ok";
        case Outcome::BadUrl: return "bad URL";
        case Outcome::NetworkError: return "network error";
        case Outcome::TimedOut: return "timed out";
        case Outcome::HttpError: return "HTTP error";
        case Outcome::NoLength: return "no length";
        case Outcome::TooLarge: return "too large";
        case Outcome::Truncated: return "truncated";
        case Outcome::Cancelled: return "cancelled";
    }
    return "?";
}

}  // namespace zarn::kit
