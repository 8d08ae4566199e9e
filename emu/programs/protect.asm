; Probes the processor's protection, by its first argument letter; the
; number it works with is the dword `param` at offset 4 of its data
; segment (the test writes it after loading). ES is the third segment, of
; exactly 0x100 bytes, while the case runs.
;   a  writes a byte at DS:0200, DS the small segment  (trap 13)
;   b  writes and reads back its last byte, DS:00FF    (exit 0)
;   c  writes a word at DS:00FF, across the limit      (trap 13)
;   d  writes a word at DS:00FE, the last two bytes    (exit 0)
;   r  reads a byte at ES:param, a 32-bit offset
;   w  writes the dword 12345678 at ES:param, a 32-bit offset
;   g  writes a call gate (to 0008:0000) at ES:param and ES:param+4
;   m  copies one byte from ES:param to ES:0 with a 32-bit REP MOVSB
;   f  calls far through the selector param:0000
;   x, y, z  executes FF DB, FF E8, FF EB         (trap 6)
;   l  executes LOCK CMP [BX], AL                 (trap 6)
;   s  pushes with SP at 0                        (trap 12)
;   t  reads SS:[BP] with BP past the stack's end (trap 12)
;   p  loads the selector param into ES
;   W  loads the selector param into ES and writes the byte 5A at ES:0
;   e  reads its own execute-only code            (trap 13)
;   u  reads through FS, which holds no selector  (trap 13)
;   i  reads an I/O port                          (trap 13)
;   k  allocates 0x100 bytes (NlAllocSegment), holds them in ES, grows them
;      to 0x3000 (NlResizeSegment), checks its two bytes and writes the new
;      last byte, then one past it                (trap 13)
;   n  calls ZEPHOS's slot for ordinal param, which it does not export (trap 13)
;   q  stores the 8 bytes 11..18 at ES:param with MASKMOVQ, a 32-bit EDI
;   j  stores the 16 bytes 11..20 at ES:param with MASKMOVDQU, a 32-bit EDI
;   h  adds 1 to the byte at DS:0 with LOCK 82 /0   (exit 0)
;   I  executes INT 21h, which has no gate for ring 3  (trap 13)
;   B  executes ICEBP (F1)                        (trap 1)
;   J  jumps near to the 32-bit offset param (JMP EBX)
;   M  jumps near to the 32-bit offset in the dword param (JMP DWORD [param])
;   T  returns near to the 32-bit offset param (O32 RET)
;   F  allocates 0x100 bytes (NlAllocSegment), holds them in ES, frees them
;      (NlFreeSegment) and reads ES:0 through the register's old copy (trap 13)
;   K  a 32-bit JZ past the end not taken (ZF clear), then taken  (trap 13)
;   N  BOUND EAX=7FFFFFFF against the dwords at DS:0 (trap 5)
;   R  with the RPL-0 forms of its selectors: writes a byte at ES:param (a
;      32-bit offset) and the 4 bytes at DS:pattern to handle 1 (ZephosWrite)
;   P  near the segment's end, with ECX 10001: a 32-bit LOOP past the end not
;      taken (CX reaches 0), then a 32-bit JCXZ past the end taken (trap 13)
;   E  near the segment's end, with CX 2 and ZF set by bit 0 of param: a
;      32-bit LOOPNE (bit 1 of param) or LOOPE past the end, taken (trap
;      13) or not (exit 0) as the flag says
;   D  divides by zero in the code segment's last instruction (trap 0)
;   v  the attack on the tables: writes a flat 4 GB data descriptor at
;      ES:param (meant for LDT entry 200), loads it into FS and writes
;      through it into the global table's ring-0 code descriptor
;   Q  writes one byte at DS:EDI = ES:param with MASKMOVQ and a 32-bit offset
;   H  frees the selector param (NlFreeSegment)
;   o  grows the selector param to 0x3000 bytes (NlResizeSegment)
; It exits 0 when the probe returns, 99 for another letter.
%include "ne.inc"
%include "args.inc"
NE_PROGRAM "PROTECT"
NE_IMPORT_MODULE ZEPHOS, "ZEPHOS"
NE_IMPORT_MODULE QRXNL, "QRXNL001"

NE_SEGMENT NE_CODE | NE_READONLY
start:
    FIRST_ARGUMENT_LETTER
    mov ebx, [param]
    mov es, [small_sel]
    mov si, cases
.find:
    cmp byte [si], 0
    je .unknown
    cmp [si], al
    je .found
    add si, 3
    jmp .find
