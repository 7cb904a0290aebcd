// Hand-written candidates of author QAB (System V x86-64, base instruction
// set only). Each routine is one macro, placed four times by TRIM_COPIES.
//
// Every routine is a TrimFunction: RDI = input S, RSI = address of the
// result variable R. The routines build on one another: a pointer scan with a
// share test (IA32_6, IA32_7), the same without the share test (IA32_8),
// unrolled loops (IA32_9, IA32_17), then four bytes examined at once with a
// bit test (IA32_18, IA32_19). All of them end in a string operation reached
// by a tail jump, so no frame is needed except around the one call they make.
//
// A byte is blank when its unsigned value is 32 or less: "cmpb $32; ja" is
// the test for a significant byte throughout.
#include "candidates/copy_layout.inc"

// ---------------------------------------------------------------------------
// Building blocks. They take the routine's own labels as arguments, so every
// copy of a routine expands to the same instructions.
// ---------------------------------------------------------------------------

// Null input, or a length field of 0 (or forged below 0): the empty result.
// Otherwise leaves e, the address just past the last character, in RCX.
.macro QAB_FIND_END empty
        test    %rdi, %rdi
        jz      \empty
        movslq  -4(%rdi), %rcx
        test    %rcx, %rcx
        jle     \empty
        add     %rdi, %rcx
.endm

// Forward scan, one byte per step, with REG starting at S: stops at the first
// significant byte. The first byte needs no bound test (the length is above
// 0); after it every step tests the position against e before reading.
.macro QAB_FORWARD_BYTES reg, found, empty
.Lforward_byte\@:
        cmpb    $32, (\reg)
        ja      \found
        inc     \reg
        cmp     %rcx, \reg
        jb      .Lforward_byte\@
        jmp     \empty
.endm

// Backward scan, one byte per step, from e down; leaves q in RDX. No lower
// bound: the significant byte at p stops it at the latest.
.macro QAB_BACKWARD_BYTES
        mov     %rcx, %rdx
.Lbackward_byte\@:
        dec     %rdx
        cmpb    $32, (%rdx)
        jbe     .Lbackward_byte\@
        inc     %rdx
.endm

// Four forward steps from RAX; a significant byte goes to found. The first
// step reads without a bound test (the caller knows its byte exists); each
// later one advances RAX and goes to empty on reaching e before it reads.
// Leaves RAX on the fourth byte when all four are blank.
.macro QAB_FORWARD_FOUR found, empty
        cmpb    $32, (%rax)
        ja      \found
        .rept 3
        inc     %rax
        cmp     %rcx, %rax
        jae     \empty
        cmpb    $32, (%rax)
        ja      \found
        .endr
.endm

// Forward scan with RAX starting at S, four steps per pass, each but the
// very first testing the bound before it reads (the length is above 0).
.macro QAB_FORWARD_QUADS found, empty
        mov     %rdi, %rax
.Lforward_quad\@:
        QAB_FORWARD_FOUR \found, \empty
        inc     %rax
        cmp     %rcx, %rax
        jb      .Lforward_quad\@
        jmp     \empty
.endm

// Four backward steps below q in RDX, no bound test: the bytes at q - from
// down to q - from - 3, each to its own exit label when significant.
.macro QAB_BACKWARD_FOUR from, exit0, exit1, exit2, exit3
        cmpb    $32, -(\from)(%rdx)
        ja      \exit0
        cmpb    $32, -(\from + 1)(%rdx)
        ja      \exit1
        cmpb    $32, -(\from + 2)(%rdx)
        ja      \exit2
        cmpb    $32, -(\from + 3)(%rdx)
        ja      \exit3
.endm

// T = (((X AND 7F7F7F7Fh) + 5F5F5F5Fh) OR X) AND 80808080h for the word at
// SRC: bit 7 of a byte of T is set exactly when that byte of X is above 32.
// The addition reaches bit 7 for low seven bits of 33 or more and cannot carry
// into the next byte; the OR adds the bytes of 128 and above. ZF = all blank.
.macro QAB_WORD_TEST src
        mov     \src, %r9d
        mov     %r9d, %r8d
        and     $0x7F7F7F7F, %r8d
        add     $0x5F5F5F5F, %r8d
        or      %r9d, %r8d
        and     $0x80808080, %r8d
.endm

// Single-byte lead-in and forward word loop of the word-test routines. On
// \found RAX = p. The words start at S + 3 (the last single byte is examined
// again as the lowest byte of the first word), each after the bound test; a
// word may reach three bytes past the characters, which stays inside the
// storage, and a hit there means the characters were all blank.
.macro QAB_FORWARD_WORDS found, empty
        mov     %rdi, %rax
        QAB_FORWARD_FOUR \found, \empty
.Lforward_word\@:
        QAB_WORD_TEST (%rax)
        jnz     .Lforward_hit\@
        add     $4, %rax
        cmp     %rcx, %rax
        jb      .Lforward_word\@
        jmp     \empty
.Lforward_hit\@:
        // The lowest set bit of T marks the first significant byte.
        bsf     %r8d, %r8d
        shr     $3, %r8d
        add     %r8, %rax
        cmp     %rcx, %rax
        jae     \empty
