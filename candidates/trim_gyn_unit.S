// Hand-written candidate of author GYN (System V x86-64, Intel syntax).
//
// Trim_GYN_IA32_1: rdi = input handle S, rsi = address of the result
// variable R; the length field sits at [S - 4]; S may be null.
//
// Pointer and remaining count, both scans bounded by the count, no frame, no
// saved registers. The first instruction swaps the arguments, so that
//   rdi  R, the first argument of every string operation jumped to
//   rsi  p, the current first character; it starts as S
//   edx  n, the characters from p to the current end
// and each exit is a jump into StringClear(R), StringAssignLocal(R, S) or
// StringFromChars(R, p, n) with the arguments in place. Counters and the
// pointer move by add and sub.
//
// There is no separate test for length 0. With a blank first stored byte the
// leading scan runs out of count at once; with a significant one the end test
// looks at the byte just before the first character, the top byte of the
// length field, which is 0 here and so blank, and the trailing scan then runs
// out of count. Either way R becomes null.
#include "candidates/copy_layout.inc"

        .intel_syntax noprefix

.macro GYN_IA32_1
        xchg rdi, rsi
        test rsi, rsi
        jz StringClear@PLT              // null input
        mov edx, [rsi - 4]
        cmp byte ptr [rsi], 32
        jbe .Lleading\@
        // End test: last byte significant too, nothing to trim: share S as it
        // is (a literal without any count change).
        cmp byte ptr [rsi + rdx - 1], 32
        ja StringAssignLocal@PLT
.Ltrailing\@:
        // Trailing scan, bounded by the count.
        sub edx, 1
        jle StringClear@PLT
        cmp byte ptr [rsi + rdx - 1], 32
        jbe .Ltrailing\@
        jmp StringFromChars@PLT
.Lleading\@:
        // Leading scan, bounded by the count; running out of it: all blank.
        add rsi, 1
        sub edx, 1
        jle StringClear@PLT
        cmp byte ptr [rsi], 32
        jbe .Lleading\@
        // Then the trailing test from its comparison.
        cmp byte ptr [rsi + rdx - 1], 32
        ja StringFromChars@PLT
        jmp .Ltrailing\@
.endm

        TRIM_COPIES Trim_GYN_IA32_1, GYN_IA32_1, 8, 0, 12, 4

        .section .note.GNU-stack, "", @progbits
