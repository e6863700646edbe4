// A shared library without the manager's export, for the client's tests.
extern "C" __attribute__((visibility("default"))) int notTheManager() { return 0; }
