#pragma once
// A device as the wire format sees it: identity, device and one-time keys,
// and the signed request texts it posts. Used by the server tests and the
// benchmark in place of the core library.

#include "server/PeltoServerRequest.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

class PeltoTestDevice {
public:
    // The first device of a new account.
    PeltoTestDevice(const std::string &userId, const std::string &password);
    // Another device of the same account (it has learnt the identity key).
    explicit PeltoTestDevice(const PeltoTestDevice &firstDevice, int);

    static std::string verifier(const std::string &password);
    static std::string userHash(const std::string &normalizedUserId);
    static std::string blobHash(const std::string &blob);
    // A message body laid out as the core makes it ("PEM1", header length,
    // header, signature, ciphertext), and the hash a post gives for it.
    static std::string messageBlob(const std::string &content);
    static std::string messageHash(const std::string &blob);
    // A fresh identifier for a post ("pid"); envelope() adds one to a post
    // body that has none.
    static std::string newPostId();

    // The signed (or, for the unsigned operations, plain) request text.
    std::string envelope(const std::string &op, const nlohmann::json &body, int64_t time,
                         const std::string &nonce = std::string()) const;
    // A whole posted form; json_id is sent unless the operation has none.
    PeltoServerRequest request(const std::string &endpoint, const std::string &op, const nlohmann::json &body,
                               int64_t time, const std::string &blob = std::string(), bool withBlob = false) const;

    nlohmann::json registerCheckBody(bool existing) const;
    nlohmann::json registerUserBody(bool existing, int keyCount);
    // Fresh one-time keys signed by this device, ids counting up.
    nlohmann::json newKeys(int count);
    nlohmann::json keyWithId(int64_t id) const;

    std::string userId;
    std::string uh;
    std::string appId;
    std::string pv;
    std::string identityPublic, identitySecret;
    std::string signPublic, signSecret;
    std::string boxPublic, boxSecret;
    int64_t nextKeyId = 1;

private:
    void makeDeviceKeys();
    std::string sign(const std::string &message) const;
};
