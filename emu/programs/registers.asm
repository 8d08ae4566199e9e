; Every register of its own value at a far call and at a near call into the
; test module REGSEEN (its entry 1 records what it saw and answers the
; word it was passed, plus one; the word is the call's return offset): ES, DS and SS three different segments,
; the carry and direction flags set. After each call every register but AX
; and DX must be as it was. Between the far calls entry 2 grows the stack
; segment, which moves its base and bytes. Exits with the count of wrong
; answers.
%include "ne.inc"
%include "expect.inc"
NE_PROGRAM "REGISTERS"
NE_IMPORT_MODULE REGSEEN, "REGSEEN"
NE_IMPORT_MODULE ZEPHOS, "ZEPHOS"

%macro SET_REGISTERS 1
    mov ax, [extra_sel]
    mov es, ax
    mov ax, 0x1100 + %1
    mov bx, 0x2200 + %1
    mov cx, 0x3300 + %1
    mov dx, 0x4400 + %1
    mov si, 0x5500 + %1
    mov di, 0x6600 + %1
    mov bp, 0x7700 + %1
    stc
    std
%endmacro

%macro EXPECT_KEPT 1
    EXPECT bx, 0x2200 + %1
    EXPECT cx, 0x3300 + %1
    EXPECT si, 0x5500 + %1
    EXPECT di, 0x6600 + %1
    EXPECT bp, 0x7700 + %1
    mov bx, es
    EXPECT bx, [extra_sel]
%endmacro

NE_SEGMENT NE_CODE
start:
    SET_REGISTERS 1
    push word far_return
    CALLFAR REGSEEN, 1
far_return:
    cld
    add sp, 2
    EXPECT ax, far_return + 1
    EXPECT_KEPT 1

    push word 0x900
    CALLFAR REGSEEN, 2         ; grows the stack segment: its base moves
    add sp, 2
    EXPECT ax, 0

    SET_REGISTERS 2
    push word moved_return
    CALLFAR REGSEEN, 1
moved_return:
    cld
    add sp, 2
    EXPECT ax, moved_return + 1
    EXPECT_KEPT 2

    SET_REGISTERS 3
    push word near_return
    call [cs:near_seen]
near_return:
    cld
    add sp, 2
    EXPECT ax, near_return + 1
    EXPECT_KEPT 3

    mov ax, [wrong]
    jmp exit_ax

near_seen: NEARPTR REGSEEN, 1
%include "print.inc"
NE_ENDSEG

NE_SEGMENT NE_DATA
wrong:     dw 0
extra_sel: SELECTOR 4
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x800      ; the stack
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x10       ; what ES names
NE_ENDSEG

NE_START 1, start, 3, 0x800, 2
NE_FINISH
