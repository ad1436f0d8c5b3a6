#pragma once
// One request on its way through PeltoRequestHandler's operations.

#include "server/PeltoRequestHandler.h"
#include "server/PeltoServerRequest.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

struct PeltoRequestHandler::Call {
    const PeltoServerRequest &request;
    std::string op;
    std::string dev;       // the requesting device's app ID
    std::string uh;        // its account
    Json body;
    int64_t now = 0;       // server time, seconds
    int64_t nowMs = 0;
};
