// A library whose "SFManager" export is a function, not the table that a
// manager exports: reading it as a table would call its first bytes.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t SFManager(uint32_t, void**) { return 0; }
