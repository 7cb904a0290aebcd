# Code in a section that is writable too: it could rewrite itself.
        .section .selfmod,"awx",@progbits
        .globl Trim_AWX_Pas_1_a
        .type Trim_AWX_Pas_1_a, @function
Trim_AWX_Pas_1_a:
        jmp ReferenceTrim
        .size Trim_AWX_Pas_1_a, . - Trim_AWX_Pas_1_a
        .section .note.GNU-stack,"",@progbits
