// Fontconfig's pattern caches, filled when Pango first matches fonts, live for the whole
// process (Pango's per-thread font maps are never freed): not leaks of ours. The leak
// checker of sanitizer builds reads this hook at start-up; other builds ignore it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
