// The guarded call of sfman/manager_call.h, for 32-bit Windows. It saves the
// stack pointer in EBP (and the registers both conventions keep), pushes the
// arguments, calls, and takes the stack pointer back from EBP: a callee that
// popped its arguments and one that did not both end in the same place.
#include "sfman/manager_call.h"

#if defined(__i386__)
asm(R"(
    .text
    .globl _sfmanGuardedCall
_sfmanGuardedCall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 16(%ebp), %ecx
    movl 12(%ebp), %esi
1:
    testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:
    call *8(%ebp)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
#endif
