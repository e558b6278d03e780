// tests/platform/http_test.cpp: GET, POST and background copies against the stand-in resource
// server on loopback, reported through the host's pump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/http.h"
#include "tests/support/resource_world.h"

namespace vellory::platform {
namespace {

using devserver::ResourceFault;

class HttpTest : public testing::ResourceWorld {
protected:
    // Runs one copy to its end; returns every report.
    std::vector<CopyReport> CopyAll(const std::string& source, const std::string& target, UrlCheck check = {},
                                    std::uint64_t max_bytes = 0) {
        std::vector<CopyReport> reports;
        host->http().Copy(source, target, [&](const CopyReport& r) { reports.push_back(r); }, std::move(check),
                          max_bytes);
        EXPECT_TRUE(reports.empty()) << "reported inside the call";
        EXPECT_TRUE(PumpUntil([&] { return host->http().Running() == 0; }));
        return reports;
    }
    std::optional<HttpResponse> Fetch(const std::string& url, const std::string* post = nullptr, UrlCheck check = {}) {
        std::optional<HttpResponse> answer;
        auto done = [&](const HttpResponse& r) { answer = r; };
        if (post)
            host->http().Post(url, *post, "application/json", done, std::move(check));
        else
            host->http().Get(url, done, std::move(check));
        EXPECT_FALSE(answer) << "answered inside the call";
        EXPECT_TRUE(PumpUntil([&] { return answer.has_value(); }));
        return answer;
    }
};

// A GET brings the body; a POST carries its body to the server and brings the answer back.
TEST_F(HttpTest, GetAndPostCarryTheirBodies) {
    Serve("hello.txt", "hello there");
    auto got = Fetch(Url("hello.txt"));
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->ok);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "hello there");

    const std::string body = R"({"token":"x"})";
    auto posted = Fetch(Url("hello.txt"), &body);
    ASSERT_TRUE(posted);
    EXPECT_TRUE(posted->ok);
    EXPECT_EQ(posted->body, "hello there");
    EXPECT_EQ(server->PostBodies(), std::vector<std::string>{body});
}

// Error statuses, a refused link and a protocol other than http(s) are failures, not answers.
TEST_F(HttpTest, FailedRequestsAreReportedAsFailures) {
    Serve("hello.txt", "hello");
    int refused_port = 0;
    {
        devserver::ResourceServer gone(ServerOptions());
        refused_port = gone.port();
    }
    struct Case {
        const char* name;
        ResourceFault fault;
        std::string url;
        const char* error;   // a part of the error text
    } cases[] = {
        {"404", ResourceFault::NotFound, Url("hello.txt"), "HTTP status 404"},
        {"500", ResourceFault::ServerError, Url("hello.txt"), "HTTP status 500"},
        {"missing file", ResourceFault::None, Url("nothing.txt"), "HTTP status 404"},
        {"refused", ResourceFault::None, "http://127.0.0.1:" + std::to_string(refused_port) + "/hello.txt", ""},
        {"file scheme", ResourceFault::None, "file://" + (served.path() / "hello.txt").string(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->SetFault(c.fault);
        auto answer = Fetch(c.url);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->ok);
        EXPECT_FALSE(answer->error.empty());
        EXPECT_NE(answer->error.find(c.error), std::string::npos) << answer->error;
    }
}

// A copy reports Started, rising progress and one end; only a complete body reaches the target's
// name, and no partial file stays behind.
TEST_F(HttpTest, CopyEndsOnceAndLeavesOnlyWholeFiles) {
    const std::string content = Pattern(6000);
    Serve("pack.zip", content);
    struct Case {
        const char* name;
        ResourceFault fault;
        bool finished;
        const char* error;
    } cases[] = {
        {"whole", ResourceFault::None, true, ""},
        {"slow", ResourceFault::SlowBody, true, ""},
        {"404", ResourceFault::NotFound, false, "HTTP status 404"},
        {"500", ResourceFault::ServerError, false, "HTTP status 500"},
        {"dropped mid-body", ResourceFault::DropMidBody, false, ""},
        {"wrong length", ResourceFault::WrongLength, false, ""},
    };
    const std::string target = "/system/appdata/d/pack.zip";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Real(target));
        server->SetFault(c.fault);
        auto reports = CopyAll(Url("pack.zip"), target);
        ASSERT_GE(reports.size(), 2u);
        EXPECT_EQ(reports.front().status, CopyStatus::Started);
        std::uint64_t last = 0;
        for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
            EXPECT_EQ(reports[i].status, CopyStatus::InProgress);
            EXPECT_GE(reports[i].copied, last);
            last = reports[i].copied;
        }
        const CopyReport& end = reports.back();
        EXPECT_EQ(end.status, c.finished ? CopyStatus::Finished : CopyStatus::Failed);
        EXPECT_NE(end.error.find(c.error), std::string::npos) << end.error;
        EXPECT_FALSE(std::filesystem::exists(Real(target + ".part")));
        if (c.finished) {
            EXPECT_EQ(Read(Real(target)), content);
        } else {
            EXPECT_FALSE(end.error.empty());
            EXPECT_FALSE(std::filesystem::exists(Real(target)));
        }
        if (c.fault == ResourceFault::SlowBody) {
            EXPECT_GT(reports.size(), 3u) << "progress along the way";
        }
    }
}

