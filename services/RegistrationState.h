#ifndef REGISTRATIONSTATE_H
#define REGISTRATIONSTATE_H

#include <QString>

namespace PeltoCore {
class PeltoAccount;
class PeltoKeyPair;
} // namespace PeltoCore

// What a committed registration hands over: the register request and the
// account row and first key pair, neither stored yet. Owns both objects.
struct RegistrationResult
{
    RegistrationResult() = default;
    ~RegistrationResult();
    RegistrationResult(const RegistrationResult &) = delete;
    RegistrationResult &operator=(const RegistrationResult &) = delete;

    QString requestText;
    PeltoCore::PeltoAccount *account = nullptr;
    PeltoCore::PeltoKeyPair *keyPair = nullptr;
};

// The inputs and progress of one registration. Written in the requester's
// thread before submission and in the service's thread afterwards.
struct RegistrationState
{
    int status = 1;
    QString userId;
    QString password;
    QString platform;
    QString deviceName;
    bool existingAccount = false;
    // Set by the first commit; owned by the service (registrationResult).
    RegistrationResult *result = nullptr;
};

#endif
