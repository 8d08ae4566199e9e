; The engine's speed on plain 16-bit code, by the first argument letter:
;   r  a register-only loop: 0x1000 x 65536 rounds of ADD, DEC, JNZ
;   s  a store loop: 0x40 x 65536 rounds of a word store, DEC, JNZ
;   w  a loop of reads with a 32-bit offset, which the machine checks each
;      time: 0x10 x 65536 rounds of MOV AL, [EBX], DEC, JNZ
; The loops' bytes are those the benchmark runs on the bare engine too
; (bench/emu_bench.cpp): keep them alike.
%include "ne.inc"
%include "args.inc"
NE_PROGRAM "LOOPS"
NE_IMPORT_MODULE ZEPHOS, "ZEPHOS"

NE_SEGMENT NE_CODE
start:
    FIRST_ARGUMENT_LETTER
    push ds
    pop es
    mov bx, scratch
    cmp al, 'r'
    je registers
    cmp al, 's'
    je stores
    cmp al, 'w'
    je wide
    mov ax, 99
    jmp exit_ax
registers:
    mov dx, 0x1000
.outer:
    xor cx, cx
.inner:
    add ax, bx
    dec cx
    jnz .inner
    dec dx
    jnz .outer
    xor ax, ax
    jmp exit_ax
stores:
    mov dx, 0x40
.outer:
    xor cx, cx
.inner:
    mov [bx], ax
    dec cx
    jnz .inner
    dec dx
    jnz .outer
    xor ax, ax
    jmp exit_ax
wide:
    movzx ebx, bx
    mov dx, 0x10
.outer:
    xor cx, cx
.inner:
    mov al, [ebx]
    dec cx
    jnz .inner
    dec dx
    jnz .outer
    xor ax, ax
    jmp exit_ax
%include "print.inc"
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x1000
cmd_sel: dw 0
cmd_off: dw 0
scratch: dw 0
NE_ENDSEG

NE_START 1, start, 2, 0x1000, 2
NE_FINISH
