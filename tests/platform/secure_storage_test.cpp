// tests/platform/secure_storage_test.cpp: the memory and file stores, and the choice of the
// secret service (a stand-in `secret-tool` script on PATH) or the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "platform/error.h"
#include "platform/secure_storage.h"
#include "tests/support/log_oracle.h"
#include "tests/support/temp_dir.h"

namespace vellory {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

std::string ReadReal(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets an environment variable for one scope (nullptr unsets it).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_.c_str(), old_->c_str(), 1) : ::unsetenv(name_.c_str()); }

private:
    std::string name_;
    std::optional<std::string> old_;
};

const std::string kTricky = "tok\"en\n\\ \xc3\xa9 {\"x\":1}";

// Every store keeps what it is given, byte for byte, and forgets what is removed.
TEST(SecureStorage, StoresKeepValues) {
    testing::LogOracle log;
    testing::TempDir tmp;
    struct Case { const char* name; std::function<std::unique_ptr<platform::SecureStorage>()> make; };
    const Case cases[] = {
        {"memory", [] { return platform::CreateMemorySecureStorage(); }},
        {"file", [&] { return platform::CreateFileSecureStorage(tmp.path() / "secrets.json"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = c.make();
        EXPECT_EQ(store->Get("1/FacebookLoginToken"), std::nullopt);
        store->Set("1/FacebookLoginToken", "first");
        store->Set("1/FacebookLoginToken", kTricky);
        store->Set("2/VkLoginToken", "other");
        EXPECT_EQ(store->Get("1/FacebookLoginToken"), kTricky);
        store->Remove("1/FacebookLoginToken");
        store->Remove("never set");
        EXPECT_EQ(store->Get("1/FacebookLoginToken"), std::nullopt);
        EXPECT_EQ(store->Get("2/VkLoginToken"), "other");
    }
    // The file outlives its store.
    EXPECT_EQ(platform::CreateFileSecureStorage(tmp.path() / "secrets.json")->Get("2/VkLoginToken"), "other");
    EXPECT_THAT(log.Joined(), Not(HasSubstr("other")));
}

// The file is readable by its user alone from its first write, whatever the umask, and is put
// back to that when found wider; its folder is made private too.
TEST(SecureStorage, FileIsReadableByItsUserAlone) {
    testing::LogOracle log;
    testing::TempDir tmp;
    fs::path file = tmp.path() / "new_folder" / "secrets.json";
    mode_t old_umask = ::umask(0);
    auto store = platform::CreateFileSecureStorage(file);
    store->Set("k", "v");
    ::umask(old_umask);
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(file.parent_path()), 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1);

    ::chmod(file.c_str(), 0644);
    EXPECT_EQ(store->Get("k"), "v");
    EXPECT_EQ(ModeOf(file), 0600u);
    ::chmod(file.c_str(), 0666);
    store->Set("k", "w");
    EXPECT_EQ(ModeOf(file), 0600u);
}

// A damaged file reads as empty (logged without its content) and the next value replaces it.
TEST(SecureStorage, DamagedFileStartsEmpty) {
    testing::LogOracle log;
    testing::TempDir tmp;
    fs::path file = tmp.path() / "secrets.json";
    std::ofstream(file) << "{\"k\": \"half-written-secret";
    log.Expect("Can't read secure storage file '" + file.string() + "'; starting empty");
    auto store = platform::CreateFileSecureStorage(file);
    EXPECT_EQ(store->Get("k"), std::nullopt);
    store->Set("k", "v");
    EXPECT_EQ(platform::CreateFileSecureStorage(file)->Get("k"), "v");
    EXPECT_THAT(log.Joined(), Not(HasSubstr("half-written")));
}

// A stand-in for the secret service's command: it keeps secrets as files and records its
// command lines, so a test can see that no value was ever passed there.
class SecretService : public ::testing::Test {
protected:
    testing::TempDir tmp;
    fs::path bin = tmp.path() / "bin";
    fs::path vault = tmp.path() / "vault";
    fs::path fallback = tmp.path() / "fallback" / "secrets.json";
    testing::LogOracle log;
    ScopedEnv vault_env{"FAKE_SECRET_VAULT", vault.c_str()};
    std::optional<ScopedEnv> path_env;
    std::optional<ScopedEnv> bus_env;

    void InstallTool(bool answers) {
        fs::create_directories(bin);
        fs::create_directories(vault);
        fs::path tool = bin / "secret-tool";
        std::ofstream(tool) << "#!/bin/sh\n"
                               "echo \"$@\" >> \"$FAKE_SECRET_VAULT/argv.log\"\n"
                            << (answers ? "" : "exit 1\n")
                            << "cmd=$1; shift; key=\n"
                               "while [ $# -gt 0 ]; do [ \"$1\" = key ] && key=$2; shift; done\n"
                               "key=$(printf %s \"$key\" | od -An -tx1 | tr -d ' \\n')\n"
                               "case $cmd in\n"
                               "  store) cat > \"$FAKE_SECRET_VAULT/s_$key\" ;;\n"
                               "  lookup) [ -f \"$FAKE_SECRET_VAULT/s_$key\" ] || exit 1; cat \"$FAKE_SECRET_VAULT/s_$key\" ;;\n"
                               "  clear) rm -f \"$FAKE_SECRET_VAULT/s_$key\" ;;\n"
                               "  *) exit 2 ;;\n"
                               "esac\n";
        fs::permissions(tool, fs::perms::owner_all);
    }
    void UsePath(const fs::path& folder) { path_env.emplace("PATH", (folder.string() + ":/usr/bin:/bin").c_str()); }
    void UseBus(const char* address) { bus_env.emplace("DBUS_SESSION_BUS_ADDRESS", address); }
};

// With the command on PATH and a session bus, secrets go to the service, on stdin only.
TEST_F(SecretService, UsedWhenItAnswers) {
    InstallTool(true);
    UsePath(bin);
    UseBus("unix:path=/run/user/0/bus");
    auto store = platform::CreateSecureStorage(fallback);
    EXPECT_TRUE(log.Contains("Secure storage: secret service"));

    store->Set("1/QuenvarLoginToken", kTricky);
    EXPECT_EQ(store->Get("1/QuenvarLoginToken"), kTricky);
    EXPECT_EQ(store->Get("2/QuenvarLoginToken"), std::nullopt);
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(vault))
        if (e.path().filename().string().rfind("s_", 0) == 0) kept.push_back(ReadReal(e.path()));
    EXPECT_EQ(kept, std::vector<std::string>{kTricky});   // the probe was cleared
    store->Remove("1/QuenvarLoginToken");
    EXPECT_EQ(store->Get("1/QuenvarLoginToken"), std::nullopt);

    std::string argv = ReadReal(vault / "argv.log");
    EXPECT_THAT(argv, HasSubstr("store --label=Vellory 1/QuenvarLoginToken application vellory key 1/QuenvarLoginToken"));
    EXPECT_THAT(argv, HasSubstr("lookup application vellory key 1/QuenvarLoginToken"));
    EXPECT_THAT(argv, HasSubstr("clear application vellory key 1/QuenvarLoginToken"));
    EXPECT_THAT(argv, Not(HasSubstr("tok")));
    EXPECT_FALSE(fs::exists(fallback));
    EXPECT_THAT(log.Joined(), Not(HasSubstr("tok")));
}

// No command, no bus, or a service that does not answer: the private file takes over.
TEST_F(SecretService, FileWhenItCannotBeUsed) {
    struct Case { const char* name; bool tool; bool answers; const char* bus; };
    const Case cases[] = {
        {"no command on PATH", false, true, "unix:path=/run/user/0/bus"},
        {"no session bus", true, true, nullptr},
        {"empty bus address", true, true, ""},
        {"service does not answer", true, false, "unix:path=/run/user/0/bus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(bin);
        fs::remove_all(fallback.parent_path());
        if (c.tool) InstallTool(c.answers);
        UsePath(c.tool ? bin : tmp.path() / "empty");
        UseBus(c.bus);
        auto store = platform::CreateSecureStorage(fallback);
        EXPECT_TRUE(log.Contains("Secure storage: file '" + fallback.string() + "'"));
        store->Set("k", "v");
        EXPECT_EQ(store->Get("k"), "v");
        EXPECT_EQ(ModeOf(fallback), 0600u);
        log.Clear();
    }
}

}  // namespace
}  // namespace vellory
