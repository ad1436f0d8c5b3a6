#pragma once
// Reading the fields of a request body, and the two ways an operation ends
// early: a refusal (its code becomes the reply, and whatever the operation
// wrote is rolled back) or a store failure (the whole request is rolled back
// and answered with a database error).

#include "server/PeltoServerRequest.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace PeltoRequestFields {

using Json = nlohmann::json;

struct Refusal {
    int code;
    std::string reason;
};

struct StoreFailure {};

constexpr size_t maxTextField = 256;
constexpr size_t maxOpaqueField = 64 * 1024;
constexpr size_t maxListItems = 1000;

// Throws StoreFailure when a store call failed.
void must(bool ok);
[[noreturn]] void refuse(int code, const std::string &reason = std::string());

std::string text(const Json &object, const char *key, size_t maxLength = maxTextField);
int64_t integer(const Json &object, const char *key);
int64_t flag(const Json &object, const char *key);
// Base64 field; length 0 accepts any length up to maxOpaqueField.
std::string bytes(const Json &object, const char *key, size_t length = 0);
const Json &array(const Json &object, const char *key, size_t maxItems = maxListItems);
std::string userHashField(const Json &object, const char *key);
std::string verifierField(const Json &object, const char *key);
bool isServerMessageId(const std::string &sid);
std::string sidField(const Json &object, const char *key);

// Checks the hash that a request gives for its "blob" part, and its length
// when the request names one.
void checkBlob(const PeltoServerRequest &request, const Json &body, bool withSize);
// A message body: "PEM1", u32le header length, header, 64-byte signature,
// ciphertext. Its hash covers the head only; the signed header binds the rest.
void checkMessageBlob(const PeltoServerRequest &request, const Json &body);

std::string dump(const Json &reply);
std::string ok(Json reply = Json::object());
std::string normalizedUserId(const std::string &id);

} // namespace PeltoRequestFields
