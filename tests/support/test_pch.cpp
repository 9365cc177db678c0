// The object the unit tests' precompiled header is built with.