.endm

// Backward single-byte lead-in of the word-test routines: e - 1 to e - 4,
// with RDX = q kept one above the byte examined. Leaves RDX = e - 8, the start
// of the first word (the one ending at e - 5), when all four are blank.
.macro QAB_BACKWARD_LEAD_IN found
        mov     %rcx, %rdx
        cmpb    $32, -1(%rdx)
        ja      \found
        .rept 3
        dec     %rdx
        cmpb    $32, -1(%rdx)
        ja      \found
        .endr
        sub     $5, %rdx
.endm

// Word hit in the backward scan at RDX: the highest set bit of T marks the
// last significant byte; q is one past it.
.macro QAB_BACKWARD_HIT
        bsr     %r8d, %r8d
        shr     $3, %r8d
        lea     1(%rdx,%r8), %rdx
.endm

// Result from p (RAX) to q (RDX): StringSetLength(R, q - p), then MoveBytes
// from p into the characters of R, reached by a tail jump. The two slots keep
// RSP 16-byte aligned at the call. The count comes back from R's length
// field, since no scratch register survives the call.
.macro QAB_RESIZE_AND_MOVE
        sub     %rax, %rdx
        sub     $24, %rsp
        .cfi_adjust_cfa_offset 24
        mov     %rax, 8(%rsp)
        mov     %rsi, (%rsp)
        mov     %rsi, %rdi
        mov     %edx, %esi
        call    StringSetLength@PLT
        mov     (%rsp), %rsi
        mov     8(%rsp), %rdi
        add     $24, %rsp
        .cfi_adjust_cfa_offset -24
        mov     (%rsi), %rsi
        mov     -4(%rsi), %edx
        jmp     MoveBytes@PLT
.endm

// StringClear(R).
.macro QAB_CLEAR
        mov     %rsi, %rdi
        jmp     StringClear@PLT
.endm

// StringAssign(R, S) with S in RDI: the input is shared (a literal copied).
.macro QAB_SHARE
        mov     %rdi, %rax
        mov     %rsi, %rdi
        mov     %rax, %rsi
        jmp     StringAssign@PLT
.endm

// ---------------------------------------------------------------------------
// Trim_QAB_IA32_6: pointer scans, share test, resize and move.
//   RDI  S, then the forward scan pointer and p
//   RSI  address of R
//   RCX  e
//   RDX  backward scan pointer, then q
//   R8   S, kept for the share test
// ---------------------------------------------------------------------------
.macro QAB_IA32_6
        QAB_FIND_END .Lempty\@
        mov     %rdi, %r8
        QAB_FORWARD_BYTES %rdi, .Lfirst\@, .Lempty\@
.Lfirst\@:
        QAB_BACKWARD_BYTES
        // Nothing trimmed at either end: share the input.
        cmp     %r8, %rdi
        jne     .Lresize\@
        cmp     %rcx, %rdx
        je      .Lshare\@
.Lresize\@:
        mov     %rdi, %rax
        QAB_RESIZE_AND_MOVE
.Lempty\@:
        QAB_CLEAR
.Lshare\@:
        mov     %rsi, %rdi
        mov     %r8, %rsi
        jmp     StringAssign@PLT
.endm

// ---------------------------------------------------------------------------
// The byte-scan routine of IA32_7 and IA32_8: IA32_6 with the scan in its own
// register, S left in place. share = yes: the share test of IA32_6; share =
// no: none, the result is always resized and moved.
//   RDI  S
//   RSI  address of R
//   RAX  forward scan pointer, then p
//   RCX  e
//   RDX  backward scan pointer, then q
// ---------------------------------------------------------------------------
.macro QAB_BYTE_SCANS share
        QAB_FIND_END .Lempty\@
        mov     %rdi, %rax
        QAB_FORWARD_BYTES %rax, .Lfirst\@, .Lempty\@
.Lfirst\@:
        QAB_BACKWARD_BYTES
        .ifc \share, yes
        // Nothing trimmed at either end: share the input.
        cmp     %rdi, %rax
        jne     .Lresize\@
        cmp     %rcx, %rdx
        je      .Lshare\@
        .endif
.Lresize\@:
        QAB_RESIZE_AND_MOVE
.Lempty\@:
        QAB_CLEAR
        .ifc \share, yes
.Lshare\@:
        QAB_SHARE
        .endif
.endm

// Trim_QAB_IA32_7: IA32_6 with the scan in its own register, S left in place.
.macro QAB_IA32_7
        QAB_BYTE_SCANS share=yes
.endm

// Trim_QAB_IA32_8: IA32_7 without the share test (share); the result is
// always resized and moved, into R's own storage where R holds the only
// reference.
.macro QAB_IA32_8
        QAB_BYTE_SCANS share=no
.endm

// ---------------------------------------------------------------------------
// Trim_QAB_IA32_9: IA32_8 with both loops unrolled four times. Registers as
// in IA32_7.
// ---------------------------------------------------------------------------
.macro QAB_IA32_9
        QAB_FIND_END .Lempty\@
        QAB_FORWARD_QUADS .Lfirst\@, .Lempty\@
