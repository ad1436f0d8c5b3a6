/*
 * Parses a multipart form body that arrives in pieces of arbitrary size. feed() appends to
 * `pending` and runs step() until it needs more input; step() moves from preamble to boundary,
 * headers and data, then back to the boundary until the closing one. startPart() picks the field
 * and write() stores its bytes within the limits, moving a large blob to a spool file. An error
 * ends in the Failed state, which is final. Once the form is complete, takeInto() hands the fields
 * to the request.
 */
#include "server/PeltoFormReader.h"

#include "PeltoWire.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

// Bounds how much is buffered while the blank line that ends a part's headers has not arrived.
constexpr std::size_t maxPartHeaderBytes = 8 * 1024;
constexpr std::size_t maxPreambleBytes = 1024;

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The value of name="..." in a Content-Disposition header.
bool dispositionName(const std::string &headers, std::string &name)
{
    // Lowering keeps the length, so offsets found in `lowered` also fit `headers`, from which the
    // name is cut with its case intact.
    const std::string lowered = lower(headers);
    size_t line = 0;
    while (line < headers.size()) {
        size_t end = headers.find("\r\n", line);
        if (end == std::string::npos)
            end = headers.size();
        if (lowered.compare(line, 20, "content-disposition:") == 0) {
            const size_t at = lowered.find("name=\"", line);
            if (at == std::string::npos || at > end)
                return false;
            // "filename=" also ends in name=; the field name is the one
            // preceded by a separator.
            size_t pos = at;
            // In `; filename="a"; name="blob"` the first hit follows the "e" of "filename" and is
            // skipped; the second follows a space and is taken.
            while (pos != std::string::npos && pos < end && pos > line
                   && lowered[pos - 1] != ' ' && lowered[pos - 1] != ';')
                pos = lowered.find("name=\"", pos + 1);
            if (pos == std::string::npos || pos >= end)
                return false;
            const size_t close = headers.find('"', pos + 6);
            if (close == std::string::npos || close > end)
                return false;
            // The 6 is the length of `name="`.
            name = headers.substr(pos + 6, close - pos - 6);
            return true;
        }
        line = end + 2;
    }
    return false;
}

} // namespace

PeltoFormReader::PeltoFormReader(const std::string &boundary, const PeltoServerLimits &limits,
                                 const std::string &spoolDir)
    : delimiter("\r\n--" + boundary), limits(limits), spoolDir(spoolDir)
{
    // An empty boundary, which boundaryOf() returns when it finds none, fails here, and feed()
    // then ignores all input.
    if (boundary.empty() || boundary.size() > 200)
        fail("form");
    // The first boundary has no line break before it.
    pending = "\r\n";
}

PeltoFormReader::~PeltoFormReader()
{
    if (spoolFd >= 0)
        ::close(spoolFd);
}

// Gives an empty string for another content type or a missing boundary. From `multipart/form-data;
// boundary="aB" ; x=1` it cuts at the semicolon, trims the space and strips the quotes, leaving
// `aB`.
std::string PeltoFormReader::boundaryOf(const std::string &contentType)
{
    const std::string lowered = lower(contentType);
    if (lowered.compare(0, 19, "multipart/form-data") != 0)
        return std::string();
    const size_t at = lowered.find("boundary=");
    if (at == std::string::npos)
        return std::string();
    // Cut from the original text, because the boundary is matched case-sensitively in the body.
    std::string value = contentType.substr(at + 9);
    const size_t end = value.find(';');
    if (end != std::string::npos)
        value.erase(end);
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

void PeltoFormReader::fail(const char *why)
{
    // The first reason is kept; later failures do not replace it.
    if (state == State::Failed)
        return;
    state = State::Failed;
    reason = why;
    pending.clear();
    pending.shrink_to_fit();
    blob.clear();
    blob.shrink_to_fit();
}

// Pieces may be split anywhere, even inside a delimiter, since unfinished input stays in
// `pending`. Bytes after the closing boundary are ignored.
void PeltoFormReader::feed(const char *data, std::size_t size)
{
    if (state == State::Failed || state == State::Done)
        return;
    pending.append(data, size);
    while (step()) {
    }
}

// One step of the state machine over `pending`; false when it needs more
// input or has ended.
bool PeltoFormReader::step()
{
    switch (state) {
    case State::Preamble: {
        const size_t at = pending.find(delimiter);
        if (at == std::string::npos) {
            if (pending.size() > maxPreambleBytes + delimiter.size())
                fail("form");
            return false;
        }
        pending.erase(0, at + delimiter.size());
        state = State::AfterBoundary;
        return true;
    }
    case State::AfterBoundary:
        // Two bytes are needed to tell "--", which closes the form, from the line break that
        // starts another part.
        if (pending.size() < 2)
            return false;
        if (pending.compare(0, 2, "--") == 0) {
            state = State::Done;
            pending.clear();
            return false;
        }
        if (pending.compare(0, 2, "\r\n") != 0) {
            fail("form");
            return false;
        }
        pending.erase(0, 2);
        state = State::Headers;
        return true;
    case State::Headers: {
        const size_t end = pending.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (pending.size() > maxPartHeaderBytes)
                fail("form");
            return false;
        }
        // On false, startPart() has already set the Failed state.
        if (!startPart(pending.substr(0, end)))
            return false;
        pending.erase(0, end + 4);
        state = State::Data;
        return true;
    }
    case State::Data: {
        const size_t at = pending.find(delimiter);
        if (at == std::string::npos) {
            // Keep what could be the start of the delimiter.
            if (pending.size() >= delimiter.size()) {
                // With an 8-byte delimiter and 20 pending bytes, 13 are written and 7 kept, as
                // those 7 may be the start of a delimiter that the next piece completes.
                const size_t safe = pending.size() - (delimiter.size() - 1);
                write(pending.data(), safe);
                if (state == State::Failed)
                    return false;
                pending.erase(0, safe);
            }
            return false;
        }
        write(pending.data(), at);
        // Without this check, the state set below would overwrite Failed and parsing would go on.
        if (state == State::Failed)
            return false;
        pending.erase(0, at + delimiter.size());
        state = State::AfterBoundary;
        part = Part::None;
        return true;
    }
    case State::Done:
    case State::Failed:
        return false;
    }
    return false;
}

