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
    std::vector<CopyReport> CopyAll(const std::string& source, const std::string& target) {
        std::vector<CopyReport> reports;
        host->http().Copy(source, target, [&](const CopyReport& r) { reports.push_back(r); });
        EXPECT_TRUE(reports.empty()) << "reported inside the call";
        EXPECT_TRUE(PumpUntil([&] { return host->http().Running() == 0; }));
        return reports;
    }
    std::optional<HttpResponse> Fetch(const std::string& url, const std::string* post = nullptr) {
        std::optional<HttpResponse> answer;
        auto done = [&](const HttpResponse& r) { answer = r; };
        if (post)
            host->http().Post(url, *post, "application/json", done);
        else
            host->http().Get(url, done);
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
}

}  // namespace
}  // namespace vellory::platform
