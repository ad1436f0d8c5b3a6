#pragma once
// One posted form, as the HTTPS layer hands it to the request handler.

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