// Redirects are followed hop by hop, each hop checked: a POST follows none, a hop the caller's
// check refuses or that leaves http(s) ends the request, and so does a sixth hop. Only a 2xx
// answer is a success; a redirect without its address is not.
TEST_F(HttpTest, RedirectsFollowOnlyWhereTheRulesAllow) {
    Serve("hello.txt", "hello there");
    server->SetAnswer("/moved", 302, Url("hello.txt"));
    server->SetAnswer("/twice", 301, Url("moved"));
    server->SetAnswer("/loop", 307, Url("loop"));
    server->SetAnswer("/away", 302, "http://evil.invalid/hello.txt");
    server->SetAnswer("/ftp", 302, "ftp://127.0.0.1/hello.txt");
    server->SetAnswer("/nowhere", 302);
    const std::string base = server->BaseUrl();
    const UrlCheck on_loopback = [base](const std::string& url) { return url.rfind(base, 0) == 0; };
    const std::string body = "receipt";
    const struct {
        const char* name;
        std::string url;
        bool post;
        const char* error;   // "" for a success
    } cases[] = {
        {"one hop", Url("moved"), false, ""},
        {"two hops", Url("twice"), false, ""},
        {"a POST names why", Url("moved"), true, "a request with a body follows no redirect"},
        {"loop", Url("loop"), false, "too many redirects"},
        {"off the allowed hosts", Url("away"), false, "Redirect to 'http://evil.invalid/hello.txt' refused: not an allowed address"},
        {"another scheme", Url("ftp"), false, "not an http(s) address"},
        {"no address", Url("nowhere"), false, "HTTP status 302"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = Fetch(c.url, c.post ? &body : nullptr, on_loopback);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->ok, !*c.error) << answer->error;
        EXPECT_NE(answer->error.find(c.error), std::string::npos) << answer->error;
        if (!*c.error) {
            EXPECT_EQ(answer->body, "hello there");
        }
    }
    EXPECT_EQ(server->RequestCount("/loop"), 6);
}

// A copy succeeds only with a 2xx answer that has a body, and stops at its size cap; whatever
// fails leaves neither the file nor its partial copy.
TEST_F(HttpTest, CopiesNeedABodyAndStopAtTheirCap) {
    const std::string content = Pattern(6000);
    Serve("pack.zip", content);
    server->SetAnswer("/moved.zip", 302, Url("pack.zip"));
    server->SetAnswer("/nowhere.zip", 302);
    server->SetAnswer("/empty.zip", 204);
    server->SetAnswer("/unchanged.zip", 304);
    const struct {
        const char* name;
        std::string url;
        std::uint64_t max_bytes;
        const char* error;   // "" for a finished copy
    } cases[] = {
        {"redirected", Url("moved.zip"), 0, ""},
        {"within its cap", Url("pack.zip"), 6000, ""},
        {"redirect without an address", Url("nowhere.zip"), 0, "HTTP status 302"},
        {"no content", Url("empty.zip"), 0, "HTTP status 204"},
        {"not modified", Url("unchanged.zip"), 0, "HTTP status 304"},
        {"past its cap", Url("pack.zip"), 1000, "The file is larger than 1000 bytes"},
    };
    const std::string target = "/system/appdata/d/pack.zip";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Real(target));
        auto reports = CopyAll(c.url, target, {}, c.max_bytes);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().status, *c.error ? CopyStatus::Failed : CopyStatus::Finished);
        EXPECT_NE(reports.back().error.find(c.error), std::string::npos) << reports.back().error;
        EXPECT_FALSE(std::filesystem::exists(Real(target + ".part")));
        if (*c.error)
            EXPECT_FALSE(std::filesystem::exists(Real(target)));
        else
            EXPECT_EQ(Read(Real(target)), content);
    }
    WriteFile(data.path() / "shipped.zip", content);
    auto local = CopyAll("shipped.zip", target, {}, 100);
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(local.back().error, "The file is larger than 100 bytes");
}

