// A template for a hand-written candidate (System V x86-64, Intel syntax):
// Trim_TAS_IA32_1 in four copies. Its C++ half, trim_tas_unit.cpp, declares
// and registers them.
//
// A candidate is called as the C function
//   void Trim(CountedString s, CountedString* result)
// so rdi = S, the input handle (may be null), and rsi = R, the address of the
// result variable. The handle points at the first character; the length
// (int32) sits at [S - 4], the reference count at [S - 8]. Read nothing
// before the header, and behind the last character at most to the end of
// the storage (the zero byte and the padding to a multiple of 4 bytes from
// the first character: one to four bytes, the zero byte included), the rule
// trim_tpl_unit.cpp spells out; the contract check places strings
// against inaccessible pages at exactly those bounds, and tests 13 and 18 of
// the suite with no storage behind the last character at all.
//
// The System V rules the code must keep, which the validation suite checks:
// - rbx, rbp, r12 to r15 and rsp are preserved: a routine that uses one
//   saves it on entry and restores it before it returns or jumps away. rax,
//   rcx, rdx, rsi, rdi, r8 to r11 and the xmm registers are free.
// - The direction flag is clear on entry and must be clear again at every
//   call and at the return: a routine that sets it (std) clears it (cld)
//   first. The x87 control word and MXCSR are left as found, and a routine
//   that uses the MMX registers ends that use with emms.
// - At a call the stack pointer is a multiple of 16. On entry it is 8 more
//   than one (the return address), so a routine pushes an odd number of
//   8-byte words, or adjusts rsp to the same effect, before it calls.
// - A routine that calls a string operation can see an exception
//   (out of memory) pass through it, so its unwind notes must describe its
//   frame at every instruction: .cfi_adjust_cfa_offset for every push, pop
//   and change of rsp, .cfi_rel_offset and .cfi_restore for every saved
//   register. The SAVE and RESTORE macros of copy_layout.inc push and pop a
//   register with its notes. A routine that only jumps into a string
//   operation at its end, with the arguments in place, needs no frame and no
//   notes beyond the ones TRIM_COPY writes.
//
// The copies: TRIM_COPIES base, macro, a, b, c, d places four copies of the
// routine written by `macro` with entry offsets a to d modulo 16 (0, 4, 8 and
// 12, each once, in any order). The macro is expanded once per copy, so its
// labels end in \@ to be unique, and it must hold no alignment directives,
// or the copies would stop being byte-identical.
#include "candidates/copy_layout.inc"

        .intel_syntax noprefix

// ---------------------------------------------------------------------------
// Trim_TAS_IA32_1: a pointer from each end; shares the input when nothing is
// to be trimmed, otherwise resizes R and moves the characters into it.
//   rax  p, the first significant character
//   rdx  e, one past the last significant character; then the count e - p
//   ecx  n, the length
// and, across the call to StringSetLength, in preserved registers:
//   rbx  R
//   r12  p
//   r13d the count
.macro TAS_IA32_1
        test rdi, rdi
        jz .Lempty\@                    // null input
        mov ecx, [rdi - 4]
        lea rdx, [rdi + rcx]
        mov rax, rdi
.Lleading\@:
        // Forward to the first significant byte; reaching e: all blank, or
        // length 0.
        cmp rax, rdx
        jae .Lempty\@
        cmp byte ptr [rax], 32
        ja .Ltrailing\@
        add rax, 1
        jmp .Lleading\@
.Ltrailing\@:
        // Back to the last significant byte: no bound needed, the byte at p
        // is significant.
        cmp byte ptr [rdx - 1], 32
        ja .Lfound\@
        sub rdx, 1
        jmp .Ltrailing\@
.Lfound\@:
        // Nothing trimmed exactly when the count is the length.
        sub rdx, rax
        cmp edx, ecx
        je .Lshare\@
        // StringSetLength(R, count) is a call, so R, p and the count go into
        // preserved registers, saved first: three pushes on top of the
        // return address leave rsp a multiple of 16 at the call.
        SAVE rbx
        SAVE r12
        SAVE r13
        mov rbx, rsi
        mov r12, rax
        mov r13d, edx
        mov rdi, rsi
        mov esi, edx
        call StringSetLength@PLT
        // MoveBytes(p, *R, count), reached by a jump once the frame is gone,
        // so that it returns straight to our caller.
        mov rdi, r12
        mov rsi, [rbx]
        mov edx, r13d
        RESTORE r13
        RESTORE r12
        RESTORE rbx
        jmp MoveBytes@PLT
.Lshare\@:
        // StringAssign(R, S): shares S (a literal is copied).
        xchg rdi, rsi
        jmp StringAssign@PLT
.Lempty\@:
        // StringClear(R): the empty result is the null handle.
        mov rdi, rsi
        jmp StringClear@PLT
.endm

        TRIM_COPIES Trim_TAS_IA32_1, TAS_IA32_1, 0, 4, 8, 12

        .section .note.GNU-stack, "", @progbits
