// Exports one function that returns 0, for another library to import.
extern "C" __attribute__((visibility("default"))) int fakeDependencyValue() { return 0; }
