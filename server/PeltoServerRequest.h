#pragma once
// One posted form, as the HTTPS layer hands it to the request handler, and
// the limits the HTTPS layer holds every connection to.

#include <chrono>
#include <cstddef>
#include <string>

struct PeltoServerRequest {
    std::string endpoint;      // path below the base, e.g. "/doLogin.php"
    bool hasJsonSecure = false;
    bool hasJsonId = false;
    bool hasBlob = false;
    std::string jsonSecure;    // the core library's request text
    std::string jsonId;        // the installation's app ID
    std::string blob;          // opaque bytes (message body, backup, password change)
};

// Size limits of one request; a body or field above them is refused.
struct PeltoServerLimits {
    std::size_t maxBodyBytes = 32u * 1024 * 1024;
    std::size_t maxJsonSecureBytes = 4u * 1024 * 1024;
    std::size_t maxJsonIdBytes = 1024;
    std::size_t maxBlobBytes = 24u * 1024 * 1024;
};

// Every phase of a connection has its own deadline; a connection that misses
// one is closed, so clients that send nothing useful hold nothing for long.
// Tests shorten them.
struct PeltoServerDeadlines {
    using Ms = std::chrono::milliseconds;
    Ms handshake{10000};       // TLS handshake, from the accept
    Ms headers{10000};         // a whole request head, from its first byte
    Ms idle{5000};             // between requests on a kept-alive connection
    Ms bodyProgress{10000};    // longest wait for the next bytes of a body
    Ms body{120000};           // a whole body
    Ms write{30000};           // a whole reply
    Ms drain{2000};            // reading away a refused body so the reply arrives
    std::size_t maxConnections = 16384;
};
