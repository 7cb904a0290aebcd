// The hostile candidate that only assembly can write (System V x86-64,
// Intel syntax): rdi = input handle, rsi = address of the result variable.

        .intel_syntax noprefix
        .text

// MMX use tags every x87 register in use; it returns without EMMS, through
// a routine that hands back the input untrimmed.
        .p2align 4
        .globl HostileMmxWrongResult
        .type HostileMmxWrongResult, @function
HostileMmxWrongResult:
        .cfi_startproc
        pxor mm0, mm0
        jmp HostileNoTrim@PLT
        .cfi_endproc
        .size HostileMmxWrongResult, . - HostileMmxWrongResult

        .section .note.GNU-stack, "", @progbits
