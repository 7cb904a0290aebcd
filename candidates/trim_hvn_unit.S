// Hand-written candidates of author HVN (System V x86-64, Intel syntax).
//
// Every routine is a Trim routine: rdi = input handle S, rsi = address of the
// result variable R. The length field sits at [S - 4]; S may be null.
//
// Pointer and remaining count, no frame, no saved registers. The first
// instruction swaps the arguments, so that from there on
//   rdi  R, the first argument of every string operation jumped to
//   rsi  p, the current first character; it starts as S
//   edx  n, the characters from p to the current end
// and each exit is a jump into the operation that stores the result, with its
// arguments already in place: StringClear(R), StringAssignLocal(R, S) (p is
// still S there) or StringFromChars(R, p, n).
#include "candidates/copy_layout.inc"

        .intel_syntax noprefix

// ---------------------------------------------------------------------------
// The pointer-and-count routine. null says how a null handle leaves:
//   own     by a jump of its own into StringClear
//   folded  by a short jump onto the leading scan's exit branch: the test of
//           a null handle sets ZF, so that jle jumps into StringClear
.macro HVN_POINTER_COUNT null
        xchg rdi, rsi
        test rsi, rsi
        .ifc \null, folded
        jz .Lout_of_count\@             // null input: ZF makes the jle below jump
        .else
        jz StringClear@PLT              // null input
        .endif
        mov edx, [rsi - 4]
        test edx, edx
        jle StringClear@PLT             // length 0
        cmp byte ptr [rsi], 32
        jbe .Lleading\@
        // First byte significant: if the last one is too, share S as it is
        // (a literal without any count change).
        cmp byte ptr [rsi + rdx - 1], 32
        ja StringAssignLocal@PLT
.Ltrailing\@:
        // Trailing scan: drop blank last bytes. No lower bound is needed:
        // the byte at p is significant.
        dec edx
        cmp byte ptr [rsi + rdx - 1], 32
        jbe .Ltrailing\@
        jmp StringFromChars@PLT
.Lleading\@:
        // Leading scan: step p over blanks; running out of count: all blank.
        dec edx
.Lout_of_count\@:
        jle StringClear@PLT
        inc rsi
        cmp byte ptr [rsi], 32
        jbe .Lleading\@
        cmp byte ptr [rsi + rdx - 1], 32
        jbe .Ltrailing\@
        jmp StringFromChars@PLT
.endm

// ---------------------------------------------------------------------------
// Trim_HVN_IA32_1
.macro HVN_IA32_1
        HVN_POINTER_COUNT null=own
.endm

// ---------------------------------------------------------------------------
// Trim_HVN_IA32_2: as IA32_1, with the null test folded into the leading
// scan's exit branch (null): one long jump less, the same behaviour and the
// same bytes read.
.macro HVN_IA32_2
        HVN_POINTER_COUNT null=folded
.endm

        TRIM_COPIES Trim_HVN_IA32_1, HVN_IA32_1, 4, 0, 12, 8
        TRIM_COPIES Trim_HVN_IA32_2, HVN_IA32_2, 4, 12, 8, 0

        .section .note.GNU-stack, "", @progbits
