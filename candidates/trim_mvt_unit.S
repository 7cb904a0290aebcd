// Hand-written candidates of author MVT (System V x86-64, Intel syntax).
//
// Every routine is a Trim routine: rdi = input handle S, rsi = address of the
// result variable R. The length field sits at [S - 4]; S may be null.
//
// IA32_1 is the reference algorithm: front scan, back scan, substring copy,
// always; it ends by jumping into StringCopy with the arguments in place.
//
// IA32_2 to IA32_7 are successive hand renderings of the end-test-first
// routine Pas_11: if both outer bytes are significant the input is shared
// through StringAssign, otherwise both ends are scanned and StringCopy builds
// the result. They give the same results, read the same bytes and share in
// the same case; each differs from the one before it in one coding step,
// named in its header. They call the string operations and return, so they
// keep a frame: the stack is 16-byte aligned at every call and every push,
// pop and stack adjustment has its unwind note, so that an out-of-memory
// exception raised inside StringCopy or StringAssign unwinds through them.
#include "candidates/copy_layout.inc"

        .intel_syntax noprefix

// ---------------------------------------------------------------------------
// Trim_MVT_IA32_1: the reference algorithm, 1-based positions, no frame.
//   rdi  S, kept: it is StringCopy's first argument
//   rcx  R, moved there at once: StringCopy's fourth argument
//   eax  L, the length (0 for null)
//   esi  k, the front position; StringCopy's index
//   edx  m, the back position; then the count m - k + 1
// There is no empty branch: a null, length-0 or all-blank input ends with a
// count of 0, for which StringCopy leaves R null. Counters move by add and
// sub. The forward scan never looks at character L; the backward scan looks
// at characters L down to k.
.macro MVT_IA32_1
        mov rcx, rsi
        xor eax, eax
        test rdi, rdi
        jz .Lhave_length\@
        mov eax, [rdi - 4]
.Lhave_length\@:
        // Forward: k = k + 1 until L <= k or character k is significant.
        xor esi, esi
.Lforward\@:
        add esi, 1
        cmp eax, esi
        jle .Lforward_done\@
        cmp byte ptr [rdi + rsi - 1], 32
        jbe .Lforward\@
.Lforward_done\@:
        // Backward: m = m - 1 from L + 1 until k > m or character m is significant.
        lea edx, [rax + 1]
.Lbackward\@:
        sub edx, 1
        cmp esi, edx
        jg .Lcopy\@
        cmp byte ptr [rdi + rdx - 1], 32
        jbe .Lbackward\@
.Lcopy\@:
        // StringCopy(S, k, m - k + 1, R): a fresh copy even with nothing trimmed.
        sub edx, esi
        add edx, 1
        jmp StringCopy@PLT
.endm

// ---------------------------------------------------------------------------
// Building blocks of IA32_2 to IA32_7. Their registers throughout:
//   rbx   S
//   ebp   L, the length (in IA32_7 then j, the back index)
//   r12d  i, front index (0-based)
//   r13d  j, back index (0-based), where it has a register of its own
// R, the address of the result variable, is reached through the operand r:
// the stack slot [rsp], or rsi where there is no slot. Labels passed in are
// defined by the routine; a block's own labels carry its own \@.

// Reserve and drop the slot for R: a push of a scratch register (one byte,
// the value is never read) and a pop into one, or an adjustment of the stack
// pointer (four bytes).
.macro MVT_RESERVE_SLOT how
        .ifc \how, push
        push rax
        .else
        sub rsp, 8
        .endif
        .cfi_adjust_cfa_offset 8
.endm

.macro MVT_DROP_SLOT how
        .ifc \how, push
        pop rcx
        .else
        add rsp, 8
        .endif
        .cfi_adjust_cfa_offset -8
.endm

// Entry and exit. With a slot (slot = push or sub) four registers are saved
// and R is stored in the slot; without one (slot = none) three are saved and
// R stays in rsi. Either way the stack is 16-byte aligned at the calls.
.macro MVT_ENTER slot
        SAVE rbx
        SAVE rbp
        SAVE r12
        .ifnc \slot, none
        SAVE r13
        MVT_RESERVE_SLOT \slot
        mov [rsp], rsi
        .endif
.endm

.macro MVT_LEAVE slot
        .ifnc \slot, none
        MVT_DROP_SLOT \slot
        RESTORE r13
        .endif
        RESTORE r12
        RESTORE rbp
        RESTORE rbx
        ret
.endm

// L = length field, 0 for null. how = via_copy: through a copy of the handle
// moved back by 4; how = one_load: one load addressed 4 bytes before the
// first character.
.macro MVT_LENGTH how
        xor ebp, ebp
        test rbx, rbx
        jz .Lhave_length\@
        .ifc \how, via_copy
        mov rax, rbx
        sub rax, 4
        mov ebp, [rax]
        .else
        mov ebp, [rbx - 4]
        .endif
.Lhave_length\@:
.endm

// End test: both outer bytes significant, nothing to trim: share S through
// StringAssign(R, S) and go to done; otherwise go to scan. R is moved to rdi
// before S goes to rsi, where R may be held.
.macro MVT_SHARE_UNTRIMMED r, scan, done
        cmp byte ptr [rbx], 32
        jbe \scan
        cmp byte ptr [rbx + rbp - 1], 32
        jbe \scan
        mov rdi, \r
        mov rsi, rbx
        call StringAssign@PLT
        jmp \done
.endm

// Leading scan: i runs up over blanks; reaching L means all blank.
.macro MVT_LEADING all_blank
        xor r12d, r12d
.Lleading\@:
        cmp byte ptr [rbx + r12], 32
        ja .Lleading_done\@
        inc r12d
        cmp r12d, ebp
        jl .Lleading\@
        jmp \all_blank
