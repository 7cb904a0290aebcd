// A hand-written module without its C++ half: nothing would register its
// copies, so the build must stop and say that trim_bad_unit.cpp is missing.
        .text
        .globl Trim_BAD_IA32_1_a
Trim_BAD_IA32_1_a:
        ret
        .section .note.GNU-stack, "", @progbits