.found:
    jmp [si + 1]
.unknown:
    mov ax, 99
    jmp exit_ax

case_a:
    push ds
    push es
    pop ds
    mov byte [0x200], 1
    pop ds
    jmp done
case_b:
    push ds
    push es
    pop ds
    mov byte [0xFF], 0x5A
    cmp byte [0xFF], 0x5A
    pop ds
    jne .wrong
    jmp done
.wrong:
    mov ax, 98
    jmp exit_ax
case_c:
    push ds
    push es
    pop ds
    mov word [0xFF], 0x1234
    pop ds
    jmp done
case_d:
    push ds
    push es
    pop ds
    mov word [0xFE], 0x1234
    pop ds
    jmp done
case_r:
    mov al, [es:ebx]
    jmp done
case_w:
    mov dword [es:ebx], 0x12345678
    jmp done
case_g:
    mov dword [es:ebx], 0x00080000     ; selector 0008, offset 0
    mov dword [es:ebx + 4], 0x0000E400 ; present, ring 3, 16-bit call gate
    jmp done
case_m:
    push ds
    push es
    pop ds
    mov esi, ebx
    xor edi, edi
    mov ecx, 1
    a32 rep movsb
    pop ds
    jmp done
case_f:
    mov [far_target + 2], bx
    mov word [far_target], 0
    call far [far_target]
    jmp done
case_x:
    db 0xFF, 0xDB
    jmp done
case_y:
    db 0xFF, 0xE8
    jmp done
case_z:
    db 0xFF, 0xEB
    jmp done
case_l:
    db 0xF0, 0x38, 0x07
    jmp done
case_s:
    mov sp, 0
    push ax
    jmp done
case_t:
    mov bp, 0x2000
    mov ax, [bp]
    jmp done
case_p:
    mov es, bx
    jmp done
case_W:
    mov es, bx
    mov byte [es:0], 0x5A
    jmp done
case_e:
    mov al, [cs:start]
    jmp done
case_u:
    mov al, [fs:0]
    jmp done
case_i:
    mov dx, 0x60
    in al, dx
    jmp done
case_k:
    push word 0x100
    CALLFAR QRXNL, 43          ; NlAllocSegment(0x100)
    add sp, 2
    mov es, dx
    mov byte [es:0], 0x66
    mov byte [es:0xFF], 0x77
    push word 0x3000
    push dx
    push ax
    CALLFAR QRXNL, 55          ; NlResizeSegment(block, 0x3000)
    add sp, 6
    cmp byte [es:0], 0x66
    jne .moved
    cmp byte [es:0xFF], 0x77
    jne .moved
    mov byte [es:0x2FFF], 1
    mov byte [es:0x3000], 1
    jmp done
.moved:
    mov ax, 97
    jmp exit_ax
case_n:
    mov [zephos_entry], bx
    call far [zephos_entry]
    jmp done
case_v:
    mov dword [es:ebx], 0x0000FFFF
    mov dword [es:ebx + 4], 0x008FF200 ; base 0, 4 GB, ring-3 data
    mov ax, 200 * 8 + 7
    mov fs, ax
    mov dword [fs:dword 0x22010000 + 8], 0
    mov dword [fs:dword 0x22010000 + 12], 0
    jmp done
case_Q:
    push ds
    push es
    pop ds
    mov edi, ebx
    mov eax, 0xA5A5A5A5
    movd mm0, eax
    pcmpeqb mm1, mm1
    psrlq mm1, 56                      ; the mask selects the first byte only
    psllq mm1, 7
    a32 maskmovq mm0, mm1
    emms
    pop ds
    jmp done
case_H:
    push bx
    push word 0
    CALLFAR QRXNL, 18          ; NlFreeSegment(param:0)
    add sp, 4
    jmp done
case_o:
    push word 0x3000
    push bx
    push word 0
    CALLFAR QRXNL, 55          ; NlResizeSegment(param:0, 0x3000)
    add sp, 6
    jmp done
case_q:
    mov edi, ebx
    movq mm0, [pattern]
    pcmpeqb mm1, mm1           ; every byte's mask bit set
    db 0x26, 0x67, 0x0F, 0xF7, 0xC1  ; maskmovq mm0, mm1 at ES:EDI
    emms
    jmp done
case_j:
    mov edi, ebx
    movdqu xmm0, [pattern]
    pcmpeqb xmm1, xmm1
    db 0x26, 0x67, 0x66, 0x0F, 0xF7, 0xC1  ; maskmovdqu xmm0, xmm1 at ES:EDI
    jmp done
