// A shared library needs one source of its own; the code comes from the static core.
