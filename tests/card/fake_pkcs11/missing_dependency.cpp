// A module that needs a library the dynamic loader will not find (built without a run path to it).
extern "C" int fakeDependencyValue();
extern "C" __attribute__((visibility("default"))) int C_GetFunctionList(void *) { return fakeDependencyValue(); }
