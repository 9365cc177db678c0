// The leak checker's defaults for every program of a sanitizer build. The
// sanitizers' runtime is loaded before any other library and asks for
// these by name, so they must be defined in the program itself (a
// definition inside a shared library of the engine would never be seen):
// the build links this file into each program.

#ifdef KX_SANITIZE
// GStreamer and GLib keep their type system, registry and plugins for
// the life of the process; that is not a leak of the engine's. Nor are the
// blocks the font library loses while it reads its configuration files
// (the leak checks that tests ask for in the middle of a run find them;
// without frame pointers in the library, its frames are all they show).
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libgstreamer-1.0\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgstbase-1.0\n"
           "leak:libgstaudio-1.0\nleak:libgstvideo-1.0\nleak:libgstapp-1.0\nleak:libgstpbutils-1.0\n"
           "leak:libgst\nleak:libgio-2.0\nleak:libgmodule-2.0\nleak:liborc\nleak:libfontconfig\n";
}

// Which suppressions matched is no finding: the table they make at exit
// would only stand among the engine's own lines on standard error.
extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0";
}
#endif
