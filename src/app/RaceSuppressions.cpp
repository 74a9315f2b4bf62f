// Libraries not built for the thread sanitizer publish their own state with atomics it
// cannot see: fontconfig its caches and mapped cache files, GLib and GIO their strings and
// the D-Bus worker thread's messages, cairo and pixman their pools of freed objects reused
// from thread to thread, Pango its one cached HarfBuzz shaping buffer, taken under a GLib
// lock by whichever thread lays out text (the synthetic camera draws its frame counter on
// the picture thread while the main thread lays out labels). Every later access from
// another thread then looks like a race. Reports with a frame in them are dropped; the program's own accesses to shared
// pixels are checked by tests that write them in the program's code. Sanitizer builds of the programs and the tests
// read this hook at start-up; other builds ignore it.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libfontconfig.so\n"
           "race:libglib-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libcairo.so\n"
           "race:libpixman-1.so\n"
           "race:libpango-1.0.so\n"
           "race:libharfbuzz.so\n";
}
