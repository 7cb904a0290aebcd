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

// Push and pop a callee-saved register with its unwind notes.
.macro SAVE reg
        push \reg
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset \reg, 0
.endm

.macro RESTORE reg
        pop \reg
        .cfi_adjust_cfa_offset -8
        .cfi_restore \reg
.endm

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
// Trim_MVT_IA32_2: the instruction sequence of Pas_11 written by hand.
//   rbx   S
//   ebp   L, the length
//   r12d  i, front index (0-based)
//   r13d  j, back index (0-based)
//   [rsp] R, kept in a stack slot through the scans
// Four saved registers and the slot keep the stack aligned at the calls.
.macro MVT_IA32_2
        SAVE rbx
        SAVE rbp
        SAVE r12
        SAVE r13
        push rax                        // reserve the slot for R
        .cfi_adjust_cfa_offset 8
        mov [rsp], rsi
        mov rax, rdi
        mov rbx, rax
        // L = length field, 0 for null: through a copy of the handle moved back by 4.
        xor ebp, ebp
        test rbx, rbx
        jz .Lhave_length\@
        mov rax, rbx
        sub rax, 4
        mov ebp, [rax]
.Lhave_length\@:
        test ebp, ebp
        jg .Lnot_empty\@
        mov rdi, [rsp]                  // empty input: R becomes null
        call StringClear@PLT
        jmp .Lreturn\@
.Lnot_empty\@:
        // End test: both outer bytes significant, nothing to trim: share S.
        cmp byte ptr [rbx], 32
        jbe .Lscan\@
        cmp byte ptr [rbx + rbp - 1], 32
        jbe .Lscan\@
        mov rdi, [rsp]
        mov rsi, rbx
        call StringAssign@PLT
        jmp .Lreturn\@
.Lscan\@:
        // Leading scan: i runs up over blanks; reaching L means all blank.
        xor r12d, r12d
.Lleading\@:
        cmp byte ptr [rbx + r12], 32
        ja .Lleading_done\@
        inc r12d
        cmp r12d, ebp
        jl .Lleading\@
        jmp .Lall_blank\@
.Lleading_done\@:
        // Trailing scan: j runs down over blanks, stopping at i at the latest.
        lea r13d, [rbp - 1]
.Ltrailing\@:
        cmp byte ptr [rbx + r13], 32
        ja .Lcopy\@
        dec r13d
        cmp r13d, r12d
        jge .Ltrailing\@
.Lcopy\@:
        // StringCopy(S, i + 1, j - i + 1, R)
        mov rcx, [rsp]
        mov rdi, rbx
        lea esi, [r12 + 1]
        mov edx, r13d
        sub edx, r12d
        inc edx
        call StringCopy@PLT
        jmp .Lreturn\@
.Lall_blank\@:
        mov rdi, [rsp]
        call StringClear@PLT
.Lreturn\@:
        pop rcx                         // drop the slot
        .cfi_adjust_cfa_offset -8
        RESTORE r13
        RESTORE r12
        RESTORE rbp
        RESTORE rbx
        ret
.endm

// ---------------------------------------------------------------------------
// Trim_MVT_IA32_3: as IA32_2 without the redundant copy of S through rax
// before the length is read. Registers as in IA32_2.
.macro MVT_IA32_3
        SAVE rbx
        SAVE rbp
        SAVE r12
        SAVE r13
        push rax                        // reserve the slot for R
        .cfi_adjust_cfa_offset 8
        mov [rsp], rsi
        mov rbx, rdi
        // L = length field, 0 for null: through a copy of the handle moved back by 4.
        xor ebp, ebp
        test rbx, rbx
        jz .Lhave_length\@
        mov rax, rbx
        sub rax, 4
        mov ebp, [rax]
.Lhave_length\@:
        test ebp, ebp
        jg .Lnot_empty\@
        mov rdi, [rsp]                  // empty input: R becomes null
        call StringClear@PLT
        jmp .Lreturn\@