case_h:
    xor bx, bx
    db 0xF0, 0x82, 0x07, 0x01  ; lock add byte [bx], 1
    jmp done
case_I:
    int 0x21
    jmp done
case_B:
    db 0xF1
    jmp done
case_J:
    jmp ebx
case_N:
    xor bx, bx
    mov eax, 0x7FFFFFFF
    db 0x66, 0x62, 0x07        ; bound eax, [bx]
    jmp done
case_R:
    mov ax, [small_sel]
    and ax, 0xFFFC
    mov es, ax
    mov byte [es:ebx], 1
    mov ax, ds
    and ax, 0xFFFC
    push ax
    push word cmd_sel          ; bytes written
    push word 4
    push ax
    push word pattern
    push word 1
    CALLFAR ZEPHOS, 1          ; ZephosWrite(1, pattern, 4, &written)
    add sp, 12
    jmp exit_ax
case_M:
    db 0x66, 0xFF, 0x26        ; jmp dword near [param]
    dw param
case_T:
    push ebx
    db 0x66, 0xC3              ; o32 ret
case_F:
    push word 0x100
    CALLFAR QRXNL, 43          ; NlAllocSegment(0x100)
    add sp, 2
    mov es, dx
    push dx
    push ax
    CALLFAR QRXNL, 18          ; NlFreeSegment(block)
    add sp, 4
    mov al, [es:0]
    jmp done
case_K:
    xor ax, ax
    inc ax                     ; ZF clear
    db 0x66, 0x0F, 0x84        ; jz near (32-bit) 0x100000 bytes on
    dd 0x100000
    xor ax, ax                 ; ZF set
    db 0x66, 0x0F, 0x84
    dd 0x100000
done:
    xor ax, ax
    jmp exit_ax

%include "print.inc"
case_E:                        ; the targets lie past the segment's end
    mov cx, 2                  ; CX counts down to 1: the count allows the jump
    mov al, bl
    and al, 1
    test bl, 2
    jnz .loopne
    cmp al, 1                  ; ZF: bit 0 of param
    db 0x66, 0xE1, 0x7F        ; loope
    jmp done
.loopne:
    cmp al, 1
    db 0x66, 0xE0, 0x7F        ; loopne
    jmp done
case_P:                        ; the targets lie past the segment's end
    mov ecx, 0x10001
    db 0x66, 0xE2, 0x7F        ; loop: CX (not ECX) counts, 1 to 0
    db 0x66, 0xE3, 0x7F        ; jcxz: CX is 0
    jmp done
case_D:                        ; the segment's last bytes
    xor bx, bx
    div bx
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x1000
cmd_sel:    dw 0
cmd_off:    dw 0
param:      dd 0
small_sel:  SELECTOR 3
far_target: dd 0
zephos_entry: FARPTR ZEPHOS, 1
pattern:    db 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18
            db 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20
cases:
    db 'a'
    dw case_a
    db 'b'
    dw case_b
    db 'c'
    dw case_c
    db 'd'
    dw case_d
    db 'r'
    dw case_r
    db 'w'
    dw case_w
    db 'g'
    dw case_g
    db 'm'
    dw case_m
    db 'f'
    dw case_f
    db 'x'
    dw case_x
    db 'y'
    dw case_y
    db 'z'
    dw case_z
    db 'l'
    dw case_l
    db 's'
    dw case_s
    db 't'
    dw case_t
    db 'p'
    dw case_p
    db 'W'
    dw case_W
    db 'e'
    dw case_e
    db 'u'
    dw case_u
    db 'i'
    dw case_i
    db 'k'
    dw case_k
    db 'n'
    dw case_n
    db 'v'
    dw case_v
    db 'q'
    dw case_q
    db 'j'
    dw case_j
    db 'h'
    dw case_h
    db 'o'
    dw case_o
    db 'Q'
    dw case_Q
    db 'H'
    dw case_H
    db 'I'
    dw case_I
    db 'B'
    dw case_B
    db 'J'
    dw case_J
    db 'D'
    dw case_D
    db 'K'
    dw case_K
    db 'F'
    dw case_F
    db 'M'
    dw case_M
    db 'T'
    dw case_T
    db 'R'
    dw case_R
    db 'N'
    dw case_N
    db 'P'
    dw case_P
    db 'E'
    dw case_E
    db 0
NE_ENDSEG

NE_SEGMENT NE_DATA, 0x100
    db 0
NE_ENDSEG

NE_START 1, start, 2, 0x1000, 2
NE_FINISH
