; Never ends: a loop with no exit and no call, for a caller's time limit
; and for a kill from outside.
%include "ne.inc"
NE_PROGRAM "SPIN"

NE_SEGMENT NE_CODE
start:
    jmp start
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x1000
    dw 0
NE_ENDSEG

NE_START 1, start, 2, 0x1000, 2
NE_FINISH
