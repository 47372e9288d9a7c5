// Shared helpers for the unit tests live beside their tests; this file keeps
// the test binary buildable while no module has tests yet.
