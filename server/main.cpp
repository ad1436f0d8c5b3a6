// pelto-server: the loopback messaging server.
//
//   pelto-server --cert server.pem --key server-key.pem --db state.sqlite
//                --credential-file credential [--host 127.0.0.1] [--port 0]
//                [--port-file FILE] [--max-body-bytes N]
//
// The credential file holds "user:password" (the HTTP Basic credential every
// request must carry); it is read from a file so that it never shows in the
// process list. With --port 0 a free port is taken; --port-file receives the
// bound port once the server accepts connections. SIGTERM or SIGINT stop it.

#include "server/PeltoHttpsServer.h"
#include "server/PeltoRequestHandler.h"
#include "server/PeltoServerStore.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <map>
#include <pthread.h>
#include <sys/resource.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

int usage()
{
    std::cerr << "usage: pelto-server --cert FILE --key FILE --db FILE --credential-file FILE\n"
                 "                    [--host 127.0.0.1] [--port 0] [--port-file FILE] [--max-body-bytes N]\n";
    return 2;
}

bool readCredential(const std::string &path, std::string &credential)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::getline(in, credential);
    while (!credential.empty() && (credential.back() == '\r' || credential.back() == ' '))
        credential.pop_back();
    return !credential.empty();
}

bool writePortFile(const std::string &path, int port)
{
    // Written whole and renamed, so a reader never sees half a number.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (!out)
            return false;
        out << port << "\n";
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Upload buffers are large and short-lived: with a fixed threshold they
    // are mapped and returned to the system when freed, instead of raising
    // glibc's dynamic threshold and staying in the heap for good.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    // Every open connection takes a descriptor; allow as many as the system
    // lets this user have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    std::map<std::string, std::string> options = {{"--host", "127.0.0.1"}, {"--port", "0"}};
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h")
            return usage(), 0;
        if (name.compare(0, 2, "--") != 0 || i + 1 >= argc)
            return usage();
        options[name] = argv[++i];
    }
    for (const char *required : {"--cert", "--key", "--db", "--credential-file"}) {
        if (options[required].empty())
            return usage();
    }
    int port = 0;
    PeltoServerLimits limits;
    try {
        port = std::stoi(options["--port"]);
        if (!options["--max-body-bytes"].empty()) {
            limits.maxBodyBytes = std::stoul(options["--max-body-bytes"]);
            limits.maxBlobBytes = std::min(limits.maxBlobBytes, limits.maxBodyBytes);
            limits.maxJsonSecureBytes = std::min(limits.maxJsonSecureBytes, limits.maxBodyBytes);
        }
    } catch (...) {
        return usage();
    }

    std::string credential;
    if (!readCredential(options["--credential-file"], credential) || credential.find(':') == std::string::npos) {
        std::cerr << "pelto-server: cannot read a user:password credential from " << options["--credential-file"]
                  << "\n";
        return 1;
    }

    // Signals are taken by one thread of our own; every other thread
    // (made after this) inherits the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A peer that goes away mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    PeltoServerStore store;
    if (!store.open(options["--db"])) {
        std::cerr << "pelto-server: cannot open the store " << options["--db"] << "\n";
        return 1;
    }
    PeltoRequestHandler handler(store);
    PeltoHttpsServer server(handler, options["--cert"], options["--key"], credential, limits);
    {
        // Big uploads are spooled beside the store, not in memory.
        const std::string db = options["--db"];
        const size_t slash = db.find_last_of('/');
        server.setSpoolDir(slash == std::string::npos ? "." : slash == 0 ? "/" : db.substr(0, slash));
    }
    if (!server.isValid()) {
        std::cerr << "pelto-server: cannot load the certificate or key\n";
        return 1;
    }
    const int bound = server.bind(options["--host"], port);
    if (bound < 0) {
        std::cerr << "pelto-server: cannot listen on " << options["--host"] << ":" << port
                  << " (only loopback addresses are served)\n";
        return 1;
    }
    if (!options["--port-file"].empty() && !writePortFile(options["--port-file"], bound)) {
        std::cerr << "pelto-server: cannot write " << options["--port-file"] << "\n";
        return 1;
    }
    std::cout << "pelto-server listening on " << options["--host"] << ":" << bound << std::endl;

    std::thread stopper([&server, signals] {
        pthread_setname_np(pthread_self(), "PeltoServerStop");
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    });
    const bool served = server.run();
    // run() also ends when the server fails; wake the stopper then.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    // The store closes after the server, by going out of scope: the server's
    // destructor waits for the workers still answering a request first.
    return served ? 0 : 1;
}
