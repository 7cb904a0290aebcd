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

// An XOP instruction (VPSHLB xmm0, xmm0, xmm0), which only some older AMD
// processors had: an illegal instruction everywhere else.
        .p2align 4
        .globl BrokenUsesXop
        .type BrokenUsesXop, @function
BrokenUsesXop:
        .cfi_startproc
        .byte 0x8f, 0xe9, 0x78, 0x94, 0xc0
        jmp ReferenceTrim@PLT
        .cfi_endproc
        .size BrokenUsesXop, . - BrokenUsesXop

// A 16-byte load that ends at the last character, when that character is a
// blank: the backward scan of a long blank tail. For a string shorter than
// eight characters it starts before the header.
        .p2align 4
        .globl BrokenLoadsBackward
        .type BrokenLoadsBackward, @function
BrokenLoadsBackward:
        .cfi_startproc
        test rdi, rdi
        jz 1f
        movsxd rax, dword ptr [rdi - 4]
        test rax, rax
        jz 1f
        cmp byte ptr [rdi + rax - 1], 32
        ja 1f
        movdqu xmm0, xmmword ptr [rdi + rax - 16]
1:      jmp ReferenceTrim@PLT
        .cfi_endproc
        .size BrokenLoadsBackward, . - BrokenLoadsBackward

// A 32-bit write to r12d, as a routine that borrows r12 without saving it.
        .p2align 4
        .globl BrokenClobbersR12
        .type BrokenClobbersR12, @function
BrokenClobbersR12:
        .cfi_startproc
        mov r12d, esi
        jmp ReferenceTrim@PLT
        .cfi_endproc
        .size BrokenClobbersR12, . - BrokenClobbersR12

        .section .note.GNU-stack, "", @progbits
