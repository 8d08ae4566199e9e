; The library's entries as 16-bit code binds them: far calls by ordinal
; and by exported name, a near call through a near slot (the loader puts
; one in this code segment for each NEARPTR reference), long results in
; DX:AX and exported data reached by far pointer. Exits with the count of
; wrong answers.
%include "ne.inc"
%include "expect.inc"
NE_PROGRAM "FORMS"
NE_IMPORT_MODULE QRXNL, "QRXNL001"
NE_IMPORT_MODULE ZEPHOS, "ZEPHOS"

; EXPECT_TEXT expected, length: the buffer against an expected text
%macro EXPECT_TEXT 2
    push ds
    pop es
    mov si, buffer
    mov di, %1
    mov cx, %2
    repe cmpsb
    je %%ok
    inc word [wrong]
%%ok:
%endmacro

NE_SEGMENT NE_CODE
start:
    ; NlFormatFixedLong(0x12345678, buffer, 16, 8), far, by ordinal
    push word 8
    push word 16
    push ds
    push word buffer
    push word 0x1234
    push word 0x5678
    CALLFAR QRXNL, 175
    add sp, 12
    EXPECT ax, buffer
    mov bx, ds
    EXPECT dx, bx
    EXPECT_TEXT hex8, 8

    ; NlFormatFixedLong(1234567, buffer, 10, 9), near, through the slot
    push word 9
    push word 10
    push ds
    push word buffer
    push word 1234567 >> 16
    push word 1234567 & 0xFFFF
    mov word [arrived], 0
    call [cs:near_format_long]
    add sp, 12
    EXPECT ax, buffer
    EXPECT_TEXT dec9, 9

    ; NlFormatFixed(255, buffer, 2, 8), far, by the exported name "B0"
    push word 8
    push word 2
    push ds
    push word buffer
    push word 255
    CALLFAR_NAMED QRXNL, "B0"
    add sp, 10
    EXPECT ax, buffer
    EXPECT_TEXT bin8, 8

    ; a bad base gives a null pointer
    push word 4
    push word 1
    push ds
    push word buffer
    push word 7
    CALLFAR QRXNL, 176
    add sp, 10
    EXPECT ax, 0
    EXPECT dx, 0

    ; NlFailureReturn under both ordinals: -1 in 32 bits
    CALLFAR QRXNL, 159
    EXPECT ax, 0xFFFF
    EXPECT dx, 0xFFFF
    xor ax, ax
    xor dx, dx
    CALLFAR QRXNL, 160
    EXPECT ax, 0xFFFF
    EXPECT dx, 0xFFFF

    ; exported data: NlConstantWord (93) holds 1, NlModuleHandle (16) the handle
    les bx, [constant_word]
    EXPECT word [es:bx], 1
    les bx, [module_handle]
    EXPECT word [es:bx], 0
    jne .handle_ok
    jmp .done
.handle_ok:
    dec word [wrong]           ; the handle is not 0: undo the count above
.done:
    mov ax, [wrong]
    jmp exit_ax

near_format_long: NEARPTR QRXNL, 175
%include "print.inc"
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x1000
wrong:    dw 0
arrived:  dw 0
constant_word: FARPTR QRXNL, 93
module_handle: FARPTR QRXNL, 16
hex8:     db "12345678"
dec9:     db "001234567"
bin8:     db "11111111"
buffer:   times 16 db 0
NE_ENDSEG

NE_START 1, start, 2, 0x1000, 2
NE_FINISH
