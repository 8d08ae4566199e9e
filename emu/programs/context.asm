; NlSaveContext (61) and NlJumpToContext (40) across nested calls: near
; calls three deep, then a far call into another code segment, each
; jumping back to the saved context, which must resume with the saved
; SP, BP, SI, DI and DS and the jump's value (0 turned into 1). Then
; NlSaveSegments (59) against the real segment registers. Exits with
; the count of wrong answers.
%include "ne.inc"
%include "expect.inc"
NE_PROGRAM "CONTEXT"
NE_IMPORT_MODULE QRXNL, "QRXNL001"
NE_IMPORT_MODULE ZEPHOS, "ZEPHOS"

NE_SEGMENT NE_CODE
start:
    mov [my_ds], ds
    mov bp, 0x1111
    mov si, 0x2222
    mov di, 0x3333
    mov [saved_sp], sp
    push ds
    push word ctx
    CALLFAR QRXNL, 61          ; NlSaveContext(&ctx): 0, then the jumps' values
resumed:
    add sp, 4
    mov [result], ax
    EXPECT sp, [saved_sp]
    EXPECT bp, 0x1111
    EXPECT si, 0x2222
    EXPECT di, 0x3333
    mov ax, ds
    EXPECT ax, [my_ds]
    inc word [round]
    mov bx, [round]
    cmp bx, 1
    je .first
    cmp bx, 2
    je .second
    EXPECT word [result], 1    ; the far jump passed 0
    jmp .segments
.first:
    EXPECT word [result], 0
    call level1                ; jumps back with 42
    inc word [wrong]           ; never here
    jmp .done
.second:
    EXPECT word [result], 42
    push word 0
    CALLFAR_LOCAL 3, far_jump  ; jumps back with 0, from another segment
    inc word [wrong]
    jmp .done

.segments:
    mov ax, ss                 ; ES differs from DS for the check
    mov es, ax
    push ds
    push word segs
    CALLFAR QRXNL, 59          ; NlSaveSegments(&segs)
    add sp, 4
    mov ax, cs
    EXPECT ax, [segs]
    mov ax, ds
    EXPECT ax, [segs + 2]
    mov ax, es
    EXPECT ax, [segs + 4]
    mov ax, ss
    EXPECT ax, [segs + 6]
    mov ax, [my_ds]
    mov es, ax
    EXPECT ax, [ctx + 12]      ; the record's DS word
    mov ax, cs
    EXPECT ax, [ctx + 2]       ; and its CS word
    EXPECT word [ctx], resumed ; and its IP: the return address
.done:
    mov ax, [wrong]
    jmp exit_ax

level1:
    mov bp, 0xAAAA
    mov si, 0xBBBB
    call level2
    ret
level2:
    push bp
    mov bp, sp
    sub sp, 32                 ; a frame of locals
    mov di, 0xCCCC
    call level3
    mov sp, bp
    pop bp
    ret
level3:
    push word 42
    push ds
    push word ctx
    push ss                    ; DS changes before the jump; it restores it
    pop ds
    CALLFAR QRXNL, 40          ; NlJumpToContext(&ctx, 42)
    ret

%include "print.inc"
NE_ENDSEG

NE_SEGMENT NE_DATA
my_ds:    dw 0
saved_sp: dw 0
round:    dw 0
result:   dw 0
wrong:    dw 0
ctx:      times 7 dw 0
segs:     times 4 dw 0
NE_ENDSEG

NE_SEGMENT NE_CODE
far_jump:                      ; far routine(value): jumps to ctx with value
    push bp
    mov bp, sp
    mov ax, [bp + 6]
    push ax
    push ds
    push word ctx
    mov bp, 0x5555
    CALLFAR QRXNL, 40          ; NlJumpToContext(&ctx, value)
    pop bp
    retf
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x800      ; the stack, apart from the data
NE_ENDSEG

NE_START 1, start, 4, 0x800, 2
NE_FINISH
