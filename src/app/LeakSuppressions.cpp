// Fontconfig's pattern caches, filled when Pango first matches fonts, live for the whole
// process (Pango's per-thread font maps are never freed), and so does libdbus's state
// that SDL's video start-up creates (SDL closes its connection but never shuts libdbus
// down): not leaks of ours. The leak checker of sanitizer builds reads this hook at
// start-up; other builds ignore it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}

// The suppressions above are expected; listing them on standard error would only clutter
// what the program prints.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