.Lleading_done\@:
.endm

// Trailing scan: j (64-bit name j, 32-bit name jd) starts at L - 1 and runs
// down over blanks, stopping at i at the latest. In the length register
// itself j starts by a decrement, elsewhere by a lea from the length.
.macro MVT_TRAILING j, jd
        .ifc \jd, ebp
        dec ebp
        .else
        lea \jd, [rbp - 1]
        .endif
.Ltrailing\@:
        cmp byte ptr [rbx + \j], 32
        ja .Ltrailing_done\@
        dec \jd
        cmp \jd, r12d
        jge .Ltrailing\@
.Ltrailing_done\@:
.endm

// StringCopy(S, i + 1, j - i + 1, R), then go to done. R is fetched first:
// in rsi it would be lost to the index.
.macro MVT_COPY r, jd, done
        mov rcx, \r
        mov rdi, rbx
        lea esi, [r12 + 1]
        mov edx, \jd
        sub edx, r12d
        inc edx
        call StringCopy@PLT
        jmp \done
.endm

// StringClear(R): R becomes null.
.macro MVT_CLEAR r
        mov rdi, \r
        call StringClear@PLT
.endm

// The end-test-first routine, with its coding choices as parameters:
//   handle  via_rax: S reaches rbx through a copy in rax; direct: straight
//   length  via_copy or one_load, as for MVT_LENGTH
//   empty   own_clear: length 0 makes its own clear call; shared_clear: it
//           jumps to the clear at the end of the routine
//   slot    push, sub or none, as for MVT_ENTER; with none, R stays in rsi
//           and j reuses the length register, so r13 is not needed
.macro MVT_END_TEST_FIRST handle, length, empty, slot
        .ifc \slot, none
        MVT_END_TEST_FIRST_WITH \handle, \length, \empty, \slot, rsi, rbp, ebp
        .else
        MVT_END_TEST_FIRST_WITH \handle, \length, \empty, \slot, [rsp], r13, r13d
        .endif
.endm

.macro MVT_END_TEST_FIRST_WITH handle, length, empty, slot, r, j, jd
        MVT_ENTER \slot
        .ifc \handle, via_rax
        mov rax, rdi
        mov rbx, rax
        .else
        mov rbx, rdi
        .endif
        MVT_LENGTH \length
        // Empty input: R becomes null.
        test ebp, ebp
        .ifc \empty, own_clear
        jg .Lnot_empty\@
        MVT_CLEAR \r
        jmp .Lreturn\@
.Lnot_empty\@:
        .else
        jle .Lclear\@
        .endif
        MVT_SHARE_UNTRIMMED \r, .Lscan\@, .Lreturn\@
.Lscan\@:
        MVT_LEADING .Lclear\@
        MVT_TRAILING \j, \jd
        MVT_COPY \r, \jd, .Lreturn\@
.Lclear\@:
        // All blank (or empty, with shared_clear): R becomes null.
        MVT_CLEAR \r
.Lreturn\@:
        MVT_LEAVE \slot
.endm

// ---------------------------------------------------------------------------
// Trim_MVT_IA32_2: the instruction sequence of Pas_11 written by hand: R in a
// stack slot pushed on entry, S copied through rax, the length read through a
// copy of the handle, and a clear call of its own for length 0.
.macro MVT_IA32_2
        MVT_END_TEST_FIRST handle=via_rax, length=via_copy, empty=own_clear, slot=push
.endm

// Trim_MVT_IA32_3: as IA32_2 without the redundant copy of S through rax
// before the length is read (handle).
.macro MVT_IA32_3
        MVT_END_TEST_FIRST handle=direct, length=via_copy, empty=own_clear, slot=push
.endm

// Trim_MVT_IA32_4: as IA32_3, but the length field is read with one load
// addressed 4 bytes before the first character (length).
.macro MVT_IA32_4
        MVT_END_TEST_FIRST handle=direct, length=one_load, empty=own_clear, slot=push
.endm

// Trim_MVT_IA32_5: as IA32_4, but the exit for length 0 jumps to the clear at
// the end of the routine instead of making its own clear call (empty).
.macro MVT_IA32_5
        MVT_END_TEST_FIRST handle=direct, length=one_load, empty=shared_clear, slot=push
.endm

// Trim_MVT_IA32_6: as IA32_5, but the slot for R is reserved by moving the
// stack pointer on entry and exit instead of pushing and popping a register
// (slot).
.macro MVT_IA32_6
        MVT_END_TEST_FIRST handle=direct, length=one_load, empty=shared_clear, slot=sub
.endm

// Trim_MVT_IA32_7: as IA32_5, but with no stack slot: R stays in rsi, which
// neither scan touches, and the back index reuses the length register, so
// three saved registers are enough and keep the stack aligned (slot).
.macro MVT_IA32_7
        MVT_END_TEST_FIRST handle=direct, length=one_load, empty=shared_clear, slot=none
.endm

        TRIM_COPIES Trim_MVT_IA32_1, MVT_IA32_1, 8, 0, 12, 4
        TRIM_COPIES Trim_MVT_IA32_2, MVT_IA32_2, 12, 4, 0, 8
        TRIM_COPIES Trim_MVT_IA32_3, MVT_IA32_3, 0, 8, 4, 12
        TRIM_COPIES Trim_MVT_IA32_4, MVT_IA32_4, 4, 8, 12, 0
        TRIM_COPIES Trim_MVT_IA32_5, MVT_IA32_5, 4, 0, 12, 8
        TRIM_COPIES Trim_MVT_IA32_6, MVT_IA32_6, 4, 8, 12, 0
        TRIM_COPIES Trim_MVT_IA32_7, MVT_IA32_7, 0, 4, 8, 12

        .section .note.GNU-stack, "", @progbits
