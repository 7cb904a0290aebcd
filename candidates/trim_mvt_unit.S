// Hand-written candidates of this author module (System V x86-64).
#include "candidates/copy_layout.inc"

        .section .note.GNU-stack, "", @progbits