// Selects where write() puts the coming data. Each field may appear once; a repeat fails, as its
// bytes would otherwise be appended to the first one's.
bool PeltoFormReader::startPart(const std::string &headers)
{
    std::string name;
    if (!dispositionName(headers, name)) {
        fail("form");
        return false;
    }
    // An unknown field means a client we do not speak with.
    if (name == PeltoWire::Field::jsonSecure)
        part = Part::JsonSecure;
    else if (name == PeltoWire::Field::jsonId)
        part = Part::JsonId;
    else if (name == PeltoWire::Field::blob)
        part = Part::Blob;
    else {
        fail("form");
        return false;
    }
    if (seen[static_cast<int>(part)]) {
        fail("form");
        return false;
    }
    seen[static_cast<int>(part)] = true;
    partBytes = 0;
    return true;
}

void PeltoFormReader::write(const char *data, std::size_t size)
{
    // Counted before storing, so a piece that crosses the limit fails without being stored.
    partBytes += size;
    switch (part) {
    case Part::JsonSecure:
        if (partBytes > limits.maxJsonSecureBytes)
            return fail("form");
        jsonSecure.append(data, size);
        return;
    case Part::JsonId:
        if (partBytes > limits.maxJsonIdBytes)
            return fail("form");
        jsonId.append(data, size);
        return;
    case Part::Blob:
        if (partBytes > limits.maxBlobBytes)
            return fail("too large");
        blobBytes = partBytes;
        // The blob stays in memory until it outgrows inMemoryBlobBytes; spill() then opens the
        // file, and later pieces go straight to it.
        if (spoolFd < 0) {
            blob.append(data, size);
            if (blob.size() > inMemoryBlobBytes && !spill())
                fail("spool");
            return;
        }
        while (size > 0) {
            const ssize_t n = ::write(spoolFd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return fail("spool");
            // write() may take only part of the data, so the loop goes on with the rest.
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return;
    case Part::None:
        return;
    }
}

bool PeltoFormReader::spill()
{
    // An unnamed file: nothing is left behind if the process dies.
    spoolFd = ::open(spoolDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Where the unnamed file cannot be opened, a named one is created and unlinked at once; the
    // open descriptor keeps it usable.
    if (spoolFd < 0) {
        std::string path = spoolDir + "/pelto-upload-XXXXXX";
        spoolFd = ::mkostemp(&path[0], O_CLOEXEC);
        if (spoolFd < 0)
            return false;
        ::unlink(path.c_str());
    }
    const char *data = blob.data();
    size_t size = blob.size();
    while (size > 0) {
        const ssize_t n = ::write(spoolFd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    // Memory is released only after every buffered byte has reached the file.
    blob.clear();
    blob.shrink_to_fit();
    return true;
}

// Does not look at the state, so the caller must know that the form is complete. Call it once, as
// the strings are moved out. False means the spool file could not be read back in full.
bool PeltoFormReader::takeInto(PeltoServerRequest &request)
{
    request.hasJsonSecure = seen[static_cast<int>(Part::JsonSecure)];
    request.hasJsonId = seen[static_cast<int>(Part::JsonId)];
    request.hasBlob = seen[static_cast<int>(Part::Blob)];
    request.jsonSecure = std::move(jsonSecure);
    request.jsonId = std::move(jsonId);
    if (spoolFd < 0) {
        request.blob = std::move(blob);
        return true;
    }
    request.blob.assign(blobBytes, '\0');
    size_t done = 0;
    while (done < blobBytes) {
        // pread() takes its own offset, so the file position left at the end by the writes does
        // not matter.
        const ssize_t n = ::pread(spoolFd, &request.blob[done], blobBytes - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A 0 here means the file ended before blobBytes were read.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    ::close(spoolFd);
    // Keeps the destructor from closing the descriptor a second time.
    spoolFd = -1;
    return true;
}
