#pragma once

// Chromium will not run its sandbox for the root user: it ends the whole
// process instead. prepare() runs before the first web profile or page of
// the process is made (PeltoWebPage, the document viewer's profile). For
// root only it turns the sandbox off for this process, saying so once on
// standard error; every other user keeps it.
//
// Thread: GUI thread only.
class WebEngineSandbox
{
public:
    // Idempotent. Must run before the web engine starts, which reads the
    // setting once.
    static void prepare();
    // The environment variable the web engine reads at its start.
    static const char *const disableVariable;
};
