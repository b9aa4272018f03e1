// HttpRequest against a server on 127.0.0.1: what comes back for good and bad answers, and that
// nothing waits past its time-out or its stop request. Requests run on a worker thread, as the
// applications' background work does.
#include "platform/appshell/HttpRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "tests/support/LocalHttpServer.h"

namespace zarn::kit {
namespace {

using Outcome = HttpResponse::Outcome;
using zarn::e2e::LocalHttpServer;

HttpResponse getOnWorker(const std::string& url, HttpRequest::Options options = {}, std::stop_token stop = {}) {
    return std::async(std::launch::async, [&] { return HttpRequest::get(url, options, stop); }).get();
}

TEST(HttpRequestTest, AnswersAreTakenOnlyWhenCompleteDeclaredAndWithinTheCap) {
    LocalHttpServer server;
    const std::string list = "<plist version=\"1.0\"><dict/></plist>";
    server.answer("/ok", LocalHttpServer::ok(list, "text/xml"));
    server.answer("/chunked", LocalHttpServer::chunked(list));
    server.answer("/missing", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot here\n");
    server.answer("/huge", "HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\nConnection: close\r\n\r\nabc");
    server.answer("/cut", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly this");
    server.answer("/closed", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nread until closed");
    server.answer("/badlength", "HTTP/1.1 200 OK\r\nContent-Length: ten\r\nConnection: close\r\n\r\n0123456789");

    const HttpResponse ok = getOnWorker(server.url("/ok"));
    EXPECT_EQ(ok.outcome, Outcome::Ok) << ok.error;
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, list);
    EXPECT_EQ(ok.contentType, "text/xml");
    EXPECT_TRUE(ok.error.empty());

    struct Row {
        const char* path;
        Outcome want;
        int status;
    };
    for (const Row& row : {Row{"/chunked", Outcome::NoLength, 200}, Row{"/closed", Outcome::NoLength, 200},
                           Row{"/badlength", Outcome::NoLength, 200}, Row{"/missing", Outcome::HttpError, 404},
                           Row{"/huge", Outcome::TooLarge, 200}, Row{"/cut", Outcome::Truncated, 200}}) {
        const HttpResponse r = getOnWorker(server.url(row.path));
        EXPECT_EQ(r.outcome, row.want) << row.path << ": " << HttpRequest::outcomeName(r.outcome) << " " << r.error;
        EXPECT_EQ(r.status, row.status) << row.path;
        EXPECT_TRUE(r.body.empty()) << row.path;
        EXPECT_FALSE(r.error.empty()) << row.path;
    }

    // A body over a smaller cap is refused even when declared.
    HttpRequest::Options small;
    small.maxBodyBytes = 10;
    EXPECT_EQ(getOnWorker(server.url("/ok"), small).outcome, Outcome::TooLarge);
}

TEST(HttpRequestTest, OnlyHttpAndHttpsUrlsAreFetched) {
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/list", "not a url", "", "http://", "https:///x"}) {
        const HttpResponse r = getOnWorker(url);
        EXPECT_EQ(r.outcome, Outcome::BadUrl) << url;
    }
}

TEST(HttpRequestTest, ASilentServerTimesOutAndAStopEndsTheWait) {
    LocalHttpServer server;
    server.hold("/silent");
    HttpRequest::Options quick;
    quick.timeoutSeconds = 0.5;
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse r = getOnWorker(server.url("/silent"), quick);
    EXPECT_EQ(r.outcome, Outcome::TimedOut) << r.error;
    EXPECT_TRUE(r.body.empty());
    // Bounded, not measured: the wait ended long before the default time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));

    std::stop_source stop;
    auto pending = std::async(std::launch::async, [&] { return HttpRequest::get(server.url("/silent"), {}, stop.get_token()); });
    ASSERT_TRUE(std::chrono::steady_clock::now() < start + std::chrono::seconds(60));
    // Once the request is waiting on the server, ask it to stop.
    for (int i = 0; i < 500 && server.requestCount("/silent") < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.request_stop();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_EQ(pending.get().outcome, Outcome::Cancelled);
}

std::string redirectTo(const std::string& location) {
    return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// A few hops reach the answer; a loop is left after the allowed number, with a word for the log.
TEST(HttpRequestTest, RedirectsAreFollowedAFewTimesOnly) {
    LocalHttpServer server;
    server.answer("/list", LocalHttpServer::ok("<plist/>"));
    server.answer("/hop1", redirectTo(server.url("/hop2")));
    server.answer("/hop2", redirectTo("/list"));
    const HttpResponse chained = getOnWorker(server.url("/hop1"));
    EXPECT_EQ(chained.outcome, Outcome::Ok) << chained.error;
    EXPECT_EQ(chained.body, "<plist/>");

    server.answer("/a", redirectTo(server.url("/b")));
    server.answer("/b", redirectTo("/a"));
    for (int allowed : {HttpRequest::Options{}.maxRedirects, 1}) {
        SCOPED_TRACE(allowed);
        const int before = server.requestCount("/a") + server.requestCount("/b");
        HttpRequest::Options options;
        options.maxRedirects = allowed;
        const HttpResponse loop = getOnWorker(server.url("/a"), options);
        EXPECT_EQ(loop.outcome, Outcome::NetworkError) << HttpRequest::outcomeName(loop.outcome);
        EXPECT_NE(loop.error.find("more than " + std::to_string(allowed) + " redirects"), std::string::npos) << loop.error;
        EXPECT_TRUE(loop.body.empty());
        // The first request and one per redirect followed. Under load the toolkit sends some of
        // them again (the test server takes one connection at a time), so the server's count is
        // only bounded: far below the toolkit's own limit of 50 hops.
        const int sent = server.requestCount("/a") + server.requestCount("/b") - before;
        EXPECT_GE(sent, allowed + 1);
        EXPECT_LE(sent, 2 * (allowed + 1));
    }
    EXPECT_LE(HttpRequest::Options{}.maxRedirects, 10);
}

// After a redirect the toolkit keeps every hop's Content-Length, joined with ", ", the final one
// last: the final answer's length counts, and a hop's empty body does not make it "not a number".
TEST(HttpRequestTest, TheDeclaredLengthIsTheFinalAnswers) {
    struct Row {
        const char* header;
        bool redirected;
        std::optional<uint64_t> want;
    };
    for (const Row& row : {Row{"8", false, 8}, Row{" 8\t", false, 8}, Row{"0, 8", true, 8}, Row{"0, 0, 8", true, 8},
                           Row{"8, 8", false, 8}, Row{"0, 8", false, std::nullopt}, Row{"ten", false, std::nullopt},
                           Row{"0, ten", true, std::nullopt}, Row{"", false, std::nullopt}, Row{"8,", true, std::nullopt},
                           Row{"-1", false, std::nullopt}, Row{"+8", false, std::nullopt},
                           Row{"18446744073709551615", false, std::nullopt}, Row{"1000000000000000000", false, 1000000000000000000ull}}) {
        EXPECT_EQ(HttpRequest::declaredLength(row.header, row.redirected), row.want)
            << "\"" << row.header << "\" redirected " << row.redirected;
    }
}

TEST(HttpRequestTest, NoServerIsANetworkError) {
    uint16_t port;
    {
        LocalHttpServer gone;
        port = gone.port();
    }
    const HttpResponse r = getOnWorker("http://127.0.0.1:" + std::to_string(port) + "/list");
    EXPECT_EQ(r.outcome, Outcome::NetworkError) << HttpRequest::outcomeName(r.outcome);
    EXPECT_FALSE(r.error.empty());
}

}  // namespace
}  // namespace zarn::kit
