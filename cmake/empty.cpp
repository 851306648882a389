// A target that needs a source of its own and has no code: a shared library whose code comes from
// its static core, the program that makes the test programs' precompiled header.
