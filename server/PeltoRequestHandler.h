#pragma once
// What every endpoint of the messaging server means: checks the signed
// request envelope (device key, time window, nonce), runs the operation on
// the store inside one transaction and builds the reply text. Knows nothing
// of HTTP, so tests can call it in-process.

#include "server/PeltoServerRequest.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class PeltoServerStore;

class PeltoRequestHandler {
public:
    static constexpr int64_t timeWindowSeconds = 300;
    static constexpr int64_t nonceMemorySeconds = 600;
    static constexpr int friendFinderLimit = 500;
    static constexpr int keyReplenishBelow = 20;
    static constexpr int maxUnusedKeys = 1000;
    static constexpr int maxMessagesPerCheck = 500;
    // Wrong password verifiers an account takes before each further one
    // makes it wait: firstDelaySeconds, doubling up to maxDelaySeconds. The
    // count starts over after a right verifier or a quiet day.
    static constexpr int64_t freeVerifierFailures = 5;
    static constexpr int64_t firstDelaySeconds = 30;
    static constexpr int64_t maxDelaySeconds = 3600;
    static constexpr int64_t failureMemorySeconds = 86400;
    // How long a post's identifier is remembered for its repeats.
    static constexpr int64_t postIdMemorySeconds = 30 * 86400;

    explicit PeltoRequestHandler(PeltoServerStore &store);

    // The 24 endpoint paths, e.g. "/doLogin.php".
    static const std::vector<std::string> &endpoints();
    static bool isEndpoint(const std::string &path);

    // The reply body for one posted form. Never throws.
    std::string handle(const PeltoServerRequest &request);
    // The body of a refusal with this code on this endpoint.
    static std::string refusal(const std::string &endpoint, int code, const std::string &reason = std::string());

    // The clock in Unix milliseconds; tests move it.
    void setClock(std::function<int64_t()> clockMs);

private:
    struct Call;
    using Json = nlohmann::json;

    std::string dispatch(Call &call);
    // The requesting device's signing key; sets call.uh. Store lock held.
    std::string deviceKey(Call &call);
    // The nonce, the operation and the commit, under the store's lock.
    std::string runLocked(Call &call, const std::string &nonce, const std::string &signingKey,
                          uint64_t &commitNumber);

    std::string registerCheck(Call &call);
    std::string registerUser(Call &call);
    std::string login(Call &call);
    std::string rotateKey(Call &call);
    std::string validate(Call &call);
    std::string post(Call &call);
    std::string check(Call &call);
    std::string openAck(Call &call);
    std::string download(Call &call);
    std::string ack(Call &call);
    std::string getPrivacy(Call &call);
    std::string setPrivacy(Call &call);
    std::string setMode(Call &call);
    std::string setSync(Call &call);
    std::string self(Call &call);
    std::string suspendDevice(Call &call);
    std::string linkId(Call &call);
    std::string getBackup(Call &call);
    std::string setBackup(Call &call);
    std::string findUsers(Call &call);
    std::string kill(Call &call);
    std::string changePw(Call &call);
    std::string pwTakeover(Call &call);
    std::string killx(Call &call);

    // Helpers over the store.
    Json userEntry(const Call &call, const std::string &uh, bool handOutKeys);
    int privacyRefusal(const std::string &targetUh, const std::string &requesterUh);
    bool passwordMatches(const std::string &uh, const std::string &pv);
    // A password verifier checked against the account's wrong-guess limit:
    // Ok, InvalidLogin or RateLimit (retryAfter set to the seconds left).
    int checkVerifier(const Call &call, const std::string &uh, const std::string &pv, int64_t &retryAfter);
    std::string verifierRefusal(const Call &call, int code, int64_t retryAfter);
    void setPassword(const std::string &uh, const std::string &pv);
    void storeKeys(const Call &call, const std::string &appId, const Json &keys, bool firstIsFallback);
    void dropQueue(const std::string &appId);
    void terminateAccount(const std::string &uh);
    int64_t unusedKeyCount(const std::string &appId);

    PeltoServerStore &store;
    std::mutex clockMutex;
    std::function<int64_t()> clockMs;
};
