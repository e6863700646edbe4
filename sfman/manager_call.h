// Every call into a manager library goes through callManager. On 32-bit
// Windows a manager's functions may pop their own arguments (stdcall) or
// leave that to the caller (cdecl), and a mismatch corrupts the stack; there
// the call goes through a few lines of assembly that put the stack pointer
// back from a saved copy, so either convention leaves it as it was. Other
// platforms have one convention, and the call stays plain.
#pragma once

#include <cstdint>
#include <type_traits>

#ifndef BANKVOX_GUARDED_CALLS
#define BANKVOX_GUARDED_CALLS 0
#endif

extern "C" {
// Pushes `count` 32-bit arguments (the last first), calls `function` and
// restores the stack pointer; returns what the function left in EAX.
int32_t sfmanGuardedCall(const void* function, const uint32_t* arguments, uint32_t count);
}

namespace bankvox {

inline constexpr bool kGuardedCalls = BANKVOX_GUARDED_CALLS != 0;

template <typename T>
uint32_t callArgument(T value) {
  if constexpr (std::is_pointer_v<T>)
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
  else
    return static_cast<uint32_t>(value);  // every argument takes one 32-bit slot
}

template <typename Function, typename... Args>
int32_t callManager(Function function, Args... args) {
  if constexpr (kGuardedCalls) {
    const uint32_t words[sizeof...(Args) + 1] = {callArgument(args)..., 0};
    return sfmanGuardedCall(reinterpret_cast<const void*>(function), words, sizeof...(Args));
  } else {
    return function(args...);
  }
}

}  // namespace bankvox