// A body that stops moving fails after the stall time-out.
TEST_F(HttpTest, StalledCopyTimesOut) {
    Build({2000, 1, {}});
    server = nullptr;
    server = std::make_unique<devserver::ResourceServer>(ServerOptions(16, 4000));
    Serve("pack.zip", Pattern(64));
    server->SetFault(ResourceFault::SlowBody);
    auto reports = CopyAll(Url("pack.zip"), "/system/appdata/d/pack.zip");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().status, CopyStatus::Failed);
    EXPECT_FALSE(std::filesystem::exists(Real("/system/appdata/d/pack.zip")));
}

// A copy cancelled from its own handler never reports again and leaves nothing on disk.
TEST_F(HttpTest, CancelledCopyNeverReportsAgain) {
    Serve("pack.zip", Pattern(4000));
    server->SetFault(ResourceFault::SlowBody);
    std::vector<CopyStatus> seen;
    BackgroundCopyPtr copy;
    copy = host->http().Copy(Url("pack.zip"), "/system/appdata/d/pack.zip", [&](const CopyReport& r) {
        seen.push_back(r.status);
        if (r.status == CopyStatus::InProgress) copy->Cancel();
    });
    ASSERT_TRUE(PumpUntil([&] { return host->http().Running() == 0; }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back(), CopyStatus::InProgress);
    for (int i = 0; i < 5; ++i) host->Pump();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(Real("/system/appdata/d/pack.zip")));
    EXPECT_FALSE(std::filesystem::exists(Real("/system/appdata/d/pack.zip.part")));
    copy->Cancel();   // again, after the end: nothing
}

// A file of the file system copies through the same reports; a missing one fails.
TEST_F(HttpTest, FileToFileCopy) {
    WriteFile(data.path() / "shipped.zip", "shipped pack");
    auto reports = CopyAll("shipped.zip", "/system/appdata/d/shipped.zip");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().status, CopyStatus::Started);
    EXPECT_EQ(reports.back().status, CopyStatus::Finished);
    EXPECT_EQ(Read(Real("/system/appdata/d/shipped.zip")), "shipped pack");

    reports = CopyAll("absent.zip", "/system/appdata/d/absent.zip");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().status, CopyStatus::Failed);
    EXPECT_EQ(reports.back().error, "Can't open file 'absent.zip'");
    EXPECT_FALSE(std::filesystem::exists(Real("/system/appdata/d/absent.zip")));
}

// https: a certificate that no known authority signed is refused; trusted, the same server answers.
TEST_F(HttpTest, HttpsCertificatesAreVerified) {
    const auto cert = served.path() / "cert.pem";
    const auto key = served.path() / "key.pem";
    const std::string make_cert = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                                  " -addext subjectAltName=IP:127.0.0.1 -keyout '" + key.string() + "' -out '" +
                                  cert.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make_cert.c_str()), 0) << "openssl makes the test certificate";
    Serve("hello.txt", "over tls");
    devserver::ResourceServerOptions tls = ServerOptions();
    tls.cert_file = cert;
    tls.key_file = key;
    server = std::make_unique<devserver::ResourceServer>(tls);
    ASSERT_EQ(Url("hello.txt").rfind("https://", 0), 0u);

    auto refused = Fetch(Url("hello.txt"));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->ok);
    EXPECT_FALSE(refused->error.empty());
    auto copied = CopyAll(Url("hello.txt"), "/system/appdata/d/hello.txt");
    ASSERT_FALSE(copied.empty());
    EXPECT_EQ(copied.back().status, CopyStatus::Failed);
    EXPECT_FALSE(std::filesystem::exists(Real("/system/appdata/d/hello.txt")));

    Build({2000, 2, cert.string()});
    auto trusted = Fetch(Url("hello.txt"));
    ASSERT_TRUE(trusted);
    EXPECT_TRUE(trusted->ok) << trusted->error;
    EXPECT_EQ(trusted->body, "over tls");

    // Once on https, a redirect never leads back to plain http.
    devserver::ResourceServer plain(ServerOptions());
    server->SetAnswer("/down", 302, plain.BaseUrl() + "hello.txt");
    auto downgraded = Fetch(Url("down"));
    ASSERT_TRUE(downgraded);
    EXPECT_FALSE(downgraded->ok);
    EXPECT_NE(downgraded->error.find("from https to http"), std::string::npos) << downgraded->error;
    EXPECT_EQ(plain.RequestCount("/hello.txt"), 0);
}

}  // namespace
}  // namespace vellory::platform