.Lnot_empty\@:
        // End test: both outer bytes significant, nothing to trim: share S.
        cmp byte ptr [rbx], 32
        jbe .Lscan\@
        cmp byte ptr [rbx + rbp - 1], 32
        jbe .Lscan\@
        mov rdi, [rsp]
        mov rsi, rbx
        call StringAssign@PLT
        jmp .Lreturn\@
.Lscan\@:
        // Leading scan: i runs up over blanks; reaching L means all blank.
        xor r12d, r12d
.Lleading\@:
        cmp byte ptr [rbx + r12], 32
        ja .Lleading_done\@
        inc r12d
        cmp r12d, ebp
        jl .Lleading\@
        jmp .Lall_blank\@
.Lleading_done\@:
        // Trailing scan: j runs down over blanks, stopping at i at the latest.
        lea r13d, [rbp - 1]
.Ltrailing\@:
        cmp byte ptr [rbx + r13], 32
        ja .Lcopy\@
        dec r13d
        cmp r13d, r12d
        jge .Ltrailing\@
.Lcopy\@:
        // StringCopy(S, i + 1, j - i + 1, R)
        mov rcx, [rsp]
        mov rdi, rbx
        lea esi, [r12 + 1]
        mov edx, r13d
        sub edx, r12d
        inc edx
        call StringCopy@PLT
        jmp .Lreturn\@
.Lall_blank\@:
        mov rdi, [rsp]
        call StringClear@PLT
.Lreturn\@:
        pop rcx                         // drop the slot
        .cfi_adjust_cfa_offset -8
        RESTORE r13
        RESTORE r12
        RESTORE rbp
        RESTORE rbx
        ret
.endm

// ---------------------------------------------------------------------------
// Trim_MVT_IA32_4: as IA32_3, but the length field is read with one load
// addressed 4 bytes before the first character. Registers as in IA32_2.
.macro MVT_IA32_4
        SAVE rbx
        SAVE rbp
        SAVE r12
        SAVE r13
        push rax                        // reserve the slot for R
        .cfi_adjust_cfa_offset 8
        mov [rsp], rsi
        mov rbx, rdi
        // L = length field, 0 for null.
        xor ebp, ebp
        test rbx, rbx
        jz .Lhave_length\@
        mov ebp, [rbx - 4]
.Lhave_length\@:
        test ebp, ebp
        jg .Lnot_empty\@
        mov rdi, [rsp]                  // empty input: R becomes null
        call StringClear@PLT
        jmp .Lreturn\@
.Lnot_empty\@:
        // End test: both outer bytes significant, nothing to trim: share S.
        cmp byte ptr [rbx], 32
        jbe .Lscan\@
        cmp byte ptr [rbx + rbp - 1], 32
        jbe .Lscan\@
        mov rdi, [rsp]
        mov rsi, rbx
        call StringAssign@PLT
        jmp .Lreturn\@
.Lscan\@:
        // Leading scan: i runs up over blanks; reaching L means all blank.
        xor r12d, r12d
.Lleading\@:
        cmp byte ptr [rbx + r12], 32
        ja .Lleading_done\@
        inc r12d
        cmp r12d, ebp
        jl .Lleading\@
        jmp .Lall_blank\@
.Lleading_done\@:
        // Trailing scan: j runs down over blanks, stopping at i at the latest.
        lea r13d, [rbp - 1]
.Ltrailing\@:
        cmp byte ptr [rbx + r13], 32
        ja .Lcopy\@
        dec r13d
        cmp r13d, r12d
        jge .Ltrailing\@
.Lcopy\@:
        // StringCopy(S, i + 1, j - i + 1, R)
        mov rcx, [rsp]
        mov rdi, rbx
        lea esi, [r12 + 1]
        mov edx, r13d
        sub edx, r12d
        inc edx
        call StringCopy@PLT
        jmp .Lreturn\@
.Lall_blank\@:
        mov rdi, [rsp]
        call StringClear@PLT
.Lreturn\@:
        pop rcx                         // drop the slot
        .cfi_adjust_cfa_offset -8
        RESTORE r13
        RESTORE r12
        RESTORE rbp
        RESTORE rbx
        ret
