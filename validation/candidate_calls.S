// The two ways the suite calls a candidate.
//
// CallRecordingPreservedState(fn, s, result, record): calls the Trim routine
// fn(s, result) and records, in *record, the registers that the System V
// convention obliges a callee to preserve, as the routine saw them at entry
// and as it left them.
//
//   rdi  fn, the routine under test (moved to r11)
//   rsi  s, the input handle (moved to rdi)
//   rdx  result, the address of the result variable (moved to rsi)
//   rcx  record (kept in a thread-local slot across the call: the routine
//        may have changed every register that it should have kept)
//
// Record layout (PreservedState in validation/candidate_calls.h):
//     0  seen:  rbx rbp r12 r13 r14 r15 rsp    (7 x 8 bytes)
//    56  left:  rbx rbp r12 r13 r14 r15 rsp    (7 x 8 bytes)
//   112  rflags after the return
//   120  x87 control word seen, 122 left
//   124  MXCSR seen, 128 left
//
// The routine sees distinctive values in the six registers, with high and
// low halves different, so a clobber, a zeroing or a 32-bit write shows up.
// The thunk keeps its caller's registers on its own stack and takes its own
// stack pointer back from the record, so even a routine that leaves rsp wrong
// cannot derail the harness.

        .intel_syntax noprefix

// Both thunks keep their caller's six preserved registers on their own stack.
.macro SAVE_PRESERVED
        push rbp
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset rbp, 0
        push rbx
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset rbx, 0
        push r12
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset r12, 0
        push r13
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset r13, 0
        push r14
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset r14, 0
        push r15
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset r15, 0
.endm

.macro RESTORE_PRESERVED
        pop r15
        .cfi_adjust_cfa_offset -8
        .cfi_restore r15
        pop r14
        .cfi_adjust_cfa_offset -8
        .cfi_restore r14
        pop r13
        .cfi_adjust_cfa_offset -8
        .cfi_restore r13
        pop r12
        .cfi_adjust_cfa_offset -8
        .cfi_restore r12
        pop rbx
        .cfi_adjust_cfa_offset -8
        .cfi_restore rbx
        pop rbp
        .cfi_adjust_cfa_offset -8
        .cfi_restore rbp
.endm

        .section .tbss, "awT", @nobits
        .p2align 3
        .type record_slot, @object
        .size record_slot, 8
record_slot:
        .zero 8

        .text
        .p2align 4
        .globl CallRecordingPreservedState
        .type CallRecordingPreservedState, @function
CallRecordingPreservedState:
        .cfi_startproc
        // Keep the caller's registers; six pushes plus the padding align the
        // stack to 16 for the call.
        SAVE_PRESERVED
        sub rsp, 8
        .cfi_adjust_cfa_offset 8

        // Remember the record where no register of the routine can reach it.
        mov rax, qword ptr [rip + record_slot@gottpoff]
        mov fs:[rax], rcx

        // Arguments for the routine, then the values it must hand back.
        mov r11, rdi
        mov rdi, rsi
        mov rsi, rdx
        movabs rbx, 0x1B0B2B3B4B5B6B7B
        movabs rbp, 0x2A0A1A3A4A5A6A7A
        movabs r12, 0x3C0C1C2C4C5C6C7C
        movabs r13, 0x4D0D1D2D3D5D6D7D
        movabs r14, 0x5E0E1E2E3E4E6E7E
        movabs r15, 0x6F0F1F2F3F4F5F7F
        mov [rcx + 0], rbx
        mov [rcx + 8], rbp
        mov [rcx + 16], r12
        mov [rcx + 24], r13
        mov [rcx + 32], r14
        mov [rcx + 40], r15
        mov [rcx + 48], rsp
        fnstcw word ptr [rcx + 120]
        stmxcsr dword ptr [rcx + 124]

        call r11

        // What the routine left, before anything else touches it.
        mov rcx, qword ptr [rip + record_slot@gottpoff]
        mov rcx, fs:[rcx]
        mov [rcx + 56], rbx
        mov [rcx + 64], rbp
        mov [rcx + 72], r12
        mov [rcx + 80], r13
        mov [rcx + 88], r14
        mov [rcx + 96], r15
        mov [rcx + 104], rsp
        fnstcw word ptr [rcx + 122]
        stmxcsr dword ptr [rcx + 128]

        // Back to the thunk's own frame whatever rsp the routine left.
        mov rsp, [rcx + 48]
        pushfq
        pop qword ptr [rcx + 112]
        cld                             // the convention wants DF clear

        add rsp, 8
        .cfi_adjust_cfa_offset -8
        RESTORE_PRESERVED
        ret
        .cfi_endproc
        .size CallRecordingPreservedState, . - CallRecordingPreservedState

// CallShielded(fn, s, result): calls fn(s, result) and hands the caller back
// its own rbx, rbp, r12 to r15 and rsp, a clear direction flag, an empty
// x87 register stack, and its x87 control word and MXCSR, whatever the
// routine did to them. Every other call of a candidate in the suite goes
// through here, so a candidate that breaks the convention cannot derail the
// harness, nor hide from the register check by having changed the controls
// before it runs.
//
//   rdi  fn (moved to r11), rsi  s (to rdi), rdx  result (to rsi)
//   [rsp + 0]  x87 control word before the call, [rsp + 4] MXCSR before
//   [rsp + 8]  x87 control word after the call, [rsp + 12] MXCSR after

        .section .tbss, "awT", @nobits
        .p2align 3
        .type shield_stack_slot, @object
        .size shield_stack_slot, 8
shield_stack_slot:
        .zero 8

        .text
        .p2align 4
        .globl CallShielded
        .type CallShielded, @function
CallShielded:
        .cfi_startproc
        SAVE_PRESERVED
        sub rsp, 24
        .cfi_adjust_cfa_offset 24

        // The stack pointer to come back to, out of the routine's reach.
        mov rax, qword ptr [rip + shield_stack_slot@gottpoff]
        mov fs:[rax], rsp
        fnstcw word ptr [rsp]
        stmxcsr dword ptr [rsp + 4]

        mov r11, rdi
        mov rdi, rsi
        mov rsi, rdx
        call r11

        mov rax, qword ptr [rip + shield_stack_slot@gottpoff]
        mov rsp, fs:[rax]
        cld
        // The convention wants the x87 register stack empty on return; a
        // routine that used MMX without EMMS, or left values on it, would
        // make the harness's next x87 load fail (the clock rate and the
        // scores are x87 arithmetic). EMMS tags every register empty.
        emms
        // Reload the controls only when they changed: the loads cost more
        // than the compares.
        fnstcw word ptr [rsp + 8]
        stmxcsr dword ptr [rsp + 12]
        mov ax, word ptr [rsp + 8]
        cmp ax, word ptr [rsp]
        je .Lx87_control_kept
        fldcw word ptr [rsp]
.Lx87_control_kept:
        mov eax, dword ptr [rsp + 12]
        cmp eax, dword ptr [rsp + 4]
        je .Lmxcsr_kept
        ldmxcsr dword ptr [rsp + 4]
.Lmxcsr_kept:

        add rsp, 24
        .cfi_adjust_cfa_offset -24
        RESTORE_PRESERVED
        ret
        .cfi_endproc
        .size CallShielded, . - CallShielded

        .section .note.GNU-stack, "", @progbits
