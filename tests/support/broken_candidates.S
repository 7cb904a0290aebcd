// Broken candidates that only assembly can write (System V x86-64, Intel
// syntax): rdi = input handle, rsi = address of the result variable. Each
// does the reference's work and commits one fault.

        .intel_syntax noprefix
        .text

// A 32-bit write to ebx clears the upper half of rbx too.
        .p2align 4
        .globl BrokenClobbersRbx
        .type BrokenClobbersRbx, @function
BrokenClobbersRbx:
        .cfi_startproc
        mov ebx, edi
        jmp ReferenceTrim@PLT
        .cfi_endproc
        .size BrokenClobbersRbx, . - BrokenClobbersRbx

// MMX use tags every x87 register in use; without EMMS the next x87 load
// finds the register stack full.
        .p2align 4
        .globl BrokenLeavesMmx
        .type BrokenLeavesMmx, @function
BrokenLeavesMmx:
        .cfi_startproc
        pxor mm0, mm0
        jmp ReferenceTrim@PLT
        .cfi_endproc
        .size BrokenLeavesMmx, . - BrokenLeavesMmx

// The convention wants the direction flag clear on return.
        .p2align 4
        .globl BrokenLeavesDirectionFlag
        .type BrokenLeavesDirectionFlag, @function
BrokenLeavesDirectionFlag:
        .cfi_startproc
        sub rsp, 8
        .cfi_adjust_cfa_offset 8
        call ReferenceTrim@PLT
        add rsp, 8
        .cfi_adjust_cfa_offset -8
        std
        ret
        .cfi_endproc
        .size BrokenLeavesDirectionFlag, . - BrokenLeavesDirectionFlag

// Reads a byte at an address that is never mapped.
        .p2align 4
        .globl BrokenFaults
        .type BrokenFaults, @function
BrokenFaults:
        .cfi_startproc
        mov al, byte ptr ds:0x10
        ret
        .cfi_endproc
        .size BrokenFaults, . - BrokenFaults

        .section .note.GNU-stack, "", @progbits