.endm

// ---------------------------------------------------------------------------
// Trim_MVT_IA32_5: as IA32_4, but the exit for length 0 jumps to the clear at
// the end of the routine instead of making its own clear call. Registers as
// in IA32_2.
.macro MVT_IA32_5
        SAVE rbx
        SAVE rbp
        SAVE r12
        SAVE r13
        push rax                        // reserve the slot for R
        .cfi_adjust_cfa_offset 8
        mov [rsp], rsi
        mov rbx, rdi
        // L = length field, 0 for null; empty input: R becomes null.
        xor ebp, ebp
        test rbx, rbx
        jz .Lhave_length\@
        mov ebp, [rbx - 4]
.Lhave_length\@:
        test ebp, ebp
        jle .Lclear\@
        // End test: both outer bytes significant, nothing to trim: share S.
        cmp byte ptr [rbx], 32
        jbe .Lscan\@
        cmp byte ptr [rbx + rbp - 1], 32
        jbe .Lscan\@
        mov rdi, [rsp]
        mov rsi, rbx
        call StringAssign@PLT
        jmp .Lreturn\@
.Lscan\@:
        // Leading scan: i runs up over blanks; reaching L means all blank.
        xor r12d, r12d
.Lleading\@:
        cmp byte ptr [rbx + r12], 32
        ja .Lleading_done\@
        inc r12d
        cmp r12d, ebp
        jl .Lleading\@
        jmp .Lclear\@
.Lleading_done\@:
        // Trailing scan: j runs down over blanks, stopping at i at the latest.
        lea r13d, [rbp - 1]
.Ltrailing\@:
        cmp byte ptr [rbx + r13], 32
        ja .Lcopy\@
        dec r13d
        cmp r13d, r12d
        jge .Ltrailing\@
.Lcopy\@:
        // StringCopy(S, i + 1, j - i + 1, R)
        mov rcx, [rsp]
        mov rdi, rbx
        lea esi, [r12 + 1]
        mov edx, r13d
        sub edx, r12d
        inc edx
        call StringCopy@PLT
        jmp .Lreturn\@
.Lclear\@:
        // Empty or all blank: R becomes null.
        mov rdi, [rsp]
        call StringClear@PLT
.Lreturn\@:
        pop rcx                         // drop the slot
        .cfi_adjust_cfa_offset -8
        RESTORE r13
        RESTORE r12
        RESTORE rbp
        RESTORE rbx
        ret
.endm

// ---------------------------------------------------------------------------
// Trim_MVT_IA32_6: as IA32_5, but the slot for R is reserved by moving the
// stack pointer on entry and exit instead of pushing and popping a register.
// Registers as in IA32_2.
.macro MVT_IA32_6
        SAVE rbx
        SAVE rbp
        SAVE r12
        SAVE r13
        sub rsp, 8                      // reserve the slot for R
        .cfi_adjust_cfa_offset 8
        mov [rsp], rsi
        mov rbx, rdi
        // L = length field, 0 for null; empty input: R becomes null.
        xor ebp, ebp
        test rbx, rbx
        jz .Lhave_length\@
        mov ebp, [rbx - 4]
.Lhave_length\@:
        test ebp, ebp
        jle .Lclear\@
        // End test: both outer bytes significant, nothing to trim: share S.
        cmp byte ptr [rbx], 32
        jbe .Lscan\@
        cmp byte ptr [rbx + rbp - 1], 32
        jbe .Lscan\@
        mov rdi, [rsp]
        mov rsi, rbx
        call StringAssign@PLT
        jmp .Lreturn\@
.Lscan\@:
        // Leading scan: i runs up over blanks; reaching L means all blank.
        xor r12d, r12d
.Lleading\@:
        cmp byte ptr [rbx + r12], 32
        ja .Lleading_done\@
        inc r12d
        cmp r12d, ebp
        jl .Lleading\@
        jmp .Lclear\@
.Lleading_done\@:
        // Trailing scan: j runs down over blanks, stopping at i at the latest.
        lea r13d, [rbp - 1]
