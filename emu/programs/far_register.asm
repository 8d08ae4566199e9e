; A far jump with a register operand (FF EB, jmp far bx), which the
; processor refuses with the invalid-opcode trap. Some engines abort on
; it instead: the caller must survive either.
%include "ne.inc"
NE_PROGRAM "FARREG"

NE_SEGMENT NE_CODE
start:
    db 0xFF, 0xEB
    jmp start
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x1000
    dw 0
NE_ENDSEG

NE_START 1, start, 2, 0x1000, 2
NE_FINISH
