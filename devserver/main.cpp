// devserver/main.cpp: the vellory-devserver executable: the stand-in game server on loopback,
// with its test controls as text commands on stdin (one per line, "help" lists them).
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "devserver/game_server.h"
#include "devserver/online_services.h"
#include "devserver/resource_server.h"
#include "devserver/settings_service.h"
#include "platform/error.h"
#include "platform/log.h"

#ifndef VELLORY_DEFAULT_DATA
// Used unless the build defines its own path; being relative, it resolves against the directory
// the program is started from.
#define VELLORY_DEFAULT_DATA "data"
#endif
#ifndef VELLORY_DEFAULT_PACKS
#define VELLORY_DEFAULT_PACKS "packs"
#endif

namespace {

// The handler does nothing but set this flag, since little else may be done inside a signal
// handler. The main loop tests it between turns, and "quit" ends the run through it too.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

const char* kUsage =
    "usage: vellory-devserver [--port N] [--host 127.0.0.1] [--data DIR] [--packs DIR] [--seed N] [--debug]\n"
    "  --port 0 (the default) takes an ephemeral port; the port is printed as 'port N'.\n"
    "  Slots: every DIR/slots/<name>/slot.json.\n"
    "  Packs: the zipped packs of --packs DIR are served under <resources>packs/.\n";

const char* kCommands =
    "commands: stops S1 S2 S3 S4 S5 | fail ID [EVENT] | refuse [STATUS] | drop-spin | drop |\n"
    "          hold on|off | hold-read on|off | frame PLUGIN TEXT |\n"
    "          resource-fault PATH none|404|500|drop|slow | settings ok|not-json|missing KEY | quit\n";

// What the settings and resource commands act on.
struct Delivery {
    // Null until main has built the resource server. Commands run only from main's loop, which
    // starts after that, so "resource-fault" finds it set.
    vellory::devserver::ResourceServer* resources = nullptr;
    std::filesystem::path root;
    // Kept after the first write so that a "settings" command can write the folder again with the
    // same addresses and only the fault changed.
    vellory::devserver::SettingsAnswer answer;
    // A client on this machine reads the engine versions of its own system too.
    vellory::devserver::IndexOptions index = [] {
        vellory::devserver::IndexOptions options;
        options.systems.push_back("Linux");
        return options;
    }();
};

// A resource or settings command; false when `word` is neither.
bool RunDeliveryCommand(Delivery& delivery, const std::string& word, std::istringstream& in) {
    using vellory::devserver::ResourceFault;
    using vellory::devserver::SettingsFault;
    if (word == "resource-fault") {
        std::string path, kind;
        in >> path >> kind;
        // A kind that matches none of the four words, "none" or a missing one included, ends as
        // None and so clears the fault: "resource-fault a.zip 404" sets it, "resource-fault a.zip
        // none" lifts it.
        const ResourceFault fault = kind == "404" ? ResourceFault::NotFound
                                    : kind == "500" ? ResourceFault::ServerError
                                    : kind == "drop" ? ResourceFault::DropMidBody
                                    : kind == "slow" ? ResourceFault::SlowBody
                                                     : ResourceFault::None;
        delivery.resources->SetFault(fault, path);
        return true;
    }
    if (word == "settings") {
        std::string kind, key;
        in >> kind >> key;
        const SettingsFault fault = kind == "not-json" ? SettingsFault::NotJson
                                    : kind == "missing" ? SettingsFault::MissingKey
                                                        : SettingsFault::None;
        // The folder is written anew from the stored answer, so "settings ok" undoes an earlier
        // fault. Without a key the name "path" is passed: "settings missing" leaves out "path",
        // "settings missing KEY" the key typed.
        vellory::devserver::WriteDeliveryFolder(delivery.root, delivery.answer, delivery.index, fault, key.empty() ? "path" : key);
        return true;
    }
    return false;
}

// One stdin command; false on "quit".
bool RunCommand(vellory::devserver::DevServer& server, Delivery& delivery, const std::string& line) {
    std::istringstream in(line);
    std::string word;
    // A blank line is no command: it gets neither "ok" nor the command list.
    if (!(in >> word)) return true;
    if (word == "quit") return false;
    // The empty branch is deliberate: a delivery command has already run, and control falls
    // through to the shared "ok" below.
    if (RunDeliveryCommand(delivery, word, in)) {
    } else if (word == "stops") {
        std::vector<int> stops;
        // Reading ends at the first word that is not a number, so "stops 3 7 x 9" passes {3, 7}.
        // Stops that do not fit the slots make ForceNextStops throw, and main prints that message
        // in place of "ok".
        for (int v; in >> v;) stops.push_back(v);
        server.ForceNextStops(stops);
    } else if (word == "fail") {
        int id = 0;
        std::string event;
        in >> id >> event;
        // With no event typed the name stays empty, which means the next request other than
        // "user.ping". "fail 104 slot.spin" waits for a spin instead.
        server.FailNextRequest(id, event);
    } else if (word == "refuse") {
        // The value for a bare "refuse": extraction at the end of the line fails before it touches
        // the variable, so 1 stays.
        int status = 1;
        in >> status;
        server.RefuseNextLogin(status);
    } else if (word == "drop-spin") {
        server.DropLinkOnNextSpin();
    } else if (word == "drop") {
        server.DropAllLinks();
    } else if (word == "hold") {
        std::string state;
        in >> state;
        // Any word but "on", or none at all, releases the hold.
        server.HoldAnswers(state == "on");
    } else if (word == "hold-read") {
        std::string state;
        in >> state;
        server.HoldReading(state == "on");
    } else if (word == "frame") {
        int plugin = 1;
        in >> plugin;
        std::string text;
        // Skips the blanks after the plugin number, then takes the rest of the line with its inner
        // spaces, so a JSON payload needs no quoting.
        std::getline(in >> std::ws, text);
        server.SendFrameToAll(plugin, text);
    } else {
        // Reached by "help" and by any unknown word; the list takes the place of "ok".
        std::cout << kCommands << std::flush;
        return true;
    }
    // Printed only when the command did not throw. The flush matters when stdout is a pipe, where
    // the reply would otherwise sit in the buffer while a driving script waits for it.
    std::cout << "ok\n" << std::flush;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vellory;
    devserver::DevServerOptions options;
    std::string data_dir = VELLORY_DEFAULT_DATA;
    std::string packs_dir = VELLORY_DEFAULT_PACKS;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the current option and moves the loop's own index, captured by
        // reference, past it. With "--port 8080" at index 1 it returns argument 2 and the loop
        // goes on at 3. An option at the end with no value prints the usage and exits with 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << kUsage;
                std::exit(2);
            }
            return argv[++i];
        };
        // atoi gives 0 for text that is not a number, which then means an ephemeral port.
        if (arg == "--port") options.port = std::atoi(value().c_str());
        else if (arg == "--host") options.host = value();
        else if (arg == "--data") data_dir = value();
        else if (arg == "--packs") packs_dir = value();
        else if (arg == "--seed") options.seed = static_cast<std::uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
        else if (arg == "--debug") platform::SetDebugLogging(true);
        else {
            std::cerr << kUsage;
            // Asking for help counts as success; an unknown option ends the run with 2 before any
            // server is started.
            return arg == "--help" ? 0 : 2;
        }
    }
    try {
        options.slots = devserver::LoadSlotFolder(data_dir);
        // A run shows what a player meets: the slots' scripted first spins (free spins among them).
        options.scripted_outcomes = true;
        // The payment check, the push server and the players' photos beside the game server.
        devserver::PaymentServer payment;
        devserver::PushServer push;
        devserver::PhotoServer photos;
        options.payment_url = payment.CheckUrl();
        options.photo_base = photos.BaseUrl();
        // Copied now because the options are moved into the server on the next line, and the host
        // is needed again for the settings answer.
        const std::string host = options.host;
        devserver::DevServer server(std::move(options));
        // Must come before port() is read: with port 0 the real number is known only once the
        // socket is bound.
        server.Start();
        // The settings answer and the indexes live in a folder of this run; the packs are served
        // from where the build zips them.
        char folder_template[] = "/tmp/vellory-devserver-XXXXXX";
        // mkdtemp replaces the X's in the array itself, so the template has to be a writable array
        // and not a pointer to a literal.
        if (!::mkdtemp(folder_template)) throw std::runtime_error("Can't make the resource folder");
        Delivery delivery;
        delivery.root = folder_template;
        const std::string game_server = host + ":" + std::to_string(server.port());
        // The values go by position: the push address second, then the same game server address
        // three times.
        delivery.answer = {"", push.BaseUrl(), game_server, game_server, game_server};
        // Written before the resource server is built, so its root has its contents from the first
        // request on.
        devserver::WriteDeliveryFolder(delivery.root, delivery.answer, delivery.index);
        devserver::ResourceServerOptions resource_options;
        resource_options.root = delivery.root;
        resource_options.packs = packs_dir;
        devserver::ResourceServer resources(resource_options);
        delivery.resources = &resources;
        std::string settings = resources.BaseUrl();
        // Drops the base address's final slash; the resources line keeps it, so that "packs/" can
        // be appended directly.
        settings.pop_back();
        // One "name value" pair per line, flushed before the loop, so a script can learn the
        // ephemeral ports. The game server is already listening, so a client may connect as soon
        // as it has read them.
        std::cout << "port " << server.port() << "\n"
                  << "payment " << payment.CheckUrl() << "\n"
                  << "push " << push.BaseUrl() << "\n"
                  << "photos " << photos.BaseUrl() << "\n"
                  << "resources " << resources.BaseUrl() << "\n"
                  << "settings " << settings << "\n"
                  << std::flush;
        // Up to here a signal ends the process in the default way; from here on it ends the loop,
        // and the clean-up below runs.
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        bool read_stdin = true;
        std::string pending;
        while (!g_stop) {
            if (read_stdin) {
                // A timeout of 0 only asks whether input is there. The loop's waiting is done in
                // server.Poll, so a quiet stdin never holds up the clients.
                pollfd in{STDIN_FILENO, POLLIN, 0};
                if (::poll(&in, 1, 0) > 0) {
                    char buffer[1024];
                    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
                    if (n <= 0) {
                        read_stdin = false;   // stdin closed: keep serving without commands
                    } else {
                        // A read may end in the middle of a line or bring several. "dro" followed
                        // by "p\nhold on\n" runs "drop" and then "hold on"; an unfinished line
                        // stays here for the next read.
                        pending.append(buffer, static_cast<std::size_t>(n));
                        for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
                            const std::string line = pending.substr(0, eol);
                            // Removed before it runs, so a command that throws is not tried again.
                            pending.erase(0, eol + 1);
                            try {
                                // The flag is tested only by the outer loop, so complete lines
                                // already read after "quit" still run.
                                if (!RunCommand(server, delivery, line)) g_stop = 1;
                            } catch (const std::exception& e) {
                                // A command's error is reported as its reply, and the server goes
                                // on.
                                std::cout << e.what() << "\n" << std::flush;
                            }
                        }
                    }
                }
            }
            // The 50 ms limit bounds how long a typed command or a signal waits while the sockets
            // are quiet.
            server.Poll(50);
        }
        server.Stop();
        // With an error code remove_all does not throw for a file it can't delete, so a failed
        // clean-up does not turn a normal end into exit code 1.
        std::error_code ec;
        std::filesystem::remove_all(delivery.root, ec);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
