// Fontconfig keeps allocations of its configuration parse for the life of the process; they are not
// leaks of this code. Read by LeakSanitizer in sanitizer builds, ignored otherwise.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