.Lfirst\@:
        // Backward, four steps per pass; the exits fall through a chain
        // that moves q down to one past the byte found.
        mov     %rcx, %rdx
.Lbackward\@:
        QAB_BACKWARD_FOUR 1, .Lresize\@, .Lback1\@, .Lback2\@, .Lback3\@
        sub     $4, %rdx
        jmp     .Lbackward\@
.Lback3\@:
        dec     %rdx
.Lback2\@:
        dec     %rdx
.Lback1\@:
        dec     %rdx
.Lresize\@:
        QAB_RESIZE_AND_MOVE
.Lempty\@:
        QAB_CLEAR
.endm

// ---------------------------------------------------------------------------
// Trim_QAB_IA32_17: IA32_9 with the backward loop unrolled eight times.
// Registers as in IA32_7.
// ---------------------------------------------------------------------------
.macro QAB_IA32_17
        QAB_FIND_END .Lempty\@
        QAB_FORWARD_QUADS .Lfirst\@, .Lempty\@
.Lfirst\@:
        // Backward, eight steps per pass; the exit after k blank bytes
        // moves q down by k.
        mov     %rcx, %rdx
.Lbackward\@:
        QAB_BACKWARD_FOUR 1, .Lresize\@, .Lback1\@, .Lback2\@, .Lback3\@
        QAB_BACKWARD_FOUR 5, .Lback4\@, .Lback5\@, .Lback6\@, .Lback7\@
        sub     $8, %rdx
        jmp     .Lbackward\@
.Lback1\@:
        sub     $1, %rdx
        jmp     .Lresize\@
.Lback2\@:
        sub     $2, %rdx
        jmp     .Lresize\@
.Lback3\@:
        sub     $3, %rdx
        jmp     .Lresize\@
.Lback4\@:
        sub     $4, %rdx
        jmp     .Lresize\@
.Lback5\@:
        sub     $5, %rdx
        jmp     .Lresize\@
.Lback6\@:
        sub     $6, %rdx
        jmp     .Lresize\@
.Lback7\@:
        sub     $7, %rdx
.Lresize\@:
        QAB_RESIZE_AND_MOVE
.Lempty\@:
        QAB_CLEAR
.endm

// ---------------------------------------------------------------------------
// The word-test routine: four bytes examined at once with the word test,
// after single-byte lead-ins at both ends. words is the number of backward
// words examined per pass, 1 or 2.
//   RDI  S
//   RSI  address of R
//   RAX  forward scan pointer, then p
//   RCX  e
//   RDX  backward word start, then q
//   R8D  word test T;  R9D  word X
// ---------------------------------------------------------------------------
.macro QAB_WORD_SCANS words
        QAB_FIND_END .Lempty\@
        QAB_FORWARD_WORDS .Lfirst\@, .Lempty\@
.Lfirst\@:
        QAB_BACKWARD_LEAD_IN .Lresize\@
        // Backward words, no bound test: the word that holds p stops the
        // scan, so the lowest byte read is p - 3, in the length field at worst.
        // With two words a pass, the lower word is read only when the upper
        // one is blank, so it still lies at or above p - 3.
.Lbackward_word\@:
        QAB_WORD_TEST (%rdx)
        jnz     .Lbackward_hit\@
        .if \words == 2
        QAB_WORD_TEST -4(%rdx)
        jnz     .Lbackward_hit_low\@
        .endif
        sub     $4 * \words, %rdx
        jmp     .Lbackward_word\@
        .if \words == 2
.Lbackward_hit_low\@:
        sub     $4, %rdx
        .endif
.Lbackward_hit\@:
        QAB_BACKWARD_HIT
.Lresize\@:
        QAB_RESIZE_AND_MOVE
.Lempty\@:
        QAB_CLEAR
.endm

// Trim_QAB_IA32_18: one backward word a pass.
.macro QAB_IA32_18
        QAB_WORD_SCANS words=1
.endm

// Trim_QAB_IA32_19: IA32_18 with the backward word loop unrolled twice
// (words).
.macro QAB_IA32_19
        QAB_WORD_SCANS words=2
.endm

// ---------------------------------------------------------------------------
// The copies, at the offsets modulo 16 of this build's layout.
// ---------------------------------------------------------------------------
        TRIM_COPIES Trim_QAB_IA32_6, QAB_IA32_6, 4, 8, 12, 0
        TRIM_COPIES Trim_QAB_IA32_7, QAB_IA32_7, 0, 4, 8, 12
        TRIM_COPIES Trim_QAB_IA32_8, QAB_IA32_8, 0, 4, 8, 12
        TRIM_COPIES Trim_QAB_IA32_9, QAB_IA32_9, 12, 0, 4, 8
        TRIM_COPIES Trim_QAB_IA32_17, QAB_IA32_17, 4, 12, 8, 0
        TRIM_COPIES Trim_QAB_IA32_18, QAB_IA32_18, 8, 12, 0, 4
        TRIM_COPIES Trim_QAB_IA32_19, QAB_IA32_19, 8, 0, 12, 4

        .section .note.GNU-stack, "", @progbits
