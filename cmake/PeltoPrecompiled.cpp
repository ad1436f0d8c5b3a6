// The translation unit that builds the shared precompiled header
// (cmake/PeltoPrecompiled.h); it defines nothing.