.Ltrailing\@:
        cmp byte ptr [rbx + r13], 32
        ja .Lcopy\@
        dec r13d
        cmp r13d, r12d
        jge .Ltrailing\@
.Lcopy\@:
        // StringCopy(S, i + 1, j - i + 1, R)
        mov rcx, [rsp]
        mov rdi, rbx
        lea esi, [r12 + 1]
        mov edx, r13d
        sub edx, r12d
        inc edx
        call StringCopy@PLT
        jmp .Lreturn\@
.Lclear\@:
        // Empty or all blank: R becomes null.
        mov rdi, [rsp]
        call StringClear@PLT
.Lreturn\@:
        add rsp, 8                      // drop the slot
        .cfi_adjust_cfa_offset -8
        RESTORE r13
        RESTORE r12
        RESTORE rbp
        RESTORE rbx
        ret
.endm

// ---------------------------------------------------------------------------
// Trim_MVT_IA32_7: as IA32_5, but with no stack slot: R stays in rsi, which
// neither scan touches, and the back index reuses the length register, so
// three saved registers are enough (and keep the stack aligned).
//   rbx   S
//   ebp   L, the length; then j, back index (0-based)
//   r12d  i, front index (0-based)
//   rsi   R
.macro MVT_IA32_7
        SAVE rbx
        SAVE rbp
        SAVE r12
        mov rbx, rdi
        // L = length field, 0 for null; empty input: R becomes null.
        xor ebp, ebp
        test rbx, rbx
        jz .Lhave_length\@
        mov ebp, [rbx - 4]
.Lhave_length\@:
        test ebp, ebp
        jle .Lclear\@
        // End test: both outer bytes significant, nothing to trim: share S.
        cmp byte ptr [rbx], 32
        jbe .Lscan\@
        cmp byte ptr [rbx + rbp - 1], 32
        jbe .Lscan\@
        mov rdi, rsi
        mov rsi, rbx
        call StringAssign@PLT
        jmp .Lreturn\@
.Lscan\@:
        // Leading scan: i runs up over blanks; reaching L means all blank.
        xor r12d, r12d
.Lleading\@:
        cmp byte ptr [rbx + r12], 32
        ja .Lleading_done\@
        inc r12d
        cmp r12d, ebp
        jl .Lleading\@
        jmp .Lclear\@
.Lleading_done\@:
        // Trailing scan: j runs down over blanks, stopping at i at the latest.
        dec ebp
.Ltrailing\@:
        cmp byte ptr [rbx + rbp], 32
        ja .Lcopy\@
        dec ebp
        cmp ebp, r12d
        jge .Ltrailing\@
.Lcopy\@:
        // StringCopy(S, i + 1, j - i + 1, R)
        mov rcx, rsi
        mov rdi, rbx
        lea esi, [r12 + 1]
        mov edx, ebp
        sub edx, r12d
        inc edx
        call StringCopy@PLT
        jmp .Lreturn\@
.Lclear\@:
        // Empty or all blank: R becomes null.
        mov rdi, rsi
        call StringClear@PLT
.Lreturn\@:
        RESTORE r12
        RESTORE rbp
        RESTORE rbx
        ret
.endm

        TRIM_COPIES Trim_MVT_IA32_1, MVT_IA32_1, 8, 0, 12, 4
        TRIM_COPIES Trim_MVT_IA32_2, MVT_IA32_2, 12, 4, 0, 8
        TRIM_COPIES Trim_MVT_IA32_3, MVT_IA32_3, 0, 8, 4, 12
        TRIM_COPIES Trim_MVT_IA32_4, MVT_IA32_4, 4, 8, 12, 0
        TRIM_COPIES Trim_MVT_IA32_5, MVT_IA32_5, 4, 0, 12, 8
        TRIM_COPIES Trim_MVT_IA32_6, MVT_IA32_6, 4, 8, 12, 0
        TRIM_COPIES Trim_MVT_IA32_7, MVT_IA32_7, 0, 4, 8, 12

        .section .note.GNU-stack, "", @progbits
