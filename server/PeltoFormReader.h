#pragma once
// Reads a multipart form as its bytes arrive, in pieces of any size. The text
// fields stay in memory within their limits; a blob past a small size goes to
// an unnamed temporary file, so a body never has to be held whole while it is
// uploaded. Used by one connection at a time.

#include "server/PeltoServerRequest.h"

#include <cstddef>
#include <string>

class PeltoFormReader {
public:
    // boundary: the Content-Type's boundary parameter; spoolDir: where a big
    // blob is spooled.
    PeltoFormReader(const std::string &boundary, const PeltoServerLimits &limits, const std::string &spoolDir);
    ~PeltoFormReader();

    PeltoFormReader(const PeltoFormReader &) = delete;
    PeltoFormReader &operator=(const PeltoFormReader &) = delete;

    // Takes the next bytes of the body. After a failure the rest is ignored,
    // so the caller can keep reading to the end of the body.
    void feed(const char *data, std::size_t size);
    // True when the closing boundary came and nothing failed.
    bool isComplete() const { return state == State::Done; }
    bool failed() const { return state == State::Failed; }
    // Why the form was refused ("form", "too large", ...).
    const std::string &failure() const { return reason; }

    // Moves the fields into the request; a spooled blob is read back in.
    // False when the blob could not be read back.
    bool takeInto(PeltoServerRequest &request);
    // Whether the blob went to the temporary file.
    bool isSpooled() const { return spoolFd >= 0; }

    // The boundary parameter of a multipart/form-data Content-Type, or "".
    static std::string boundaryOf(const std::string &contentType);

    // Blobs up to this size stay in memory.
    static constexpr std::size_t inMemoryBlobBytes = 64 * 1024;

private:
    enum class State { Preamble, AfterBoundary, Headers, Data, Done, Failed };
    enum class Part { None, JsonSecure, JsonId, Blob };

    void fail(const char *why);
    bool step();
    bool startPart(const std::string &headers);
    void write(const char *data, std::size_t size);
    bool spill();

    std::string delimiter;     // "\r\n--" + boundary
    PeltoServerLimits limits;
    std::string spoolDir;
    State state = State::Preamble;
    std::string reason;
    std::string pending;
    Part part = Part::None;
    std::size_t partBytes = 0;
    bool seen[4] = {false, false, false, false};
    std::string jsonSecure, jsonId, blob;
    std::size_t blobBytes = 0;
    int spoolFd = -1;
};
